#include "nav/NavMeshGraph.h"
#include "nav/NavMeshSearch.h"
#include "tests/nav/MeshStrip.h"
#include "world/BinaryCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
TEST(NavMeshTest, RecordRoundTripsInBothByteOrders)
{
    MeshStrip strip(4, 2);
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        const Array<u8> bytes = WriteMesh(strip.graph, swap);
        NavMeshGraph copy;
        BinaryReadCursor in(bytes.Data(), bytes.Count(), swap);
        ASSERT_TRUE(copy.Read(in, vec3(10.0f, 0.0f, 20.0f)));
        EXPECT_TRUE(in.AtEnd());
        EXPECT_STREQ(copy.GetName().CStr(), "strip");
        ASSERT_EQ(copy.NodeCount(), strip.graph.NodeCount());
        EXPECT_EQ(std::memcmp(&copy.Triangle(5), &strip.graph.Triangle(5), sizeof(NavMeshTriangle)), 0);
        const Array<u8> again = WriteMesh(copy, swap);
        ASSERT_EQ(again.Count(), bytes.Count());
        EXPECT_EQ(std::memcmp(again.Data(), bytes.Data(), bytes.Count()), 0);
        u32 node = 0;
        EXPECT_TRUE(copy.FindNode(vec3(11.0f, 0.0f, 20.5f), node));
    }
}

TEST(NavMeshTest, ReaderRefusesBadCountsAndIndices)
{
    MeshStrip strip(2, 1);
    const Array<u8> good = WriteMesh(strip.graph, false);
    // Offsets: version 0, origin 4, name 16 (length 6 + 6 bytes), counts 26, vertices 42.
    const u32 triangles = 42 + u32(strip.vertices.size()) * 12;
    struct Corruption
    {
        const char* what;
        u32 offset;
        u32 value;
        u32 width;
    };
    const Corruption cases[] = {
        {"vertex count past the bytes", 26, 0x10000000, 4},
        {"triangle count past the bytes", 30, 0x00ffffff, 4},
        {"corner index", triangles + 0, 999, 2},
        {"neighbour index", triangles + 8 + 8, 77, 2},
        {"boundary run", triangles + 56, 60, 2},
        {"vertex at infinity", 42, 0x7f800000, 4},
        {"vertex not a number", 42 + 12 + 8, 0x7fc00000, 4},
        {"negative edge cost", triangles + 8, 0xFFFFFFFF, 4},
        {"negative triangle cost", triangles + 44, 0x80000000, 4},
    };
    for (const Corruption& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes(good.Data(), good.Data() + good.Count());
        std::memcpy(&bytes[c.offset], &c.value, c.width);
        NavMeshGraph copy;
        BinaryReadCursor in(bytes.data(), bytes.size());
        EXPECT_FALSE(copy.Read(in, vec3()));
        EXPECT_EQ(copy.NodeCount(), 0u);
    }
    // The grid's bucket offsets and the bucket contents sit at the end of the record.
    {
        std::vector<u8> bytes(good.Data(), good.Data() + good.Count());
        const u16 bad = 0xFFF0;
        std::memcpy(&bytes[bytes.size() - 4 - 2], &bad, 2); // last bucket entry: a triangle index
        NavMeshGraph copy;
        BinaryReadCursor in(bytes.data(), bytes.size());
        EXPECT_FALSE(copy.Read(in, vec3()));
    }
    // Every truncation fails.
    for (u32 size = 0; size < good.Count(); ++size)
    {
        NavMeshGraph copy;
        BinaryReadCursor in(good.Data(), size);
        ASSERT_FALSE(copy.Read(in, vec3())) << size;
    }
}

