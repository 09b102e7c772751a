#pragma once

#include <lua.hpp>

// Table reads and writes that engine code makes on a script's tables, run as protected calls.
// A plain lua_getfield or lua_setfield runs the table's metamethods, and an error raised there
// (a strict-globals metatable, an __index that raises) has no protected call to return to and
// ends the process. Engine code enters scripts only through these and lua_pcall.
namespace Lua
{
// Pushes t[key], t being the value at `index` (LUA_GLOBALSINDEX for a global). When the read
// raises, nil is pushed instead and the answer is false.
bool ProtectedGetField(lua_State* state, int index, const char* key);
// The same with the key on top of the stack: pops the key, pushes t[key] (nil on an error).
bool ProtectedGetTable(lua_State* state, int index);
// Pops the value on top and stores it as t[key]; false when the store raised.
bool ProtectedSetField(lua_State* state, int index, const char* key);
// The message of the last failed read or write on this thread, cut at 255 bytes; "" before one.
const char* LastProtectedError();
} // namespace Lua
