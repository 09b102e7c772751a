/*
 * Connects scripts and input name parsing to the input and animation layers through the pointers
 * in one struct, s_services. SetScriptServices fills it; while a needed pointer is null, the
 * script functions log a warning and do nothing, and the parsers return false.
 * Script_RegisterServiceFunctions adds the script functions, including a few plain helpers that
 * need no service, to the Input, Anim and Game tables.
 */
#include "app/script/ScriptServices.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptRegistration.h"
#include "core/Enum.h"
#include "core/Log.h"
#include "resources/RsHandleWord.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

namespace
{
ScriptServices s_services;

bool ParseEnumerator(const std::type_info* enumeration, const char* enumerationName, const char* name, s32& value)
{
    if (enumeration == nullptr)
    {
        Log::Get().Printf(kLogLua, kLogWarning, "no %s to read '%s' from: the input layer is not installed",
                          enumerationName, name != nullptr ? name : "");
        return false;
    }
    // A null name is refused before the lookup and leaves value unwritten, so callers may use it
    // only after a true result.
    return name != nullptr && Enum::TryGetValue(*enumeration, name, value);
}

const RTTIType* EntityType()
{
    // Fetched at each call and not kept, so an entity class set later is picked up.
    return Lua::GetEntityHooks().entityType;
}

// SetEntityForVG (player index, entity): the entity is required; a destroyed one does nothing.
int SetEntityForVG(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    const s32 player = Lua::GetInt(state, 1);
    RTTIObject* entity = Lua::GetRTTIObjectArg(state, 2, EntityType(), true);
    if (entity == nullptr)
        return 0;
    // Tested after the arguments are read, so a bad argument is reported even when no input layer
    // is installed.
    if (s_services.setControlledEntity == nullptr)
    {
        Log::Get().Printf(kLogLua, kLogWarning, "SetEntityForVG: the input layer is not installed");
        return 0;
    }
    s_services.setControlledEntity(player, entity);
    return 0;
}

// SetMaster (entity or nil, master or nil, animation map): a master with the map of argument 3
// (none when absent or nil); a nil master clears it.
int SetMaster(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 2 && count != 3)
        return 0;
    // False makes both objects optional, so nil is accepted. A null entity ends the call, while a
    // null master is passed on.
    RTTIObject* entity = Lua::GetRTTIObjectArg(state, 1, EntityType(), false);
    RTTIObject* master = Lua::GetRTTIObjectArg(state, 2, EntityType(), false);
    if (entity == nullptr)
        return 0;
    if (s_services.setSkeletonMaster == nullptr)
    {
        Log::Get().Printf(kLogLua, kLogWarning, "SetMaster: the animation layer is not installed");
        return 0;
    }
    // The count must be tested as well, because lua_isnil is false for an absent argument. With a
    // nil master the map is not even read: SetMaster(entity, nil, map) passes kNull.
    const bool hasMap = master != nullptr && count == 3 && !lua_isnil(state, 3) && s_services.animMapType != nullptr;
    const u32 animMap = hasMap ? Lua::GetResourceArg(state, 3, s_services.animMapType) : RsHandleWord::kNull;
    s_services.setSkeletonMaster(entity, master, animMap);
    return 0;
}
int GetPlatform(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    lua_pushstring(state, "Win");
    return 1;
}

// The text read as an unsigned hexadecimal number, the way strtoul reads it: a leading "0x" is
// taken, reading stops at the first other character, and a text that holds no digit gives 0.
int StringToLightuserdata(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const char* text = lua_tostring(state, 1);
    // A number argument is read through its text, so 10 gives 16. A value that is neither string
    // nor number has no text and gives a null pointer, and strtoul clamps a number too large for
    // unsigned long to the maximum.
    const unsigned long value = text != nullptr ? std::strtoul(text, nullptr, 16) : 0;
    lua_pushlightuserdata(state, reinterpret_cast<void*>(uintptr_t(value)));
    return 1;
}

int LightuserdataToString(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (!lua_islightuserdata(state, 1))
    {
        lua_pushstring(state, "Not lightuserdata");
        // lua_error raises the pushed text as the error value and does not come back; nothing with
        // a destructor is alive here.
        return lua_error(state);
    }
    // A 64-bit address needs 16 hexadecimal digits, so 32 bytes leave room for a prefix and the
    // terminator. lua_pushstring makes its own copy, so the buffer may end with the call.
    char text[32];
    std::snprintf(text, sizeof(text), "%p", lua_touserdata(state, 1));
    lua_pushstring(state, text);
    return 1;
}
} // namespace

void SetScriptServices(const ScriptServices& services)
{
    // Replaces the whole struct. To change one field and keep the rest, start from a copy of
    // GetScriptServices().
    s_services = services;
}

const ScriptServices& GetScriptServices()
{
    return s_services;
}

bool Input::ParseStickInput(const char* name, s32& value)
{
    // The quoted name appears only in the warning; the lookup itself goes by the installed type.
    return ParseEnumerator(s_services.stickInputs, "StickInputs", name, value);
}

bool Input::ParseButtonInput(const char* name, s32& value)
{
    return ParseEnumerator(s_services.buttonInputs, "ButtonInputs", name, value);
}

bool Input::ParseAnalogInput(const char* name, s32& value)
{
    return ParseEnumerator(s_services.analogInputs, "AnalogInputs", name, value);
}

bool Input::ParseAxisDirection(const char* name, s32& value)
{
    return ParseEnumerator(s_services.axisDirections, "AxisDirections", name, value);
}

bool Input::ParsePhysicalInput(const char* name, s32& value)
{
    return ParseEnumerator(s_services.physicalInputs, "PhysicalInputIds", name, value);
}

void Script_RegisterServiceFunctions()
{
    // These names must be in the catalogues of their libraries, and the functions appended before
    // those libraries are opened in a Lua state.
    AppendScriptFunction(ScriptLibrary::Input, "SetEntityForVG", &SetEntityForVG);
    AppendScriptFunction(ScriptLibrary::Anim, "SetMaster", &SetMaster);
    AppendScriptFunction(ScriptLibrary::Game, "GetPlatform", &GetPlatform);
    AppendScriptFunction(ScriptLibrary::Game, "StringToLightuserdata", &StringToLightuserdata);
    AppendScriptFunction(ScriptLibrary::Game, "LightuserdataToString", &LightuserdataToString);
}
