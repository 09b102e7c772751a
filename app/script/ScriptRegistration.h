#pragma once

// Explicit start-up registration of the scripting layer's script functions (static
// initialisers of a static library may be dropped by the linker). Each runs once; later calls
// do nothing. Call before the game's Lua state is opened.
void Script_RegisterFunctions();

// The parts of it, for the registration function above.
void Script_RegisterConstantFunctions();
void Script_RegisterRttiFunctions();
void Script_RegisterServiceFunctions();
