#include "nav/HLGCostModifier.h"
#include "nav/NavGraphCostModifier.h"
#include "nav/NavGraphSearch.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "nav/PathResult.h"
#include "tests/nav/NavTestLevel.h"
#include "world/Level.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Delivered
{
    s32 id;
    bool success;
    u32 points;
    s32 cost;
    s32 index;
};

// Records every graph result and frees its point path.
class RecordingListener final : public PathResultListener
{
public:
    void OnGraphSearchResult(PathResult& result) override
    {
        auto* points = static_cast<PathPoints*>(result.payload);
        results.push_back({result.requestId, result.success != 0, points ? points->count : 0, result.cost, result.index});
        delete points;
    }
    std::vector<Delivered> results;
};

NavGraphCostModifier* NewModifier(Patch* patch)
{
    return patch->GetGraph()->CreateCostModifier(0.0f, 8.0f);
}

// A wall across cell row 10 from column 0 to 29 of the first patch: searches from below it to
// above it take the gap at the right.
bool Wall(u32 x, u32 z)
{
    return z == 10 && x < 30;
}

TEST(NavigationRequestsTest, SearchesAreDeliveredInRequestOrderAndCancelledOnesNever)
{
    NavTestLevel level(Wall);
    ASSERT_TRUE(level.IsReady());
    Patch* patch = level.PatchAt(1.0f, 1.0f);
    ASSERT_NE(patch, nullptr);
    RecordingListener listener;
    RecordingListener other;
    const s32 a = Navigation::RequestGraphSearch(&listener, patch, vec3(2.5f, 0, 2.5f), vec3(2.5f, 0, 20.5f), NewModifier(patch));
    const s32 b = Navigation::RequestGraphSearch(&other, patch, vec3(5.5f, 0, 5.5f), vec3(6.5f, 0, 5.5f), NewModifier(patch));
    // Off the patch's graph: failed at once, delivered in its turn without running.
    const s32 c = Navigation::RequestGraphSearch(&listener, patch, vec3(40.5f, 0, 2.5f), vec3(2.5f, 0, 2.5f), NewModifier(patch));
    const s32 d = Navigation::RequestGraphCost(&listener, patch, 2 * 32 + 2, 20 * 32 + 2, vec3(2.5f, 0, 2.5f),
                                               vec3(2.5f, 0, 20.5f), NewModifier(patch), 7);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(Navigation::CancelRequests(&other), 1u);
    EXPECT_EQ(Navigation::CancelRequests(&other), 0u); // already marked

    NavTestLevel::Tick(); // dispatch
    EXPECT_TRUE(listener.results.empty());
    NavTestLevel::Tick(); // deliver
    ASSERT_EQ(listener.results.size(), 3u);
    EXPECT_TRUE(other.results.empty());
    EXPECT_EQ(listener.results[0].id, a);
    EXPECT_TRUE(listener.results[0].success);
    EXPECT_GT(listener.results[0].points, 2u);
    // The detour round the wall's end costs far more than the 18 straight steps.
    EXPECT_GT(listener.results[0].cost, 30 * NavigationGraph::kStepCost);
    EXPECT_EQ(listener.results[1].id, c);
    EXPECT_FALSE(listener.results[1].success);
    EXPECT_EQ(listener.results[1].cost, -1);
    EXPECT_EQ(listener.results[2].id, d);
    EXPECT_TRUE(listener.results[2].success);
    EXPECT_EQ(listener.results[2].points, 0u);
    EXPECT_EQ(listener.results[2].index, 7);
    EXPECT_GT(listener.results[2].cost, 30 * NavigationGraph::kStepCost);
    EXPECT_EQ(Navigation::GetPendingGraphRequestCount(), 0u);
    (void)b;
}

TEST(NavigationRequestsTest, FullQueueRefusesAndIdsRestartAfterLevelEnd)
{
    RecordingListener listener;
    {
        NavTestLevel level;
        Patch* patch = level.PatchAt(1.0f, 1.0f);
        for (u32 i = 0; i < Navigation::kMaxGraphRequests; ++i)
            ASSERT_EQ(Navigation::RequestGraphSearch(&listener, patch, vec3(1.5f, 0, 1.5f), vec3(3.5f, 0, 1.5f),
                                                     NewModifier(patch)),
                      s32(i + 1));
        NavGraphCostModifier* refused = NewModifier(patch);
        EXPECT_EQ(Navigation::RequestGraphSearch(&listener, patch, vec3(1.5f, 0, 1.5f), vec3(3.5f, 0, 1.5f), refused),
                  -1);
        delete refused; // still the caller's
    }
    // The level's end dropped every request undelivered, modifiers included.
    EXPECT_TRUE(listener.results.empty());
    NavTestLevel level;
    Patch* patch = level.PatchAt(1.0f, 1.0f);
    EXPECT_EQ(Navigation::RequestGraphSearch(&listener, patch, vec3(1.5f, 0, 1.5f), vec3(3.5f, 0, 1.5f), NewModifier(patch)),
              1);
}

