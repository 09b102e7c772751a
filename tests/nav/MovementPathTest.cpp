#include "core/Memory.h"
#include "nav/HLGCostModifier.h"
#include "nav/MovementPathOwner.h"
#include "nav/NavGraphSearch.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "nav/ReferencePath.h"
#include "nav/SpecificPath.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace
{
class CountingOwner final : public MovementPathOwner
{
public:
    const Entity* GetPathAgent() const override { return nullptr; }
    float GetMovementRadius() const override { return 0.5f; }
    vec3 GetPathAgentPosition() const override { return vec3(); }
    HLGCostModifier* CreateRouteCostModifier() const override { return new HLGCostModifier(0.5f, 8.0f, false); }
    void OnPathFailed(MovementPath&) override { ++failures; }
    void OnPathDestroyed(MovementPath&) override { ++destroyed; }
    int failures = 0;
    int destroyed = 0;
};

Array<vec3> Points(std::initializer_list<vec3> list)
{
    Array<vec3> points;
    for (const vec3& p : list)
        points.Add(p);
    return points;
}

void ExpectNear(const vec3& a, const vec3& b, float tolerance = 0.001f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(SpecificPathTest, FewerThanTwoPointsStayEmptyAndTwoMakeOneFinishedSegment)
{
    CountingOwner owner;
    {
        SpecificPath one(&owner, Points({vec3(1, 0, 1)}));
        EXPECT_EQ(one.GetCount(), 0);
        EXPECT_EQ(one.GetFirst(), nullptr);
        EXPECT_FALSE(one.IsFinished());
        vec3 p;
        EXPECT_FALSE(one.PointAt(0.0f, p));
        one.UpdatePosition(vec3(3, 0, 3)); // nothing to follow, nothing breaks
        EXPECT_EQ(one.GetDistance(), 0.0f);
    }
    SpecificPath two(&owner, Points({vec3(0, 0, 0), vec3(3, 0, 4)}));
    EXPECT_EQ(two.GetCount(), 2);
    EXPECT_TRUE(two.IsFinished());
    EXPECT_FLOAT_EQ(two.GetEndDistance(), 5.0f);
    EXPECT_EQ(two.GetFrontier(), two.GetLast());
    EXPECT_TRUE(two.GetFirst()->segmentValid);
    EXPECT_FALSE(two.GetLast()->segmentValid); // a specific path's end is not finalised
    ExpectNear(two.GetLast()->tangent, vec3());
    vec3 mid;
    ASSERT_TRUE(two.PointAt(2.5f, mid));
    EXPECT_NEAR(mid.x * 4.0f - mid.z * 3.0f, 0.0f, 0.001f); // on the chord
    EXPECT_NEAR(mid.Length(), 2.5f, 0.25f);                 // one correction step: near, not exact
    EXPECT_EQ(owner.destroyed, 1);
}

TEST(SpecificPathTest, CurvePassesThroughItsNodesAndTangentsFollowTheSegmentLengths)
{
    CountingOwner owner;
    // Uneven segments on one line: the middle tangent leans toward the longer side.
    SpecificPath line(&owner, Points({vec3(0, 0, 0), vec3(1, 0, 0), vec3(4, 0, 0)}));
    const PathNode* middle = line.GetFirst()->next;
    ExpectNear(middle->tangent, vec3(4.0f / 3.0f, 0, 0));
    ExpectNear(line.GetFirst()->tangent, vec3(1, 0, 0)); // the first node takes its outgoing chord

    SpecificPath bend(&owner, Points({vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, 10), vec3(0, 0, 10)}));
    for (const PathNode* n = bend.GetFirst(); n; n = n->next)
    {
        vec3 p;
        ASSERT_TRUE(bend.PointAt(n->distance, p));
        ExpectNear(p, n->position);
    }
    EXPECT_FLOAT_EQ(bend.GetEndDistance(), 30.0f);
    vec3 chord;
    ASSERT_TRUE(bend.ChordAcross(30.0f, 0.5f, chord)); // clamped at the end
    EXPECT_LT(chord.x, 0.0f);
    vec3 closest;
    ASSERT_TRUE(bend.ClosestPoint(vec3(5, 0, -3), closest));
    EXPECT_NEAR(closest.x, 5.0f, 0.5f);
    EXPECT_NEAR(closest.z, 0.0f, 1.0f); // the curve bulges a little before the corner
}

TEST(SpecificPathTest, FollowerNeverSlidesBackBehindItsDistance)
{
    CountingOwner owner;
    SpecificPath path(&owner, Points({vec3(0, 0, 0), vec3(10, 0, 0), vec3(20, 0, 0), vec3(30, 0, 0)}));
    path.UpdatePosition(vec3(4, 0, 1));
    EXPECT_NEAR(path.GetDistance(), 4.0f, 0.001f);
    path.UpdatePosition(vec3(14, 0, -1)); // crosses into the second segment
    EXPECT_EQ(path.GetCurrent(), path.GetFirst()->next);
    EXPECT_NEAR(path.GetDistance(), 14.0f, 0.001f);
    path.UpdatePosition(vec3(2, 0, 0)); // pushed back: keeps its place
    EXPECT_NEAR(path.GetDistance(), 14.0f, 0.001f);
    path.UpdatePosition(vec3(45, 0, 0)); // past the end: clamped onto the last segment
    EXPECT_NEAR(path.GetDistance(), 30.0f, 0.001f);
    EXPECT_EQ(path.GetEndNode(), path.GetLast());
}

// A route step inside patch `patchId` between two cells of the 64 x 64 test tile.
RouteStep* AddStep(Route& route, u32 patchId, u32 entryX, u32 entryZ, u32 exitX, u32 exitZ)
{
    RouteStep* step = AddRouteStep(route);
    step->patchId = patchId;
    step->entryNode = (entryZ % 32) * 32 + entryX % 32;
    step->exitNode = (exitZ % 32) * 32 + exitX % 32;
    step->entryPoint = vec3(float(entryX) + 0.5f, 0, float(entryZ) + 0.5f);
    step->exitPoint = vec3(float(exitX) + 0.5f, 0, float(exitZ) + 0.5f);
    return step;
}

TEST(ReferencePathTest, OneStepWithoutCrossingIsASingleFinishedNode)
{
    NavTestLevel level;
    CountingOwner owner;
    Route* route = NewRoute();
    AddStep(*route, 0, 5, 5, 5, 5);
    ReferencePath path(&owner, 1, route);
    EXPECT_EQ(path.GetCount(), 1);
    EXPECT_TRUE(path.IsFinished());
    EXPECT_EQ(path.GetRefineNode(), nullptr);
    path.UpdatePosition(vec3(9, 0, 9));
    EXPECT_EQ(Navigation::GetPendingGraphRequestCount(), 0u);
}

// Walls of the first patch force its search into a detour, so its result keeps interior nodes.
bool Maze(u32 x, u32 z)
{
    return (z == 10 && x < 28) || (z == 20 && x > 3 && x < 32);
}

TEST(ReferencePathTest, RefinesAheadStepByStepUntilFinished)
{
    NavTestLevel level(Maze);
    ASSERT_TRUE(level.IsReady());
    CountingOwner owner;
    Route* route = NewRoute();
    AddStep(*route, 0, 2, 2, 31, 28);  // patch (0, 0): round both walls
    AddStep(*route, 1, 32, 28, 60, 28); // patch (1, 0): straight on
    ReferencePath path(&owner, 9, route);
    EXPECT_EQ(path.GetCount(), 4);
    EXPECT_FALSE(path.IsFinished());
    EXPECT_EQ(path.GetFrontier(), path.GetFirst());
    vec3 p;
    EXPECT_TRUE(path.PointAt(30.0f, p));  // on the frontier's own segment
    EXPECT_FALSE(path.PointAt(50.0f, p)); // beyond the validated prefix

    path.UpdatePosition(vec3(2.5f, 0, 2.5f));
    ASSERT_EQ(path.GetSearches().Count(), 2u); // both steps lie within the look-ahead
    EXPECT_EQ(path.GetSearches()[0].key, 9);
    for (int tick = 0; tick < 4 && !path.IsFinished(); ++tick)
        NavTestLevel::Tick();
    ASSERT_TRUE(path.IsFinished());
    EXPECT_EQ(owner.failures, 0);
    EXPECT_EQ(path.GetFrontier(), path.GetLast());
    ExpectNear(path.GetLast()->position, vec3(60.5f, 0, 28.5f));
    EXPECT_GT(path.GetCount(), 4); // the detour's corners were spliced in
    float previous = -1.0f;
    for (const PathNode* n = path.GetFirst(); n; n = n->next)
    {
        EXPECT_TRUE(n->onPath);
        EXPECT_TRUE(n->segmentValid);
        EXPECT_GT(n->distance, previous);
        previous = n->distance;
        EXPECT_TRUE(Navigation::IsPositionNavigable(n->position, 0.0f));
    }
    // The second step's entry coincided with the first one's exit and was dropped.
    for (const PathNode* n = path.GetFirst(); n && n->next; n = n->next)
        EXPECT_GT(vec3::Distance(n->position, n->next->position), 0.001f);
}

TEST(ReferencePathTest, FailedSearchOrLostPatchFailsThePath)
{
    NavTestLevel level([](u32 x, u32 z) { return z == 10 && x < 32; }); // the first patch cut in two
    CountingOwner owner;
    {
        Route* route = NewRoute();
        AddStep(*route, 0, 2, 2, 2, 20);
        ReferencePath path(&owner, 1, route);
        path.UpdatePosition(vec3(2.5f, 0, 2.5f));
        NavTestLevel::Tick();
        NavTestLevel::Tick();
        EXPECT_EQ(owner.failures, 1);
        EXPECT_FALSE(path.IsFinished());
    }
    {
        Route* route = NewRoute();
        AddStep(*route, 0x7FF00000u, 2, 2, 5, 2); // a tile that is not loaded
        ReferencePath path(&owner, 2, route);
        path.UpdatePosition(vec3(2.5f, 0, 2.5f));
        EXPECT_EQ(owner.failures, 2);
        EXPECT_EQ(Navigation::GetPendingGraphRequestCount(), 0u);
    }
    // A path destroyed with a search outstanding takes it with it.
    {
        Route* route = NewRoute();
        AddStep(*route, 0, 2, 2, 5, 2);
        ReferencePath path(&owner, 3, route);
        path.UpdatePosition(vec3(2.5f, 0, 2.5f));
        EXPECT_EQ(Navigation::GetPendingGraphRequestCount(), 1u);
    }
    NavTestLevel::Tick();
    EXPECT_EQ(Navigation::GetPendingGraphRequestCount(), 0u);
    EXPECT_EQ(owner.failures, 2);
}

// A search result handed in directly: the bisection of its points.
class SearchResultTest : public testing::Test
{
protected:
    // A path of one step in the first patch from (1, 1) to (31, 1), its search issued.
    void SetUp() override
    {
        ASSERT_TRUE(m_level.IsReady());
        Route* route = NewRoute();
        AddStep(*route, 0, 1, 1, 31, 1);
        m_path = std::make_unique<ReferencePath>(&m_owner, 1, route);
        m_path->UpdatePosition(vec3(1.5f, 0, 1.5f));
        ASSERT_EQ(m_path->GetSearches().Count(), 1u);
    }

    // Delivers points (x, z) with costs of one step per unit of x and z walked.
    void Deliver(std::initializer_list<vec2> xz, s32 costScale = 1)
    {
        auto* points = new PathPoints;
        points->graph = m_level.PatchAt(1.0f, 1.0f)->GetGraph();
        points->count = u32(xz.size());
        points->points = static_cast<PathPoint*>(Memory::Alloc(sizeof(PathPoint) * xz.size(), MemoryTag::Navigation));
        u32 i = 0;
        float walked = 0.0f;
        vec2 last = *xz.begin();
        for (const vec2& p : xz)
        {
            walked += std::fabs(p.x - last.x) + std::fabs(p.y - last.y);
            last = p;
            points->points[i++] = {u32(p.y) * 32 + u32(p.x), vec3(p.x + 0.5f, 0, p.y + 0.5f),
                                   s32(walked) * NavigationGraph::kStepCost * costScale};
        }
        PathResult result;
        result.listener = m_path.get();
        result.requestId = m_path->GetSearches()[0].requestId;
        result.payload = points;
        result.success = 1;
        m_path->OnGraphSearchResult(result);
    }

    NavTestLevel m_level;
    CountingOwner m_owner;
    std::unique_ptr<ReferencePath> m_path;
};

TEST_F(SearchResultTest, ThreePointsDropTheirMiddle)
{
    Deliver({{1, 1}, {16, 1}, {31, 1}});
    EXPECT_EQ(m_path->GetCount(), 2);
    EXPECT_TRUE(m_path->IsFinished());
}

TEST_F(SearchResultTest, ShortWalkableRunBecomesOneChordAndALongOneIsSplit)
{
    Deliver({{1, 1}, {5, 1}, {10, 1}, {20, 1}, {31, 1}});
    EXPECT_EQ(m_path->GetCount(), 2);
}

TEST_F(SearchResultTest, RunLongerThanTheShortcutLimitIsAlwaysSplit)
{
    // A chord of 59 units (over about 45.25) is split at the middle point whatever the walk says.
    Deliver({{1, 1}, {20, 1}, {40, 1}, {60, 1}});
    ASSERT_EQ(m_path->GetCount(), 3);
    ExpectNear(m_path->GetFirst()->next->position, vec3(20.5f, 0, 1.5f));
}

TEST_F(SearchResultTest, DearWalkIsSplitAtTheMiddlePoint)
{
    // Path costs far below the straight walk's cost: the chord is refused and the run bisected.
    Deliver({{1, 1}, {5, 1}, {10, 1}, {20, 1}, {31, 1}}, 0);
    ASSERT_EQ(m_path->GetCount(), 3);
    ExpectNear(m_path->GetFirst()->next->position, vec3(10.5f, 0, 1.5f));
}
} // namespace