TEST(NavMeshTest, NodeLookUpAndHeights)
{
    MeshStrip strip(3, 1, vec3(100.0f, 5.0f, 0.0f));
    const NavMeshGraph& g = strip.graph;
    EXPECT_EQ(g.GraphKind(), 1u);
    EXPECT_TRUE(g.AllowsShortcuts());
    u32 node = 0;
    // On the diagonal shared by triangles 0 and 1: zero counts as inside, so the first wins.
    ASSERT_TRUE(g.FindNode(vec3(101.0f, 5.0f, 1.0f), node));
    EXPECT_EQ(node, 0u);
    ASSERT_TRUE(g.FindNode(vec3(100.5f, 5.0f, 1.5f), node));
    EXPECT_EQ(node, 1u);
    EXPECT_TRUE(g.NodeContains(1, vec3(100.5f, 5.0f - 3.9f, 1.5f)));
    EXPECT_FALSE(g.NodeContains(1, vec3(100.5f, 5.0f - 4.0f, 1.5f)));
    EXPECT_FALSE(g.FindNode(vec3(99.0f, 5.0f, 1.0f), node));
    EXPECT_FALSE(g.FindNode2D(107.0f, 2.5f, node));
    ASSERT_TRUE(g.FindNode2D(105.5f, 0.5f, node));
    EXPECT_EQ(node, 4u);

    vec3 centre;
    g.NodePosition(centre, 0);
    EXPECT_NEAR(centre.x, 100.0f + 4.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(centre.z, 2.0f / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(g.HeightAt(0, vec3(101.0f, 50.0f, 0.5f)), 5.0f);
    // Clearance from the outline: 0.5 from the bottom edge.
    EXPECT_EQ(g.Clearance(0, vec3(101.0f, 5.0f, 0.5f)), 0);
    EXPECT_EQ(g.Clearance(2, vec3(103.0f, 5.0f, 1.0f)), 1);
    s32 clearance = 0;
    vec2 direction;
    ASSERT_TRUE(g.ObstacleDirection(vec3(103.0f, 5.0f, 0.5f), 2, clearance, direction));
    EXPECT_EQ(direction, vec2(0.0f, -0.5f));
    EXPECT_TRUE(g.FitsOnNode(vec3(103.0f, 5.0f, 1.0f), 0.4f, 2)); // under the minimum clearance
    EXPECT_TRUE(g.FitsOnNode(vec3(103.0f, 5.0f, 1.0f), 0.9f, 2));
    EXPECT_FALSE(g.FitsOnNode(vec3(103.0f, 5.0f, 1.0f), 1.1f, 2));
}

// A cell size far finer than the mesh asks for more grid cells than any table holds (or than an integer counts):
// the build is refused instead of overflowing the grid's size.
TEST(NavMeshTest, ABuildRefusesAGridTooFineForItsBounds)
{
    struct Case
    {
        float cellSize;
        bool builds;
    };
    const Case cases[] = {{0.1f, true}, {0.01f, false}, {1e-30f, false}, {std::numeric_limits<float>::min(), false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cellSize);
        MeshStrip strip(3, 1, vec3(), c.cellSize, c.builds);
        u32 node = 0;
        EXPECT_EQ(strip.graph.FindNode2D(1.0f, 0.5f, node), c.builds);
    }
}

TEST(NavMeshTest, WalkLineCrossesTrianglesAndStopsAtTheOutline)
{
    MeshStrip strip(4, 1);
    const NavMeshGraph& g = strip.graph;
    s32 cost = -1;
    vec3 reached;
    // Inside one triangle.
    EXPECT_TRUE(g.WalkLine(vec3(1.5f, 0, 0.5f), vec3(1.8f, 0, 0.3f), nullptr, cost, reached, 0));
    EXPECT_EQ(cost, 0);
    // Along the strip to a point in another triangle.
    EXPECT_TRUE(g.WalkLine(vec3(0.5f, 0, 1.0f), vec3(5.5f, 0, 1.2f), nullptr, cost, reached, 0));
    // Out through the link edge at the right end.
    EXPECT_TRUE(g.WalkLine(vec3(0.5f, 0, 1.0f), vec3(9.0f, 0, 1.0f), nullptr, cost, reached, 0));
    // Out through the outline: fails, reporting where it entered the triangle it could not leave.
    EXPECT_FALSE(g.WalkLine(vec3(0.5f, 0, 1.0f), vec3(5.0f, 0, 3.0f), nullptr, cost, reached, 0));
    EXPECT_NEAR(reached.x, 2.0f, 1e-4f);
    EXPECT_NEAR(reached.z, 1.0f + 1.5f * (2.0f / 4.5f), 1e-4f);
}

TEST(NavMeshTest, SearchCrossesTheStripAndLeavesNoState)
{
    MeshStrip strip(4, 1);
    NavMeshGraph& g = strip.graph;
    NavGraphSearch* search = g.CreateSearch();
    ASSERT_NE(search, nullptr);
    const vec3 startPoint(0.5f, 0.0f, 1.0f);
    const vec3 goalPoint(7.5f, 0.0f, 1.0f);
    u32 start = 0;
    u32 goal = 0;
    ASSERT_TRUE(g.FindNode(startPoint, start));
    ASSERT_TRUE(g.FindNode(goalPoint, goal));
    std::unique_ptr<PathPoints> path(search->FindPath(start, goal, startPoint, goalPoint, nullptr));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(search->GetState(), 0u); // reset after the search
    EXPECT_EQ(path->points[0].position, startPoint);
    EXPECT_EQ(path->points[path->count - 1].position, goalPoint);
    EXPECT_EQ(path->points[0].cost, 100);
    for (u32 i = 1; i < path->count; ++i)
    {
        bool adjacent = false;
        for (const NavMeshEdge& e : g.Triangle(path->points[i - 1].node).edges)
            adjacent = adjacent || e.neighbour == path->points[i].node;
        EXPECT_TRUE(adjacent) << i;
        EXPECT_GT(path->points[i].cost, path->points[i - 1].cost);
    }
    // Start equal to goal: one point at the goal point.
    std::unique_ptr<PathPoints> single(search->FindPath(start, start, startPoint, goalPoint, nullptr));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->count, 1u);
    EXPECT_EQ(single->points[0].position, goalPoint);

    // An agent wider than the strip fits through no crossing.
    const NavMeshCostModifier wide(6.0f, 8.0f);
    EXPECT_EQ(search->FindPath(start, goal, startPoint, goalPoint, &wide), nullptr);
    EXPECT_FALSE(search->FindPath(NavMeshGraph::kNone, goal, &wide));

    g.ReleaseSearch(search);
    EXPECT_EQ(g.CreateSearch(), search); // from the graph's own pool
    g.ReleaseSearch(search);
}

// Costs a mesh may store, added along a long strip, pass what a search record holds: the goal is
// not reached (the sums overflowed before).
TEST(NavMeshTest, APathCostingMoreThanARecordHoldsIsNotFound)
{
    MeshStrip strip(10, 1);
    for (NavMeshTriangle& t : strip.triangles)
        for (NavMeshEdge& e : t.edges)
            e.cost = s32(1) << 28;
    NavMeshGraph::Source source;
    source.vertices = strip.vertices.data();
    source.vertexCount = u32(strip.vertices.size());
    source.triangles = strip.triangles.data();
    source.triangleCount = u32(strip.triangles.size());
    source.boundaryEdges = strip.boundary.data();
    source.boundaryEdgeCount = u32(strip.boundary.size());
    source.boundaryIndices = strip.boundaryIndices.data();
    source.boundaryIndexCount = u32(strip.boundaryIndices.size());
    source.cellSize = 3.0f;
    NavMeshGraph costly;
    ASSERT_TRUE(costly.Build(source, vec3()));
    NavGraphSearch* search = costly.CreateSearch();
    std::unique_ptr<PathPoints> nearby(search->FindPath(1, 3, nullptr));
    EXPECT_NE(nearby, nullptr);
    std::unique_ptr<PathPoints> far(search->FindPath(0, costly.NodeCount() - 1, nullptr));
    EXPECT_EQ(far, nullptr);
    costly.ReleaseSearch(search);
}

TEST(NavMeshTest, TriangleCostsGradeClearanceAndEdgeWidthsRefuse)
{
    MeshStrip strip(1, 1);
    NavMeshGraph& g = strip.graph;
    // Clearance 10: beyond the falloff costs nothing more; at or below the radius the full 131072.
    EXPECT_EQ(g.TriangleCost(0, 0.0f, 8.0f), 100);
    EXPECT_EQ(g.TriangleCost(0, 10.0f, 12.0f), 100 + 131072);
    EXPECT_EQ(g.TriangleCost(0, 6.0f, 14.0f), 100 + 6 * 16384); // t = 0.5: trunc(8 * 0.75)
    EXPECT_EQ(g.TriangleCost(0, 3.0f, 3.0f), 100);              // no band: nothing added
    const NavMeshCostModifier narrow(1.0f, 8.0f);
    const NavMeshCostModifier wide(6.0f, 8.0f);
    s32 cost = 0;
    EXPECT_TRUE(narrow.EdgeCost(g, 1, 0, cost));
    EXPECT_EQ(cost, 16384);
    EXPECT_FALSE(wide.EdgeCost(g, 1, 0, cost));
    EXPECT_FALSE(narrow.NodeCost(g, NavMeshGraph::kNone, cost));
}
} // namespace
