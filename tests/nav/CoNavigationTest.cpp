/*
 * Runs the navigation component through whole requests in a small walled level: a test starts a
 * request, steps the simulation by hand and checks how the request ended and where the entity
 * stands. Step() drives the entities listed in m_walkers, and a global message hook collects each
 * end message in g_ended, which RunUntilEnded() watches. That list, the hook and the acceleration
 * query are global, so the fixture sets them before a test and clears the hook and query after it.
 * Some tests take no step at all and check what a call does at once. The avoidance batch test
 * stands apart, with a world of its own.
 */
#include "core/EntityHandleTable.h"
#include "nav/CoNavigation.h"
#include "nav/CoObstacleAvoidance.h"
#include "nav/MovementActions.h"
#include "nav/NavigationMessages.h"
#include "nav/NavigationStates.h"
#include "nav/ObstructionManager.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Walks its entity by the move vector at 4 units a second, on the ground plane.
class CoWalker final : public CoLocomotion
{
    QUILL_RTTI(CoWalker)
public:
    CoWalker() : CoLocomotion(360.0f) {}
    // Has to agree with the factor in Tick, since navigation plans its speed and braking from this
    // value.
    float GetMaxSpeed(float scale) const override { return 4.0f * scale; }
    void Tick(float dt) override
    {
        // Nothing here stops the entity at a wall, so a walker that stays out of one does so
        // through navigation alone.
        CoTransform* transform = GetTransform(this);
        transform->SetWorldPosition(transform->GetWorldPosition() + GetMoveVector() * (4.0f * dt));
    }
};
QUILL_RTTI_DEFINE(CoWalker, CoLocomotion, MemoryTag::Object, RTTICreate<CoWalker>, nullptr, nullptr)

struct Ended
{
    // Used for comparison only; the entity may have been destroyed by the time the entry is read.
    const Entity* entity;
    NavResult result;
};
std::vector<Ended> g_ended;

void RecordEnd(Message* message, RTTIObject& receiver)
{
    // The hook sees every message type, so all others are passed over. The cast relies on end
    // messages being received by an entity.
    if (message->GetType() == NavigationEndMessage::StaticType())
        g_ended.push_back({static_cast<const Entity*>(&receiver), static_cast<NavigationEndMessage*>(message)->GetResult()});
}

// A wall across row 16 of the first patch from x 0 to 27: a path to the other side goes round its
// end. The entity walks at 4 units a second and brakes at 8.
class CoNavigationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CoTransform::StaticType();
        CoWalker::StaticType();
        CoNavigation::StaticType();
        Entity::ForgetKnownClasses();
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        CoLocomotion::SetAccelerationLimitQuery([](const Entity*) { return -8.0f; });
        Message::SetGlobalHook(&RecordEnd);
        // The list is global and would still hold the last test's entries, which would make
        // RunUntilEnded return at once.
        g_ended.clear();
        // The entity is not put into m_walkers here, so it stands still until a test lists it.
        m_self = MakeWalker(vec3(4.5f, 0.0f, 4.5f));
        m_nav = CoNavigation::Find(m_self);
        ASSERT_TRUE(m_level.IsReady());
    }
    void TearDown() override
    {
        // The hook goes first, so that nothing sent while the world is torn down is recorded.
        Message::SetGlobalHook(nullptr);
        CoLocomotion::SetAccelerationLimitQuery(nullptr);
        delete m_world;
        // Components waiting for destruction are flushed after the world is gone and before the
        // handle table they may still need.
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    // The new entity stands where it is put, and Step() leaves it alone unless it is added to
    // m_walkers; the tests use that for targets that do not move.
    Entity* MakeWalker(const vec3& position)
    {
        Entity* entity = Entity::Create(Name::Intern(""), m_world, nullptr);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldPosition(position);
        entity->AddComponent(new CoWalker());
        entity->AddComponent(new CoNavigation());
        return entity;
    }

    // One simulation step in the world's order: navigation ticks and machines, the navigation
    // pass, locomotion, then the navigation system's request processing.
    void Step(float dt = 1.0f / 30.0f)
    {
        Array<Component*> navigation;
        // An entity has to be taken out of this list before it is destroyed, as its components are
        // looked up here without a check.
        for (Entity* entity : m_walkers)
        {
            CoNavigation* nav = CoNavigation::Find(entity);
            nav->Tick(dt);
            nav->GetStateMachine()->Update(dt);
            navigation.Add(nav);
        }
        // Runs once for all walkers, after every machine has updated, and before locomotion so
        // that the move vectors it sets are used in the same step.
        CoNavigation::RunNavigationPass(*m_world, navigation, dt);
        for (Entity* entity : m_walkers)
            CoLocomotion::Find(entity)->Tick(dt);
        // Requests made during the step are worked on last, so their answers reach the walkers in
        // a later step.
        NavTestLevel::Tick();
    }
    // Steps until the entity's request ended, at most `limit` steps.
    bool RunUntilEnded(int limit = 600)
    {
        for (int i = 0; i < limit && g_ended.empty(); ++i)
            Step();
        return !g_ended.empty();
    }
    vec3 Position(Entity* entity) { return entity->GetTransform()->GetWorldPosition(); }
    bool IsIn(const RTTIType* type) { return m_nav->GetStateMachine()->GetCurrentState()->GetType() == type; }

    NavTestLevel m_level{[](u32 x, u32 z) { return z == 16 && x < 28; }};
    SimWorld* m_world = nullptr;
    Entity* m_self = nullptr;
    CoNavigation* m_nav = nullptr;
    std::vector<Entity*> m_walkers;
};

