#include "bench/PairedRun.h"
#include "bench/physics/HillTerrain.h"
#include "physics/BulletMath.h"
#include "physics/CollisionFilter.h"
#include "physics/HeightfieldShape.h"
#include "physics/KinematicCharacter.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr float kRadius = 0.3f;
constexpr float kGravity = 7.0f;
constexpr float kStep = 1.0f / 30.0f;
constexpr u32 kCharacters = 200;

using HillTerrain::kHeightRange;
using HillTerrain::kPosts;

// Character i walks a circle of radius 1.5 around its own point of a 14 x 15 grid at 2 units a
// second; the paths never meet, so both sides see only the terrain.
btVector3 PathCentre(u32 i)
{
    return btVector3(float(i % 14) * 3.6f - 23.4f, 0.0f, float(i / 14) * 3.4f - 23.8f);
}

btVector3 WalkAt(u32 i, u32 tick)
{
    const float angle = float(i) * 0.7f + float(tick) * kStep * (2.0f / 1.5f);
    return btVector3(-std::sin(angle), 0.0f, std::cos(angle)) * (2.0f * kStep);
}

btVector3 StartFeet(u32 i)
{
    const btVector3 centre = PathCentre(i);
    const float angle = float(i) * 0.7f;
    const btVector3 feet = centre + btVector3(std::cos(angle), 0.0f, std::sin(angle)) * 1.5f;
    // The field is centred on the origin, its posts at whole units from -32.
    return btVector3(feet.x(), HillTerrain::Height(feet.x() + 32.0f, feet.z() + 32.0f) + 0.05f, feet.z());
}

// Our side: the stitched tile and character ghosts in the physics world (collision words, the
// project's filter and callbacks), each character moved by its controller as its component does.
struct OurCharacters
{
    HillTerrain::Tile tile;
    std::unique_ptr<PhysicsWorld>& world = tile.world;
    std::vector<CharacterBody> bodies;
    u32 tick = 0;

    OurCharacters()
    {
        bodies.resize(kCharacters);
        for (u32 i = 0; i < kCharacters; ++i)
        {
            Physics::CreateCharacterBody(bodies[i], kRadius, StartFeet(i));
            bodies[i].world = world->GetDynamicsWorld();
            world->AddCollisionObject(bodies[i].ghost, kLAYER_Character);
        }
    }
    ~OurCharacters()
    {
        for (CharacterBody& body : bodies)
        {
            world->RemoveCollisionObject(body.ghost);
            Physics::DestroyCharacterBody(body);
        }
    }

    void Step()
    {
        world->StepSimulation(kStep, 1, kStep);
        for (u32 i = 0; i < kCharacters; ++i)
        {
            lwKinematicCharacter* controller = bodies[i].controller;
            controller->walkDisplacement = WalkAt(i, tick);
            controller->gravity = kGravity;
            controller->RecoverFromPenetration(bodies[i].world);
            controller->PlayerStep(bodies[i].world, kStep);
        }
        ++tick;
    }
    btVector3 Feet(u32 i) const { return bodies[i].ghost->getWorldTransform().getOrigin() - bodies[i].offset; }
};

// The peer: Bullet's stock height field and kinematic character controller, registered as
// actions of a plain dynamics world, with the same sphere, step height, slope and gravity.
struct StockCharacters
{
    std::vector<short> samples;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostPairs;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::unique_ptr<btHeightfieldTerrainShape> shape;
    btCollisionObject tile;
    std::vector<std::unique_ptr<btSphereShape>> spheres;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
    u32 tick = 0;

    StockCharacters()
    {
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        samples.resize(size_t(kPosts) * size_t(kPosts));
        for (int z = 0; z < kPosts; ++z)
            for (int x = 0; x < kPosts; ++x)
                samples[size_t(z * kPosts + x)] = short(HillTerrain::Sample(x % (kPosts - 1), z % (kPosts - 1)));
        shape = std::make_unique<btHeightfieldTerrainShape>(kPosts, kPosts, samples.data(), kHeightRange / 65535.0f,
                                                            0.0f, kHeightRange, 1, false);
        tile.setCollisionShape(shape.get());
        tile.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, kHeightRange * 0.5f, 0.0f)));
        world.addCollisionObject(&tile, btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        for (u32 i = 0; i < kCharacters; ++i)
        {
            spheres.push_back(std::make_unique<btSphereShape>(kRadius));
            ghosts.push_back(std::make_unique<btPairCachingGhostObject>());
            btPairCachingGhostObject* ghost = ghosts.back().get();
            ghost->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), StartFeet(i) + btVector3(0.0f, kRadius, 0.0f)));
            ghost->setCollisionShape(spheres.back().get());
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            world.addCollisionObject(ghost, btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            controllers.push_back(std::make_unique<btKinematicCharacterController>(ghost, spheres.back().get(), 0.04f,
                                                                                   btVector3(0, 1, 0)));
            controllers.back()->setGravity(btVector3(0.0f, -kGravity, 0.0f));
            controllers.back()->setMaxSlope(0.6981317f);
            world.addAction(controllers.back().get());
        }
    }
    ~StockCharacters()
    {
        for (u32 i = 0; i < kCharacters; ++i)
        {
            world.removeAction(controllers[i].get());
            world.removeCollisionObject(ghosts[i].get());
        }
        world.removeCollisionObject(&tile);
    }

    void Step()
    {
        for (u32 i = 0; i < kCharacters; ++i)
            controllers[i]->setWalkDirection(WalkAt(i, tick));
        world.stepSimulation(kStep, 1, kStep);
        ++tick;
    }
    btVector3 Feet(u32 i) const { return ghosts[i]->getWorldTransform().getOrigin() - btVector3(0.0f, kRadius, 0.0f); }
};

// 200 characters each walking its circle over the hills: one step of all of them per pass.
void BM_CharactersOverTerrain(benchmark::State& state)
{
    Physics::InitCollision(nullptr);
    {
        OurCharacters ours;
        StockCharacters peer;
        // Two seconds of walking before the timing: both settle onto the ground and must then still
        // walk their paths on it; the two controllers' rules for slopes part them by up to half a unit.
        for (u32 i = 0; i < 60; ++i)
        {
            ours.Step();
            peer.Step();
        }
        float worstGround = 0.0f;
        float worstApart = 0.0f;
        for (u32 i = 0; i < kCharacters; ++i)
        {
            for (const btVector3& feet : {ours.Feet(i), peer.Feet(i)})
                worstGround = std::fmax(worstGround,
                                        std::fabs(feet.y() - HillTerrain::Height(feet.x() + 32.0f, feet.z() + 32.0f)));
            worstApart = std::fmax(worstApart, (ours.Feet(i) - peer.Feet(i)).length());
        }
        if (!(worstGround < 0.1f && worstApart < 1.0f))
            state.SkipWithError("the two sides' characters left their paths");
        else
            RunPaired(state, PairedSide([&] { ours.Step(); }), PairedSide([&] { peer.Step(); }), double(kCharacters));
        state.counters["off_ground"] = worstGround;
        state.counters["apart"] = worstApart;
    }
    Physics::ShutdownCollision();
}
} // namespace

BENCHMARK(BM_CharactersOverTerrain)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
