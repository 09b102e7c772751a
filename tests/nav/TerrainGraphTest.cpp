/*
 * Checks the cell rules of a 32 by 32 terrain grid and the cost tables that price its cells. A
 * cost modifier turns a radius and a falloff into one table entry per clearance, and CellCost adds
 * a surcharge for the cell's class or refuses the cell. The graph tests draw maps as text, then
 * query nodes, clearances, obstacle directions and straight walks. Grids are joined through
 * SetNeighbourGraph, which decides whether a query can look or walk past an edge.
 */
#include "nav/TerrainGraph.h"
#include "nav/TerrainGraphCostModifier.h"

#include "tests/nav/AsciiTerrain.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct TableCase
{
    float radius;
    float falloff;
    s32 expected[12]; // clearances 0..11; later entries are 0 in every case
    u32 firstUsable;
};

// With first usable clearance r and falloff end e, the entries up to e match 8 * floor(16384 * ((e
// - c) / (e - r))^2). For radius 2.5 and falloff 8, r is 3, so clearance 4 gives 16384 * 0.64 =
// 10485.76, cut to 10485, times 8 = 83880. Clearances below r hold -1. Where radius and falloff
// are equal, as in the last row, usable cells carry no penalty.
const TableCase kTableCases[] = {
    {0.0f, 8.0f, {131072, 100352, 73728, 51200, 32768, 18432, 8192, 2048, 0, 0, 0, 0}, 0},
    {1.0f, 8.0f, {-1, 131072, 96296, 66872, 42792, 24072, 10696, 2672, 0, 0, 0, 0}, 1},
    {2.5f, 8.0f, {-1, -1, -1, 131072, 83880, 47184, 20968, 5240, 0, 0, 0, 0}, 3},
    {3.0f, 3.0f, {-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
};

TEST(TerrainGraphCostModifierTest, TablesFromRadiusAndFalloff)
{
    for (const TableCase& c : kTableCases)
    {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.falloff);
        const TerrainGraphCostModifier modifier(c.radius, c.falloff);
        EXPECT_EQ(modifier.GetFirstUsableClearance(), c.firstUsable);
        for (u32 i = 0; i < 12; ++i)
            EXPECT_EQ(modifier.TableEntry(i), c.expected[i]) << i;
        for (u32 i = 12; i < 32; ++i)
            EXPECT_EQ(modifier.TableEntry(i), 0) << i;
    }
    // A falloff of 40 is cut to 31, the last index of the table.
    EXPECT_EQ(TerrainGraphCostModifier(0.0f, 40.0f).GetFalloffEnd(), 31u);
}

TEST(TerrainGraphCostModifierTest, CellCostRefusesNarrowAndBlockedCells)
{
    const TerrainGraphCostModifier wide(2.5f, 8.0f);
    const TerrainGraphCostModifier& none = TerrainGraphCostModifier::Default();
    struct CellCase
    {
        u8 cell;
        const TerrainGraphCostModifier* modifier;
        bool accepted;
        s32 cost;
    };
    // The low five bits hold the clearance and the two above them a class, whose surcharge is 0,
    // 16384, 32768 or 131072 for classes 0 to 3. Cell (2 << 5) | 29 lies beyond the falloff and so
    // costs the 32768 of its class alone. Clearances 30 and 31 mean blocked and are refused even
    // by the default modifier.
    const CellCase cases[] = {
        {0, &none, true, 131072},
        {u8((3 << 5) | 0), &none, true, 131072 + 131072},
        {2, &wide, false, 0},
        {3, &wide, true, 131072},
        {u8((1 << 5) | 3), &wide, true, 131072 + 16384},
        {u8((2 << 5) | 29), &wide, true, 32768},
        {30, &none, false, 0},
        {31, &none, false, 0},
    };
    for (const CellCase& c : cases)
    {
        SCOPED_TRACE(int(c.cell));
        s32 cost = 0;
        EXPECT_EQ(c.modifier->CellCost(c.cell, cost), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ(cost, c.cost);
        }
    }

    // A radius past the table's end refuses every clearance instead of writing beyond it.
    const TerrainGraphCostModifier huge(40.0f, 50.0f);
    EXPECT_EQ(huge.GetFirstUsableClearance(), 32u);
    for (u32 clearance = 0; clearance < 32; ++clearance)
    {
        s32 cost = 0;
        EXPECT_FALSE(huge.CellCost(u8(clearance), cost));
        EXPECT_EQ(huge.TableEntry(clearance), -1);
    }
}

TEST(TerrainGraphTest, NeighboursAndNodeLookUp)
{
    std::vector<std::string> rows(32, std::string(32, '.'));
    AsciiTerrain map(rows, vec3(64.0f, 3.0f, 32.0f));
    const TerrainGraph& g = map.graph;
    // Direction 0 goes one row back (33 to 1) and direction 3 one column back (33 to 32). Node 0
    // in the first corner therefore has neighbours only in directions 1 and 2, the two that node
    // 1023 in the last corner lacks.
    EXPECT_FALSE(g.HasNeighbour(0, 0));
    EXPECT_TRUE(g.HasNeighbour(0, 1));
    EXPECT_TRUE(g.HasNeighbour(0, 2));
    EXPECT_FALSE(g.HasNeighbour(0, 3));
    EXPECT_FALSE(g.HasNeighbour(1023, 1));
    EXPECT_FALSE(g.HasNeighbour(1023, 2));
    EXPECT_EQ(g.Neighbour(33, 0), 1u);
    EXPECT_EQ(g.Neighbour(33, 3), 32u);
    EXPECT_EQ(g.GraphKind(), 0u);
    EXPECT_TRUE(g.AllowsShortcuts());

    // A failed look-up must leave the output alone, hence the recognisable start value. The grid
    // covers z from 32 up to but not including 64, so z = 64 already fails.
    u32 node = 777;
    EXPECT_FALSE(g.FindNode2D(63.9f, 40.0f, node));
    EXPECT_FALSE(g.FindNode2D(70.0f, 64.0f, node));
    EXPECT_EQ(node, 777u);
    ASSERT_TRUE(g.FindNode2D(64.0f + 5.5f, 32.0f + 7.25f, node));
    EXPECT_EQ(node, 7u * 32 + 5);
    EXPECT_EQ(g.NodeAt2D(64.0f + 5.5f, 32.0f + 7.25f), node);
    // Half a unit left of the first column is column -1 (floor, not truncation).
    EXPECT_EQ(s32(g.NodeAt2D(63.5f, 32.5f)), -1);

    vec3 centre;
    g.NodePosition(centre, node);
    EXPECT_EQ(centre, vec3(69.5f, 3.0f, 39.5f));
    // Containment ignores height and reaches slightly past the half width of 0.5: an offset of
    // 0.514 is inside, 0.516 is not.
    EXPECT_TRUE(g.NodeContains(node, vec3(69.5f + 0.514f, 0.0f, 39.5f - 0.514f)));
    EXPECT_FALSE(g.NodeContains(node, vec3(69.5f + 0.516f, 0.0f, 39.5f)));
}

TEST(TerrainGraphTest, CellQueriesAndHash)
{
    AsciiTerrain map(TestMapRows());
    TerrainGraph& g = map.graph;
    const u32 wall = 2 * 32 + 4;
    const u32 nearWall = 3 * 32 + 5;
    const u32 far = 0 * 32 + 31;
    // Clearance gives 0 both for the wall and for the free cell beside it, so it cannot tell them
    // apart; IsPassable refuses the wall.
    EXPECT_EQ(g.Clearance(wall, vec3()), 0);
    EXPECT_EQ(g.Clearance(nearWall, vec3()), 0);
    EXPECT_EQ(g.Clearance(far, vec3()), 5);
    EXPECT_FALSE(g.IsPassable(wall));
    EXPECT_TRUE(g.FitsOnNode(vec3(), 0.0f, nearWall));
    EXPECT_FALSE(g.FitsOnNode(vec3(), 0.5f, nearWall));
    EXPECT_TRUE(g.FitsOnNode(vec3(), 5.0f, far));
    EXPECT_FALSE(g.FitsOnNode(vec3(), 5.1f, far));

    const s32 passable = g.PassableCount();
    const u32 hash = g.ContentHash();
    u32 expected = 0;
    for (u32 i = 0; i < 1024; ++i)
        expected = expected * 31u + map.cells[i];
    EXPECT_EQ(hash, expected);

    g.BlockCell(far);
    EXPECT_EQ(map.cells[far], 30);
    EXPECT_NE(g.ContentHash(), hash);
    EXPECT_EQ(g.PassableCount(), passable); // counted once and kept
    // BlockCell leaves a cell with the link bit unchanged, so it keeps clearance 29 and radius 20
    // still fits.
    map.cells[0] = u8(TerrainGraph::kLinkBit | 29);
    g.BlockCell(0);
    EXPECT_EQ(map.cells[0], u8(TerrainGraph::kLinkBit | 29));
    EXPECT_TRUE(g.FitsOnNode(vec3(), 20.0f, 0));
}

TEST(TerrainGraphTest, ObstacleDirectionPointsToLowerClearance)
{
    std::vector<std::string> rows(32, std::string(32, '.'));
    rows[10][20] = '#';
    AsciiTerrain map(rows);
    s32 clearance = -1;
    vec2 direction;
    // Two cells left of the wall: the gradient points along +x.
    ASSERT_TRUE(map.graph.ObstacleDirection(vec3(), 10 * 32 + 18, clearance, direction));
    // One free cell lies between column 18 and the wall in column 20, hence clearance 1. The
    // direction's y is the grid's z axis, along which the wall lies level with this cell, so it is
    // exactly 0.
    EXPECT_EQ(clearance, 1);
    EXPECT_GT(direction.x, 0.0f);
    EXPECT_EQ(direction.y, 0.0f);
    // On the wall itself.
    EXPECT_FALSE(map.graph.ObstacleDirection(vec3(), 10 * 32 + 20, clearance, direction));
    EXPECT_EQ(clearance, 31);

    // At the grid's edge, missing cells count as 0 unless a neighbouring graph supplies them.
    std::vector<std::string> openRows(32, std::string(32, '.'));
    AsciiTerrain left(openRows);
    AsciiTerrain right(openRows, vec3(32.0f, 0.0f, 0.0f));
    const u32 edge = 16 * 32 + 31;
    // A uniform neighbourhood has no direction.
    EXPECT_FALSE(left.graph.ObstacleDirection(vec3(), 16 * 32 + 16, clearance, direction));
    ASSERT_TRUE(left.graph.ObstacleDirection(vec3(), edge, clearance, direction));
    EXPECT_GT(direction.x, 0.0f);
    left.graph.SetNeighbourGraph(1, 0, &right.graph);
    left.graph.SetNeighbourGraph(1, 1, &right.graph);
    left.graph.SetNeighbourGraph(1, -1, &right.graph);
    EXPECT_FALSE(left.graph.ObstacleDirection(vec3(), edge, clearance, direction));
}

TEST(TerrainGraphTest, WalkLineAccumulatesCostsAndStopsAtWalls)
{
    std::vector<std::string> rows(32, std::string(32, '.'));
    rows[5][10] = '#';
    AsciiTerrain map(rows);
    std::vector<std::string> openRows(32, std::string(32, '.'));
    AsciiTerrain right(openRows, vec3(32.0f, 0.0f, 0.0f));
    map.graph.SetNeighbourGraph(1, 0, &right.graph);
    right.graph.SetNeighbourGraph(-1, 0, &map.graph);

    s32 cost = -1;
    vec3 reached;
    // Same cell: the cell's own cost.
    ASSERT_TRUE(map.graph.WalkLine(vec3(20.2f, 0, 20.2f), vec3(20.8f, 0, 20.7f), nullptr, cost, reached, 0));
    EXPECT_EQ(cost, map.graph.NodeCost(20 * 32 + 20));
    // Along a row far from the wall: one step and the left cell's cost per cell.
    ASSERT_TRUE(map.graph.WalkLine(vec3(2.5f, 0, 20.5f), vec3(6.5f, 0, 20.5f), nullptr, cost, reached, 0));
    EXPECT_EQ(cost, 4 * NavigationGraph::kStepCost);
    // Into the wall: stops at the wall cell.
    EXPECT_FALSE(map.graph.WalkLine(vec3(2.5f, 0, 5.5f), vec3(15.5f, 0, 5.5f), nullptr, cost, reached, 0));
    EXPECT_EQ(reached, vec3(10.5f, 0, 5.5f)); // the wall cell refuses
    // Across the border into the neighbouring graph: the crossing step adds nothing.
    ASSERT_TRUE(map.graph.WalkLine(vec3(30.5f, 0, 20.5f), vec3(33.5f, 0, 20.5f), nullptr, cost, reached, 0));
    // Three steps lead from column 30 to column 33, but the one from 31 to 32 crosses the border
    // and is free, which leaves two.
    EXPECT_EQ(cost, 2 * NavigationGraph::kStepCost);
    // No neighbouring graph on the other side.
    EXPECT_FALSE(map.graph.WalkLine(vec3(1.5f, 0, 20.5f), vec3(-1.5f, 0, 20.5f), nullptr, cost, reached, 0));
    // Without a neighbour the walk reports the line's end point, not the centre of the refusing
    // cell as it does at a wall.
    EXPECT_EQ(reached, vec3(-1.5f, 0, 20.5f));
}
} // namespace
