// Characters walking over flat ground for one simulation step: ours through the player input
// hand-over, the controller, the character locomotion (playing the stance's walk clip), the
// physics character and the skeleton's evaluation on a pool of 2 or 8 workers; the peer moves the
// same number of capsules the same distances with Bullet's own kinematic character controller,
// the physics-only floor. Both worlds hold the same ground.

#include "bench/PairedRun.h"
#include "anim/blend/BlendNode_Control.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResource.h"
#include "anim/data/Rig.h"
#include "anim/data/SkeletalAnimation.h"
#include "core/EntityHandleTable.h"
#include "core/Memory.h"
#include "core/TaskDispatcher.h"
#include "core/ThreadPool.h"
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
#include "tools/AnimEncoder.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Times one step of two crowds side by side, then checks that our first walker moved.
// BM_CrowdWalkStep sets up registration, handle table and collision, then builds one WalkAnimation
// that the skeletons, the locomotions and the clip resolver share through s_walk. OurCrowd::Step
// takes one shared input through gameplay, animation and physics in turn, while PeerCrowd::Step is
// a single Bullet world step that runs the controllers as actions. Both crowds start from StartOf,
// and both must be gone before collision, the handle table and s_walk are taken down.
constexpr float kDt = 1.0f / 30.0f;
// Units per second; the peer turns it into a distance per step, 2.5 / 30, or about 0.083.
constexpr float kWalkSpeed = 2.5f;

// Must stay within 256, because the clip's joint map stores joint indices as u8.
constexpr u32 kRigJoints = 40;

// Rows of 20 along X, two units apart, with later rows further along +Z: index 0 stands at (-20,
// 0, -20) and index 45 (column 5, row 2) at (-10, 0, -16).
vec3 StartOf(u32 i)
{
    return vec3(float(i % 20) * 2.0f - 20.0f, 0.0f, float(i / 20) * 2.0f - 20.0f);
}

// A chain rig of kRigJoints joints from "Root", and a 64-frame walk clip that moves every joint.
struct WalkAnimation
{
    std::vector<std::string> names;
    Rig rig;
    AnimResource clip;
    Stance stance;
    bool ok = false;

    WalkAnimation()
    {
        std::vector<Rig::JointDesc> descs;
        // The names are complete before the next loop takes c_str() from them: a push_back that
        // regrew the vector could move short strings and leave earlier pointers dangling. As a
        // member, names also keeps the pointers good while the rig lives.
        for (u32 j = 0; j < kRigJoints; ++j)
            names.push_back(j == 0 ? std::string("Root") : "J" + std::to_string(j));
        for (u32 j = 0; j < kRigJoints; ++j)
        {
            JointTransform t;
            t.position = vec4(0.0f, 0.1f, 0.0f, 0.0f);
            // The root has parent -1 and joint j hangs from j - 1, so a parent comes before its
            // child in the list.
            descs.push_back({names[j].c_str(), s16(j == 0 ? -1 : s32(j) - 1), t});
        }
        AnimClipSource source;
        source.frameCount = 64;
        source.jointChannels = kRigJoints;
        // Poses are laid out frame by frame, 40 joints to a frame: joint 3 of frame 2 is entry 2 *
        // 40 + 3 = 83.
        for (u32 f = 0; f < source.frameCount; ++f)
            for (u32 c = 0; c < kRigJoints; ++c)
            {
                // Each joint swings up to 30 degrees either way, 0.3 radians ahead of its parent.
                // Over the clip the phase advances 0.1 * 63 = 6.3, close to a full turn of 2 pi,
                // so the last frame nearly meets the first.
                const float a = 0.1f * float(f) + 0.3f * float(c);
                JointTransform t;
                t.rotation = quat::FromAxisAngle(vec3(0.0f, 0.6f, 0.8f), 30.0f * std::sin(a));
                t.position = vec4(0.0f, 0.1f, 0.02f * std::sin(a), 0.0f);
                source.joints.push_back(t);
            }
        std::string error;
        const std::vector<u8> bytes = EncodeAnimation(source, {}, error);
        // The encoded bytes get a 16-byte aligned block of their own, since the vector holding
        // them ends with the constructor.
        u8* block = static_cast<u8*>(Memory::AllocAligned(bytes.size(), 16, MemoryTag::AnimData));
        std::memcpy(block, bytes.data(), bytes.size());
        const char* why = "";
        std::vector<u8> map(kRigJoints);
        // Identity map: clip channel j and rig joint j are the same, as the poses above were
        // written in rig order.
        for (u32 j = 0; j < kRigJoints; ++j)
            map[j] = u8(j);
        CompressedSkeletalAnimation* animation = CompressedSkeletalAnimation::Create(block, u32(bytes.size()), why);
        // The order matters: the clip is bound only after the rig is built and the animation is
        // known not to be null. A failure in any of the three leaves ok false, which the benchmark
        // reports.
        ok = rig.Build(descs.data(), kRigJoints, nullptr, 1) && animation != nullptr &&
             clip.SetAnimation(animation, map.data(), kRigJoints, nullptr, 0);
        // The row picks nothing here, as the benchmark's resolver answers any reference with the
        // one clip. The reference is compared again after the run to show that this animation was
        // playing.
        stance.ForwardAnims.Add(AnimRef(RsHandle::FromRow(1)));
    }
};

