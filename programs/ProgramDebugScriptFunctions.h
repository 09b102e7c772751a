#pragma once

// The script functions that steer several subsystems at once, so that only the program, which
// links them all, can hold them: "debug" GetLevelName (the world's level under the simulation),
// GCL and SCL (an entity's physics collision layer), TestEnt (an entity of the "Debug" domain),
// and "app" LockSimToFramerate and
// UnlockSimFromFramerate (the main world's tick limit with the scene graph's frame replacement).
// Runs once; later calls do nothing. Call before the game's Lua state is opened.
void RegisterProgramDebugScriptFunctions();
