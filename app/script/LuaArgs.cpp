/*
 * Turns Lua stack values into engine values and back: numbers, vectors, names, boxes, reflected
 * objects, resource paths and prototypes. Object arguments take the longest path:
 * ReadRTTIObjectArg sorts them by Lua type, resolves addresses, entity names, script object tables
 * or component proxies to a candidate, then checks its class and raises a script error on a
 * mismatch. What it knows about entities comes from hooks installed through SetEntityHooks. The
 * caller description and numeric resource paths live in static buffers, so a later call overwrites
 * what an earlier one returned.
 */
#include "app/script/LuaArgs.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptGlue.h"
#include "core/Matrix.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Shapes.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TextInputDataStream.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

// A Lua error unwinds with longjmp: every function here that raises one keeps no object with a
// destructor in its frame (Names live in helpers that have returned before the error).

namespace
{
// Until hooks are set the members are null: entity names then find nothing and component proxies
// resolve to no component.
Lua::EntityHooks s_hooks;

char s_callerText[100];
// Holds the text of the latest numeric resource path; a pointer to it from GetResourcePath is good
// only until the next such path is formatted.
char s_numberPath[32];

// The class named by the text, looked up without making a new Name.
const RTTIType* FindClassByText(const char* text, size_t length)
{
    const Name name = Name::Intern(text, u32(length), Name::LookUp);
    return name.IsEmpty() ? nullptr : RTTIType::FindByName(name);
}

// The address is put to IsScriptVisible before it is used as an object, so a stale pointer or an
// integer packed into a light userdata gives null.
RTTIObject* LiveObjectAt(lua_State* state, int index)
{
    if (!lua_islightuserdata(state, index))
        return nullptr;
    void* address = lua_touserdata(state, index);
    return address != nullptr && RTTIObject::IsScriptVisible(address) ? static_cast<RTTIObject*>(address) : nullptr;
}

// Does not return, so the callers' switch cases need no break after it. A message reads like
// "Guard.lua(12) SetTarget arg 2: expected Entity, got nil".
[[noreturn]] void RaiseArgError(lua_State* state, int index, const RTTIType* expected, const char* got)
{
    luaL_where(state, 0); // keeps the language's own error position out: the caller text names it
    lua_pop(state, 1);
    // lua_pushfstring copies the caller text into a Lua string, so the static buffer can be reused
    // afterwards.
    lua_pushfstring(state, "%s arg %d: expected %s, got %s", Lua::DescribeCaller(state), index,
                    expected != nullptr ? expected->GetNameText() : "rttiobject", got);
    lua_error(state);
    __builtin_unreachable();
}

// Classes derived from the entity class count too. Without hooks no class does, and
// ReadRTTIObjectArg then refuses a string for any named class.
bool IsEntityClass(const RTTIType* type)
{
    return s_hooks.entityType != nullptr && RTTIType::IsKindOf(type, s_hooks.entityType);
}

double ReadNumber(lua_State* state, int index)
{
    return lua_tonumber(state, index);
}
} // namespace

void Lua::SetEntityHooks(const EntityHooks& hooks)
{
    // The whole set is replaced, so a member left null in a later call clears the earlier one.
    s_hooks = hooks;
    // Hooks set after the glue scripts started still route entities to the entity glue.
    if (GetEntityGlueRef() != kNoRef)
        RTTIObject::SetClassGlue(hooks.entityType, GetEntityGlueRef());
}

const Lua::EntityHooks& Lua::GetEntityHooks()
{
    return s_hooks;
}

int Lua::ToNumberArg(int index, lua_State* state, float& out)
{
    out = float(ReadNumber(state, index));
    return 1;
}

int Lua::GetBoolArg(int index, lua_State* state, u8& out)
{
    out = lua_toboolean(state, index) != 0 ? 1 : 0;
    return 1;
}

// A number passes lua_isstring, and lua_tolstring then turns it into a string in its own stack
// slot, so later readers of that argument see a string.
int Lua::GetNameArg(lua_State* state, int index, Name& out)
{
    size_t length = 0;
    const char* text = lua_isstring(state, index) ? lua_tolstring(state, index, &length) : nullptr;
    out = text != nullptr ? Name::Intern(text, u32(length), Name::CopyText) : Name();
    return 1;
}

