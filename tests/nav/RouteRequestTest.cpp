/*
 * Checks route requests from the queue to the finished path on small levels built in memory. A
 * test builds a level, optionally joins patches with crossings and sets their costs, then queues a
 * request with a listener and a cost modifier. Nothing arrives until the navigation is ticked, so
 * the tests tick until the listener has recorded enough ids and only then read the route, success
 * flag and cost. Nodes inside a patch are numbered row by row, z * 32 + x, with both taken
 * relative to that patch.
 */
#include "nav/HLGCostModifier.h"
#include "nav/MovementPathOwner.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "nav/PathResult.h"
#include "nav/PathTileNavData.h"
#include "nav/ReferencePath.h"
#include "nav/RouteStep.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Keeps the last route delivered (freed with the listener) and the order of the ids.
class RouteListener final : public PathResultListener
{
public:
    ~RouteListener() override { FreeRoute(route); }
    void OnRouteResult(PathResult& result) override
    {
        ids.push_back(result.requestId);
        // The listener owns what it receives, so the previous route is freed before the pointer is
        // overwritten. On the first delivery, the pointer passed is still null.
        FreeRoute(route);
        route = static_cast<Route*>(result.payload);
        success = result.success != 0;
        cost = result.cost;
    }
    // Hands the route over.
    Route* Take()
    {
        Route* r = route;
        // Clearing the member keeps the destructor and the next delivery from freeing a route that
        // now belongs to the caller.
        route = nullptr;
        return r;
    }
    std::vector<s32> ids;
    Route* route = nullptr;
    bool success = false;
    s32 cost = -1;
};

// Minimal owner for a path without an agent. It supplies the same radius and falloff as the route
// requests and counts failures, so a test can assert that following the route raised none.
class QuietOwner final : public MovementPathOwner
{
public:
    const Entity* GetPathAgent() const override { return nullptr; }
    float GetMovementRadius() const override { return 0.5f; }
    vec3 GetPathAgentPosition() const override { return vec3(); }
    HLGCostModifier* CreateRouteCostModifier() const override { return new HLGCostModifier(0.5f, 8.0f, false); }
    void OnPathFailed(MovementPath&) override { ++failures; }
    void OnPathDestroyed(MovementPath&) override {}
    int failures = 0;
};

// Ticks until the listener heard of its request, at most `limit` ticks.
void RunUntilDelivered(const RouteListener& listener, size_t count = 1, int limit = 10)
{
    // Failed results count too, because the listener records an id for every result. The tick
    // limit ends the loop when nothing arrives, leaving the caller's own assertions to report it.
    for (int i = 0; i < limit && listener.ids.size() < count; ++i)
        NavTestLevel::Tick();
}

constexpr s32 kStep = NavigationGraph::kStepCost;

TEST(RouteRequestTest, SamePatchTakesTheDirectSearch)
{
    NavTestLevel level;
    RouteListener listener;
    const s32 id = Navigation::RequestRoute(&listener, vec3(2.5f, 0, 2.5f), vec3(20.5f, 0, 2.5f),
                                            new HLGCostModifier(0.5f, 8.0f, false));
    // Numbering is expected to start at 1 with a new level; the tests that compare ids further
    // down depend on this as well.
    EXPECT_EQ(id, 1);
    RunUntilDelivered(listener);
    ASSERT_EQ(listener.ids.size(), 1u);
    ASSERT_TRUE(listener.success);
    ASSERT_NE(listener.route, nullptr);
    ASSERT_EQ(listener.route->Count(), 1u);
    const RouteStep& step = *(*listener.route)[0];
    EXPECT_EQ(step.patchId, level.PatchAt(1, 1)->GetIdentity());
    // Cell (2, 2) is node 2 * 32 + 2 = 66, and the goal cell (20, 2) is node 84.
    EXPECT_EQ(step.entryNode, 2u * 32 + 2);
    EXPECT_EQ(step.exitNode, 2u * 32 + 20);
    EXPECT_EQ(step.cost, listener.cost);
    // From x = 2 to x = 20 there are 18 cells to cross, so 18 steps is the lower bound.
    EXPECT_GE(listener.cost, 18 * kStep);
    EXPECT_EQ(Navigation::GetPendingRouteRequestCount(), 0u);
}

