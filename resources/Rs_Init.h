#pragma once

// Starts the resource system once: creates the instance manager with an empty row table,
// finishes the type signatures and mounts the packs. Call after the settings are copied from
// the configuration (Rs_GetSettings) and the resource types are registered, before any
// input/output thread starts.
void Rs_Init();

// Shuts the instance manager down (every file destroyed, the name index cleared), frees the
// interned names and destroys the manager, so that a later Rs_Init starts again.
void Rs_Shutdown();