// The answer lets a caller step to its next argument: a vector at index 2 takes slots 2 and 3, so
// the next one is at 4. Missing slots read as 0.
int Lua::GetVec2Arg(int index, lua_State* state, vec2& out)
{
    out.x = float(ReadNumber(state, index));
    out.y = float(ReadNumber(state, index + 1));
    return 2;
}

int Lua::GetVec3Arg(int index, lua_State* state, vec3& out)
{
    out.x = float(ReadNumber(state, index));
    out.y = float(ReadNumber(state, index + 1));
    out.z = float(ReadNumber(state, index + 2));
    return 3;
}

int Lua::GetVec4Arg(int index, lua_State* state, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = float(ReadNumber(state, index + i));
    return 4;
}

// Pushes without lua_checkstack, so the caller needs six free slots.
int Lua::PushBox3(lua_State* state, const Box3& box)
{
    const float values[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    for (float value : values)
        lua_pushnumber(state, value);
    return 6;
}

int Lua::PushOrientedBox3(lua_State* state, const OrientedBox3& box)
{
    const Euler rotation = Euler::FromMatrix(box.frame);
    // Row 3 of the frame carries the position. The extents are half sizes, so a box 4 units wide
    // pushes 2. Nine free stack slots are needed.
    const float values[9] = {box.frame.m[3][0], box.frame.m[3][1], box.frame.m[3][2],
                             box.halfExtents.x, box.halfExtents.y, box.halfExtents.z,
                             rotation.x,        rotation.y,        rotation.z};
    for (float value : values)
        lua_pushnumber(state, value);
    return 9;
}

const char* Lua::DescribeCaller(lua_State* state)
{
    lua_Debug running;
    lua_Debug caller;
    // Level 0 is the running function and level 1 the function that called it. A function called
    // straight from the host has no level 1.
    if (!lua_getstack(state, 0, &running) || !lua_getstack(state, 1, &caller))
    {
        std::snprintf(s_callerText, sizeof(s_callerText), "<no frame>");
        return s_callerText;
    }
    // The running function supplies the name it was called by; the caller supplies the source and
    // line.
    lua_getinfo(state, "lnS", &running);
    lua_getinfo(state, "lnS", &caller);
    const char* source = caller.short_src;
    // A chunk loaded from a string shows its own code as its source, so a fixed tag replaces it. A
    // file path loses everything up to its last backslash: "ai\Guard.lua" becomes "Guard.lua",
    // while forward slashes are kept.
    if (std::strncmp(source, "[string ", 8) == 0)
    {
        source = "[dostring] ";
    }
    else if (const char* slash = std::strrchr(source, '\\'))
    {
        source = slash + 1;
    }
    const size_t sourceLength = std::strlen(source);
    std::snprintf(s_callerText, sizeof(s_callerText), "%s(%d) %s", source, caller.currentline,
                  running.name != nullptr ? running.name : "?");
    // A source cut at a quote would end in one: it becomes a blank.
    if (sourceLength > 0 && sourceLength < sizeof(s_callerText) && s_callerText[sourceLength - 1] == '\'')
        s_callerText[sourceLength - 1] = ' ';
    return s_callerText;
}

RTTIObject* Lua::FindEntityByName(const char* text)
{
    // Without the hook no Name is created for the text.
    if (s_hooks.findEntityByName == nullptr)
        return nullptr;
    const Name name = Name::Intern(text, Name::CopyText);
    return s_hooks.findEntityByName(name);
}

bool Lua::GetWrappedPointer(int index, lua_State* state, RTTIObject*& out)
{
    // The raw read bypasses metamethods, so only the table's own slot counts.
    lua_rawgeti(state, index, 2);
    const bool gone = lua_isboolean(state, -1);
    out = LiveObjectAt(state, -1);
    lua_pop(state, 1);
    return !gone;
}

bool Lua::GetProxyComponent(lua_State* state, int index, RTTIObject*& out)
{
    out = nullptr;
    // The pushes below would shift a relative index, so it is made absolute first: with 5 values
    // on the stack, -1 becomes 5 - 1 + 1 = 5. Pseudo-indices such as the registry stay as they
    // are.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(state) + index + 1;
    RTTIObject* entity = nullptr;
    lua_rawgeti(state, index, 2);
    // The entity's script object is on top of the stack here, and its own [2] tells whether the
    // entity still exists. Anything but a table in the proxy's [2] counts as gone.
    const bool alive = lua_istable(state, -1) && GetWrappedPointer(lua_gettop(state), state, entity);
    lua_pop(state, 1);
    if (!alive)
        return false;
    lua_rawgeti(state, index, 3);
    size_t length = 0;
    const char* className = lua_isstring(state, -1) ? lua_tolstring(state, -1, &length) : nullptr;
    // The class is looked up before the pop, while the text is still held on the stack; afterwards
    // className is only compared with null.
    const RTTIType* type = className != nullptr ? FindClassByText(className, length) : nullptr;
    lua_pop(state, 1);
    if (className == nullptr)
        return false;
    // Past this point the answer is true even if out stays null, as it does for an unknown class
    // or an entity without that component.
    if (entity != nullptr && type != nullptr && s_hooks.getComponent != nullptr)
        out = s_hooks.getComponent(entity, type);
    return true;
}

// Every form of object argument, and the class check with its error.
void Lua::RaiseObjectArgError(lua_State* state, int index, const RTTIType* expected)
{
    RaiseArgError(state, index, expected, luaL_typename(state, index));
}
// Each case either returns, raises, or leaves a candidate for the class check at the end.
// Shortcuts for the plain entity and component classes return before that check, since the tag
// already proves the kind.
RTTIObject* Lua::ReadRTTIObjectArg(lua_State* state, int index, const RTTIType* expected, bool required)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(state) + index + 1;
    RTTIObject* candidate = nullptr;
    switch (lua_type(state, index))
    {
    case LUA_TNONE:
        RaiseArgError(state, index, expected, "no value");
    case LUA_TNIL:
        if (!required)
            return nullptr;
        RaiseArgError(state, index, expected, "nil");
    case LUA_TLIGHTUSERDATA:
        // Null is accepted even when an object is required; it is what PushObjectAddress pushes
        // for no object.
        if (lua_touserdata(state, index) == nullptr)
            return nullptr;
        // Only the address of a live script-visible object is one; an integer token or the address
        // of an object that has gone reads as no object, as a destroyed object's script object does.
        candidate = LiveObjectAt(state, index);
        if (candidate == nullptr)
            return nullptr;
        break;
    case LUA_TSTRING:
        // Strings name entities only, so a class outside the entity hierarchy refuses them. An
        // entity that is found still goes through the class check below.
        if (expected != nullptr && !IsEntityClass(expected))
            RaiseArgError(state, index, expected, "string");
        candidate = FindEntityByName(lua_tostring(state, index));
        if (candidate == nullptr)
            RaiseArgError(state, index, expected, expected != nullptr ? "nonexistent entity name" : "string");
        break;
    case LUA_TTABLE:
    {
        uptr tag = 0;
        // A table already known by its address is resolved without reading its fields.
        if (RTTIObject* known = RTTIObject::FindByScriptObject(lua_topointer(state, index), tag))
        {
            if (tag == kEntityTag && expected != nullptr && expected == s_hooks.entityType)
                return known;
            candidate = known;
            break;
        }
        // Both fields at once. The tag in [1] is a light userdata's pointer or a full userdata's
        // block.
        lua_rawgeti(state, index, 1);
        lua_rawgeti(state, index, 2);
        tag = uptr(lua_touserdata(state, -2));
        if (tag == kObjectTag || tag == kEntityTag)
        {
            // [2] is false for a destroyed object, else the address of a live one.
            const int slotType = lua_type(state, -1);
            void* address = slotType == LUA_TLIGHTUSERDATA ? lua_touserdata(state, -1) : nullptr;
            // Drops both fields together; the slot's type and address were taken beforehand. The
            // index is absolute, so it still names the table.
            lua_settop(state, -3);
            candidate = address != nullptr && RTTIObject::IsScriptVisible(address) ? static_cast<RTTIObject*>(address)
                                                                                   : nullptr;
            RTTIObject::RememberScriptObject(state, index, candidate, tag);
            if (tag == kEntityTag && slotType != LUA_TBOOLEAN && expected != nullptr &&
                expected == s_hooks.entityType)
                return candidate;
        }
        else if (tag == kComponentTag)
        {
            lua_settop(state, -3);
            // A proxy whose entity is gone leaves the candidate null, which ends as null without
            // an error.
            const bool resolved = GetProxyComponent(state, index, candidate);
            if (resolved && expected != nullptr && expected == s_hooks.componentType)
                return candidate;
        }
        else
        {
            lua_settop(state, -3);
            RaiseArgError(state, index, expected, "<non-magical table>");
        }
        break;
    }
    default:
        RaiseArgError(state, index, expected, lua_typename(state, lua_type(state, index)));
    }
    // A null candidate, such as a destroyed object, passes before its type would be read. With no
    // expected class, any object is accepted.
    if (expected == nullptr || candidate == nullptr)
        return candidate;
    const RTTIType* type = candidate->GetType();
    if (type == expected || RTTIType::IsKindOf(type, expected))
        return candidate;
    // The error names the object's own class, or its Lua type when the class has no name text.
    const char* got = type != nullptr ? type->GetNameText() : nullptr;
    RaiseArgError(state, index, expected, got != nullptr && got[0] != '\0' ? got : luaL_typename(state, index));
}
void Lua::PushObjectAddress(lua_State* state, RTTIObject* object)
{
    // Readers accept an address only if it is script-visible, so without this mark the pushed
    // address would read back as no object.
    if (object != nullptr)
        RTTIObject::MarkScriptVisible(object);
    lua_pushlightuserdata(state, object);
}

