#include "nav/CoObstacleAvoidance.h"
#include "physics/CoPhysicsRigidBody.h"
#include "tests/physics/PhysicsTestScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The mover stands at the origin (radius 0.5, body from 0 to 2 high) and wants to walk along +z
// at 2 units a second toward a goal 20 ahead; neighbours are placed by hand with their bodies.
class AvoidanceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_own.radius = 0.5f;
        m_own.highest = 2.0f;
        Want(vec3(0, 0, 20));
    }

    void Want(const vec3& goal, bool goalMoves = false)
    {
        m_avoidance.SetDesiredMovement(goal, nullptr, vec3(0, 0, 1), 2.0f, goalMoves);
    }

    AvoidanceNeighbour& Add(const vec3& position, const vec3& velocity, s32 kind = 2, float radius = 0.5f)
    {
        AvoidanceNeighbour& n = m_avoidance.Neighbours()[m_avoidance.Neighbours().AddDefault()];
        n.kind = kind;
        n.radius = radius;
        n.lowest = 0.0f;
        n.highest = 2.0f;
        n.hasBody = true;
        n.body.position = position;
        n.body.velocity = velocity;
        n.body.radius = radius;
        return n;
    }

    void Run()
    {
        m_avoidance.Predict(m_own);
        m_avoidance.Finish(m_own);
    }

    CoObstacleAvoidance m_avoidance;
    AvoidanceBody m_own;
};

TEST_F(AvoidanceTest, HeadOnApproachGetsALateralPush)
{
    Add(vec3(0, 0, 3), vec3(0, 0, -2));
    Run();
    EXPECT_TRUE(m_avoidance.HasResult());
    EXPECT_FALSE(m_avoidance.MustStop());
    const vec3 d = m_avoidance.GetAvoidDirection();
    EXPECT_NEAR(d.x * d.x + d.z * d.z, 1.0f, 0.01f);
    EXPECT_LT(d.z, 0.0f);                      // pushed back from the neighbour
    EXPECT_GT(std::fabs(d.x), 0.1f);           // and to one side
    EXPECT_NEAR(m_avoidance.GetAvoidMagnitude(), 0.05f, 0.0001f); // from rest by at most 0.05
    EXPECT_FALSE(m_avoidance.IsActive());      // each prediction uses up the request
}

// The mover looks 6 units ahead (three seconds at 2) for a hard obstruction across its way.
TEST_F(AvoidanceTest, HardObstructionAheadStopsTheMover)
{
    ObstructionManager& manager = ObstructionManager::Get();
    const struct
    {
        float wallZ;
        float wallFromX;
        bool hard;
        bool stops;
    } cases[] = {
        {3.0f, -5.0f, true, true},   // across the way
        {6.4f, -5.0f, true, true},   // its edge within the radius of the look-ahead's end
        {8.0f, -5.0f, true, false},  // beyond the look-ahead
        {-3.0f, -5.0f, true, false}, // behind
        {3.0f, 2.0f, true, false},   // beside the way
        {3.0f, -5.0f, false, false}, // soft: never stops
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.wallZ);
        const vec3 wall[2] = {vec3(c.wallFromX, 0, c.wallZ), vec3(5, 0, c.wallZ)};
        const ObstructionHandle handle = manager.Add(wall, 2, c.hard);
        manager.Process();
        const float around[4] = {-10.0f, -10.0f, 10.0f, 10.0f};
        m_avoidance.Obstructions().Resize(0);
        manager.GatherHardHandles(m_avoidance.Obstructions(), around);
        EXPECT_EQ(m_avoidance.Obstructions().Count(), c.hard ? 1u : 0u);
        Want(vec3(0, 0, 20));
        Run();
        EXPECT_EQ(m_avoidance.MustStop(), c.stops);

        // Once the obstruction is gone, its gathered handle stops nothing.
        manager.Remove(handle);
        manager.Process();
        Want(vec3(0, 0, 20));
        Run();
        EXPECT_FALSE(m_avoidance.MustStop());
    }
    manager.Clear();
}

TEST_F(AvoidanceTest, NeighboursFarAboveOrBelowAreIgnored)
{
    Add(vec3(0, 13, 1), vec3());  // its feet 13 above: 11 clear of the own head
    Add(vec3(0, -12.5f, 1), vec3());
    Run();
    EXPECT_EQ(m_avoidance.GetAvoidMagnitude(), 0.0f);
    EXPECT_EQ(m_avoidance.GetAvoidDirection(), vec3());
}

