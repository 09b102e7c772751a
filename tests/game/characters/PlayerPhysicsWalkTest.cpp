/*
 * Walks a player entity over a static ground box, frame by frame, and checks where it ends up. The
 * setup registers types, opens the handle table and collision, then builds a world, the ground, a
 * camera and the player. One lambda runs a whole frame in a fixed order: stick input, controller,
 * locomotion, physics step, character move. Positions are sampled after settling, after sixty
 * frames of full stick and after release.
 */
#include "core/EntityHandleTable.h"
#include "game/characters/CharacterRegistration.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "input/PlayerInput.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "physics/BulletMath.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "sim/Entity.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
// The player on a physics character over a ground box: the stick walks it through the physics
// character's root motion, on the ground.
TEST(PlayerPhysicsWalkTest, TheStickWalksThePhysicsCharacterOnTheGround)
{
    SimRegistration::Register();
    CharacterRegistration::Register();
    EntityHandleTable::Create();
    Physics::InitCollision(nullptr);
    {
        // The world owns its physics world.
        PhysicsWorld& physics = *new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
        SimWorld* world = new SimWorld(s32(WorldType::WORLD_Game), &physics);
        world->Initialize();
        // Half a unit of half height, centred at y = -0.5, puts the top face at -0.5 + 0.5 = 0.
        btBoxShape groundShape(btVector3(40.0f, 0.5f, 40.0f));
        // Zero mass makes the body static in Bullet, so it carries the player without falling
        // itself.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &groundShape);
        info.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        LWRigidBody ground(info);
        physics.AddRigidBody(&ground, kLAYER_Fixed);

        Entity* camera = Entity::Create(Name::Intern("Camera"), world, nullptr);
        camera->AddComponent(new CoCamera());
        Entity* player = Entity::Create(Name::Intern("Player"), world, nullptr);
        CoPhysicsCharacter* body = new CoPhysicsCharacter();
        body->SetCapsule(0.3f, 1.5f);
        player->AddComponent(body);
        CoLocomotionCharacter* legs = new CoLocomotionCharacter();
        player->AddComponent(legs);
        CoControllerQuillPlayer* controller = new CoControllerQuillPlayer();
        player->AddComponent(controller);
        CameraManager::Get().AddPlayer(controller->GetOwner(), camera, nullptr, nullptr);

        const float dt = world->GetPeriod();
        // The stick is delivered before the controller ticks, and the body moves only after the
        // physics step. Reordering these calls would test a different frame.
        auto step = [&](float stickY) {
            PlayerInput input;
            input.State.Sticks[kSI_Move] = vec2(0.0f, stickY);
            CoController::DeliverInput(player, input);
            controller->Tick(dt);
            legs->Tick(dt);
            body->ApplyPendingChanges();
            physics.StepSimulation(dt, 1, dt);
            body->MoveCharacter(dt);
            body->Tick(dt);
            body->GetStateMachine()->Update(dt);
        };
        for (int i = 0; i < 10; ++i) // settle on the ground
            step(0.0f);
        const vec3 start = body->GetWorldPosition();
        for (int i = 0; i < 60; ++i)
            step(1.0f);
        const vec3 walked = body->GetWorldPosition();
        // The stance's distance along the camera's view (an unturned camera looks along -Z), on
        // the ground.
        const float expected = 60.0f * dt * legs->GetWalkSpeed();
        // Walking along -Z lowers z, hence start minus walked. The 5 percent margin equals 0.05 *
        // 60 = 3 frames of walking.
        EXPECT_NEAR(start.z - walked.z, expected, 0.05f * expected);
        EXPECT_NEAR(walked.x, start.x, 0.01f);
        EXPECT_NEAR(walked.y, start.y, 0.05f);
        EXPECT_TRUE(body->IsOnGround());
        // Released, it stops at once: the root motion left no momentum behind.
        step(0.0f);
        const vec3 stopped = body->GetWorldPosition();
        for (int i = 0; i < 30; ++i)
            step(0.0f);
        // The first bound covers the single release frame, the second the thirty idle frames after
        // it, so a slow drift fails too.
        EXPECT_LT(vec3::Distance(stopped, walked), 0.01f + 0.001f);
        EXPECT_LT(vec3::Distance(body->GetWorldPosition(), stopped), 0.001f);

        player->Destroy();
        camera->Destroy();
        world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        // The body and its shape are locals, while the physics world goes with the world deleted
        // next, so the body is taken out while both still exist.
        physics.RemoveCollisionObject(&ground);
        delete world;
        Component::FlushPendingDestroys();
        CameraManager::Get().Shutdown();
    }
    Physics::ShutdownCollision();
    EntityHandleTable::Destroy();
}
} // namespace
