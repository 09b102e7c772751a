#pragma once

// Starts the resource system once: creates the instance manager with an empty row table,
// finishes the type signatures and mounts the packs. Call after the settings are copied from
// the configuration (Rs_GetSettings) and the resource types are registered, before any
// input/output thread starts.
void Rs_Init();

// Empties the munge parameter cache, shuts the instance manager down (every file destroyed, the
// name index cleared) and destroys it, frees the types' source extension lists and the interned
// names, so that a later Rs_Init starts again (after the types are registered again).
void Rs_Shutdown();
