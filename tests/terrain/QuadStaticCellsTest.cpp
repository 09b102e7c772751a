/*
 * Checks how a cell and a shift become a position in a list of static cells, and which inputs give
 * -1 instead.
 */
#include "terrain/QuadStaticCells.h"

#include <gtest/gtest.h>

namespace
{
TEST(QuadStaticCellsTest, ListIndexFollowsTheRangesAndStaysInTheList)
{
    const struct
    {
        const char* name;
        s32 cx, cy, shift;
        s64 index;
    } cases[] = {
        {"shift 10, cell 1: first world tile 2, column 3 of rows of 4", 1, 0, 10, 3 + 2 * 4},
        {"shift 9, first tile", -4, -4, 9, 0},
        {"shift 9, last tile", 3, 3, 9, 63},
        {"column before the range", -5, 0, 9, -1},
        {"column past the range", 4, 0, 9, -1},
        {"row past the range", 0, 4, 9, -1},
        {"row before the range", 0, -5, 9, -1},
        {"shift 8 names no list", 0, 0, 8, -1},
        {"shift 13 names no list", 0, 0, 13, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuadStaticCells::ListIndex(c.cx, c.cy, c.shift, -4, 3, -4, 3, 64), c.index) << c.name;
    // A list shorter than its ranges: the cells past its end have no data.
    EXPECT_EQ(QuadStaticCells::ListIndex(3, 3, 9, -4, 3, -4, 3, 63), -1);
    // The ranges -4..3 make rows of 8 at shift 9: (2, 3) gives (2 + 4) + (3 + 4) * 8 = 62, the
    // last of 63 entries, while (3, 3) gives 63, one past the end.
    EXPECT_EQ(QuadStaticCells::ListIndex(2, 3, 9, -4, 3, -4, 3, 63), 62);
}
} // namespace
