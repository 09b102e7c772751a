#include "world/SuspendedPhysics.h"

#include "core/Shapes.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
std::vector<std::pair<btCollisionObject*, bool>> s_triggerResets;

TEST(SuspendedPhysicsTest, TriggerObjectsForgetTheirOverlapsWhileAway)
{
    PhysicsWorld world(vec3(-50.0f, -50.0f, -50.0f), vec3(50.0f, 50.0f, 50.0f), false);
    btSphereShape shape(1.0f);
    btCollisionObject trigger;
    trigger.setCollisionShape(&shape);
    trigger.setCollisionFlags(trigger.getCollisionFlags() | 0x1000 | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    btCollisionObject plain;
    plain.setCollisionShape(&shape);
    world.AddCollisionObject(&trigger, CollisionWord::FromFilter(2, 7));
    world.AddCollisionObject(&plain, CollisionWord::FromFilter(1, 1));
    s_triggerResets.clear();
    SuspendedPhysics::SetTriggerOverlapReset([](btCollisionObject* object, bool reevaluate)
                                             { s_triggerResets.emplace_back(object, reevaluate); });

    SuspendedPhysics table;
    Box3 away;
    away.min = vec3(100.0f, 0.0f, 0.0f);
    away.max = vec3(101.0f, 1.0f, 1.0f);
    table.SuspendObject(&trigger, away, &world, vec3(0.0f, 0.0f, 0.0f));
    table.SuspendObject(&plain, away, &world, vec3(0.0f, 0.0f, 0.0f));
    using Calls = std::vector<std::pair<btCollisionObject*, bool>>;
    EXPECT_EQ(s_triggerResets, (Calls{{&trigger, false}})) << "only the trigger's region forgets its overlaps";
    EXPECT_EQ(trigger.getBroadphaseHandle(), nullptr);

    Box3 everywhere;
    everywhere.min = vec3(-500.0f, -500.0f, -500.0f);
    everywhere.max = vec3(500.0f, 500.0f, 500.0f);
    EXPECT_EQ(table.ResumeInBounds(everywhere), 2u);
    EXPECT_EQ(s_triggerResets, (Calls{{&trigger, false}, {&trigger, true}})) << "and re-evaluates them once back";
    ASSERT_NE(trigger.getBroadphaseHandle(), nullptr);
    EXPECT_EQ(trigger.getBroadphaseHandle()->m_collisionFilterGroup, 2);
    EXPECT_EQ(trigger.getBroadphaseHandle()->m_collisionFilterMask, 7);

    SuspendedPhysics::SetTriggerOverlapReset(nullptr);
    world.RemoveCollisionObject(&trigger);
    world.RemoveCollisionObject(&plain);
}
} // namespace
