#include "terrain/QuadWindowRing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace
{
TEST(QuadWindowRingTest, WindowsKeepTheViewerInTheMiddleColumns)
{
    const struct
    {
        s32 cell, first;
    } cases[] = {{5, 4}, {6, 4}, {4, 2}, {-1, -2}, {0, -2}, {1, 0}, {-1023, -1024}};
    for (const auto& c : cases)
        EXPECT_EQ(QuadWindowRing::Start(c.cell), c.first) << c.cell;
}

std::map<std::pair<u32, u32>, std::pair<s32, s32>> SlotCells(const QuadWindowRing& ring)
{
    std::map<std::pair<u32, u32>, std::pair<s32, s32>> cells;
    std::set<std::pair<s32, s32>> distinct;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
        {
            s32 x = 0, y = 0;
            ring.SlotCell(i, j, x, y);
            EXPECT_TRUE(ring.Contains(x, y));
            distinct.insert({x, y});
            cells[{i, j}] = {x, y};
        }
    EXPECT_EQ(distinct.size(), 16u) << "every cell of the window has one slot";
    return cells;
}

// Moves of one to three cells keep every slot whose cell stays in the window; four cells, or the
// first placement, rebuild.
TEST(QuadWindowRingTest, SmallMovesKeepTheSlotsOfCellsThatStay)
{
    QuadWindowRing ring;
    QuadWindowRing first;
    EXPECT_TRUE(ring.PlanMove(5, 5, first));
    ring = first;
    EXPECT_EQ(ring.x0, 4);
    // Viewer cells a few cells apart: windows start on even cells, so they move by 0, 2 or 4.
    const s32 viewer[][2] = {{8, 5}, {9, 5}, {6, 3}, {9, 2}, {7, 4}, {4, 7}};
    for (const auto& cell : viewer)
    {
        SCOPED_TRACE(testing::Message() << cell[0] << "," << cell[1]);
        const auto before = SlotCells(ring);
        QuadWindowRing next;
        const bool big = ring.PlanMove(cell[0], cell[1], next);
        const s32 dx = next.x0 - ring.x0, dy = next.y0 - ring.y0;
        ASSERT_EQ(big, std::abs(dx) > 3 || std::abs(dy) > 3);
        if (big)
        {
            EXPECT_EQ(next.ringX, 0);
            ring = next;
            continue;
        }
        const auto after = SlotCells(next);
        int kept = 0;
        for (const auto& [slot, c] : before)
            if (next.Contains(c.first, c.second))
            {
                EXPECT_EQ(after.at(slot), c) << "a cell that stays keeps its slot";
                ++kept;
            }
        EXPECT_EQ(kept, (4 - std::abs(dx)) * (4 - std::abs(dy)));
        ring = next;
    }
    // Two columns over: the eight slots of the other columns stay, the ring turns by two.
    const s32 ringX = ring.ringX;
    QuadWindowRing two;
    EXPECT_FALSE(ring.PlanMove(ring.x0 + 1 + 2, ring.y0 + 1, two));
    EXPECT_EQ(two.ringX, (ringX + 2) % 4);
    EXPECT_TRUE(ring.PlanMove(ring.x0 + 1 + 4, ring.y0 + 1, two));
    EXPECT_TRUE(ring.PlanMove(ring.x0 + 1, ring.y0 + 1 - 5, two));
}
} // namespace
