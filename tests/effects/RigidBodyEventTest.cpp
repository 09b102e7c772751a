#include "ParticleFixture.h"
#include "WorldEventFixture.h"

#include "effects/RigidBodyEvent.h"
#include "physics/CoPhysicsRigidBody.h"
#include "physics/PhysicsSystems.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <vector>

namespace
{
class RigidBodyEventTest : public WorldEventTest
{
protected:
    void SetUp() override
    {
        // Before the worlds are made, so that they keep a tick list of rigid bodies.
        (void)CoPhysicsRigidBody::StaticType();
        WorldEventTest::SetUp();
    }
    RigidBodyEventData& AddData(u32 row, float spawnRate, float eventLifetime)
    {
        RigidBodyEventData& data = m_data.Add(row);
        data.SpawnRate = spawnRate;
        data.EventLifetime = eventLifetime;
        return data;
    }
    EffectHandle SpawnBodies(u32 dataRow, s32 worldIndex = 0)
    {
        auto* event = new RigidBodyEvent();
        event->EventData = RsRef<RigidBodyEventData>(RsHandle::FromRow(dataRow));
        return Spawn(AddEffect(dataRow + 100, {event}), vec3{1.0f, 2.0f, 3.0f}, -1, 1.0f, worldIndex);
    }
    // The components of the bodies' world tick (their fade-outs), then the effects update.
    void Tick(float dt)
    {
        m_worlds[0]->TickComponents(dt);
        Step(dt);
    }
    std::vector<Entity*> Bodies() const
    {
        std::vector<Entity*> bodies;
        ForEachLive("RigidBodyEvent", 0, [&](Entity* entity) { bodies.push_back(entity); });
        return bodies;
    }

    DataTable<RigidBodyEventData> m_data;
};

// With the defaults nothing is thrown and the event ends at its first update; a burst throws the
// whole part of its rate into the main world (whatever the effect's world) and ends when the last
// piece has faded: 0.01 s of the default lifetime plus the 0.5 s fade.
TEST_F(RigidBodyEventTest, ABurstEndsWhenItsLastPieceIsGone)
{
    AddData(1, 0.0f, 0.0f);
    const EffectHandle none = SpawnBodies(1);
    Tick(0.05f);
    EXPECT_EQ(Instance(none), nullptr);

    AddData(2, 3.7f, 0.0f);
    const EffectHandle burst = SpawnBodies(2, 1);
    EXPECT_EQ(Bodies().size(), 3u);
    EXPECT_EQ(CountLive("RigidBodyEvent", 1), 0u);
    int ticks = 0;
    while (Instance(burst) && ticks < 100)
    {
        Tick(0.05f);
        ++ticks;
    }
    EXPECT_EQ(ticks, 11); // past 0.51 s
    EXPECT_TRUE(Bodies().empty());
}

// A steady rate of 10 at steps of 0.15 s throws one body per update (1.5 due, the rest dropped)
// for the event's second, then waits for them.
TEST_F(RigidBodyEventTest, ASteadyRateDropsTheRemainder)
{
    RigidBodyEventData& data = AddData(1, 10.0f, 1.0f);
    data.Lifetime = ConstantCurve(5.0f);
    const EffectHandle handle = SpawnBodies(1);
    std::vector<size_t> counts;
    for (int i = 0; i < 8; ++i)
    {
        Tick(0.15f);
        counts.push_back(Bodies().size());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 7}));
    ASSERT_NE(Instance(handle), nullptr);
    EXPECT_EQ(Event<RigidBodyEventInstance>(handle)->GetBodyCount(), 7u);
}

