/*
 * Walks an entity along named waypoints over a level with one wall, with and without navigation,
 * and checks which legs are completed and whether the path enters the wall. There is no running
 * simulation: Step ticks the walk, the navigation, the legs and the navigation level by hand at 30
 * steps a second, in that order. The tests judge the outcome from the walk's current index, the
 * walker's position and the log lines that the fixture's sink collects. The log sink and the
 * acceleration query are shared by the whole process, so SetUp installs them and TearDown takes
 * them out again.
 */
#include "core/Log.h"
#include "game/characters/CoWaypointWalking.h"
#include "nav/CoNavigation.h"
#include "nav/NavigationStates.h"
#include "sim/CoLocomotion.h"
#include "sim/StateMachine.h"
#include "tests/game/characters/CharacterTestFixture.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Walks its entity by the move vector at 4 units a second, on the ground plane.
class CoLegs final : public CoLocomotion
{
    QUILL_RTTI(CoLegs)
public:
    CoLegs() : CoLocomotion(360.0f) {}
    float GetMaxSpeed(float scale) const override { return 4.0f * scale; }
    void Tick(float dt) override
    {
        CoTransform* transform = GetTransform(this);
        // A move vector of length 1 covers 4/30, about 0.13 units, in a step. That is far less
        // than the wall's depth of 1, so a walker going straight through is seen inside the wall
        // and cannot jump over it between two checks.
        transform->SetWorldPosition(transform->GetWorldPosition() + GetMoveVector() * (4.0f * dt));
    }
};
QUILL_RTTI_DEFINE(CoLegs, CoLocomotion, MemoryTag::Object, RTTICreate<CoLegs>, nullptr, nullptr)

// A wall across row 16 from x 0 to 27, the open cells' clearances as a rebuild gives them; WP0 and
// WP1 lie on either side of it, so every leg goes round the wall's end. The walker, half a unit
// wide, paths each leg through its navigation.
u8 WallCell(u32 x, u32 z)
{
    if (z == 16 && x < 28)
        return 31;
    // The larger of the distances to the wall's row and to its end, less one, capped at 29. Cell
    // (10, 10) gives max(0, 6) - 1 = 5, and cell (30, 16) gives max(3, 0) - 1 = 2. An open cell
    // has at least one distance of 1 or more, so the result is not negative before the cast.
    const s32 dz = std::abs(s32(z) - 16);
    const s32 dx = std::max(0, s32(x) - 27);
    return u8(std::min(29, std::max(dx, dz) - 1));
}

class WaypointNavigationTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        CoLegs::StaticType();
        CoNavigation::StaticType();
        Entity::ForgetKnownClasses();
        CoLocomotion::SetAccelerationLimitQuery([](const Entity*) { return -8.0f; });
        ASSERT_TRUE(m_level.IsReady());
        Log::Get().AddSink(&WaypointNavigationTest::Sink, this);
    }
    void TearDown() override
    {
        // The sink holds a pointer to this fixture, so it has to be gone before the fixture is
        // destroyed, or the log would write into a dead m_lines.
        Log::Get().RemoveSink(this, &WaypointNavigationTest::Sink);
        CoLocomotion::SetAccelerationLimitQuery(nullptr);
        CharacterFixture::TearDown();
    }
    static void Sink(void* context, u32, s32, const char* line)
    {
        static_cast<WaypointNavigationTest*>(context)->m_lines.push_back(line);
    }

    CoWaypointWalking* Walker(const vec3& position, bool navigates)
    {
        m_walker = Place("Walker", position);
        m_walker->AddComponent(new CoLegs());
        if (navigates)
        {
            auto* navigation = new CoNavigation();
            navigation->MovementWidthOverride = 0.5f;
            m_walker->AddComponent(navigation);
        }
        auto* walking = new CoWaypointWalking();
        // Looping is the default for these tests; those that need the walk to end switch it off
        // before they add the waypoints.
        walking->LoopWaypts = true;
        m_walker->AddComponent(walking);
        return walking;
    }
    // One step in the world's order: the walk, the navigation and its pass, the legs, then the
    // navigation system's requests.
    void Step(CoWaypointWalking* walking)
    {
        const float dt = 1.0f / 30.0f;
        walking->Tick(dt);
        // A walker built without navigation skips this block, and its legs follow the move vector
        // as the walk left it.
        if (CoNavigation* navigation = CoNavigation::Find(m_walker))
        {
            navigation->Tick(dt);
            navigation->GetStateMachine()->Update(dt);
            Array<Component*> list;
            list.Add(navigation);
            CoNavigation::RunNavigationPass(*m_world, list, dt);
        }
        CoLocomotion::Find(m_walker)->Tick(dt);
        NavTestLevel::Tick();
    }
    // The same area that WallCell blocks, with a cell one unit wide: row 16 is z from 16 up to 17,
    // and cells 0 to 27 end at x 28.
    static bool InWall(const vec3& p) { return p.z >= 16.0f && p.z < 17.0f && p.x < 28.0f; }
    size_t CountLines(const char* text) const
    {
        size_t count = 0;
        for (const std::string& line : m_lines)
            count += line.find(text) != std::string::npos;
        return count;
    }

    NavTestLevel m_level{{}, &WallCell};
    Entity* m_walker = nullptr;
    std::vector<std::string> m_lines;
};

