// Characters walking over flat ground for one simulation step: ours through the player input
// hand-over, the controller, the character locomotion and the physics character; the peer moves
// the same number of capsules the same distances with Bullet's own kinematic character
// controller, the physics-only floor. Both worlds hold the same ground.

#include "bench/PairedRun.h"
#include "core/EntityHandleTable.h"
#include "game/characters/CharacterRegistration.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "input/PlayerInput.h"
#include "input/camera/CameraManager.h"
#include "physics/BulletMath.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "sim/Entity.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace
{
constexpr float kDt = 1.0f / 30.0f;
constexpr float kWalkSpeed = 2.5f;

vec3 StartOf(u32 i)
{
    return vec3(float(i % 20) * 2.0f - 20.0f, 0.0f, float(i / 20) * 2.0f - 20.0f);
}

// Our characters: each entity has a physics character, the character locomotion and a player
// controller fed a forward stick through a camera that looks along +Z.
struct OurCrowd
{
    PhysicsWorld* physics = nullptr; // owned by the world
    SimWorld* world = nullptr;
    btBoxShape groundShape{btVector3(100.0f, 0.5f, 100.0f)};
    std::unique_ptr<LWRigidBody> ground;
    std::vector<Entity*> entities;
    std::vector<CoPhysicsCharacter*> bodies;
    std::vector<CoLocomotionCharacter*> legs;
    std::vector<CoControllerQuillPlayer*> controllers;
    PlayerInput input;

    explicit OurCrowd(u32 count)
    {
        physics = new PhysicsWorld(vec3(-128.0f, -128.0f, -128.0f), vec3(128.0f, 128.0f, 128.0f), false);
        world = new SimWorld(s32(WorldType::WORLD_Game), physics);
        world->Initialize();
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &groundShape);
        info.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        ground = std::make_unique<LWRigidBody>(info);
        physics->AddRigidBody(ground.get(), kLAYER_Fixed);
        Entity* camera = Entity::Create(Name::Intern("BenchCamera"), world, nullptr);
        CoTransform* view = new CoTransform();
        camera->AddComponent(view);
        // A camera looks along its -Z axis: turned half round, it looks along +Z.
        view->SetWorldRotation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 180.0f));
        for (u32 i = 0; i < count; ++i)
        {
            Entity* entity = Entity::Create(Name::Intern("Walker"), world, nullptr);
            CoPhysicsCharacter* body = new CoPhysicsCharacter();
            body->SetCapsule(0.3f, 1.5f);
            body->SetWorldPosition(StartOf(i));
            entity->AddComponent(body);
            CoLocomotionCharacter* locomotion = new CoLocomotionCharacter();
            entity->AddComponent(locomotion);
            CoControllerQuillPlayer* controller = new CoControllerQuillPlayer();
            entity->AddComponent(controller);
            CameraManager::Get().AddPlayer(entity, camera, nullptr, nullptr);
            entities.push_back(entity);
            bodies.push_back(body);
            legs.push_back(locomotion);
            controllers.push_back(controller);
        }
        input.State.Sticks[kSI_Move] = vec2(0.0f, 1.0f);
    }
    ~OurCrowd()
    {
        for (Entity* entity : entities)
            entity->Destroy();
        world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        physics->RemoveCollisionObject(ground.get());
        delete world;
        Component::FlushPendingDestroys();
        CameraManager::Get().Shutdown();
    }
    void Step()
    {
        for (u32 i = 0; i < entities.size(); ++i)
        {
            CoController::DeliverInput(entities[i], input);
            controllers[i]->Tick(kDt);
            legs[i]->Tick(kDt);
            bodies[i]->ApplyPendingChanges();
        }
        physics->StepSimulation(kDt, 1, 0.033333335f);
        for (CoPhysicsCharacter* body : bodies)
        {
            body->MoveCharacter(kDt);
            body->Tick(kDt);
            body->GetStateMachine()->Update(kDt);
        }
    }
};

// The same capsules with Bullet's kinematic character controller walking forward.
struct PeerCrowd
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btGhostPairCallback ghostCallback;
    btBoxShape groundShape{btVector3(100.0f, 0.5f, 100.0f)};
    std::unique_ptr<btRigidBody> ground;
    btCapsuleShape capsule{0.3f, 0.9f};
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;

    explicit PeerCrowd(u32 count)
    {
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
        world.setGravity(btVector3(0.0f, -16.0f, 0.0f));
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &groundShape);
        info.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        ground = std::make_unique<btRigidBody>(info);
        world.addRigidBody(ground.get());
        for (u32 i = 0; i < count; ++i)
        {
            auto ghost = std::make_unique<btPairCachingGhostObject>();
            btTransform start;
            start.setIdentity();
            start.setOrigin(ToBt(StartOf(i) + vec3(0.0f, 0.75f, 0.0f)));
            ghost->setWorldTransform(start);
            ghost->setCollisionShape(&capsule);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            auto controller = std::make_unique<btKinematicCharacterController>(ghost.get(), &capsule, 0.35f);
            world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            world.addAction(controller.get());
            controller->setWalkDirection(btVector3(0.0f, 0.0f, kWalkSpeed * kDt));
            ghosts.push_back(std::move(ghost));
            controllers.push_back(std::move(controller));
        }
    }
    ~PeerCrowd()
    {
        for (u32 i = 0; i < ghosts.size(); ++i)
        {
            world.removeAction(controllers[i].get());
            world.removeCollisionObject(ghosts[i].get());
        }
        world.removeRigidBody(ground.get());
    }
    void Step() { world.stepSimulation(kDt, 1, 0.033333335f); }
};

void BM_CrowdWalkStep(benchmark::State& state)
{
    SimRegistration::Register();
    CharacterRegistration::Register();
    EntityHandleTable::Create();
    Physics::InitCollision(nullptr);
    {
        const u32 count = u32(state.range(0));
        OurCrowd ours(count);
        PeerCrowd peer(count);
        RunPaired(state, PairedSide([&] { ours.Step(); }), PairedSide([&] { peer.Step(); }), double(count));
        // Outside the timing: both crowds walked forward on the ground.
        const vec3 first = ours.bodies[0]->GetWorldPosition();
        if (!(first.z > StartOf(0).z) || first.y < -0.5f)
            state.SkipWithError("our characters did not walk on the ground");
    }
    Physics::ShutdownCollision();
    EntityHandleTable::Destroy();
}
} // namespace

BENCHMARK(BM_CrowdWalkStep)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
