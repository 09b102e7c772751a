#pragma once

#include "core/Types.h"

// The terrain layer's side of the level's ambient window: a tile's ambient data is the
// AmbTileData its TileData names, held (with its distinct meshes) while the tile is in the
// window and unloaded once no holder is left.
namespace AmbientTileHooks
{
// Fills the window's data hooks and the mesh dependency request of the tiles' data.
void Install();
// Tile data the window holds now (the level's end finds none).
u32 HeldCount();
} // namespace AmbientTileHooks
