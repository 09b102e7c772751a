/*
 * Gives scripts access to reflection: they can ask about classes, read and write attributes,
 * create objects and send messages. Each script function takes its arguments from the Lua stack
 * and returns how many results it pushed. Apart from SetAttribute, which forwards at once, those
 * defined here require an exact argument count and return no value when it is off. The kRtti list
 * ties them to their script names, and Script_RegisterRttiFunctions appends that list to the
 * library's table.
 */
#include "app/script/ScriptRegistration.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaConvert.h"
#include "app/script/LuaGlue.h"
#include "app/script/LuaNumber.h"
#include "app/script/ScriptFunctionTable.h"
#include "reflection/Attribute.h"
#include "reflection/RTTIObject.h"
#include "reflection/RTTIPrototype.h"

#include <lua.hpp>

// The functions of the "rtti" library that need no entity or world; the simulation layer
// registers the others. Argument errors unwind with longjmp: the readers that can raise them run
// before any object with a destructor is made, and Names live only in helpers.

namespace
{
// The class named by a string or number argument, looked up without making a new Name.
const RTTIType* ClassArg(lua_State* state, int index)
{
    // lua_isstring is true for numbers too, and lua_tolstring then turns the stack slot itself
    // into a string: the argument 12 becomes "12".
    if (!lua_isstring(state, index))
        return nullptr;
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    const Name name = Name::Intern(text, u32(length), Name::LookUp);
    // An empty Name means the text was not found, so the search ends here without asking for a
    // class.
    return name.IsEmpty() ? nullptr : RTTIType::FindByName(name);
}

const RTTIType* ClassOfText(lua_State* state, int index)
{
    // Stricter than ClassArg: the number 12 gives null here instead of being converted to text.
    return lua_type(state, index) == LUA_TSTRING ? ClassArg(state, index) : nullptr;
}

// Whether the object's class or an ancestor has the Name of the text (compared by identity).
bool IsA(const RTTIObject* object, const char* text)
{
    const Name name = Name::Intern(text, Name::LookUp);
    return !name.IsEmpty() && object->IsA(name);
}

int GetRTTIWrapper(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // Null asks for no particular class and true marks the argument as required; the result can
    // still be null, and then the script gets no value.
    RTTIObject* object = Lua::GetRTTIObjectArg(state, 1, nullptr, true);
    if (object == nullptr)
        return 0;
    Lua::PushRTTIObject(state, object);
    return 1;
}

int GetClassName(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    RTTIObject* object = Lua::GetRTTIObjectArg(state, 1, nullptr, true);
    if (object == nullptr)
        return 0;
    lua_pushstring(state, object->GetType()->GetNameText());
    return 1;
}

int IsSubclassOf(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    const RTTIType* a = ClassOfText(state, 1);
    const RTTIType* b = ClassOfText(state, 2);
    // A text that names no class, or an argument that is not a string, gives false; only a wrong
    // count gives no value. The first class is the one tested, the second its possible ancestor.
    lua_pushboolean(state, a != nullptr && b != nullptr && RTTIType::IsKindOf(a, b));
    return 1;
}

int IsAFunction(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    RTTIObject* object = Lua::GetRTTIObjectArg(state, 1, nullptr, true);
    if (object == nullptr)
        return 0;
    // GetString runs before IsA is entered, so an argument error unwinds while the helper's Name
    // does not exist yet.
    lua_pushboolean(state, IsA(object, Lua::GetString(state, 2)));
    return 1;
}

int GetAttributeNames(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const RTTIType* type = nullptr;
    // A string or number is taken as a class name; any other value must be an object, whose own
    // class is then used.
    if (lua_isstring(state, 1))
    {
        type = ClassArg(state, 1);
    }
    else
    {
        RTTIObject* object = Lua::GetRTTIObjectArg(state, 1, nullptr, true);
        type = object != nullptr ? object->GetType() : nullptr;
    }
    if (type == nullptr)
        return 0;
    const AttributeArray& attributes = type->GetAttributes();
    // The result maps attribute names to value type names and is no list. The count only reserves
    // room.
    lua_createtable(state, 0, int(attributes.Count()));
    for (const Attribute* attribute : attributes)
    {
        // The value lies above the table, hence -2; lua_setfield pops it and leaves the table on
        // top for the next round.
        lua_pushstring(state, Lua::GetValueTypeName(attribute->GetValueType()));
        lua_setfield(state, -2, attribute->GetName().Text());
    }
    return 1;
}

int GetAttribute(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 2 && count != 3)
        return 0;
    RTTIObject* object = Lua::GetRTTIObjectArg(state, 1, nullptr, true);
    if (object == nullptr)
        return 0;
    const Attribute* attribute = Lua::FindAttributeArg(state, object, 2);
    if (attribute == nullptr)
        return 0;
    // Lua's own truth rule applies: the number 0 counts as true, nil and false do not.
    const bool flat = count == 3 && lua_toboolean(state, 3) != 0;
    return Lua::PushAttributeValue(state, *attribute, object, flat, (attribute->GetFlags() & kAttrEnumIndexed) != 0);
}

