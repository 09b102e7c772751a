#pragma once

#include "reflection/RTTIObject.h"

struct lua_State;

// Start-up of the two glue scripts that make script objects, in the game state.
namespace Lua
{
constexpr uptr kEntityTag = 0xDEAF0001;
constexpr uptr kComponentTag = 0xDEAF0002;
constexpr uptr kObjectTag = 0xDEAF0004;

// Makes Lua::LoadChunkFromResource the loader of glue scripts, then starts
// "Data/Script/Utils/RTTIObjectGlue.lua" and the entity glue (StartEntityGlue, for the entity
// hooks' class) in that order. A glue script that fails to load is logged and leaves its objects
// without script objects. A loader other than the resource system may be given (tests read the
// scripts from the source folder). The start-up of a game without a simulation layer.
void StartGlueScripts(lua_State* state, RTTIObject::ChunkLoader loader = nullptr);
// Stops the entity glue, then forgets the reflection glue's table (the state is about to close).
void StopGlueScripts();
// Loads and runs "Data/Script/Utils/EntityGlue.lua" through the reflection glue's chunk loader,
// keeps its table and calls its static_init with the entity and component tags; objects of
// `entityType` (and its subclasses) then take their script objects from it. A glue already
// started is stopped first. A script that fails to load or run is logged and leaves entities
// without script objects. The stack is left as it was found.
void StartEntityGlue(lua_State* state, const RTTIType* entityType);
// Calls the entity glue table's static_shutdown, releases the table and forgets the state; once.
void StopEntityGlue();
// The registry reference of EntityGlue's table, or -2 when it is not started.
s32 GetEntityGlueRef();
} // namespace Lua
