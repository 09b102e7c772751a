#include "game/missions/Mission.h"

#include "app/script/LuaTableWrapper.h"
#include "game/profile/LuaFormatCall.h"

#include <lua.hpp>

#include <cstdarg>

namespace
{
lua_State* s_scriptState = nullptr;

// The field of the instance, its class chain honoured; true when it is a boolean or another
// value that is not nil (Lua truth), the fallback when it is missing.
bool ReadFlag(lua_State* state, s32 reference, const char* field, bool fallback)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    lua_getfield(state, -1, field);
    const bool value = lua_isnil(state, -1) ? fallback : lua_toboolean(state, -1) != 0;
    lua_pop(state, 2);
    return value;
}
} // namespace

void Mission::SetScriptState(lua_State* state)
{
    s_scriptState = state;
}

lua_State* Mission::GetScriptState()
{
    return s_scriptState;
}

String Mission::GetScriptClassPath() const
{
    String path = String::FromFormat("Missions.%s", MissionName.Text());
    path.Replace("/", ".");
    return path;
}

void Mission::CallScript(const char* method, const char* format, ...)
{
    if (m_script == nullptr || !m_script->HasTable())
        return;
    va_list arguments;
    va_start(arguments, format);
    (void)LuaTableCall::CallMethodV(*m_script, method, format, arguments);
    va_end(arguments);
}

void Mission::CreateScriptInstance()
{
    lua_State* state = s_scriptState;
    if (state == nullptr)
        return;
    const String path = GetScriptClassPath();
    const int top = lua_gettop(state);
    if (!Lua::CallGlobal(state, "Classlib_CreateInstanceOf", "sr/k", path.CStr(), static_cast<RTTIObject*>(this),
                         nullptr) ||
        lua_gettop(state) <= top)
    {
        lua_settop(state, top);
        return;
    }
    if (lua_istable(state, -1))
    {
        ReleaseScript();
        m_script = new LuaGameTableWrapper(state);
        m_script->Bind();
        lua_pushvalue(state, -1);
        m_scriptRef = luaL_ref(state, LUA_REGISTRYINDEX);
        // The native side of the instance: scripts hand the table back to native functions.
        lua_pushlightuserdata(state, this);
        lua_setfield(state, -2, "__cpp_ref");
        ReadScriptFlags();
    }
    lua_settop(state, top);
}

void Mission::ReadScriptFlags()
{
    if (m_script == nullptr || m_scriptRef < 0)
        return;
    lua_State* state = m_script->GetState();
    m_checkpoint = ReadFlag(state, m_scriptRef, "IsCheckpoint", false);
    m_abortCheckpoint = ReadFlag(state, m_scriptRef, "IsAbortCheckpoint", false);
    Optional = ReadFlag(state, m_scriptRef, "MissionIsOptional", false);
    m_persistent = ReadFlag(state, m_scriptRef, "IsPersistent", false);
    m_goMission = ReadFlag(state, m_scriptRef, "IsGoMission", false);
    m_primary = ReadFlag(state, m_scriptRef, "IsPrimaryMission", false);
    m_skirmish = ReadFlag(state, m_scriptRef, "IsSkirmishMission", false);
    m_noLoadingScreen = ReadFlag(state, m_scriptRef, "NoLoadingScreen", false);
    // A primary mission is never repeatable.
    m_repeatable = m_primary ? false : ReadFlag(state, m_scriptRef, "IsRepeatable", true);
    m_levelMission = ReadFlag(state, m_scriptRef, "IsLevelMission", false);
    if (m_persistent)
        m_abortCheckpoint = false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_scriptRef);
    lua_getfield(state, -1, "MissionCode");
    if (lua_type(state, -1) == LUA_TSTRING)
        m_missionCode = Name::Intern(lua_tostring(state, -1));
    lua_pop(state, 2);
}

void Mission::RebindScript(s32 tableReference)
{
    lua_State* state = s_scriptState;
    if (state == nullptr)
        return;
    ReleaseScript();
    m_scriptRef = tableReference;
    lua_rawgeti(state, LUA_REGISTRYINDEX, tableReference);
    m_script = new LuaGameTableWrapper(state);
    m_script->Bind();
    if (lua_istable(state, -1))
    {
        lua_pushlightuserdata(state, this);
        lua_setfield(state, -2, "__cpp_ref");
    }
    lua_pop(state, 1);
    CallScript("_setCpp", "r", static_cast<RTTIObject*>(this));
}

void Mission::ReleaseScript()
{
    if (m_script != nullptr)
    {
        lua_State* state = m_script->GetState();
        if (m_script->HasTable())
        {
            // A script that kept the table finds no mission behind it any more.
            lua_rawgeti(state, LUA_REGISTRYINDEX, m_script->GetRef());
            lua_pushboolean(state, 0);
            lua_setfield(state, -2, "__cpp_ref");
            lua_pop(state, 1);
        }
        delete m_script;
        m_script = nullptr;
        if (m_scriptRef >= 0)
            luaL_unref(state, LUA_REGISTRYINDEX, m_scriptRef);
    }
    m_scriptRef = -2;
}
