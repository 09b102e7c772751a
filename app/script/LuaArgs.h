#pragma once

#include "app/script/LuaNumber.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"

#include <lua.hpp>

class Entity;
class Name;
class RTTIType;
struct Box3;
struct OrientedBox3;
struct RsTypeDescriptor;
struct lua_State;

// Readers of script arguments beyond plain values: typed numbers and vectors, reflected objects
// (script objects, entity names, addresses), resource paths; and the script error that an
// argument of the wrong kind raises.
//
// Script objects are tables whose [1] is a tag (a light userdata) and whose [2] is, for a
// reflected object or an entity, its address (false once destroyed) and, for a component proxy,
// the entity's script object, with the component's class name in [3].
namespace Lua
{
// What the simulation layer tells the readers about entities, installed at its start-up.
struct EntityHooks
{
    const RTTIType* entityType = nullptr;
    const RTTIType* componentType = nullptr;
    // The first live entity of that name in any world, or null.
    RTTIObject* (*findEntityByName)(const Name& name) = nullptr;
    // The entity's component of the class or of a class derived from it, or null.
    RTTIObject* (*getComponent)(RTTIObject* entity, const RTTIType* type) = nullptr;
    // The two views of one entity: its handle-table form and its reflected form (null for null).
    RTTIObject* (*objectOfEntity)(Entity* entity) = nullptr;
    Entity* (*entityOfObject)(RTTIObject* object) = nullptr;
};
void SetEntityHooks(const EntityHooks& hooks);
const EntityHooks& GetEntityHooks();

// Typed readers: each answers the number of stack slots it read. Numbers read as a number or a
// numeric string, else 0.
int ToNumberArg(int index, lua_State* state, float& out);
int GetBoolArg(int index, lua_State* state, u8& out);
// The text of a string or number interned (created when new); other values give the empty Name.
int GetNameArg(lua_State* state, int index, Name& out);
int GetVec2Arg(int index, lua_State* state, vec2& out);
int GetVec3Arg(int index, lua_State* state, vec3& out);
int GetVec4Arg(int index, lua_State* state, float out[4]);

// The conventions of the script functions: a count check before any argument is read, and
// optional trailing arguments that take their default when absent or nil. None raises an error.
inline bool ArgCountIn(lua_State* state, int least, int most)
{
    const int count = lua_gettop(state);
    return count >= least && count <= most;
}
inline bool IsArgGiven(lua_State* state, int index)
{
    return lua_gettop(state) >= index && !lua_isnil(state, index);
}
// Lua truth: false only for nil and false.
inline bool OptionalBoolArg(lua_State* state, int index, bool fallback)
{
    return IsArgGiven(state, index) ? lua_toboolean(state, index) != 0 : fallback;
}
inline float OptionalNumberArg(lua_State* state, int index, float fallback)
{
    if (!IsArgGiven(state, index))
        return fallback;
    float value = fallback;
    ToNumberArg(index, state, value);
    return value;
}
// An integer argument, truncated toward zero (0 for what is no number).
inline s32 IntegerArg(lua_State* state, int index)
{
    return TruncateToS32(lua_tonumber(state, index));
}

// Typed pushers: each answers the number of values pushed.
inline int PushVec3(lua_State* state, const vec3& v)
{
    lua_pushnumber(state, double(v.x));
    lua_pushnumber(state, double(v.y));
    lua_pushnumber(state, double(v.z));
    return 3;
}
int PushBox3(lua_State* state, const Box3& box);
// Position, the three extents, then the rotation as Euler angles in degrees.
int PushOrientedBox3(lua_State* state, const OrientedBox3& box);

// A reflected object, entity or component from the argument at index, checked against the
// expected class (none: any reflected object). Raises "%s arg %d: expected %s, got %s" for an
// argument of the wrong kind, so it must not be called while an object with a destructor lives
// in the caller's frame. A destroyed object reads as null without an error, as does nil when not
// required. A light userdata is taken only when it is the address of a live script-visible object;
// any other reads as null without an error.
RTTIObject* ReadRTTIObjectArg(lua_State* state, int index, const RTTIType* expected, bool required);
// The same, inline for the path of nearly every call: the engine's own script object of a live
// object, known by the table's address without reading its fields, of any class when none is
// expected or of exactly the class expected. Every other argument takes the full reader above.
inline RTTIObject* GetRTTIObjectArg(lua_State* state, int index, const RTTIType* expected, bool required)
{
    if (lua_type(state, index) == LUA_TTABLE)
    {
        uptr tag = 0;
        RTTIObject* known = RTTIObject::FindByScriptObject(lua_topointer(state, index), tag);
        if (known != nullptr && (expected == nullptr || known->GetType() == expected))
            return known;
    }
    return ReadRTTIObjectArg(state, index, expected, required);
}
// Raises the reader's error for the argument at index, named by its Lua type, for a function
// whose argument must be a live object where the reader above took it for none.
[[noreturn]] void RaiseObjectArgError(lua_State* state, int index, const RTTIType* expected);
// Pushes the address of an object for scripts that take addresses, making it script-visible.
void PushObjectAddress(lua_State* state, RTTIObject* object);
// "<source>(<line>) <function>" of the running function's caller, in one static buffer of 100
// bytes that the next call overwrites; "<no frame>" without a caller.
const char* DescribeCaller(lua_State* state);
RTTIObject* FindEntityByName(const char* text);
// False only when [2] of the table at index is a boolean; else the live object [2] names (null
// for anything that is not the address of a script-visible object).
bool GetWrappedPointer(int index, lua_State* state, RTTIObject*& out);
// The component a proxy names; false when its entity is gone or its class name is not text.
bool GetProxyComponent(lua_State* state, int index, RTTIObject*& out);

// The "Create" functions of the "rtti" library over a class name at argument 1: nothing unless
// the class derives from `base`, nil for a class without a factory of its own, else the new
// object's script object. The new object belongs to nobody until a script hands it on.
int CreateReflectedOfBase(lua_State* state, const RTTIType* base);

// The path of a "Resource" table or a string (without a leading "@"); null otherwise.
const char* GetResourcePath(lua_State* state, int index);
// The first token of the resource path copied into buffer (at most size - 1 characters), or the
// path itself when it has no token; null without a path.
const char* GetStringToken(int index, lua_State* state, char* buffer, u32 size);
// The handle of the named resource of the type; the empty handle without a name.
u32 GetResourceArg(lua_State* state, int index, const RsTypeDescriptor* type);
} // namespace Lua

class RTTIPrototype;

namespace Script
{
// A prototype named by a string or by a table {"Proto", name} (the tag is case-sensitive);
// null for anything else, for a name that names no prototype, and for no value.
RTTIPrototype* GetPrototypeArg(lua_State* state, int index);
} // namespace Script
