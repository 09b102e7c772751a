#pragma once

#include "core/Array.h"
#include "core/Types.h"

#include <string>

// A path tile described in text, written as the engine reads it:
//   tile X Z                 the tile's column and row
//   unique N                 the tile number (patch identities carry it)
//   cells W H                cells along x and z, multiples of 32
//   terrain NAME             optional: the terrain collision bundle's resource name
//   heightfield NAME         optional: the height samples' resource name
//   map [X Z W H]            then the rows of the map, row z = 0 first: H rows of W characters
//                            for the W x H cells from cell (X, Z) (multiples of 32 inside the
//                            tile; the whole tile without them); the tile stores the squares of
//                            32 x 32 cells the map covers and no others
// In the map '#' is blocked, 'B', 'C', 'D' are open ground of class 1, 2, 3 and anything else
// open ground of class 0. Open cells get the clearance a rebuild gives them: the free cells to
// the nearest blocked one (Chebyshev), at most 29; the tile's edge blocks nothing. Blank lines
// and lines starting with '#' before the map are skipped.
namespace PathTileText
{
// False, with the reason, for a malformed description.
bool Write(const std::string& text, Array<u8>& out, std::string& error);
} // namespace PathTileText
