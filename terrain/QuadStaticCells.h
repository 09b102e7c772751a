#pragma once

#include "core/Types.h"

class LevelData;

// Where a static level finds the prepared tile of a cell: list k = s - 9 of the level data's
// "QuadTileLevel0" .. "QuadTileLevel3" covers the world tiles XRange x ZRange (inclusive) in cells
// of 2^k x 2^k world tiles of 512 units, row after row.
namespace QuadStaticCells
{
// The entry of the cell (cx, cy) of a level of shift s in a list of `listCount` entries, or -1 when
// the shift names no list or the cell lies outside the ranges or past the list's end.
s64 ListIndex(s32 cx, s32 cy, s32 shift, s32 xMin, s32 xMax, s32 zMin, s32 zMax, u32 listCount);

// The handle of the cell's prepared tile in the level data, or -16.
u32 DataHandle(const LevelData& level, s32 cx, s32 cy, s32 shift);
} // namespace QuadStaticCells