// The path is not copied: it points into a Lua string or the static number buffer, so a caller
// that keeps it longer must copy it.
const char* Lua::GetResourcePath(lua_State* state, int index)
{
    switch (lua_type(state, index))
    {
    case LUA_TSTRING:
    {
        const char* text = lua_tostring(state, index);
        // "@maps/a" gives "maps/a"; only one leading "@" is skipped.
        return text[0] == '@' ? text + 1 : text;
    }
    case LUA_TTABLE:
    {
        lua_rawgeti(state, index, 1);
        const bool isResource =
            lua_type(state, -1) == LUA_TSTRING && std::strcmp(lua_tostring(state, -1), "Resource") == 0;
        lua_pop(state, 1);
        if (!isResource)
            return nullptr;
        lua_rawgeti(state, index, 2);
        const char* path = nullptr;
        if (lua_type(state, -1) == LUA_TSTRING)
        {
            path = lua_tostring(state, -1); // the table keeps the string alive
        }
        else if (lua_type(state, -1) == LUA_TNUMBER)
        {
            // The text of a number would live only on the stack: it is formatted into a buffer.
            std::snprintf(s_numberPath, sizeof(s_numberPath), LUA_NUMBER_FMT, lua_tonumber(state, -1));
            path = s_numberPath;
        }
        lua_pop(state, 1);
        return path;
    }
    default:
        return nullptr;
    }
}

