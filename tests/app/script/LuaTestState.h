#pragma once

#include "app/script/LuaGlue.h"

#include <lua.hpp>

#include <string>

// A state for tests, closed at the end. Run executes a chunk and answers its results as text
// joined by "," (booleans and nil by name, other non-text values by type), or "error: <message>".
class LuaTestState
{
public:
    LuaTestState() : m_state(Lua::NewState()) {}
    ~LuaTestState() { lua_close(m_state); }
    LuaTestState(const LuaTestState&) = delete;
    LuaTestState& operator=(const LuaTestState&) = delete;

    lua_State* Get() const { return m_state; }
    operator lua_State*() const { return m_state; }

    std::string Run(const char* chunk)
    {
        lua_settop(m_state, 0);
        if (luaL_loadbuffer(m_state, chunk, std::char_traits<char>::length(chunk), "=test") != 0 ||
            lua_pcall(m_state, 0, LUA_MULTRET, 0) != 0)
        {
            std::string error = lua_isstring(m_state, -1) ? lua_tostring(m_state, -1) : "?";
            lua_settop(m_state, 0);
            return "error: " + error;
        }
        std::string result;
        for (int i = 1; i <= lua_gettop(m_state); ++i)
        {
            if (i > 1)
                result += ",";
            result += Describe(i);
        }
        lua_settop(m_state, 0);
        return result;
    }

    std::string Describe(int index)
    {
        switch (lua_type(m_state, index))
        {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return lua_toboolean(m_state, index) ? "true" : "false";
        case LUA_TNUMBER:
        case LUA_TSTRING:
            return lua_tostring(m_state, index);
        default:
            return lua_typename(m_state, lua_type(m_state, index));
        }
    }

private:
    lua_State* m_state;
};
