#pragma once

#include "app/script/ScriptFunctionTable.h"

struct lua_State;

// The libraries and constants of the game's Lua state.
namespace Lua
{
// One library opener: called through the language with the library name as its one argument.
struct Opener
{
    const char* name;
    LuaCFunction function;
};

// The game state's opener list, ending with a pair of nulls: the language's base, "package",
// "table", "string", "math" and "debug" libraries (no "io", no "os"), then OpenGlobalExtras and
// OpenEngineLibraries.
const Opener* GetGameOpeners();
// Calls each opener of a null-terminated list, unprotected: an error reaches the panic handler.
void RunOpeners(lua_State* state, const Opener* openers);

// Puts the engine's `print` and `loadfile` into the global table.
int OpenGlobalExtras(lua_State* state);
// Registers the engine's libraries, the enumeration constants, the "rtti" library and the
// global debug functions.
int OpenEngineLibraries(lua_State* state);
// The debug-text constants the game application sets after the opener list.
void PublishDebugTextConstants(lua_State* state);

// The iterator that `IterEntities` of "rtti" returns, bound to it as its one upvalue when the
// library is opened; set by the simulation layer at start-up. Without one, the entry stays the
// plain registered function.
void SetEntityIterator(LuaCFunction iterator);
LuaCFunction GetEntityIterator();
// The input layer's constants, published by OpenEngineLibraries when set, after the enumeration
// constants, and again by the game application after it opens its own libraries.
using ConstantPublisher = void (*)(lua_State* state);
void SetInputConstantPublisher(ConstantPublisher publisher);
void PublishInputConstants(lua_State* state);

// The process-wide game state: set by its creator, cleared before it is closed.
lua_State* GetGameState();
void SetGameState(lua_State* state);
} // namespace Lua