TEST_F(AvoidanceTest, StillNeighbourOnTheGoalIsNoThreatButBlocksTheGoal)
{
    Want(vec3(0, 0, 0.8f));
    Add(vec3(0, 0, 0.8f), vec3());
    Run();
    EXPECT_EQ(m_avoidance.GetAvoidMagnitude(), 0.0f); // no steering round it
    ASSERT_EQ(m_avoidance.GoalBlockers().Count(), 1u);
    EXPECT_TRUE(m_avoidance.HasResult()); // without bodies to place nothing overlaps

    Want(vec3(0, 0, 0.8f), true); // a goal that moves with its target has no blockers
    Run();
    EXPECT_EQ(m_avoidance.GoalBlockers().Count(), 0u);
}

// Movers and blockers with bodies in a physics world: boxes 2 units on a side.
class AvoidanceBodiesTest : public SimPhysicsTest
{
protected:
    Entity* Spawn(const vec3& position)
    {
        Entity* entity = Entity::Create(Name::Intern("Box"), m_world, nullptr);
        m_entities.push_back(entity);
        auto* body = new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Dressing), RsRef<PhysicsRigidBody>());
        body->SetWorldPosition(position);
        entity->AddComponent(body);
        return entity;
    }
    AvoidanceNeighbour& AddBlocker(CoObstacleAvoidance& avoidance, Entity* entity, float radius)
    {
        AvoidanceNeighbour& n = avoidance.Neighbours()[avoidance.Neighbours().AddDefault()];
        EntityRef::FromObject(entity, n.entity);
        n.kind = 2;
        n.radius = radius;
        n.lowest = 0.0f;
        n.highest = 2.0f;
        n.hasBody = true;
        n.body.position = entity->GetTransform()->GetWorldPosition();
        n.body.radius = radius;
        return n;
    }
};

// A still neighbour by the goal makes the mover wait only when the mover's body, set down on the
// ground at the goal, would overlap its body: a box whose corner circle reaches the goal but whose
// sides stand clear of the mover's there does not.
TEST_F(AvoidanceBodiesTest, ABlockerOnTheGoalMakesTheMoverWaitOnlyWhenTheBodiesWouldOverlapThere)
{
    struct Case
    {
        float offset; // of the blocker from the goal along x
        bool waits;
    };
    for (const Case c : {Case{0.5f, true}, Case{1.9f, true}, Case{2.4f, false}})
    {
        SCOPED_TRACE(c.offset);
        Entity* mover = Spawn(vec3(0.0f, 1.0f, -20.0f));
        auto* avoidance = new CoObstacleAvoidance();
        mover->AddComponent(avoidance);
        const vec3 goal(0.0f, 0.0f, 0.0f + 10.0f);
        Entity* blocker = Spawn(goal + vec3(c.offset, 1.0f, 0.0f));
        const float radius = CoPhysics::FindOnEntity(blocker)->GetHorizontalRadiusValue();
        ASSERT_GT(2.0f * radius, c.offset); // a goal blocker by the distance test
        AddBlocker(*avoidance, blocker, radius);
        avoidance->SetDesiredMovement(goal, nullptr, vec3(0, 0, 1), 2.0f, false);
        AvoidanceBody own;
        own.position = goal - vec3(0.0f, 0.0f, 0.5f); // almost there
        own.radius = radius;
        own.highest = 2.0f;
        avoidance->Predict(own);
        avoidance->Finish(own);
        ASSERT_EQ(avoidance->GoalBlockers().Count(), 1u);
        EXPECT_EQ(!avoidance->HasResult(), c.waits);
    }
}

TEST_F(AvoidanceTest, StopOnlyAvoidanceStopsForHardNeighboursInsteadOfSteering)
{
    m_avoidance.UseStopOnlyAvoidance = true;
    const struct
    {
        vec3 position;
        vec3 velocity;
        bool stops;
    } cases[] = {
        {vec3(0, 0, 0.8f), vec3(), true},          // overlapping
        {vec3(0, 0, 2.0f), vec3(0, 0, -2), true},  // hit in a quarter second
        {vec3(0, 0, 9.0f), vec3(), false},         // hit beyond a second
        {vec3(5, 0, 2.0f), vec3(), false},         // passes by
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position.z);
        m_avoidance.Neighbours().Resize(0);
        Add(c.position, c.velocity);
        Want(vec3(0, 0, 20));
        Run();
        EXPECT_EQ(m_avoidance.MustStop(), c.stops);
        EXPECT_EQ(m_avoidance.GetAvoidMagnitude(), 0.0f);
    }
}

TEST_F(AvoidanceTest, FriendInTheWayBlocksForNinetyTicksOnly)
{
    m_avoidance.StopForFriends = true;
    m_own.halfWidth = 0.5f;
    m_own.front = 0.5f;
    Add(vec3(0, 0, 1.5f), vec3()).friendAgent = 1;
    for (int tick = 1; tick <= 95; ++tick)
    {
        Want(vec3(0, 0, 20));
        Run();
        ASSERT_TRUE(m_avoidance.IsBlocked());
        EXPECT_EQ(m_avoidance.GetBlockedTicks(), tick);
        EXPECT_EQ(m_avoidance.IsBlockerAdjacent(), tick < 90) << tick;
    }
    // A friend off to the side blocks nothing.
    m_avoidance.Neighbours()[0].body.position = vec3(6, 0, 1.5f);
    Want(vec3(0, 0, 20));
    Run();
    EXPECT_FALSE(m_avoidance.IsBlocked());
}

