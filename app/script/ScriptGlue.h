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
// "Data/Script/Utils/RTTIObjectGlue.lua" and "Data/Script/Utils/EntityGlue.lua" in that order.
// A glue script that fails to load is logged and leaves its objects without script objects.
// A loader other than the resource system may be given (tests read the scripts from the source
// folder). Entities get EntityGlue's script objects once the entity hooks name their class.
void StartGlueScripts(lua_State* state, RTTIObject::ChunkLoader loader = nullptr);
// Forgets both glue tables (the state is about to close).
void StopGlueScripts();
// The registry reference of EntityGlue's table, or -2 when it is not started.
s32 GetEntityGlueRef();
} // namespace Lua
