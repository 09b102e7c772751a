/*
 * Turns a cell into a row-major list index, then fetches that entry's handle word, with every miss
 * ending as -1 or the empty handle.
 */
#include "terrain/QuadStaticCells.h"

#include "world/LevelData.h"

namespace QuadStaticCells
{
s64 ListIndex(s32 cx, s32 cy, s32 shift, s32 xMin, s32 xMax, s32 zMin, s32 zMax, u32 listCount)
{
    const s32 k = shift - 9;
    if (k < 0 || k > 3 || xMax < xMin || zMax < zMin)
        return -1;
    // The 64-bit sums cannot overflow, and a cell before the minimum gives a negative column or
    // row. With k = 1 and both ranges 0 to 7 the width is 4, so cell (1, 2) gives 1 + 2 * 4 = 9.
    const s64 column = ((s64(cx) << k) - xMin) >> k;
    const s64 row = ((s64(cy) << k) - zMin) >> k;
    const s64 width = (s64(xMax) - xMin + 1) >> k;
    const s64 height = ((s64(zMax) - zMin + 1) + (s64(1) << k) - 1) >> k;
    if (column < 0 || column >= width || row < 0 || row >= height)
        return -1;
    const s64 index = column + row * width;
    return index < s64(listCount) ? index : -1;
}

u32 DataHandle(const LevelData& level, s32 cx, s32 cy, s32 shift)
{
    const Array<RsRef<QuadTileData>>* lists[4] = {&level.QuadTileLevel0, &level.QuadTileLevel1,
                                                  &level.QuadTileLevel2, &level.QuadTileLevel3};
    const s32 k = shift - 9;
    if (k < 0 || k > 3)
        return 0xFFFFFFF0u;
    const Array<RsRef<QuadTileData>>& list = *lists[k];
    const s64 index = ListIndex(cx, cy, shift, level.XRange.min, level.XRange.max, level.ZRange.min,
                                level.ZRange.max, list.Count());
    return index < 0 ? 0xFFFFFFF0u : list[u32(index)].GetWord();
}
} // namespace QuadStaticCells
