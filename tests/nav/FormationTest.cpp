/*
 * Checks when a follower in formation halts near its player and where it moves when asked to step
 * aside. The fixture joins a navigation level, a physics world holding one ground box and a
 * simulation world. Follow() puts a new player and follower into them and returns the follower's
 * state. The tests then call that state directly, without ticking the world, and read the result
 * from its action tree or from the follower's transform.
 */
#include "core/EntityHandleTable.h"
#include "input/control/CoController.h"
#include "nav/CoNavigation.h"
#include "nav/NavigationStates.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/OrientWithAction.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "tests/nav/NavTestLevel.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace
{
// A follower with the formation area (-1, -1, 1, 1) follows a standing player. The ground is a
// platform of height 1 over x 17..27, z 15..26; a wall fills column 28 of the tile, so open cells
// within five of it are too narrow for the stepping aside's radius of 5.
class FormationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CoTransform::StaticType();
        CoNavigation::StaticType();
        Entity::ForgetKnownClasses();
        EntityHandleTable::Create();
        Physics::InitCollision(nullptr);
        auto* physics = new PhysicsWorld(vec3(-600.0f, -600.0f, -600.0f), vec3(600.0f, 600.0f, 600.0f), false);
        m_ground.setCollisionShape(&m_groundShape);
        btTransform at;
        at.setIdentity();
        at.setOrigin(btVector3(22.0f, 0.5f, 20.5f));
        m_ground.setWorldTransform(at);
        physics->AddCollisionObject(&m_ground, kLAYER_Fixed);
        m_physics = physics;
        m_world = new SimWorld(0, physics);
        m_world->Initialize();
        ASSERT_TRUE(m_level.IsReady());
    }
    // The ground is a fixture member, so it must leave the physics world while that world still
    // exists. Pending component destroys are flushed before the handle table and the collision
    // set-up go away.
    void TearDown() override
    {
        m_physics->RemoveCollisionObject(&m_ground);
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        Physics::ShutdownCollision();
    }

    // The position is set through the transform after it joins the entity; the world is deleted
    // only in TearDown, so entities from earlier loop cases stay in it.
    Entity* At(const vec3& position)
    {
        Entity* entity = Entity::Create(Name::Intern(""), m_world, nullptr);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldPosition(position);
        return entity;
    }
    // The follower at `position` following the player at `player`; the follow state it is in.
    CoNavigation::FollowInFormationState* Follow(const vec3& position, const vec3& player, float followDistance,
                                                 bool orient)
    {
        // Each call replaces m_player and m_follower, so the helpers and checks see the latest
        // pair only.
        m_player = At(player);
        m_player->AddComponent(new CoControllerPlayer());
        m_follower = At(position);
        auto* navigation = new CoNavigation();
        navigation->FollowDistance = followDistance;
        m_follower->AddComponent(navigation);
        navigation->m_formationArea = kArea;
        navigation->FollowEntity(m_player, vec3(), false, -1.0f, -1.0f, orient);
        // The cast is unchecked: callers' null checks catch a missing state, not one of another
        // type.
        return static_cast<CoNavigation::FollowInFormationState*>(navigation->GetCurrentNavState());
    }
    vec3 Position(Entity* entity) { return entity->GetTransform()->GetWorldPosition(); }

    static constexpr float kArea[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    // The first function marks the wall, the second gives an open cell's clearance as the number
    // of cells between it and the wall, at most 29. Column 24 gets 28 - 24 - 1 = 3 and is too
    // narrow for radius 5; column 22 gets 5 and just fits. The signed cast keeps columns past 28
    // from wrapping.
    NavTestLevel m_level{[](u32 x, u32) { return x == 28; },
                         [](u32 x, u32) { return u8(x == 28 ? 31 : std::min<s32>(29, std::abs(28 - s32(x)) - 1)); }};
    // Half extents: centred at (22, 0.5, 20.5) they put the top at y = 1, the height at which the
    // followers on the platform stand. Declared before m_ground, which keeps a pointer to it, so
    // it is destroyed later.
    btBoxShape m_groundShape{btVector3(5.0f, 0.5f, 5.5f)};
    btCollisionObject m_ground;
    PhysicsWorld* m_physics = nullptr;
    SimWorld* m_world = nullptr;
    Entity* m_player = nullptr;
    Entity* m_follower = nullptr;
};

