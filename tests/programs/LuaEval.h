/*
 * Runs a Lua chunk in the caller's state and hands back text, leaving the stack at its former
 * height.
 */
#pragma once

#include <lua.hpp>

#include <string>

// The chunk's results as text (through tostring), joined by '|', or "error: ..." when it fails.
inline std::string Eval(lua_State* state, const std::string& chunk)
{
    const int top = lua_gettop(state);
    std::string result;
    if (luaL_loadstring(state, chunk.c_str()) != 0 || lua_pcall(state, 0, LUA_MULTRET, 0) != 0)
        result = "error: " + std::string(lua_tostring(state, -1));
    else
        for (int i = top + 1; i <= lua_gettop(state); ++i)
        {
            // Without this, nil, booleans and tables would make lua_tostring return null, which
            // std::string cannot take.
            lua_getglobal(state, "tostring");
            lua_pushvalue(state, i);
            lua_call(state, 1, 1);
            result += (i > top + 1 ? "|" : "") + std::string(lua_tostring(state, -1));
            lua_pop(state, 1);
        }
    // Drops the results, or the error message after a failure.
    lua_settop(state, top);
    return result;
}
