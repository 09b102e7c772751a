/*
 * Ties a Mission to the Lua table that scripts it. CreateScriptInstance gets an instance from the
 * class library, keeps it in m_script and m_scriptRef, writes the mission's address into the table
 * as "__cpp_ref" and reads its flags. RebindScript binds a table that already sits in the
 * registry. FromScriptArg goes the other way, from a script value to a mission, and checks a
 * stored address against the live missions. ReleaseScript undoes a binding, and both binders call
 * it before they store a new one.
 */
#include "game/missions/Mission.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaTableWrapper.h"
#include "core/HashTable.h"
#include "game/profile/LuaFormatCall.h"

#include <lua.hpp>

#include <cstdarg>

namespace
{
lua_State* s_scriptState = nullptr;

// Every mission alive: a "__cpp_ref" a script copied survives its mission, so it is checked here
// before it is taken for one.
HashTable<const Mission*, u8>& LiveMissions()
{
    static HashTable<const Mission*, u8> s_live(MemoryTag::Gameplay);
    return s_live;
}

// The field of the instance, its class chain honoured; true when it is a boolean or another
// value that is not nil (Lua truth), the fallback when it is missing.
bool ReadFlag(lua_State* state, s32 reference, const char* field, bool fallback)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    lua_getfield(state, -1, field);
    // In Lua truth a field set to 0 is true; an explicit false stays false and does not take the
    // fallback.
    const bool value = lua_isnil(state, -1) ? fallback : lua_toboolean(state, -1) != 0;
    lua_pop(state, 2);
    return value;
}
} // namespace

void Mission::RegisterLive(const Mission* mission, bool live)
{
    if (live)
        (void)LiveMissions().Set(mission, 1);
    else
        (void)LiveMissions().Remove(mission);
}

Mission* Mission::FromScriptArg(lua_State* state, int index)
{
    // A relative index would shift with the pushes below, so it is made absolute: -1 with three
    // values on the stack becomes 3 + -1 + 1 = 3. Pseudo-indices stay as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(state) + index + 1;
    if (lua_istable(state, index))
    {
        lua_getfield(state, index, "cpp");
        if (lua_istable(state, -1))
        {
            RTTIObject* object = Lua::GetRTTIObjectArg(state, lua_gettop(state), Mission::StaticType(), true);
            lua_pop(state, 1);
            return static_cast<Mission*>(object);
        }
        lua_pop(state, 1);
        lua_getfield(state, index, "__cpp_ref");
        // ReleaseScript leaves false in this field. lua_touserdata gives null for a boolean, so a
        // released table answers null here instead of reaching the general lookup at the end.
        if (lua_type(state, -1) == LUA_TLIGHTUSERDATA || lua_isboolean(state, -1))
        {
            const Mission* named = static_cast<const Mission*>(lua_touserdata(state, -1));
            lua_pop(state, 1);
            return named != nullptr && LiveMissions().Find(named) != nullptr ? const_cast<Mission*>(named) : nullptr;
        }
        lua_pop(state, 1);
    }
    return static_cast<Mission*>(Lua::GetRTTIObjectArg(state, index, Mission::StaticType(), true));
}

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
    // The call can succeed and still leave no result, so the stack height is checked too. Both
    // ways out set the stack back to top.
    if (!Lua::CallGlobal(state, "Classlib_CreateInstanceOf", "sr/k", path.CStr(), static_cast<RTTIObject*>(this),
                         nullptr) ||
        lua_gettop(state) <= top)
    {
        lua_settop(state, top);
        return;
    }
    if (lua_istable(state, -1))
    {
        // The old instance is let go only once a new table is there; a failed call leaves it
        // bound.
        ReleaseScript();
        m_script = new LuaGameTableWrapper(state);
        m_script->Bind();
        // luaL_ref pops what it stores, so it gets a copy and the instance stays on the stack for
        // the field write below.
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
    // Persistence wins: a script that sets both IsPersistent and IsAbortCheckpoint ends with
    // m_abortCheckpoint false.
    if (m_persistent)
        m_abortCheckpoint = false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_scriptRef);
    lua_getfield(state, -1, "MissionCode");
    // The type is tested because lua_tostring would accept a number too. Without a string the
    // earlier code is kept.
    if (lua_type(state, -1) == LUA_TSTRING)
        m_missionCode = Name::Intern(lua_tostring(state, -1));
    lua_pop(state, 2);
}

// Takes over tableReference, which ReleaseScript later gives back with luaL_unref; with no script
// state it is not taken. The flags are not read again here.
void Mission::RebindScript(s32 tableReference)
{
    lua_State* state = s_scriptState;
    if (state == nullptr)
        return;
    // Must run before the new reference is stored, since it ends by setting m_scriptRef to -2.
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
    // This is Lua's LUA_NOREF; the tests for a negative m_scriptRef read it as no instance.
    m_scriptRef = -2;
}