TEST_F(CoNavigationTest, TolerancesTakeTheDefaultsAndKeepTheStopInsideTheTolerance)
{
    EXPECT_FLOAT_EQ(m_nav->DefaultDistanceTolerance, 0.4f);
    EXPECT_FLOAT_EQ(m_nav->FollowDistance, 1.0f);
    const struct
    {
        // A negative value asks for the default. In the first row the tolerance becomes 0.4 and
        // the stop distance 0.75 * 0.4 = 0.3.
        float tolerance, stop, wantTolerance, wantStop;
    } cases[] = {
        {-1.0f, -1.0f, 0.4f, 0.3f},  // both defaults
        {0.2f, 0.1f, 0.4f, 0.1f},    // raised to the default
        {2.0f, 2.0f, 2.0f, 1.5f},    // a stop at the tolerance becomes 0.75 of it
        {2.0f, 1.0f, 2.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        // The goal is 16 units away, outside even the tolerance of 2, so the request stays open
        // and its values can be read. Each call replaces the request of the row before.
        m_nav->MoveToPoint(vec3(20.5f, 0, 4.5f), c.tolerance, c.stop, true, false, false);
        EXPECT_FLOAT_EQ(m_nav->m_distanceTolerance, c.wantTolerance);
        EXPECT_FLOAT_EQ(m_nav->m_stopDistance, c.wantStop);
    }
}

TEST_F(CoNavigationTest, GoalInsideTheToleranceSucceedsAtOnceAndANewRequestCancelsTheOld)
{
    // The goal is 0.2 away and the tolerance is 1, so the request ends inside the call, with no
    // step taken and no action left behind.
    m_nav->MoveToPoint(vec3(4.7f, 0, 4.5f), 1.0f, -1.0f, true, false, false);
    ASSERT_EQ(g_ended.size(), 1u);
    EXPECT_EQ(g_ended[0].result, NavResult::Succeeded);
    EXPECT_TRUE(IsIn(CoNavigation::Idle::StaticType()));
    EXPECT_EQ(m_nav->GetStateMachine()->GetRootAction().GetFirstSubAction(), nullptr);

    m_nav->MoveToPoint(vec3(20.5f, 0, 4.5f), -1.0f, -1.0f, true, false, false);
    EXPECT_TRUE(IsIn(CoNavigation::MoveToPointState::StaticType()));
    m_nav->PathToPoint(vec3(20.5f, 0, 8.5f), -1.0f, -1.0f);
    // The cancelled move reports its end before the new request takes over, so each request here
    // produces exactly one end message.
    ASSERT_EQ(g_ended.size(), 2u);
    EXPECT_EQ(g_ended[1].result, NavResult::Cancelled);
    EXPECT_TRUE(IsIn(CoNavigation::PathToPointState::StaticType()));
    m_nav->Stop();
    ASSERT_EQ(g_ended.size(), 3u);
    EXPECT_EQ(g_ended[2].result, NavResult::Cancelled);
    EXPECT_TRUE(IsIn(CoNavigation::Idle::StaticType()));
}

TEST_F(CoNavigationTest, StraightMoveArrivesAndStops)
{
    m_walkers = {m_self};
    m_nav->MoveToPoint(vec3(14.5f, 0, 6.5f), -1.0f, -1.0f, true, false, false);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(g_ended[0].result, NavResult::Succeeded);
    // The default stop distance is 0.3, tighter than the tolerance of 0.4. The extra 0.001 allows
    // for rounding in the squared distance.
    EXPECT_LT(vec3::DistanceSquaredXZ(Position(m_self), vec3(14.5f, 0, 6.5f)), 0.3f * 0.3f + 0.001f);
    Step(); // idle again: the locomotion is told to stand
    EXPECT_EQ(CoLocomotion::Find(m_self)->GetMoveVector(), vec3());
}

TEST_F(CoNavigationTest, StraightMoveIntoAWallFailsAndAPathGoesRoundIt)
{
    m_walkers = {m_self};
    const vec3 beyond(4.5f, 0, 24.5f);
    m_nav->MoveToPoint(beyond, -1.0f, -1.0f, true, false, false);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(g_ended[0].result, NavResult::Failed);
    // The wall's cells start at z 16, so the move gave up in front of them.
    EXPECT_LT(Position(m_self).z, 16.0f);

    // Without this the failed move's entry would end the next run before its first step.
    g_ended.clear();
    m_nav->PathToPoint(beyond, -1.0f, -1.0f);
    // Twice the usual limit, because the way round the wall's end at x 28 adds about 24 units out
    // and 24 back.
    ASSERT_TRUE(RunUntilEnded(1200));
    EXPECT_EQ(g_ended[0].result, NavResult::Succeeded);
    EXPECT_LT(vec3::DistanceSquaredXZ(Position(m_self), beyond), 0.4f * 0.4f + 0.001f);
}

TEST_F(CoNavigationTest, PathToAnEntityBehindTheWallGoesRoundAndArrives)
{
    Entity* target = MakeWalker(vec3(6.5f, 0, 24.5f));
    // The target is left out, so it stands still and the walker has to come to it.
    m_walkers = {m_self};
    m_nav->PathToEntity(target, vec3(), false, -1.0f, -1.0f, true);
    EXPECT_TRUE(IsIn(CoNavigation::PathToEntityState::StaticType()));
    ASSERT_TRUE(RunUntilEnded(1200));
    EXPECT_EQ(g_ended[0].result, NavResult::Succeeded);
    EXPECT_LT(vec3::DistanceSquaredXZ(Position(m_self), vec3(6.5f, 0, 24.5f)), 0.4f * 0.4f + 0.001f);
}

// An entity in reach with open ground between is chased straight, unless a hard obstruction
// lies across the line: then a route is asked for.
TEST_F(CoNavigationTest, HardObstructionOnTheLineToAChasedEntityAsksForARoute)
{
    for (bool obstructed : {false, true})
    {
        SCOPED_TRACE(obstructed);
        // The gate lies across x 0 to 10 at z 8.5, between the walker at z 4.5 and the target at z
        // 12.5, both at x 4.5.
        const vec3 gate[2] = {vec3(0.0f, 0, 8.5f), vec3(10.0f, 0, 8.5f)};
        if (obstructed)
        {
            (void)ObstructionManager::Get().Add(gate, 2, true);
            // An added obstruction is processed before the step, so that the line check already
            // finds it.
            ObstructionManager::Get().Process();
        }
        Entity* target = MakeWalker(vec3(4.5f, 0, 12.5f));
        m_walkers = {m_self};
        m_nav->PathToEntity(target, vec3(), false, -1.0f, -1.0f, true);
        Step();
        // Step() ends with the processing of requests, yet a route asked for in the same step is
        // still pending here, so a single step is enough to see it.
        EXPECT_EQ(Navigation::GetPendingRouteRequestCount() != 0, obstructed);
        // The request is withdrawn and given a step to clear before the target goes. The
        // obstruction manager is global, so it is emptied too, or the gate would stay for other
        // tests.
        m_nav->Stop();
        Step();
        target->Destroy();
        ObstructionManager::Get().Clear();
    }
}

TEST_F(CoNavigationTest, EntityDestroyedWhileFollowingAPathLeavesNoRequestBehind)
{
    m_walkers = {m_self};
    m_nav->PathToPoint(vec3(4.5f, 0, 24.5f), -1.0f, -1.0f);
    // The path comes some steps after the request, as it is found by the processing at the end of
    // Step().
    for (int i = 0; i < 10 && !m_nav->m_referencePath; ++i)
        Step();
    ASSERT_NE(m_nav->m_referencePath, nullptr);
    m_nav->GetStateMachine()->SetLocked(true); // no state change may tidy up first
    // From here on m_self and m_nav must not be used; an entity left in the list would be looked
    // up by the next Step().
    m_walkers.clear();
    m_self->Destroy();
    // Destroy() only marks the entity. The flush carries it out, and the tick after it gives the
    // navigation system a chance to drop what the entity had asked for.
    m_world->FlushPendingDestroys();
    NavTestLevel::Tick();
    EXPECT_EQ(Navigation::GetPendingGraphRequestCount(), 0u);
    EXPECT_EQ(Navigation::GetPendingRouteRequestCount(), 0u);
}

TEST(AvoidanceBatchTest, PredictionsRunInBatchesOnTheWorkersAndFinishBeforeTheClassTickEnds)
{
    CoTransform::StaticType();
    CoObstacleAvoidance::StaticType();
    Entity::ForgetKnownClasses();
    EntityHandleTable::Create();
    {
        // The world has its own scope, so that it is gone before the pending components are
        // flushed and the handle table is destroyed.
        SimWorld world(s32(WorldType::WORLD_Game), nullptr);
        world.Initialize();
        ASSERT_NE(world.GetListDispatcher(), nullptr);
        std::vector<CoObstacleAvoidance*> movers;
        for (int i = 0; i < 20; ++i) // three batches: 9, 9 and 2
        {
            Entity* entity = Entity::Create(Name::Intern(""), &world, nullptr);
            auto* transform = new CoTransform();
            entity->AddComponent(transform);
            transform->SetWorldPosition(vec3(float(i), 0, 0));
            auto* avoidance = new CoObstacleAvoidance();
            entity->AddComponent(avoidance);
            movers.push_back(avoidance);
        }
        // Opens the batches that the ticks of this class fill, so it has to come before the first
        // Tick.
        CoObstacleAvoidance::BeginClassTick(world);
        for (CoObstacleAvoidance* avoidance : movers)
        {
            avoidance->SetDesiredMovement(vec3(0, 0, 20), nullptr, vec3(0, 0, 1), 2.0f, false);
            avoidance->Tick(1.0f / 30.0f);
        }
        // Must not return before the workers are done: the results of all twenty are read straight
        // after it, with no other wait.
        CoObstacleAvoidance::EndClassTick(world);
        for (CoObstacleAvoidance* avoidance : movers)
        {
            EXPECT_FALSE(avoidance->IsActive()); // predicted
            EXPECT_TRUE(avoidance->HasResult());
        }
        CoObstacleAvoidance::BeginClassTick(world); // the batches of the tick go
        CoObstacleAvoidance::EndClassTick(world);
        world.FlushPendingDestroys();
    }
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}

TEST_F(CoNavigationTest, FailedSearchOfTheFollowedPathCancelsTheRequest)
{
    m_walkers = {m_self};
    m_nav->PathToPoint(vec3(4.5f, 0, 24.5f), -1.0f, -1.0f);
    for (int i = 0; i < 10 && !m_nav->m_referencePath; ++i)
        Step();
    ASSERT_NE(m_nav->m_referencePath, nullptr);
    // The walker already follows a path while its refinement is still being searched for; that
    // search is the one made to fail.
    ASSERT_GT(Navigation::GetPendingGraphRequestCount(), 0u); // the path's refinement
    Navigation::RemovePathTile(&m_level.Tile()); // its patch goes: the search fails
    for (int i = 0; i < 3 && g_ended.empty(); ++i)
        Step();
    ASSERT_EQ(g_ended.size(), 1u);
    // Reported as cancelled, not failed, and the path is let go, so that nothing follows a path
    // whose search has died.
    EXPECT_EQ(g_ended[0].result, NavResult::Cancelled);
    EXPECT_TRUE(IsIn(CoNavigation::Idle::StaticType()));
    EXPECT_EQ(m_nav->m_referencePath, nullptr);
}

TEST_F(CoNavigationTest, IgnorePathTurnsAPathRequestIntoAStraightMove)
{
    m_nav->IgnorePath = true;
    m_nav->PathToPoint(vec3(14.5f, 0, 4.5f), -1.0f, -1.0f);
    EXPECT_TRUE(IsIn(CoNavigation::MoveToPointState::StaticType()));
    // The action is there without a step, so the state starts it as it is entered.
    Action* action = m_nav->GetStateMachine()->GetRootAction().GetFirstSubAction();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetType(), NavCore::MoveToPointAction::StaticType());
}

