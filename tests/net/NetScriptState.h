#pragma once

#include "app/script/LuaGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "net/game/SessionManager.h"

#include <lua.hpp>

#include <string>

// A script state with the game's libraries; Eval answers a chunk's value as text (or the error).
class ScriptState final
{
public:
    ScriptState()
    {
        Script_RegisterFunctions();
        SessionManager::RegisterScriptFunctions();
        m_state = Lua::NewState();
        Lua::RunOpeners(m_state, Lua::GetGameOpeners());
    }
    ~ScriptState() { lua_close(m_state); }
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    std::string Eval(const std::string& code)
    {
        if (luaL_dostring(m_state, ("return tostring(" + code + ")").c_str()) != 0)
        {
            std::string error = std::string("error: ") + lua_tostring(m_state, -1);
            lua_pop(m_state, 1);
            return error;
        }
        std::string result = lua_tostring(m_state, -1);
        lua_pop(m_state, 1);
        return result;
    }

    // Runs a chunk for its effects; the error text, empty on success.
    std::string Run(const std::string& code)
    {
        if (luaL_dostring(m_state, code.c_str()) == 0)
            return std::string();
        std::string error = lua_tostring(m_state, -1);
        lua_pop(m_state, 1);
        return error;
    }

private:
    lua_State* m_state = nullptr;
};
