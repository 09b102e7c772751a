#pragma once

struct lua_State;
class Entity;

// A script's entity argument: an entity object or the name of an entity; null for anything else.
// Raises no script error.
Entity* NavScriptEntityArg(lua_State* state, int index);