TEST_F(CoNavigationTest, SpecificPathIsFollowedToItsEnd)
{
    m_walkers = {m_self};
    Array<vec3> points;
    // The path begins where the walker stands and has three legs of 8 units: 24 units, or about 6
    // seconds at full speed, well within the 600 steps.
    for (const vec3& p : {vec3(4.5f, 0, 4.5f), vec3(12.5f, 0, 4.5f), vec3(12.5f, 0, 12.5f), vec3(20.5f, 0, 12.5f)})
        points.Add(p);
    m_nav->FollowSpecificPath(points, -1.0f, -1.0f);
    EXPECT_TRUE(IsIn(CoNavigation::FollowSpecificPathState::StaticType()));
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(g_ended[0].result, NavResult::Succeeded);
    EXPECT_LT(vec3::DistanceSquaredXZ(Position(m_self), vec3(20.5f, 0, 12.5f)), 0.4f * 0.4f + 0.001f);
    EXPECT_EQ(m_nav->m_referencePath, nullptr);
}

TEST_F(CoNavigationTest, FollowerPastTheEndOfItsPathFailsAtOnce)
{
    m_walkers = {m_self};
    // Six units beyond the path's end at x 14.5. The follower must notice this within three steps
    // and fail, rather than walk back.
    m_self->GetTransform()->SetWorldPosition(vec3(20.5f, 0, 4.5f));
    Array<vec3> points;
    for (const vec3& p : {vec3(4.5f, 0, 4.5f), vec3(14.5f, 0, 4.5f)})
        points.Add(p);
    m_nav->FollowSpecificPath(points, -1.0f, -1.0f);
    ASSERT_TRUE(RunUntilEnded(3));
    EXPECT_EQ(g_ended[0].result, NavResult::Failed);
}