TEST_F(FormationTest, BesideAPlayerTheFollowerStopsByTheAreasDistanceAndTurnsWhenAskedTo)
{
    const struct
    {
        float gap; // from the player to the area's edge
        bool orient;
        bool stops;
    } cases[] = {{1.9f, true, true}, {1.9f, false, true}, {2.1f, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.gap << (c.orient ? " orient" : ""));
        const vec3 position(20.5f, 1.0f, 20.5f);
        // The area reaches 1 from the follower, so a gap of 1.9 puts the player 2.9 from its
        // centre. That stops under a follow distance of 2 only if measured from the edge; a gap of
        // 2.1 does not.
        CoNavigation::FollowInFormationState* state =
            Follow(position, position + vec3(1.0f + c.gap, 0.0f, 0.0f), 2.0f, c.orient);
        ASSERT_NE(state, nullptr);
        // A distance to the place far beyond the follow distance: only the area counts.
        CoNavigation::Find(m_follower)->m_distanceToTarget = 50.0f;
        EXPECT_EQ(state->ShouldStop(), c.stops);
        state->Think(1.0f / 30.0f);
        const Action* first = state->GetStateMachine()->GetRootAction().GetFirstSubAction();
        if (c.stops)
        {
            if (c.orient)
            {
                ASSERT_NE(first, nullptr);
                EXPECT_EQ(first->GetType(), OrientWithAction::StaticType());
            }
            else
            {
                // Stopped without orienting, the state leaves its root action empty.
                EXPECT_EQ(first, nullptr);
            }
        }
        else
        {
            ASSERT_NE(first, nullptr);
            EXPECT_NE(first->GetType(), OrientWithAction::StaticType()); // it paths to its place
        }
    }
}

TEST_F(FormationTest, StepAsideMovesToGroundBesideThePlayerOrStays)
{
    // The last two rows fail for different reasons: column 25 has a clearance of only 2 all along
    // z, while z = 50.5 has the first row's columns but lies off the platform.
    const struct
    {
        const char* name;
        vec3 follower;
        vec3 player;
        bool moves;
        vec3 expected;
    } cases[] = {
        // v = (-1, 0, 0): the player's cell is too narrow, the next one two units along v fits.
        {"beside the area", vec3(20.5f, 1.0f, 20.5f), vec3(24.5f, 1.0f, 20.5f), true, vec3(22.5f, 1.0f, 20.5f)},
        {"too far from the area", vec3(20.5f, 1.0f, 20.5f), vec3(20.5f, 1.0f, 31.6f), false, vec3()},
        {"a push under 0.5", vec3(20.5f, 1.0f, 20.5f), vec3(20.8f, 1.0f, 20.5f), false, vec3()},
        {"no navigable place", vec3(25.5f, 1.0f, 40.5f), vec3(25.5f, 1.0f, 44.5f), false, vec3()},
        {"no ground under the place", vec3(20.5f, 0.0f, 50.5f), vec3(24.5f, 0.0f, 50.5f), false, vec3()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CoNavigation::FollowInFormationState* state = Follow(c.follower, c.player, 6.0f, false);
        ASSERT_NE(state, nullptr);
        // The position is read right after this call with no tick between, so the step has to take
        // effect at once.
        state->StepAside(m_player, 4.0f);
        // Rows that stay put ignore their `expected` value and compare with the starting position.
        const vec3 expected = c.moves ? c.expected : c.follower;
        EXPECT_NEAR(Position(m_follower).x, expected.x, 1e-3f);
        EXPECT_NEAR(Position(m_follower).y, expected.y, 1e-3f);
        EXPECT_NEAR(Position(m_follower).z, expected.z, 1e-3f);
        if (c.moves)
        {
            // It faces away from the area's centre, back toward the player: -v.
            const vec3 facing = quat::GetZAxis(m_follower->GetTransform()->GetWorldRotation());
            EXPECT_NEAR(facing.x, 1.0f, 1e-4f);
            EXPECT_NEAR(facing.z, 0.0f, 1e-4f);
        }
    }
}
} // namespace
