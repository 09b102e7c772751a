#pragma once

// The navigation's types and what it gives the level (the level lies before navigation in the
// build order): the "PathTileData" resource type, the registry's grid, per-level state and the
// registration of the active tiles' path tiles. Before the resource system starts.
void Navigation_RegisterTypes();