TEST_F(CoNavigationTest, EntityOffTheGroundWalksBackToIt)
{
    m_walkers = {m_self};
    Step(); // the first tick records the last valid position
    const vec3 onWall(10.5f, 0, 16.5f);
    m_self->GetTransform()->SetWorldPosition(onWall);
    StateMachine* machine = m_nav->GetStateMachine();
    // The state is entered by name, without a request. That is also why no end message is expected
    // at the end.
    machine->ChangeState(machine->FindState(Name::Intern("CoNavigation::GetBackOnPath")));
    ASSERT_TRUE(IsIn(CoNavigation::GetBackOnPath::StaticType()));
    for (int i = 0; i < 300 && !IsIn(CoNavigation::Idle::StaticType()); ++i)
        Step();
    EXPECT_TRUE(IsIn(CoNavigation::Idle::StaticType()));
    EXPECT_TRUE(Navigation::IsPositionNavigable(Position(m_self), 0.5f));
    // The recorded valid position is about 13.4 units from the wall cell, so an entity put back
    // there would fail this bound of 5.
    EXPECT_LT(vec3::DistanceSquaredXZ(Position(m_self), onWall), 5.0f * 5.0f); // walked, not teleported home
    EXPECT_TRUE(g_ended.empty());
}

TEST_F(CoNavigationTest, EntityRequestEndsWhenTheTargetVanishes)
{
    Entity* target = MakeWalker(vec3(20.5f, 0, 4.5f));
    m_walkers = {m_self};
    m_nav->MoveToEntity(target, vec3(), false, -1.0f, -1.0f, true, false);
    EXPECT_TRUE(IsIn(CoNavigation::MoveToEntityState::StaticType()));
    Step();
    target->Destroy();
    // The flush makes the destruction take effect before the next step, in which the request finds
    // its target gone.
    m_world->FlushPendingDestroys();
    Step();
    ASSERT_EQ(g_ended.size(), 1u);
    EXPECT_EQ(g_ended[0].result, NavResult::Cancelled);
    EXPECT_TRUE(IsIn(CoNavigation::Idle::StaticType()));
}