TEST(RouteRequestTest, PointsOffTheGraphFailWithoutASearch)
{
    // Cell (5, 5) is blocked. The first request starts at x = 80.5, beyond the patches, and the
    // second starts inside the blocked cell.
    NavTestLevel level([](u32 x, u32 z) { return x == 5 && z == 5; });
    RouteListener listener;
    Navigation::RequestRoute(&listener, vec3(80.5f, 0, 2.5f), vec3(2.5f, 0, 2.5f), new HLGCostModifier(0.5f, 8.0f, false));
    Navigation::RequestRoute(&listener, vec3(5.5f, 0, 5.5f), vec3(2.5f, 0, 2.5f), new HLGCostModifier(0.5f, 8.0f, false));
    RunUntilDelivered(listener, 2);
    ASSERT_EQ(listener.ids.size(), 2u);
    EXPECT_EQ(listener.ids[0], 1); // in request order
    EXPECT_EQ(listener.ids[1], 2);
    EXPECT_FALSE(listener.success);
    EXPECT_EQ(listener.cost, -1);
    EXPECT_EQ(Navigation::GetPendingGraphRequestCount(), 0u);
}

// Two patches side by side (x 0..31 and 32..63) joined by one crossing at row 5.
class CrossingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs on a level that
        // isn't ready.
        ASSERT_TRUE(m_level.IsReady());
        // The returned index is the node on the left side; its partner on the right side is the
        // next index, m_left + 1.
        m_left = m_level.AddCrossing(31, 5, 32, 5);
        NavTestLevel::SetCosts(m_level.PatchAt(1, 1), {kStep});
        NavTestLevel::SetCosts(m_level.PatchAt(40, 1), {kStep});
    }

    // Runs one complete request between fixed points in row 5 and returns its cost, or -1 if it
    // failed or wasn't delivered in time. Calling it again after changing the nodes shows the
    // effect of that change alone.
    s32 RouteCost(float radius, float falloff)
    {
        RouteListener listener;
        Navigation::RequestRoute(&listener, vec3(2.5f, 0, 5.5f), vec3(50.5f, 0, 5.5f),
                                 new HLGCostModifier(radius, falloff, false));
        RunUntilDelivered(listener);
        return listener.success ? listener.cost : -1;
    }

    NavTestLevel m_level;
    u32 m_left = 0;
};

TEST_F(CrossingTest, RouteCrossesThePatchesAndAReferencePathFollowsIt)
{
    RouteListener listener;
    Navigation::RequestRoute(&listener, vec3(2.5f, 0, 5.5f), vec3(50.5f, 0, 5.5f), new HLGCostModifier(0.5f, 8.0f, false));
    RunUntilDelivered(listener);
    ASSERT_TRUE(listener.success);
    ASSERT_EQ(listener.route->Count(), 2u);
    const RouteStep& first = *(*listener.route)[0];
    const RouteStep& second = *(*listener.route)[1];
    EXPECT_EQ(first.patchId, m_level.PatchAt(1, 1)->GetIdentity());
    EXPECT_EQ(first.exitNode, 5u * 32 + 31);
    EXPECT_EQ(second.patchId, m_level.PatchAt(40, 1)->GetIdentity());
    // Columns restart in the second patch: world x = 32 is column 0, and x = 50 is column 18.
    EXPECT_EQ(second.entryNode, 5u * 32 + 0);
    EXPECT_EQ(second.exitNode, 5u * 32 + 18);
    EXPECT_EQ(first.cost + second.cost + kStep, listener.cost); // the crossing's own cost between the steps

    QuietOwner owner;
    // The listener gives up the route here, so the step references above are read before this
    // point.
    ReferencePath path(&owner, listener.ids[0], listener.Take());
    for (int tick = 0; tick < 6 && !path.IsFinished(); ++tick)
    {
        // Reporting the agent at the path's current first point stands in for movement, letting
        // the path advance without a real agent.
        path.UpdatePosition(path.GetFirst()->position);
        NavTestLevel::Tick();
    }
    EXPECT_TRUE(path.IsFinished());
    EXPECT_EQ(owner.failures, 0);
    EXPECT_NEAR(path.GetLast()->position.x, 50.5f, 0.001f);
}

TEST_F(CrossingTest, BuiltRouteCrossesWhereTheStraightLineMeetsThePortal)
{
    // Both sides of the crossing span the whole shared border; the high-level node sits at row 5.
    for (u32 i : {m_left, m_left + 1})
    {
        BorderPortal& portal = m_level.Tile().GetPortal(i);
        portal.kind = i == m_left ? 2 : 6;
        portal.start = vec3(32, 0, 0);
        portal.end = vec3(32, 0, 32);
        // As a fraction of the 32-unit border this is z = 5.5, so an exit in row 20 can't come
        // from the default position.
        portal.defaultPosition = 5.5f / 32.0f;
    }
    RouteListener listener;
    Navigation::RequestRoute(&listener, vec3(2.5f, 0, 20.5f), vec3(50.5f, 0, 20.5f),
                             new HLGCostModifier(0.5f, 8.0f, false));
    RunUntilDelivered(listener);
    ASSERT_TRUE(listener.success);
    ASSERT_EQ(listener.route->Count(), 2u);
    // Start and goal both have z = 20.5, so the straight line meets the border in row 20 although
    // the graph node is in row 5.
    EXPECT_EQ((*listener.route)[0]->exitNode, 20u * 32 + 31);
    EXPECT_EQ((*listener.route)[1]->entryNode, 20u * 32);
    EXPECT_FLOAT_EQ((*listener.route)[0]->exitPoint.z, 20.5f);
}

