#include "physics/KinematicCharacter.h"
#include "tests/physics/PhysicsTestScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A character body standing in a scene, stepped as its component does: recover, then step.
class CharacterScene
{
public:
    explicit CharacterScene(PhysicsScene& scene, const vec3& feet) : m_scene(scene)
    {
        Physics::CreateCharacterBody(body, 0.3f, ToBt(feet));
        body.world = scene.world->GetDynamicsWorld();
        scene.world->AddCollisionObject(body.ghost, kLAYER_Character);
    }
    ~CharacterScene()
    {
        m_scene.world->RemoveCollisionObject(body.ghost);
        Physics::DestroyCharacterBody(body);
    }

    void Step(const btVector3& velocity, float dt = 1.0f / 30.0f)
    {
        m_scene.Step(1, dt);
        body.controller->walkDisplacement = velocity * dt;
        body.controller->gravity = 7.0f;
        body.controller->RecoverFromPenetration(body.world);
        body.controller->PlayerStep(body.world, dt);
    }
    btVector3 Feet() const { return body.ghost->getWorldTransform().getOrigin() - body.offset; }

    CharacterBody body;

private:
    PhysicsScene& m_scene;
};

TEST(KinematicCharacterTest, WalksOnFlatGroundByVelocityTimesStep)
{
    PhysicsScene scene;
    scene.AddBox(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f), 0.0f, kLAYER_Fixed);
    CharacterScene character(scene, vec3(0.0f, 0.0f, 0.0f));
    for (u32 i = 0; i < 10; ++i)
        character.Step(btVector3(0.0f, 0.0f, 0.0f));
    const btVector3 rest = character.Feet();
    EXPECT_NEAR(rest.y(), 0.0f, 0.01f);
    CharacterGround ground;
    Physics::GetCharacterGround(character.body, ground);
    EXPECT_TRUE(ground.onGround);
    EXPECT_FALSE(ground.steep);

    const btVector3 before = character.Feet();
    character.Step(btVector3(3.0f, 0.0f, 0.0f));
    const btVector3 moved = character.Feet() - before;
    EXPECT_NEAR(moved.x(), 0.1f, 0.002f);
    // The step down's sweep may end inside the ground by its allowed penetration (0.04).
    EXPECT_NEAR(moved.y(), 0.0f, 0.041f);
    EXPECT_NEAR(character.body.controller->stepDisplacement.x(), 0.1f, 0.002f);
    // A walk of 0.002 counts as standing still.
    character.Step(btVector3(0.06f, 0.0f, 0.0f));
    EXPECT_EQ(character.body.controller->stepDisplacement, btVector3(0.0f, 0.0f, 0.0f));
}

TEST(KinematicCharacterTest, LedgesBelowTheStepHeightAreClimbed)
{
    struct LedgeCase
    {
        float height;
        bool climbed;
    };
    // Bullet's sphere sweep rides over low edges (their contact normal is walkable), so the blocked
    // ledge is one whose edge meets the sphere steeper than 40 degrees.
    const LedgeCase cases[] = {{0.03f, true}, {0.25f, false}};
    for (const LedgeCase& c : cases)
    {
        SCOPED_TRACE(c.height);
        PhysicsScene scene;
        scene.AddBox(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f), 0.0f, kLAYER_Fixed);
        scene.AddBox(vec3(3.0f, c.height - 0.5f, 0.0f), vec3(2.0f, 0.5f, 2.0f), 0.0f, kLAYER_Fixed);
        CharacterScene character(scene, vec3(0.0f, 0.0f, 0.0f));
        for (u32 i = 0; i < 5; ++i)
            character.Step(btVector3(0.0f, 0.0f, 0.0f));
        for (u32 i = 0; i < 30; ++i)
            character.Step(btVector3(2.0f, 0.0f, 0.0f));
        if (c.climbed)
        {
            EXPECT_GT(character.Feet().x(), 1.5f);
            EXPECT_NEAR(character.Feet().y(), c.height, 0.045f);
        }
        else
        {
            EXPECT_LT(character.Feet().x(), 1.0f);
        }
    }
}

