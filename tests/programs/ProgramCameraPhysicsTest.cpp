#include "programs/ProgramCameraPhysics.h"

#include "core/EntityHandleTable.h"
#include "input/camera/CameraCollision.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsListener.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <gtest/gtest.h>

namespace
{
// The game camera's probe of radius 0.25 sweeps through one cast shape of its world: made at the
// first sweep, used again by the next ones, and gone with the world's physics.
TEST(ProgramCameraPhysicsTest, TheCameraProbeSweepsThroughOneCastShapePerWorld)
{
    EntityHandleTable::Create();
    Physics::InitCollision(nullptr);
    auto* physics = new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
    auto* world = new SimWorld(s32(WorldType::WORLD_Game), physics);
    world->Initialize();
    // A wall whose near face is at x = 5.
    btBoxShape wallShape(btVector3(0.4f, 2.0f, 2.0f));
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &wallShape);
    info.m_startWorldTransform.setOrigin(btVector3(5.4f, 1.0f, 0.0f));
    LWRigidBody wall(info);
    physics->AddRigidBody(&wall, kLAYER_Fixed);

    const u32 listeners = PhysicsListener::GetRegisteredCount();
    ICameraCollision* camera = FindCameraCollision(world);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(physics->FindKeptListener(camera), nullptr) << "made at the first sweep only";
    struct Sweep
    {
        vec3 from;
        vec3 to;
        float fraction; // of the hit, or -1 for none
    };
    const Sweep sweeps[] = {
        {vec3(2.0f, 1.0f, 0.0f), vec3(6.0f, 1.0f, 0.0f), (4.75f - 2.0f) / 4.0f}, // short: the ghost's pairs
        {vec3(0.0f, 1.0f, 0.0f), vec3(20.0f, 1.0f, 0.0f), 4.75f / 20.0f},       // long: the world's sweep
        {vec3(0.0f, 1.0f, 3.0f), vec3(8.0f, 1.0f, 3.0f), -1.0f},                // past the wall's side
    };
    for (const Sweep& s : sweeps)
    {
        float fraction = -1.0f;
        const bool hit = camera->SweepSphere(s.from, s.to, 0.25f, fraction);
        EXPECT_EQ(hit, s.fraction >= 0.0f);
        if (hit)
        {
            EXPECT_NEAR(fraction, s.fraction, 1e-3f);
        }
    }
    PhysicsListener* cast = physics->FindKeptListener(camera);
    ASSERT_NE(cast, nullptr);
    EXPECT_EQ(cast->GetCollisionWord(), u32(kQUERY_StaticCamera));
    EXPECT_EQ(PhysicsListener::GetRegisteredCount(), listeners + 1) << "one cast shape for every sweep";

    physics->RemoveCollisionObject(&wall);
    delete world; // and its physics world, with the cast shape
    EXPECT_EQ(PhysicsListener::GetRegisteredCount(), listeners);
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
    Physics::ShutdownCollision();
}
} // namespace