int SetAttribute(lua_State* state)
{
    // Hands the stack on untouched and returns the callee's result count.
    return Lua::SetNamedAttributeFromScript(state);
}

int GetEnumAsNumber(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    lua_pushnumber(state, Lua::GetInt(state, 1));
    return 1;
}

int GetNumberAsEnum(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // lua_tonumber gives 0 for a value it cannot convert, so such an argument becomes the token of
    // 0.
    Lua::PushIntToken(state, Lua::TruncateToS32(lua_tonumber(state, 1)));
    return 1;
}

// A new object of a class that derives from `base`: nothing for another class, nil for a class
// without a factory of its own.
int CreateOfBase(lua_State* state, const RTTIType* base)
{
    if (lua_gettop(state) != 1)
        return 0;
    const RTTIType* type = ClassOfText(state, 1);
    // Tested before anything is created, so CreateMessage can make only classes that derive from
    // Message.
    if (type == nullptr || !RTTIType::IsKindOf(type, base))
        return 0;
    RTTIObject* object = type->IsAbstract() ? nullptr : type->CreateInstance();
    Lua::PushRTTIObject(state, object);
    return 1;
}

int CreateMessage(lua_State* state)
{
    return CreateOfBase(state, Message::StaticType());
}

int SendMessage(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    RTTIObject* message = Lua::GetRTTIObjectArg(state, 1, nullptr, true);
    RTTIObject* target = Lua::GetRTTIObjectArg(state, 2, nullptr, true);
    // Delivery needs a Message and a target. A script gets no value either way, so it cannot tell
    // whether the message went out.
    if (Message* asMessage = DynamicCast<Message>(message); asMessage != nullptr && target != nullptr)
        Message::Deliver(asMessage, *target);
    return 0;
}

// Each name must be in the library's catalogue, or Append refuses it with a log line. Row order
// does not set the order in the library.
const ScriptFunctionEntry kRtti[] = {
    {"GetRTTIWrapper", &GetRTTIWrapper},
    {"GetClassName", &GetClassName},
    {"IsSubclassOf", &IsSubclassOf},
    {"IsA", &IsAFunction},
    {"GetAttributeNames", &GetAttributeNames},
    {"GetAttribute", &GetAttribute},
    {"SetAttribute", &SetAttribute},
    {"GetEnumAsNumber", &GetEnumAsNumber},
    {"GetNumberAsEnum", &GetNumberAsEnum},
    {"CreateMessage", &CreateMessage},
    {"SendMessage", &SendMessage},
    {"GetPrototypeNames", &RTTIPrototype::LuaGetPrototypeNames},
    {"GetLuaMethods", &RTTIObject::LuaGetLuaMethods},
};
} // namespace

int Lua::CreateReflectedOfBase(lua_State* state, const RTTIType* base)
{
    return CreateOfBase(state, base);
}

void Script_RegisterRttiFunctions()
{
    AppendScriptFunctions(ScriptLibrary::Rtti, kRtti);
}