TEST(AvoidanceRelationTest, SidesFollowTheTable)
{
    EXPECT_EQ(CoObstacleAvoidance::Relation(0, 0), 1);
    EXPECT_EQ(CoObstacleAvoidance::Relation(0, 2), 0);
    EXPECT_EQ(CoObstacleAvoidance::Relation(1, 2), 2);
    EXPECT_EQ(CoObstacleAvoidance::Relation(3, 0), 2);
    EXPECT_EQ(CoObstacleAvoidance::Relation(3, 3), 1);
    EXPECT_EQ(CoObstacleAvoidance::Relation(-1, 3), 0); // no team
}

TEST_F(AvoidanceTest, MagnitudeFadesWithoutThreatsAndMovesSlowlyWhenTheyReturn)
{
    Add(vec3(0, 0, 1.5f), vec3(0, 0, -2));
    float last = 0.0f;
    for (int i = 0; i < 8; ++i) // builds up by at most 0.05 a tick
    {
        Want(vec3(0, 0, 20));
        Run();
        EXPECT_LE(m_avoidance.GetAvoidMagnitude() - last, 0.05f + 0.0001f);
        last = m_avoidance.GetAvoidMagnitude();
    }
    ASSERT_GT(last, 0.3f);
    m_avoidance.Neighbours().Resize(0);
    Want(vec3(0, 0, 20));
    Run();
    EXPECT_EQ(m_avoidance.GetAvoidDirection(), vec3()); // the direction goes at once
    EXPECT_NEAR(m_avoidance.GetAvoidMagnitude(), 0.9f * last, 0.0001f);
    for (int i = 0; i < 40 && m_avoidance.GetAvoidMagnitude() != 0.0f; ++i)
    {
        const float before = m_avoidance.GetAvoidMagnitude();
        Want(vec3(0, 0, 20));
        Run();
        const float after = m_avoidance.GetAvoidMagnitude();
        EXPECT_TRUE(after == 0.0f ? 0.9f * before < 0.1f : std::fabs(after - 0.9f * before) < 0.0001f);
    }
    EXPECT_EQ(m_avoidance.GetAvoidMagnitude(), 0.0f);
}
} // namespace

namespace
{
// Obstacles are avoided only when their bodies would collide with the mover's.
TEST_F(AvoidanceBodiesTest, ObstaclesWhoseBodiesTheMoverPassesThroughAreNotAvoided)
{
    const CollisionMaskTable* table = Physics::GetMaskTable();
    ASSERT_NE(table, nullptr);
    const u32 own = CollisionWord::Make(kLAYER_Dressing);
    u32 apart = 32;
    for (u32 layer = 1; layer < 32 && apart == 32; ++layer)
        if (!Physics::ShouldCollide(own, CollisionWord::Make(layer), *table))
            apart = layer;
    ASSERT_LT(apart, 32u);

    Entity* mover = Spawn(vec3(0.0f, 1.0f, 0.0f));
    auto* avoidance = new CoObstacleAvoidance();
    avoidance->OnlyAvoidNonPhysical = true; // the obstacles alone
    mover->AddComponent(avoidance);
    Entity* solid = Spawn(vec3(2.5f, 1.0f, 0.0f));
    CoPhysics::FindOnEntity(solid)->SetCollisionWord(CollisionWord::Make(kLAYER_Fixed));
    ASSERT_TRUE(Physics::ShouldCollide(own, CollisionWord::Make(kLAYER_Fixed), *table));
    solid->AddComponent(new CoObstacle());
    Entity* passable = Spawn(vec3(-2.5f, 1.0f, 0.0f));
    CoPhysics::FindOnEntity(passable)->SetCollisionWord(CollisionWord::Make(apart));
    passable->AddComponent(new CoObstacle());
    for (int tick = 0; tick < 17; ++tick)
    {
        avoidance->SetDesiredMovement(vec3(0.0f, 0.0f, 20.0f), nullptr, vec3(0, 0, 1), 2.0f, false);
        avoidance->Tick(1.0f / 60.0f);
    }
    ASSERT_EQ(avoidance->Neighbours().Count(), 1u);
    EXPECT_EQ(avoidance->Neighbours()[0].entity.Get(), solid);
    EXPECT_EQ(avoidance->Neighbours()[0].kind, 2);
}
} // namespace