// Set before OurCrowd is constructed, which reads the rig and stance through it, and cleared once
// the crowd and the resolver are gone.
WalkAnimation* s_walk = nullptr;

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
    std::vector<CoSkeleton*> skeletons;
    PlayerInput input;
    // Declared before the dispatcher, which is given its address: members are built in this order
    // and destroyed in reverse, so the pool outlives the dispatcher.
    ThreadPool pool;
    TaskDispatcher dispatcher;

    OurCrowd(u32 count, u32 workers)
        : pool(workers, nullptr, nullptr, nullptr, "WalkBench"), dispatcher(0, 0, 8, &pool, nullptr)
    {
        physics = new PhysicsWorld(vec3(-128.0f, -128.0f, -128.0f), vec3(128.0f, 128.0f, 128.0f), false);
        world = new SimWorld(s32(WorldType::WORLD_Game), physics);
        world->Initialize();
        // Zero mass makes the body static, and with no motion state Bullet takes its place from
        // the start transform.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &groundShape);
        // The box is 0.5 thick either side of its centre, so a centre at -0.5 puts its top at y =
        // 0, the height StartOf gives.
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
            CoSkeleton* skeleton = new CoSkeleton();
            skeleton->SetRig(&s_walk->rig);
            entity->AddComponent(skeleton);
            CoLocomotionCharacter* locomotion = new CoLocomotionCharacter();
            entity->AddComponent(locomotion);
            locomotion->ChangeStance(&s_walk->stance, 0.0f);
            skeletons.push_back(skeleton);
            CoControllerQuillPlayer* controller = new CoControllerQuillPlayer();
            entity->AddComponent(controller);
            CameraManager::Get().AddPlayer(entity, camera, nullptr, nullptr);
            entities.push_back(entity);
            bodies.push_back(body);
            legs.push_back(locomotion);
            controllers.push_back(controller);
        }
        // Full forward on the stick; with the camera looking along +Z the walkers head for +Z,
        // which the check after the run relies on.
        input.State.Sticks[kSI_Move] = vec2(0.0f, 1.0f);
    }
    // The world owns physics, so the ground must leave it before the world is deleted; the ground
    // body itself is a member and is freed after this destructor's body. Components are flushed a
    // second time for what deleting the world leaves pending.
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
    // Gameplay runs on the calling thread; the worker count can matter only for the skeleton work
    // handed to the dispatcher.
    void Step()
    {
        for (u32 i = 0; i < entities.size(); ++i)
        {
            CoController::DeliverInput(entities[i], input);
            controllers[i]->Tick(kDt);
            legs[i]->Tick(kDt);
            bodies[i]->ApplyPendingChanges();
            skeletons[i]->PrepareAnimation(0, kDt, &dispatcher);
        }
        // The flush stands between preparing the skeletons and finishing them, so
        // PostAnimationUpdate must not move into the loop above.
        dispatcher.Flush(true);
        for (CoSkeleton* skeleton : skeletons)
            skeleton->PostAnimationUpdate();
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
    // Bullet's capsule height leaves out the round ends: 0.9 + 2 * 0.3 gives 1.5 overall.
    btCapsuleShape capsule{0.3f, 0.9f};
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;

    explicit PeerCrowd(u32 count)
    {
        // Ghost objects learn of their overlaps through this callback; without it the controllers
        // would find no ground under them.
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
            // A Bullet capsule is placed by its centre, so half of 1.5 lifts its lower end to y =
            // 0.
            start.setOrigin(ToBt(StartOf(i) + vec3(0.0f, 0.75f, 0.0f)));
            ghost->setWorldTransform(start);
            ghost->setCollisionShape(&capsule);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            auto controller = std::make_unique<btKinematicCharacterController>(ghost.get(), &capsule, 0.35f);
            // The mask leaves out the character group, so the capsules collide with the ground but
            // not with one another.
            world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            // The world updates its actions in each internal step, which is why Step needs no loop
            // over the controllers.
            world.addAction(controller.get());
            // Bullet reads this as the displacement for one step, not a velocity, hence the factor
            // kDt.
            controller->setWalkDirection(btVector3(0.0f, 0.0f, kWalkSpeed * kDt));
            ghosts.push_back(std::move(ghost));
            controllers.push_back(std::move(controller));
        }
    }
    // The world keeps raw pointers to the controllers, ghosts and ground, which are declared after
    // it and so destroyed before it; they have to be taken out first.
    ~PeerCrowd()
    {
        for (u32 i = 0; i < ghosts.size(); ++i)
        {
            world.removeAction(controllers[i].get());
            world.removeCollisionObject(ghosts[i].get());
        }
        world.removeRigidBody(ground.get());
    }
    // The fixed step is the same float as kDt, so with at most one substep each call advances
    // exactly one full step and carries no time over.
    void Step() { world.stepSimulation(kDt, 1, 0.033333335f); }
};

