#pragma once

// Gives the level the navigation registry's grid, per-level state and path-tile registration
// (the level lies before navigation in the build order). At start-up.
void Navigation_RegisterLevelServices();