TEST(NavigationRequestsTest, StartsMoreRequestsPerTickAsTheQueueGrows)
{
    const struct
    {
        u32 queued;
        u32 started;
    } cases[] = {{10, 10}, {32, 16}, {40, 20}, {96, 48}, {100, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.queued);
        NavTestLevel level;
        Patch* patch = level.PatchAt(1.0f, 1.0f);
        RecordingListener listener;
        for (u32 i = 0; i < c.queued; ++i)
            Navigation::RequestGraphSearch(&listener, patch, vec3(1.5f, 0, 1.5f), vec3(20.5f, 0, 1.5f + float(i % 20)),
                                           NewModifier(patch));
        NavTestLevel::Tick();
        NavTestLevel::Tick(); // delivers the started ones; the first unstarted one holds back the rest
        EXPECT_EQ(listener.results.size(), c.started);
    }
}

TEST(NavigationRequestsTest, ALongRouteQueueStartsEveryGraphRequestOfAMiddleSizedQueue)
{
    const struct
    {
        u32 routes;
        u32 started;
    } cases[] = {{193, 40}, {192, 20}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.routes);
        NavTestLevel level;
        Patch* patch = level.PatchAt(1.0f, 1.0f);
        RecordingListener routes;
        for (u32 i = 0; i < c.routes; ++i)
            ASSERT_GT(Navigation::RequestRoute(&routes, vec3(1.5f, 0, 1.5f), vec3(40.5f, 0, 40.5f),
                                               new HLGCostModifier(0.0f, 8.0f, false)),
                      0);
        RecordingListener listener;
        for (u32 i = 0; i < 40; ++i)
            Navigation::RequestGraphSearch(&listener, patch, vec3(1.5f, 0, 1.5f), vec3(20.5f, 0, 1.5f + float(i % 20)),
                                           NewModifier(patch));
        // Only the graph queue moves: the routes wait undelivered, as many as queued.
        Navigation::DispatchGraphRequests();
        Navigation::DeliverGraphResults();
        EXPECT_EQ(listener.results.size(), c.started);
    }
}

TEST(NavigationRequestsTest, DisabledPathFindingFailsRequestsAndDeliversNothing)
{
    const vec3 wall(5.5f, 0.0f, 5.5f);
    {
        NavTestLevel level([](u32 x, u32 z) { return x == 5 && z == 5; });
        EXPECT_FALSE(Navigation::IsPositionNavigable(wall, 0.0f));
    }
    Level::SetPathFindingDisabled(true);
    {
        NavTestLevel level([](u32 x, u32 z) { return x == 5 && z == 5; });
        // Agents may stand anywhere, on a wall or off the grid.
        EXPECT_TRUE(Navigation::IsPositionNavigable(wall, 0.0f));
        EXPECT_TRUE(Navigation::IsPositionNavigable(vec3(-10.0f, 0.0f, -10.0f), 0.5f));
        Patch* patch = level.PatchAt(1.0f, 1.0f);
        RecordingListener listener;
        EXPECT_EQ(Navigation::RequestGraphSearch(&listener, patch, vec3(1.5f, 0, 1.5f), vec3(3.5f, 0, 1.5f),
                                                 NewModifier(patch)),
                  1);
        EXPECT_EQ(Navigation::CancelRequests(&listener), 0u);
        NavTestLevel::Tick();
        NavTestLevel::Tick();
        EXPECT_TRUE(listener.results.empty());
    }
    Level::SetPathFindingDisabled(false);
}

TEST(NavigationRequestsTest, RequestsOfAnUnloadedPatchFail)
{
    NavTestLevel level;
    Patch* patch = level.PatchAt(1.0f, 1.0f);
    RecordingListener listener;
    Navigation::RequestGraphSearch(&listener, patch, vec3(1.5f, 0, 1.5f), vec3(3.5f, 0, 1.5f), NewModifier(patch));
    Navigation::RemovePathTile(&level.Tile());
    NavTestLevel::Tick();
    NavTestLevel::Tick();
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_FALSE(listener.results[0].success);
}
} // namespace

namespace
{
// A search that ran on the worker but was not delivered when its tile left is run again on what
// is loaded then, so the result of a graph that is gone never reaches the listener.
TEST(NavigationRequestsTest, TileLeavingAfterASearchRanRestartsItsRequest)
{
    NavTestLevel level;
    Patch* patch = level.PatchAt(1.0f, 1.0f);
    RecordingListener listener;
    Navigation::RequestGraphSearch(&listener, patch, vec3(1.5f, 0, 1.5f), vec3(3.5f, 0, 1.5f), NewModifier(patch));
    Navigation::DispatchGraphRequests();
    Navigation::RemovePathTile(&level.Tile());
    EXPECT_FALSE(Navigation::IsSuspended());
    NavTestLevel::Tick();
    NavTestLevel::Tick();
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_FALSE(listener.results[0].success);

    // Inside a bracket the change waits for the bracket's end to restart anything.
    Navigation::Suspend();
    ASSERT_TRUE(Navigation::AddPathTile(&level.Tile(), 0, 0, vec3()));
    EXPECT_TRUE(Navigation::IsSuspended());
    Navigation::Init();
    EXPECT_FALSE(Navigation::IsSuspended());
    EXPECT_NE(Navigation::FindPatchAt(vec3(1.0f, 0.0f, 1.0f)), nullptr);
}
} // namespace
