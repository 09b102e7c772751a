#pragma once

#include "app/script/LuaArgs.h"
#include "core/Name.h"

#include <lua.hpp>

// Argument helpers shared by the audio folder's script libraries. Neither raises a script error.
namespace AudioScript
{
inline bool CountIn(lua_State* state, int least, int most)
{
    const int count = lua_gettop(state);
    return count >= least && count <= most;
}

// The text of a string or number as a Name; any other value gives the empty Name.
inline Name NameArg(lua_State* state, int index)
{
    Name name;
    Lua::GetNameArg(state, index, name);
    return name;
}
} // namespace AudioScript
