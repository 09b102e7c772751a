/*
 * Runs table accesses inside lua_pcall by pushing a small C function with the table, key and value
 * as its arguments. A failure is popped from the stack and its text kept per thread, so the caller
 * sees only a false answer and a predictable stack height.
 */
#include "app/script/LuaProtected.h"

#include <cstring>

namespace
{
thread_local char t_lastError[256];

// Pseudo-indices stay as they are; a relative index would shift under the values pushed below.
int AbsoluteIndex(lua_State* state, int index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(state) + index + 1 : index;
}

// (table, key) -> table[key]
int GetField(lua_State* state)
{
    lua_gettable(state, 1);
    return 1;
}

// (table, key, value)
int SetField(lua_State* state)
{
    lua_settable(state, 1);
    return 0;
}

// The text is copied before the pop, after which Lua may collect it. strncpy adds no terminator
// when it cuts a message, hence the explicit zero.
void KeepError(lua_State* state)
{
    const char* message = lua_tostring(state, -1);
    std::strncpy(t_lastError, message != nullptr ? message : "(error object is not a string)", sizeof(t_lastError) - 1);
    t_lastError[sizeof(t_lastError) - 1] = 0;
    lua_pop(state, 1);
}
} // namespace

bool Lua::ProtectedGetField(lua_State* state, int index, const char* key)
{
    index = AbsoluteIndex(state, index);
    lua_pushstring(state, key);
    return ProtectedGetTable(state, index);
}

bool Lua::ProtectedGetTable(lua_State* state, int index)
{
    index = AbsoluteIndex(state, index);
    lua_pushcfunction(state, &GetField);
    lua_pushvalue(state, index);
    lua_pushvalue(state, -3); // the key
    // The stack is now key, function, table, key. Dropping the lowest leaves exactly the call, so
    // the result takes the original key's place.
    lua_remove(state, -4);
    if (lua_pcall(state, 2, 1, 0) == 0)
        return true;
    KeepError(state);
    lua_pushnil(state);
    return false;
}

bool Lua::ProtectedSetField(lua_State* state, int index, const char* key)
{
    index = AbsoluteIndex(state, index);
    lua_pushcfunction(state, &SetField);
    lua_pushvalue(state, index);
    lua_pushstring(state, key);
    lua_pushvalue(state, -4); // the value
    // Here it is value, function, table, key, value; removing the fifth from the top consumes the
    // caller's value whether or not the store succeeds.
    lua_remove(state, -5);
    if (lua_pcall(state, 3, 0, 0) == 0)
        return true;
    KeepError(state);
    return false;
}

const char* Lua::LastProtectedError()
{
    return t_lastError;
}