// Launch directions: a cone of (0, 0) sends every body along +Z; (0, 180) covers the whole sphere.
// Velocities are turned with the body; a box emitter spreads the start within its half extents.
TEST_F(RigidBodyEventTest, BodiesLeaveWithinTheirCone)
{
    RigidBodyEventData& straight = AddData(1, 20.0f, 0.0f);
    straight.RigidBody = RsRef<PhysicsRigidBody>(RsHandle::FromRow(4));
    straight.LinearVelocity = vec3{0.0f, 0.0f, 5.0f};
    straight.EmitterType_ = kEMITTER_Box;
    straight.EmitterSize = vec3{1.0f, 0.5f, 0.25f};
    SpawnBodies(1);
    for (Entity* body : Bodies())
    {
        auto* physics = body->GetComponent<CoPhysicsRigidBody>();
        ASSERT_NE(physics, nullptr);
        const vec3 v = physics->GetVelocity();
        EXPECT_NEAR(v.z, 5.0f, 1e-4f);
        const vec3 at = physics->GetWorldPosition();
        EXPECT_LE(std::fabs(at.x - 1.0f), 1.0f);
        EXPECT_LE(std::fabs(at.y - 2.0f), 0.5f);
        EXPECT_LE(std::fabs(at.z - 3.0f), 0.25f);
        body->Destroy();
    }
    Tick(0.01f);

    RigidBodyEventData& sphere = AddData(2, 400.0f, 0.0f);
    sphere.RigidBody = RsRef<PhysicsRigidBody>(RsHandle::FromRow(4));
    sphere.LinearVelocity = vec3{0.0f, 0.0f, 1.0f};
    sphere.DirectionCone = vec2{0.0f, 180.0f};
    SpawnBodies(2);
    float low = 1.0f, high = -1.0f, sum = 0.0f;
    const std::vector<Entity*> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 400u);
    for (Entity* body : bodies)
    {
        const float z = body->GetComponent<CoPhysicsRigidBody>()->GetVelocity().z;
        low = std::min(low, z);
        high = std::max(high, z);
        sum += z;
    }
    EXPECT_LT(low, -0.95f);
    EXPECT_GT(high, 0.95f);
    EXPECT_NEAR(sum / 400.0f, 0.0f, 0.15f); // uniform over the sphere: no side favoured
}

// The lifetime is capped at 15 s and the fade at 2.5 s; without a body resource a piece is a
// plain transform.
TEST_F(RigidBodyEventTest, LifetimeAndFadeAreCapped)
{
    RigidBodyEventData& data = AddData(1, 1.0f, 0.0f);
    data.Lifetime = ConstantCurve(20.0f);
    data.FadeOutTime = 4.0f;
    const EffectHandle handle = SpawnBodies(1);
    ASSERT_EQ(Bodies().size(), 1u);
    Entity* body = Bodies()[0];
    EXPECT_EQ(body->GetComponent<CoPhysicsRigidBody>(), nullptr);
    EXPECT_NE(CoTransform::Find(body), nullptr);
    int seconds = 0;
    while (Instance(handle) && seconds < 30)
    {
        Tick(0.5f);
        Tick(0.5f);
        ++seconds;
    }
    EXPECT_EQ(seconds, 18); // 15 s, then 2.5 s of fading
}
// The world's hooks with the physics pre-step alone: the pieces' bodies join the physics world.
// Installed for the object's lifetime.
class PendingPhysicsSystems final : public ISimSystems
{
public:
    PendingPhysicsSystems() { SimHooks::SetSystems(this); }
    ~PendingPhysicsSystems() override { SimHooks::SetSystems(nullptr); }
    void ApplyPendingPhysics(Component* physics) override { PhysicsSystems::ApplyPendingPhysics(physics); }
};

// A burst of eight pieces from a box emitter above a floor: each is a dynamic body of the event's
// rigid body (without a loaded resource the default box), and within three seconds every one lies
// on the floor at rest.
TEST_F(RigidBodyEventTest, ABurstOfEightFallsOntoTheFloorAndRests)
{
    PendingPhysicsSystems systems;
    AddBox(vec3{0.0f, -0.5f, 0.0f}, vec3{30.0f, 0.5f, 30.0f});
    RigidBodyEventData& data = AddData(1, 8.0f, 0.0f);
    data.RigidBody = RsRef<PhysicsRigidBody>(RsHandle::FromRow(4));
    data.Lifetime = ConstantCurve(10.0f);
    data.EmitterType_ = kEMITTER_Box;
    data.EmitterSize = vec3{8.0f, 0.0f, 8.0f};
    SpawnBodies(1);
    const std::vector<Entity*> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 8u);
    for (int tick = 0; tick < 90; ++tick)
        Tick(1.0f / 30.0f);
    for (Entity* body : bodies)
    {
        auto* physics = body->GetComponent<CoPhysicsRigidBody>();
        ASSERT_NE(physics, nullptr);
        ASSERT_NE(physics->GetBody(), nullptr);
        EXPECT_GT(physics->GetBody()->getInvMass(), 0.0f) << "a piece is not dynamic";
        btVector3 low, high;
        physics->GetBody()->getAabb(low, high);
        EXPECT_NEAR(low.y(), 0.0f, 0.05f) << "a piece does not lie on the floor";
        EXPECT_LT(physics->GetVelocity().Length(), 0.01f) << "a piece is still moving";
    }
}
} // namespace
