#pragma once

// Explicit start-up registration of the simulation's script side: the "rtti" functions that need
// entities, components, states and actions, "game" Kill, the entity iterator of
// IterEntities, the entity hooks of the argument readers, and the script action classes. Runs
// once; later calls do nothing. Call before the game's Lua state is opened.
void Sim_RegisterScriptFunctions();

// The "game" functions over transforms and distances, and those of the random numbers, the main
// world's clock and prototypes; Sim_RegisterScriptFunctions runs both.
void Sim_RegisterTransformScriptFunctions();
void Sim_RegisterGameScriptFunctions();

// The "debug" functions of the simulation's clock, the debug entity registry and the entity
// handle table, and the global slomo; Sim_RegisterScriptFunctions runs it.
void Sim_RegisterDebugScriptFunctions();