void BM_CrowdWalkStep(benchmark::State& state)
{
    SimRegistration::Register();
    CharacterRegistration::Register();
    EntityHandleTable::Create();
    Physics::InitCollision(nullptr);
    WalkAnimation walk;
    s_walk = &walk;
    CoLocomotionAnimation::SetAnimResolver([](AnimRef) { return &s_walk->clip; });
    if (!walk.ok)
        state.SkipWithError("walk clip");
    {
        // The inner scope destroys both crowds before collision and the handle table are shut down
        // below.
        const u32 count = u32(state.range(0));
        OurCrowd ours(count, u32(state.range(1)));
        PeerCrowd peer(count);
        RunPaired(state, PairedSide([&] { ours.Step(); }), PairedSide([&] { peer.Step(); }), double(count));
        // Outside the timing: both crowds walked forward on the ground.
        const vec3 first = ours.bodies[0]->GetWorldPosition();
        // Written as a negated comparison so that a NaN position also fails. The ground's top is y
        // = 0, so a height below -0.5 means the walker fell through.
        if (!(first.z > StartOf(0).z) || first.y < -0.5f)
            state.SkipWithError("our characters did not walk on the ground");
        if (ours.legs[0]->GetMovementAnim() != walk.stance.ForwardAnims[0])
            state.SkipWithError("the walk clip did not play");
    }
    Physics::ShutdownCollision();
    EntityHandleTable::Destroy();
    CoLocomotionAnimation::SetAnimResolver(nullptr);
    s_walk = nullptr;
}
} // namespace

// The arguments are characters, then workers. Real time is used because the default clock counts
// the calling thread's CPU time and would miss the work done on the pool.
BENCHMARK(BM_CrowdWalkStep)->Args({200, 2})->Args({200, 8})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
