#pragma once

#include "app/script/LuaProtected.h"
#include "app/script/ScriptLibraries.h"

#include <initializer_list>
#include <lua.hpp>

// gQuill:method(flags...) on the game's script state, when gQuill is a table; a missing method or
// a script error is the script's own. True when the call ran without an error.
inline bool CallQuillMethod(const char* method, std::initializer_list<bool> flags = {})
{
    lua_State* state = Lua::GetGameState();
    if (state == nullptr)
        return false;
    const int top = lua_gettop(state);
    bool called = false;
    (void)Lua::ProtectedGetField(state, LUA_GLOBALSINDEX, "gQuill");
    if (lua_istable(state, -1))
    {
        (void)Lua::ProtectedGetField(state, -1, method);
        lua_pushvalue(state, -2);
        for (bool flag : flags)
            lua_pushboolean(state, flag ? 1 : 0);
        called = lua_pcall(state, 1 + int(flags.size()), 0, 0) == 0;
    }
    lua_settop(state, top);
    return called;
}