const char* Lua::GetStringToken(int index, lua_State* state, char* buffer, u32 size)
{
    const char* path = GetResourcePath(state, index);
    if (path == nullptr)
        return nullptr;
    TextInputDataStream stream(path, 0);
    // With nothing to read or no room in the buffer, the buffer is left untouched, so callers must
    // use the returned pointer and not assume it is their buffer.
    if (stream.AtEnd() || size == 0)
        return path;
    stream.ReadText(buffer, size);
    return buffer;
}

RTTIPrototype* Script::GetPrototypeArg(lua_State* state, int index)
{
    switch (lua_type(state, index))
    {
    case LUA_TSTRING:
        return RTTIPrototype::FindByName(lua_tostring(state, index));
    case LUA_TTABLE:
    {
        lua_rawgeti(state, index, 1);
        const bool isProto = lua_type(state, -1) == LUA_TSTRING && std::strcmp(lua_tostring(state, -1), "Proto") == 0;
        lua_rawgeti(state, index, 2);
        // A number names the prototype by its text, made on this copy of the value.
        const char* name = isProto && lua_isstring(state, -1) ? lua_tostring(state, -1) : nullptr;
        // The lookup has to come before the pop: for {"Proto", 12} the text "12" is held only by
        // this stack slot.
        RTTIPrototype* prototype = name != nullptr ? RTTIPrototype::FindByName(name) : nullptr;
        lua_pop(state, 2);
        return prototype;
    }
    default:
        return nullptr;
    }
}