TEST_F(WaypointNavigationTest, EveryLegGoesRoundTheWallAndTheWalkLoops)
{
    Place("WP0", vec3(10.5f, 0.0f, 10.5f));
    Place("WP1", vec3(10.5f, 0.0f, 22.5f));
    CoWaypointWalking* walking = Walker(vec3(10.5f, 0.0f, 8.5f), true);
    ASSERT_TRUE(CoWaypointWalking::AddWaypointsByBaseName(walking, "WP"));
    std::vector<u32> legs;
    bool crossedWall = false;
    // The limit is 120 s of simulated time. The first leg is 2 units long, and each of the other
    // three is at least about 37 units round the wall's end, over 9 s at 4 units a second, so four
    // legs need roughly 29 s.
    for (int step = 0; step < 30 * 120 && legs.size() < 4; ++step)
    {
        // Taken before the step, because a change of index during the step means that this
        // waypoint's leg has just ended.
        const u32 before = walking->GetCurrentIndex();
        Step(walking);
        const vec3 at = m_walker->GetTransform()->GetWorldPosition();
        crossedWall = crossedWall || InWall(at);
        if (walking->GetCurrentIndex() != before)
        {
            legs.push_back(before);
            const vec3 goal = walking->GetWaypoint(before)->GetTransform()->GetWorldPosition();
            EXPECT_LE(vec3::Distance(at, goal), 1.0f) << "leg " << legs.size();
        }
    }
    EXPECT_EQ(legs, (std::vector<u32>{0, 1, 0, 1}));
    EXPECT_FALSE(crossedWall);
    EXPECT_EQ(CountLines("leg to \"WP1\" succeeded"), 2u);

    // Stopping ends the leg where the walker stands, once; resuming walks to the same waypoint.
    const u32 current = walking->GetCurrentIndex();
    CoWaypointWalking::SetStopped(walking, true);
    CoWaypointWalking::SetStopped(walking, true);
    for (int step = 0; step < 30; ++step)
        Step(walking);
    EXPECT_EQ(walking->GetCurrentIndex(), current);
    EXPECT_EQ(CoNavigation::Find(m_walker)->GetCurrentNavState()->GetType(), CoNavigation::Idle::StaticType());
    CoWaypointWalking::SetStopped(walking, false);
    // A single step after resuming is enough to take the navigation out of Idle.
    Step(walking);
    EXPECT_NE(CoNavigation::Find(m_walker)->GetCurrentNavState()->GetType(), CoNavigation::Idle::StaticType());
}

TEST_F(WaypointNavigationTest, UnreachableWaypointsArePassedAndALoopOfThemEndsTheWalk)
{
    // WP1 stands inside the wall: its leg cannot arrive and the walk moves on to WP2.
    Place("WP0", vec3(10.5f, 0.0f, 10.5f));
    Place("WP1", vec3(5.5f, 0.0f, 16.5f));
    Place("WP2", vec3(10.5f, 0.0f, 5.5f));
    CoWaypointWalking* walking = Walker(vec3(10.5f, 0.0f, 8.5f), true);
    walking->LoopWaypts = false;
    ASSERT_TRUE(CoWaypointWalking::AddWaypointsByBaseName(walking, "WP"));
    // Without looping the index runs past the last waypoint, so 3 means that all three legs are
    // over. The walk has then ended without being stopped, unlike the loop of failures in the next
    // test.
    for (int step = 0; step < 30 * 60 && walking->GetCurrentIndex() < 3; ++step)
        Step(walking);
    EXPECT_EQ(walking->GetCurrentIndex(), 3u);
    EXPECT_FALSE(walking->IsStopped());
    EXPECT_EQ(CountLines("leg to \"WP2\" succeeded"), 1u);
}

TEST_F(WaypointNavigationTest, ALoopOfFailedLegsStopsTheWalk)
{
    // Both stones stand in the wall's row, at cells 5 and 6, so no leg of the loop can arrive.
    Place("Stone0", vec3(5.5f, 0.0f, 16.5f));
    Place("Stone1", vec3(6.5f, 0.0f, 16.5f));
    CoWaypointWalking* walking = Walker(vec3(10.5f, 0.0f, 8.5f), true);
    ASSERT_TRUE(CoWaypointWalking::AddWaypointsByBaseName(walking, "Stone"));
    for (int step = 0; step < 30 * 20 && !walking->IsStopped(); ++step)
        Step(walking);
    EXPECT_TRUE(walking->IsStopped());
    EXPECT_EQ(CountLines("every leg of a loop failed"), 1u);
}

TEST_F(WaypointNavigationTest, AWalkerWithoutNavigationSteersStraightThroughTheWall)
{
    Place("WP0", vec3(10.5f, 0.0f, 22.5f));
    CoWaypointWalking* walking = Walker(vec3(10.5f, 0.0f, 10.5f), false);
    walking->LoopWaypts = false;
    ASSERT_TRUE(CoWaypointWalking::AddWaypointsByBaseName(walking, "WP"));
    bool crossedWall = false;
    // With one waypoint and no loop, index 1 is the end of the walk. The way is 12 units, about 3
    // s, well within the limit of 30 s.
    for (int step = 0; step < 30 * 30 && walking->GetCurrentIndex() < 1; ++step)
    {
        Step(walking);
        crossedWall = crossedWall || InWall(m_walker->GetTransform()->GetWorldPosition());
    }
    EXPECT_EQ(walking->GetCurrentIndex(), 1u);
    EXPECT_TRUE(crossedWall); // nothing but the straight line
}
} // namespace
