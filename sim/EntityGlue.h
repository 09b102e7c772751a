#pragma once

#include "core/Types.h"

struct lua_State;

// The script side of entities: "Data/Script/Utils/EntityGlue.lua", whose table makes the script
// object of each entity handed to scripts ("new") and whose static_init receives the entity and
// component tags. Started once the game's Lua state and the reflection glue exist, stopped
// before the state closes. Main thread (the thread that runs the scripts).
namespace EntityGlue
{
// Starts the script layer's entity glue (Lua::StartEntityGlue) for entities: loads and runs the
// glue script through the reflection glue's chunk loader, keeps its table and calls its
// static_init with the two tags; entities then take their script objects from it. A script that
// fails to load or run is logged and leaves entities without script objects. The stack is left
// as it was found.
void StaticInit(lua_State* state);
// Calls the table's static_shutdown, releases the table and forgets the state.
void StaticShutdown();
// The registry reference of the glue table, or -2 when the glue is not started.
s32 GetRef();
} // namespace EntityGlue