TEST_F(CrossingTest, NarrowCrossingCostsMoreAndOneBelowTheRadiusIsNeverUsed)
{
    const s32 wide = RouteCost(0.5f, 8.0f);
    ASSERT_GT(wide, 0);
    HLGNode& left = m_level.Tile().GetNode(m_left);
    HLGNode& right = m_level.Tile().GetNode(m_left + 1);
    left.clearance = right.clearance = 1 * 16384; // between radius 0.5 and falloff 8
    const s32 narrow = RouteCost(0.5f, 8.0f);
    // e + ((8 - 1) * 64 / (8 - 0.5) * e >> 4), e = one step, in 1/16384 units.
    const s32 e = kStep;
    // The order of operations matters because each division truncates: 7 * 64 / 7.5 gives 59, and
    // the extra is then 59 * e >> 4, about 3.69 steps.
    const s32 expectedExtra = s32(((s64(7 * 16384) * 64) / (s64(7.5f * 16384)) * e) >> 4);
    EXPECT_EQ(narrow - wide, expectedExtra);
    // The radius 0.5 is 8192 in these units. Only the left node is lowered while the right keeps
    // 16384, so one side that is too narrow is enough to close the crossing.
    left.clearance = 8192 - 1; // just below the radius
    EXPECT_EQ(RouteCost(0.5f, 8.0f), -1);
}

TEST(RouteRequestTest, FailedDirectSearchGoesRoundThroughTheBorder)
{
    // A wall cuts the first patch in two; the patch below joins both halves.
    NavTestLevel level([](u32 x, u32 z) { return x == 15 && z < 32; });
    const u32 p = level.AddCrossing(5, 31, 5, 32);
    const u32 r = level.AddCrossing(25, 31, 25, 32);
    (void)p;
    (void)r;
    // Top patch: P (kind 0) and R (kind 1) are not joined inside it. Bottom: Q and S 20 apart.
    NavTestLevel::SetCosts(level.PatchAt(1, 1), {kStep, -1, kStep});
    NavTestLevel::SetCosts(level.PatchAt(1, 40), {kStep, 20 * kStep, kStep});
    RouteListener listener;
    Navigation::RequestRoute(&listener, vec3(2.5f, 0, 25.5f), vec3(28.5f, 0, 25.5f),
                             new HLGCostModifier(0.5f, 8.0f, false));
    RunUntilDelivered(listener);
    ASSERT_TRUE(listener.success);
    ASSERT_EQ(listener.route->Count(), 3u); // out of the patch, along the one below, back in
    EXPECT_EQ((*listener.route)[0]->patchId, (*listener.route)[2]->patchId);
    EXPECT_EQ((*listener.route)[1]->patchId, level.PatchAt(1, 40)->GetIdentity());
    EXPECT_EQ((*listener.route)[1]->cost, 20 * kStep);
}

TEST(RouteRequestTest, FullQueueRefusesAndCancelledRoutesAreNeverDelivered)
{
    NavTestLevel level;
    RouteListener listener;
    RouteListener cancelled;
    for (u32 i = 0; i < Navigation::kMaxRouteRequests; ++i)
        ASSERT_GT(Navigation::RequestRoute(i == 0 ? &cancelled : &listener, vec3(2.5f, 0, 2.5f), vec3(4.5f, 0, 2.5f),
                                           new HLGCostModifier(0.5f, 8.0f, false)),
                  0);
    HLGCostModifier* refused = new HLGCostModifier(0.5f, 8.0f, false);
    EXPECT_EQ(Navigation::RequestRoute(&listener, vec3(2.5f, 0, 2.5f), vec3(4.5f, 0, 2.5f), refused), -1);
    // A refused request leaves the modifier with the caller, unlike the accepted ones, whose
    // modifiers the test doesn't delete.
    delete refused;
    EXPECT_EQ(Navigation::CancelRequests(&cancelled), 1u);
    RunUntilDelivered(listener, 3, 20);
    EXPECT_TRUE(cancelled.ids.empty());
    ASSERT_GE(listener.ids.size(), 3u);
    // Id 1 belonged to the cancelled listener, so the first result to arrive here is id 2.
    EXPECT_EQ(listener.ids[0], 2);
    EXPECT_TRUE(listener.success);
}
} // namespace