// The step up lifts the sphere by the step height (0.04) without a sweep, and the forward sweep's
// added margin leaves a sphere as it is: from feet exactly on the ground, one step over the edge of
// a lower ledge goes its whole way, while a higher ledge meets the sweep, which turns part of the
// step up its edge. (At rest the step down leaves the sphere inside the ground by the sweep's
// allowed penetration, so the character starts exactly on the ground and steps once.)
TEST(KinematicCharacterTest, WithoutTheStepUpSweepOnlyLedgesAboveTheStepMeetTheForwardSweep)
{
    struct SweepCase
    {
        float height;
        bool met;
    };
    const SweepCase cases[] = {{0.03f, false}, {0.05f, true}};
    for (const SweepCase& c : cases)
    {
        SCOPED_TRACE(c.height);
        PhysicsScene scene;
        scene.AddBox(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f), 0.0f, kLAYER_Fixed);
        scene.AddBox(vec3(3.0f, c.height - 0.5f, 0.0f), vec3(2.0f, 0.5f, 2.0f), 0.0f, kLAYER_Fixed);
        // The sphere's front is 0.05 short of the edge at x = 1; the step ends with its centre at 1.
        CharacterScene character(scene, vec3(0.75f, 0.0f, 0.0f));
        ASSERT_FALSE(character.body.controller->stepUpSweep);
        character.Step(btVector3(7.5f, 0.0f, 0.0f));
        const float moved = character.body.controller->stepDisplacement.x();
        if (c.met)
            EXPECT_LT(moved, 0.25f - 0.002f) << "the edge turned part of the step upwards";
        else
            EXPECT_NEAR(moved, 0.25f, 1e-5f) << "the step went its whole way";
    }
}

TEST(KinematicCharacterTest, SlidesOnSteepGround)
{
    PhysicsScene scene;
    // A 50 degree ramp rising along +x.
    LWRigidBody* ramp = scene.AddBox(vec3(0.0f, 0.0f, 0.0f), vec3(4.0f, 0.2f, 4.0f), 0.0f, kLAYER_Fixed);
    btTransform tilt(btQuaternion(btVector3(0.0f, 0.0f, 1.0f), 50.0f * SIMD_PI / 180.0f), btVector3(0.0f, 0.0f, 0.0f));
    ramp->setWorldTransform(tilt);
    scene.world->RemoveCollisionObject(ramp);
    scene.world->AddRigidBody(ramp, kLAYER_Fixed);
    // Start just above the ramp surface near its middle.
    const btVector3 up = tilt.getBasis().getColumn(1);
    const btVector3 start = up * 0.21f;
    CharacterScene character(scene, FromBt(start));
    for (u32 i = 0; i < 3; ++i)
        character.Step(btVector3(0.0f, 0.0f, 0.0f));
    const btVector3 first = character.Feet();
    for (u32 i = 0; i < 10; ++i)
        character.Step(btVector3(0.0f, 0.0f, 0.0f));
    EXPECT_LT(character.Feet().y(), first.y() - 0.1f) << "standing on 50 degrees slides down";
}

TEST(KinematicCharacterTest, FallsOffALedge)
{
    PhysicsScene ledge;
    ledge.AddBox(vec3(0.0f, -0.5f, 0.0f), vec3(1.0f, 0.5f, 1.0f), 0.0f, kLAYER_Fixed);
    CharacterScene walker(ledge, vec3(0.5f, 0.0f, 0.0f));
    for (u32 i = 0; i < 3; ++i)
        walker.Step(btVector3(0.0f, 0.0f, 0.0f));
    u32 steps = 0;
    while (walker.Feet().y() > -0.5f && steps < 60)
    {
        walker.Step(btVector3(3.0f, 0.0f, 0.0f));
        ++steps;
    }
    EXPECT_LT(steps, 60u);
    CharacterGround ground;
    Physics::GetCharacterGround(walker.body, ground);
    EXPECT_FALSE(walker.body.controller->touching);
}

TEST(KinematicCharacterTest, FastInverseSqrtIsClose)
{
    for (float x : {0.01f, 1.0f, 2.0f, 1000.0f})
        EXPECT_NEAR(Physics::FastInverseSqrt(x), 1.0f / std::sqrt(x), 1e-5f / std::sqrt(x));
}
} // namespace
