#include "nav/RouteSmoothing.h"
#include "nav/HLGCostModifier.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "nav/RouteStep.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// A portal across x = `x` from z = -5 to z = 15 (no tile: positions are world positions).
BorderPortal Gate(float x, float defaultT, s32 kind = 2)
{
    BorderPortal portal;
    portal.kind = kind;
    portal.start = vec3(x, 0.0f, -5.0f);
    portal.end = vec3(x, 0.0f, 15.0f);
    portal.defaultPosition = defaultT;
    return portal;
}

Array<CrossingPoint> Crossings(const vec3& start, const std::vector<BorderPortal>& portals, const vec3& goal)
{
    Array<CrossingPoint> points;
    points.Add(CrossingPoint{nullptr, 0.0f, start});
    for (const BorderPortal& portal : portals)
        points.Add(CrossingPoint{&portal, portal.defaultPosition, PortalPoint(portal, vec3(), portal.defaultPosition)});
    points.Add(CrossingPoint{nullptr, 0.0f, goal});
    return points;
}

TEST(RouteSmoothingTest, StraightensCrossingsOntoTheLineBetweenTheirNeighbours)
{
    struct Case
    {
        const char* name;
        std::vector<BorderPortal> portals;
        vec3 goal;
        std::vector<float> expected; // parameter of every inner point after straightening
    };
    // Default t 0.75 puts a crossing at z = 10; the line z = 0 crosses every gate at t = 0.25.
    const Case cases[] = {
        {"a corner loses its detour", {Gate(10, 0.75f), Gate(20, 0.75f)}, vec3(30, 0, 0), {0.25f, 0.25f}},
        {"five portals in one window",
         {Gate(5, 0.75f), Gate(10, 0.5f), Gate(15, 0.9f), Gate(20, 0.1f), Gate(25, 0.75f)},
         vec3(30, 0, 0),
         {0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
        {"a straight route stays", {Gate(10, 0.25f)}, vec3(20, 0, 0), {0.25f}},
        {"kind 8 is never crossed", {Gate(10, 0.75f, 8)}, vec3(20, 0, 0), {0.75f}},
        {"kind 9 is never crossed", {Gate(10, 0.75f, 9)}, vec3(20, 0, 0), {0.75f}},
        {"a line past the portal's end", {Gate(10, 0.75f)}, vec3(20, 0, -30), {0.75f}},
        {"a line along the portal", {Gate(0, 0.75f)}, vec3(0, 0, 12), {0.75f}},
        // Across the kind 8 gate no window works, but the first gate still lines up with the
        // kind 8 gate's default point, between start and it.
        {"a shorter window before a kind 8", {Gate(10, 0.75f), Gate(20, 0.75f, 8)}, vec3(30, 0, 0), {0.5f, 0.75f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Array<CrossingPoint> points = Crossings(vec3(), c.portals, c.goal);
        StraightenCrossings(points);
        ASSERT_EQ(points.Count(), c.expected.size() + 2);
        for (u32 j = 0; j < c.expected.size(); ++j)
        {
            EXPECT_NEAR(points[j + 1].t, c.expected[j], 1e-4f) << "point " << j + 1;
            const vec3 p = PortalPoint(c.portals[j], vec3(), c.expected[j]);
            EXPECT_NEAR(points[j + 1].position.z, p.z, 1e-3f);
        }
    }
}

TEST(RouteSmoothingTest, OneOrTwoPointsAreUntouched)
{
    for (u32 n : {1u, 2u})
    {
        Array<CrossingPoint> points;
        for (u32 i = 0; i < n; ++i)
            points.Add(CrossingPoint{nullptr, 0.5f, vec3(float(i), 0, 3)});
        StraightenCrossings(points);
        ASSERT_EQ(points.Count(), n);
        for (u32 i = 0; i < n; ++i)
        {
            EXPECT_EQ(points[i].t, 0.5f);
            EXPECT_EQ(points[i].position.x, float(i));
            EXPECT_EQ(points[i].position.z, 3.0f);
        }
    }
}

// Two terrain patches side by side (x 0..31 and 32..63) joined by one crossing at z = 16 whose
// portal spans the whole shared border. Cell clearance grows with z (a wall along z = 0).
class RouteSmoothingLevelTest : public ::testing::Test
{
protected:
    RouteSmoothingLevelTest() : level({}, [](u32, u32 z) { return z == 0 ? u8(31) : u8(std::min(z, 29u)); })
    {
        exitIndex = level.AddCrossing(31, 16, 32, 16);
        for (u32 i : {exitIndex, exitIndex + 1})
        {
            BorderPortal& portal = level.Tile().GetPortal(i);
            portal.kind = i == exitIndex ? 2 : 6;
            portal.start = vec3(32, 0, 0);
            portal.end = vec3(32, 0, 32);
            portal.defaultPosition = 16.5f / 32.0f;
        }
    }
    ~RouteSmoothingLevelTest() override { FreeRoute(route); }

    // The two-step route from start to goal through the crossing, as built before smoothing.
    void Build(const vec3& start, const vec3& goal)
    {
        route = NewRoute();
        RouteStep* a = AddRouteStep(*route);
        RouteStep* b = AddRouteStep(*route);
        const HLGNode& exit = level.Tile().GetNode(exitIndex);
        const HLGNode& entry = level.Tile().GetNode(exitIndex + 1);
        *a = RouteStep{exit.patch->GetIdentity(), nullptr, &exit, 0, exit.graphNode, start, vec3(31.5f, 0, 16.5f), 0};
        *b = RouteStep{entry.patch->GetIdentity(), &entry, nullptr, entry.graphNode, 0, vec3(32.5f, 0, 16.5f), goal, 0};
    }

    NavTestLevel level;
    HLGCostModifier modifier{0.5f, 8.0f, false};
    u32 exitIndex = 0;
    Route* route = nullptr;
};

TEST_F(RouteSmoothingLevelTest, CrossingMovesToTheStraightLineWhenItCostsNoMore)
{
    ASSERT_TRUE(level.IsReady());
    Build(vec3(4.5f, 0, 12.5f), vec3(60.5f, 0, 12.5f));
    SmoothRoute(*route, &modifier);
    EXPECT_EQ((*route)[0]->exitNode, 12u * 32 + 31);
    EXPECT_EQ((*route)[1]->entryNode, 12u * 32);
    EXPECT_FLOAT_EQ((*route)[0]->exitPoint.z, 12.5f);
    EXPECT_FLOAT_EQ((*route)[1]->entryPoint.x, 32.5f);
    EXPECT_FLOAT_EQ((*route)[1]->entryPoint.z, 12.5f);
}

TEST_F(RouteSmoothingLevelTest, CrossingAlongAWallBacksOffUntilItKeepsItsClearance)
{
    ASSERT_TRUE(level.IsReady());
    // The straight line runs at z = 2.5; cells below z = 8 cost more than the default crossing.
    Build(vec3(4.5f, 0, 2.5f), vec3(60.5f, 0, 2.5f));
    SmoothRoute(*route, &modifier);
    EXPECT_EQ((*route)[0]->exitNode, 8u * 32 + 31);
    EXPECT_EQ((*route)[1]->entryNode, 8u * 32);
    EXPECT_FLOAT_EQ((*route)[0]->exitPoint.z, 8.5f);
}

TEST_F(RouteSmoothingLevelTest, StraightOrSingleStepRoutesAreLeftAsBuilt)
{
    ASSERT_TRUE(level.IsReady());
    Build(vec3(4.5f, 0, 16.5f), vec3(60.5f, 0, 16.5f));
    SmoothRoute(*route, &modifier);
    EXPECT_EQ((*route)[0]->exitNode, 16u * 32 + 31);
    EXPECT_EQ((*route)[1]->entryNode, 16u * 32);
    EXPECT_FLOAT_EQ((*route)[0]->exitPoint.z, 16.5f);

    Route* single = NewRoute();
    RouteStep* only = AddRouteStep(*single);
    *only = RouteStep{0, nullptr, nullptr, 2, 40, vec3(2.5f, 0, 0.5f), vec3(8.5f, 0, 1.5f), 16384};
    SmoothRoute(*single, &modifier);
    EXPECT_EQ(only->entryNode, 2u);
    EXPECT_EQ(only->exitNode, 40u);
    EXPECT_FLOAT_EQ(only->exitPoint.x, 8.5f);
    FreeRoute(single);
}
} // namespace