TEST_F(CoNavigationTest, FollowersOfFollowersJoinTheHeadWithSummedOffsets)
{
    // The components keep a pointer to these values, so the array is static and outlives them.
    static const float kArea[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    Entity* middle = MakeWalker(vec3(4.5f, 0, 8.5f));
    Entity* head = MakeWalker(vec3(4.5f, 0, 12.5f));
    CoNavigation::Find(head)->m_formationArea = kArea;
    CoNavigation::Find(middle)->m_formationArea = kArea;
    CoNavigation::Find(middle)->FollowEntity(head, vec3(0, 0, -2), false, -1.0f, -1.0f, false);
    // The middle entity already follows the head, so this one is handed on to the head with both
    // offsets added: (1, 0, -2) + (0, 0, -2) = (1, 0, -4). It all happens within the call.
    m_nav->FollowEntity(middle, vec3(1, 0, -2), false, -1.0f, -1.0f, false);
    EXPECT_EQ(m_nav->m_formationLeader.Get(), head);
    EXPECT_EQ(m_nav->m_formationOffset, vec3(1, 0, -4));
    EXPECT_EQ(CoNavigation::Find(head)->m_formationMembers.Count(), 2u);
    // The middle entity leaves: its follower is led by it again, at its own follow offset.
    CoNavigation::Find(middle)->Stop();
    EXPECT_EQ(m_nav->m_formationLeader.Get(), middle);
    EXPECT_EQ(m_nav->m_formationOffset, vec3(1, 0, -2));
    // The head loses both members, because the second one was there only through the middle
    // entity.
    EXPECT_EQ(CoNavigation::Find(head)->m_formationMembers.Count(), 0u);
}

TEST_F(CoNavigationTest, FollowerWalksBesideItsLeadersPathAndStopsAtItsPlace)
{
    static const float kArea[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    Entity* leader = MakeWalker(vec3(4.5f, 0, 8.5f));
    CoNavigation* leaderNav = CoNavigation::Find(leader);
    leaderNav->m_formationArea = kArea;
    m_walkers = {leader, m_self};
    // The place is 4 below the leader in z, which is exactly where the follower stands at the
    // start.
    m_nav->FollowEntity(leader, vec3(0, 0, -4), false, -1.0f, -1.0f, false);
    EXPECT_EQ(m_nav->m_formationLeader.Get(), leader);
    Array<vec3> points;
    for (const vec3& p : {vec3(4.5f, 0, 8.5f), vec3(40.5f, 0, 8.5f)})
        points.Add(p);
    leaderNav->FollowSpecificPath(points, -1.0f, -1.0f);
    bool followedSubPath = false;
    // A fixed number of steps, since the follower's request does not end by itself. The leader's
    // 36 units take about 9 seconds, or 270 steps, and the rest lets the follower settle.
    for (int i = 0; i < 600; ++i)
    {
        Step();
        auto* state = static_cast<CoNavigation::FollowInFormationState*>(m_nav->GetCurrentNavState());
        // Remembered once seen, because the follower may have dropped the sub-path by the time the
        // leader stands. The cast above relies on the follower staying in the formation state.
        followedSubPath = followedSubPath || (state->GetSubPath() && m_nav->m_referencePath == (MovementPath*)state->GetSubPath());
    }
    EXPECT_TRUE(followedSubPath);
    ASSERT_FALSE(g_ended.empty()); // the leader's request ended; the follower's never does
    EXPECT_EQ(g_ended[0].entity, leader);
    EXPECT_EQ(g_ended[0].result, NavResult::Succeeded);
    EXPECT_TRUE(IsIn(CoNavigation::FollowInFormationState::StaticType()));
    // The place is 4 behind the leader's end point (offsets in world axes): within the follow distance.
    EXPECT_LT(std::sqrt(vec3::DistanceSquaredXZ(Position(m_self), vec3(40.5f, 0, 4.5f))), 1.5f);
}

TEST_F(CoNavigationTest, FollowingLimitSlowsAFollowerAheadOfItsPlace)
{
    Entity* leader = MakeWalker(vec3(4.5f, 0, 12.5f));
    m_nav->FollowEntity(leader, vec3(0, 0, -2), false, -1.0f, -1.0f, false);
    // The leader stands (speed 0): a follower 2 ahead may go no faster than the floor of 1.
    m_nav->m_followLag = -2.0f;
    EXPECT_FLOAT_EQ(m_nav->ComputeDesiredSpeed(vec3(0, 0, 1), vec3(0, 0, 1), 3.4028235e38f, 0.0f), 1.0f);
    // Behind its place and far from any stop, it may go at full speed.
    m_nav->m_followLag = 100.0f;
    CoLocomotion::SetAccelerationLimitQuery([](const Entity*) { return -8.0f; });
    EXPECT_FLOAT_EQ(m_nav->ComputeDesiredSpeed(vec3(0, 0, 1), vec3(0, 0, 1), 3.4028235e38f, 0.0f), 4.0f);
}

// The walkers' top speed is 4: a moving leader waits for trailing members (never below 5), runs
// free when too many are ahead, and without members or movement keeps its own cap.
TEST_F(CoNavigationTest, FormationSpeedCapCountsMembersAheadOfTheirPlaces)
{
    m_nav->LeaderSpeedCap = 4.5f;
    EXPECT_FLOAT_EQ(m_nav->GetFormationSpeedCap(), 4.5f); // idle, no members
    m_nav->MoveToPoint(vec3(40.5f, 0.0f, 4.5f), -1.0f, -1.0f, true, false, false);
    EXPECT_FLOAT_EQ(m_nav->GetFormationSpeedCap(), 4.5f); // moving, no members

    // Expected caps by the share of members ahead. In the last row a lag of -2 does not count as
    // ahead; if it did, two of three would be ahead and the cap would be 4 as in the row above.
    const struct
    {
        std::vector<float> lags;
        float cap;
    } cases[] = {
        {{3, 3, 3, 3, 3, -2.5f}, 5.0f}, // one of six ahead
        {{3, -2.5f, -2.5f}, 4.0f},      // two of three ahead
        {{-2.0f, -2.0f, 3.0f}, 5.0f},   // exactly 2 ahead is not ahead
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cap);
        // Members of the row before would otherwise be counted as well: row two would see three of
        // nine ahead and not two of three.
        m_nav->m_formationMembers.Free();
        for (size_t i = 0; i < c.lags.size(); ++i)
        {
            Entity* member = MakeWalker(vec3(8.5f + float(i), 0.0f, 8.5f));
            // Only the lag matters to the cap here. The members are not stepped, so the value set
            // by hand stays as it is.
            CoNavigation::Find(member)->m_followLag = c.lags[i];
            EntityRef ref;
            EntityRef::FromObject(member, ref);
            m_nav->m_formationMembers.Add(ref);
        }
        EXPECT_FLOAT_EQ(m_nav->GetFormationSpeedCap(), c.cap);
    }
}
} // namespace
