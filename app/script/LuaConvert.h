#pragma once

#include "core/Types.h"

#include <typeinfo>

class Attribute;
class RTTIObject;
struct lua_State;

// Conversion between script values and attribute values: reading an attribute into Lua values
// (tables, or the flat form of vectors and arrays), and setting an attribute from script
// arguments. Enumerations cross as integer tokens; types without a form of their own cross as
// their attribute text.
namespace Lua
{
// The attribute flag of a LuaRefAttribute: its member is a 32-bit registry reference (-2 none)
// at the attribute's member position.
constexpr u32 kAttrLuaRef = 0x2000000;

// Pushes the attribute's value in object; answers the number of values pushed (1 for a table or
// a single value, the flat count otherwise, 0 for an empty array in flat form). A flat form too
// long for the stack pushes nothing.
int PushAttributeValue(lua_State* state, const Attribute& attribute, RTTIObject* object, bool flat, bool enumIndexed);
// Sets the attribute from argument 3 on (and the argument count). Answers true for every value
// type with a form of its own (a value the readers do not accept leaves the attribute
// unchanged) and for enumerations; for other types, whether argument 3 was text to parse. May
// raise the argument error of an entity reference given a table that is no script object.
bool SetAttributeFromScript(lua_State* state, RTTIObject* object, const Attribute& attribute);
// The attribute of the object's class named by the string at index, or null. A number names no
// attribute (it becomes its text in its stack slot); other values read as the empty name.
const Attribute* FindAttributeArg(lua_State* state, const RTTIObject* object, int index);
// The body of the "rtti" SetAttribute, in one function for the speed of its most common call: the
// object at argument 1 (nothing for a destroyed one; the argument error for a value that names no
// object), then its attribute named at argument 2 set as SetAttributeFromScript does. Pushes
// whether it was set (false for no such attribute) and answers 1.
int SetNamedAttributeFromScript(lua_State* state);
// The member of a LuaRefAttribute set from argument 3, as Lua::SetRef does.
void SetLuaRefFromScript(const Attribute& attribute, lua_State* state, RTTIObject* object);
// The name scripts see for a value type ("float", "vec3", "Array<int>", a class name, ...).
const char* GetValueTypeName(const std::type_info& type);
} // namespace Lua
