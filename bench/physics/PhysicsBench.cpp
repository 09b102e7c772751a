/*
 * Times the project's physics layer against plain Bullet on matching scenes: a pile of boxes,
 * falling rigid bodies and vertical rays onto a terrain. On our side a step first applies the
 * components' pending changes, then steps the world, then ticks the components. RawPile is the
 * peer of both body scenes, and PilePosition gives both sides the same start. Each benchmark
 * builds its scenes in an inner block between InitCollision and ShutdownCollision, so that they
 * are gone before the shutdown. The falling bodies and the rays also compare the two results and
 * report an error when they differ.
 */
#include "bench/PairedRun.h"
#include "physics/BulletMath.h"
#include "physics/CoPhysics.h"
#include "physics/CoPhysicsRigidBody.h"
#include "physics/CollisionShape.h"
#include "physics/CollisionFilter.h"
#include "physics/HeightfieldShape.h"
#include "physics/PhysicsListener.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsRigidBody.h"
#include "physics/PhysicsWorld.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Runs the work once and returns the elapsed seconds from a clock that does not jump with the
// system time.
template <class F>
double Seconds(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Stores the median under "ratio", reordering the vector on the way. It needs at least one entry,
// and for an even count takes the upper of the two middle ones. A single stalled step hardly moves
// it: 1.1, 1.2 and 9.0 give 1.2.
void ReportMedianRatio(benchmark::State& state, std::vector<double>& ratios)
{
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

// A physics component over one rigid box, as the pile's bodies are in the game.
class PileBody final : public CoPhysics
{
public:
    // Debris meets debris, as the raw pile's boxes meet each other.
    PileBody(btBoxShape* shape, const btVector3& position) : CoPhysics(kLAYER_Debris)
    {
        // The same mass and inertia as RawPile's boxes, so both piles respond alike. The motion
        // state is null, so the body's own transform is the one that counts and ReadBack takes it
        // from there.
        btVector3 inertia;
        shape->calculateLocalInertia(1.0f, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(position);
        body = std::make_unique<LWRigidBody>(info);
        // The base class gets a plain pointer, while ownership stays with the body member.
        m_object = body.get();
    }
    // The mass is fixed at the 1.0 the body was built with, so a change is ignored and GetMass
    // returns the constant.
    void SetMass(float) override {}
    float GetMass() const override { return 1.0f; }
    // Keeps the world for RemoveFromWorld. The two arrays are not used, which is why OurPile can
    // pass null for them.
    void AddToWorld(PhysicsWorld* world, Array<btCollisionObject*>*, Array<btCollisionObject*>*) override
    {
        m_physicsWorld = world;
        world->AddRigidBody(body.get(), m_word);
    }
    // Needs an earlier AddToWorld, which sets m_physicsWorld. It must run before the body is
    // freed, since the world holds only a plain pointer to it.
    void RemoveFromWorld(Array<btCollisionObject*>*) override
    {
        m_physicsWorld->RemoveCollisionObject(body.get());
    }
    // Copies the simulated transform and linear velocity from the body into the component.
    void ReadBack() override
    {
        const btTransform& transform = body->getWorldTransform();
        StoreBodyTransform(FromBt(transform.getOrigin()), FromBt(transform.getRotation()));
        m_velocity = FromBt(body->getLinearVelocity());
    }
    // The index is ignored because there is only one body.
    void SetBodyTransform(u32, const vec3& position, const quat& rotation) override
    {
        body->setWorldTransform(btTransform(ToBt(rotation), ToBt(position)));
    }
    void SetBodyVelocity(const vec3& velocity) override { body->setLinearVelocity(ToBt(velocity)); }
    void SetBodyAngularVelocity(const vec3& velocity) override { body->setAngularVelocity(ToBt(velocity)); }
    void ApplyBodyImpulse(const vec3& impulse) override { body->applyCentralImpulse(ToBt(impulse)); }
    void ApplyBodyAngularImpulse(const vec3& impulse) override { body->applyTorqueImpulse(ToBt(impulse)); }
    // Does nothing, so the body keeps the collision word it was added with.
    void RefreshCollisionFilter() override {}
    // Matches the half extents of the box that both piles use.
    Box3 GetLocalBounds() const override { return Box3(vec3(-0.5f, -0.5f, -0.5f), vec3(0.5f, 0.5f, 0.5f)); }

    std::unique_ptr<LWRigidBody> body;
};

// A listener without a collision object. OurPile keeps four of them alive while its Step runs the
// static listener passes.
class NullListener final : public PhysicsListener
{
public:
    NullListener() : PhysicsListener(nullptr, nullptr, kLAYER_Ghost, 0, 0) {}
    btCollisionObject* GetCollisionObject() override { return nullptr; }
    void SetActive(bool active) override { m_active = active; }
    void MarkDirty(u32, u32) override {}
};

// Fills layers of 20 x 20 boxes, 1.05 apart, so unit boxes start with gaps of 0.05. Box 425 is
// column 5, row 1 of layer 1: x = 5.25 - 10 = -4.75, y = 0.5 + 1.05 = 1.55, z = 1.05 - 10 = -8.95.
// The lowest layer starts exactly on the ground, whose top is at y = 0.
btVector3 PilePosition(u32 i)
{
    const u32 side = 20;
    return btVector3(float(i % side) * 1.05f - 10.0f, 0.5f + float(i / (side * side)) * 1.05f,
                     float((i / side) % side) * 1.05f - 10.0f);
}

// The same pile in raw Bullet with group and mask filtering.
struct RawPile
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // The world keeps pointers to the four members above, so they have to be declared before it
    // and so outlive it.
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    btBoxShape groundShape{btVector3(50.0f, 0.5f, 50.0f)};
    // The ground is entry 0 and box i is entry i + 1. BM_RigidBodiesFall relies on this offset.
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    explicit RawPile(u32 count)
    {
        // Bullet's default is 10 downwards. A body takes the world's gravity when it is added, so
        // this is set first.
        world.setGravity(btVector3(0.0f, -7.0f, 0.0f));
        // A mass of 0 makes the body static.
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, &groundShape);
        groundInfo.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        bodies.push_back(std::make_unique<btRigidBody>(groundInfo));
        // Bullet lets a pair collide only if each group is in the other's mask. The ground is
        // group 1 with mask 2, and the boxes are group 2 with mask 3, so boxes meet both the
        // ground and each other.
        world.addRigidBody(bodies.back().get(), 1, 2);
        btVector3 inertia;
        box.calculateLocalInertia(1.0f, inertia);
        for (u32 i = 0; i < count; ++i)
        {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &box, inertia);
            info.m_startWorldTransform.setOrigin(PilePosition(i));
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get(), 2, 3);
        }
    }
    ~RawPile()
    {
        // The bodies are destroyed before the world because they are declared after it, so they
        // must leave it first.
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    // As a float, 1/30 equals the fixed step of 0.033333335, so each call advances the scene by
    // exactly one substep. OurPile and RigidBodyRain pass the same values.
    void Step() { world.stepSimulation(1.0f / 30.0f, 1, 0.033333335f); }
};

// The pile of RawPile built from the project's world and components. The world and the shapes are
// declared before the bodies that point to them, so they are destroyed after them.
struct OurPile
{
    std::unique_ptr<PhysicsWorld> world;
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    btBoxShape groundShape{btVector3(50.0f, 0.5f, 50.0f)};
    std::unique_ptr<LWRigidBody> ground;
    std::vector<std::unique_ptr<PileBody>> bodies;
    NullListener listeners[4];
    u32 tick = 0;

    explicit OurPile(u32 count)
    {
        world = std::make_unique<PhysicsWorld>(vec3(-128.0f, -128.0f, -128.0f), vec3(128.0f, 128.0f, 128.0f), false);
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, &groundShape);
        groundInfo.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        ground = std::make_unique<LWRigidBody>(groundInfo);
        world->AddRigidBody(ground.get(), kLAYER_Fixed);
        for (u32 i = 0; i < count; ++i)
        {
            // One box shape serves the whole pile. The bodies only point to it, and OurPile owns
            // it.
            bodies.push_back(std::make_unique<PileBody>(&box, PilePosition(i)));
            bodies.back()->AddToWorld(world.get(), nullptr, nullptr);
        }
    }
    ~OurPile()
    {
        // The world must let go of the bodies before their owners free them.
        for (auto& body : bodies)
            body->RemoveFromWorld(nullptr);
        world->RemoveCollisionObject(ground.get());
    }
    void Step()
    {
        // A tenth of the bodies have a change waiting each step.
        for (u32 i = tick % 10; i < bodies.size(); i += 10)
            bodies[i]->ApplyImpulse(vec3(0.0f, 0.01f, 0.0f));
        // Moves the impulses on to the next tenth: tick 13 starts at body 3 and takes 3, 13, 23
        // and so on, 200 of 2000 bodies. After ten steps each body has had one.
        ++tick;
        // Runs before the simulation so that the impulses just queued take part in this step.
        for (auto& body : bodies)
            body->ApplyPendingChanges();
        PhysicsListener::StepUpdateAll();
        world->StepSimulation(1.0f / 30.0f, 1, 0.033333335f);
        // The components are ticked after the step, when the bodies hold their new transforms.
        for (auto& body : bodies)
            body->Tick(1.0f / 30.0f);
        PhysicsListener::ProcessOverlapsAll();
    }
};

void BM_PileStep(benchmark::State& state)
{
    // The block below ends the lives of both piles before ShutdownCollision runs.
    Physics::InitCollision(nullptr);
    {
        const u32 count = u32(state.range(0));
        OurPile ours(count);
        RawPile peer(count);
        std::vector<double> ratios;
        for (auto _ : state)
        {
            // The two piles are stepped in turn within one iteration, so a slow spell of the
            // machine tends to hit both halves of a ratio.
            const double oursTime = Seconds([&] { ours.Step(); });
            const double peerTime = Seconds([&] { peer.Step(); });
            ratios.push_back(oursTime / peerTime);
        }
        ReportMedianRatio(state, ratios);
    }
    Physics::ShutdownCollision();
}

// Rigid bodies of one resource (a box of one unit, mass 1) falling onto a plane and settling,
// through the physics world and the components' pre-step and read-back, against the same scene in
// raw Bullet with group and mask filtering and the components' continuous-collision settings.
struct RigidBodyRain
{
    // Holds the row through which the components' handle reaches the resource, so it has to
    // outlive the bodies.
    Rs_InstanceMgr rows;
    PhysicsRigidBody* resource = nullptr;
    std::unique_ptr<PhysicsWorld> world;
    btBoxShape groundShape{btVector3(50.0f, 0.5f, 50.0f)};
    std::unique_ptr<LWRigidBody> ground;
    std::vector<std::unique_ptr<CoPhysicsRigidBody>> bodies;

    // Puts the resource together by hand instead of loading it: create it, give it a shape and
    // mass data, enter it in a row, then build the bodies on a handle to that row.
    explicit RigidBodyRain(u32 count)
    {
        PhysicsRigidBody::RegisterType();
        resource = static_cast<PhysicsRigidBody*>(PhysicsRigidBody::GetManager()->Create(PhysicsRigidBody::GetDescriptor()));
        auto* box = CollisionShape::New<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
        btVector3 inertia;
        box->calculateLocalInertia(1.0f, inertia);
        // The resource now refers to the shape; the destructor here releases only the resource.
        resource->m_pBtShape = box;
        resource->m_params.fMass = 1.0f;
        // Bullet's default friction is also 0.5, so the boxes of RawPile match without setting it.
        resource->m_params.fFriction = 0.5f;
        // For a unit box of mass 1 each value is (1 + 1) / 12, about 0.167, as Bullet computes it
        // for the peer.
        for (int i = 0; i < 3; ++i)
            resource->m_params.vInertiaTensor[i] = inertia[i];
        const u32 row = rows.AddRows(1, PhysicsRigidBody::GetDescriptor(), 0);
        Rs_Row* r = rows.GetRow(row);
        // The row stores the instance as an integer. Instance, reference count and in-use flag are
        // filled in before the handle to the row is made.
        r->instance = uptr(resource);
        r->references = 1;
        r->info |= Rs_Row::kInUse;
        const RsRef<PhysicsRigidBody> handle(RsHandle::FromRow(row));

        world = std::make_unique<PhysicsWorld>(vec3(-128.0f, -128.0f, -128.0f), vec3(128.0f, 128.0f, 128.0f), false);
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, &groundShape);
        groundInfo.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        ground = std::make_unique<LWRigidBody>(groundInfo);
        world->AddRigidBody(ground.get(), kLAYER_Fixed);
        for (u32 i = 0; i < count; ++i)
        {
            auto body = std::make_unique<CoPhysicsRigidBody>(CollisionWord::Make(kLAYER_Debris), handle);
            // The position is set before the body is created, and the body is created before it
            // joins the world.
            body->SetWorldPosition(FromBt(PilePosition(i)));
            body->CreateBody();
            body->AddToWorld(world.get(), nullptr, nullptr);
            bodies.push_back(std::move(body));
        }
    }
    ~RigidBodyRain()
    {
        // The order matters: the bodies go while the world and the resource still exist, then the
        // ground leaves the world, and the resource is released last.
        bodies.clear();
        world->RemoveCollisionObject(ground.get());
        world.reset();
        PhysicsRigidBody::Release(resource);
    }
    void Step()
    {
        for (auto& body : bodies)
            body->ApplyPendingChanges();
        world->StepSimulation(1.0f / 30.0f, 1, 0.033333335f);
        for (auto& body : bodies)
            body->Tick(1.0f / 30.0f);
    }
};

void BM_RigidBodiesFall(benchmark::State& state)
{
    Physics::InitCollision(nullptr);
    {
        // A brief run uses 200 bodies, half of one layer, in place of the registered 2000. The
        // peer gets the same count.
        const u32 count = IsBriefRun() ? 200 : u32(state.range(0));
        RigidBodyRain ours(count);
        RawPile peer(count);
        // Starts at 1 to leave out the ground in entry 0.
        for (size_t i = 1; i < peer.bodies.size(); ++i)
        {
            // Continuous collision sets in once a body moves more than 0.5 units in a step, which
            // at 30 steps a second is a speed of 15.
            peer.bodies[i]->setCcdMotionThreshold(0.5f);
            peer.bodies[i]->setCcdSweptSphereRadius(0.125f);
        }
        RunPaired(state, PairedSide([&] { ours.Step(); }), PairedSide([&] { peer.Step(); }), double(count));
        // Both scenes settle alike: the first body rests on the plane.
        const float ourHeight = ours.bodies[0]->GetWorldPosition().y;
        // Entry 1 is the peer's first box, the counterpart of ours.bodies[0]. At rest on the plane
        // both centres are near 0.5, and more than 0.1 between them fails the run.
        const float peerHeight = peer.bodies[1]->getWorldTransform().getOrigin().y();
        if (std::fabs(ourHeight - peerHeight) > 0.1f)
            state.SkipWithError("the two scenes differ");
    }
    Physics::ShutdownCollision();
}

// Vertical rays onto a 64 x 64-cell terrain: the stitched shape through the physics world's
// query against Bullet's stock height field with the same samples and its own ray accelerator.
void BM_TerrainRays(benchmark::State& state)
{
    Physics::InitCollision(nullptr);
    {
        const int posts = 65;
        // The stitched shape takes 64 x 64 samples for 65 x 65 posts, while the stock field needs
        // all 65 x 65 written out.
        std::vector<u16> samples(size_t(posts - 1) * size_t(posts - 1));
        std::vector<short> stockSamples(size_t(posts) * size_t(posts));
        // The fixed seed gives the same terrain and the same points on each run.
        std::mt19937 random(5);
        // Staying below 30000 keeps the samples within a signed short, which the stock field
        // reads. The highest ground is thus about 30000 / 65535 * 8 = 3.66.
        for (u16& sample : samples)
            sample = u16(random() % 30000);
        // Repeats the first row and column at the far edge: post 64 reads sample 64 % 64 = 0, so
        // both fields have the same surface.
        for (int z = 0; z < posts; ++z)
            for (int x = 0; x < posts; ++x)
                stockSamples[size_t(z * posts + x)] = short(samples[size_t((z % (posts - 1)) * (posts - 1) + x % (posts - 1))]);
        btStitchedHeightfieldShape ourShape(posts, posts, samples.data(), 8.0f, 0.0f, 8.0f);
        btHeightfieldTerrainShape stockShape(posts, posts, stockSamples.data(), 8.0f / 65535.0f, 0.0f, 8.0f, 1, false);
        PhysicsWorld world(vec3(-128.0f, -128.0f, -128.0f), vec3(128.0f, 128.0f, 128.0f), false);
        LWCollisionObject ourTile;
        ourTile.setCollisionShape(&ourShape);
        // Bullet centres a height field on the middle of its height range, here 4, so raising the
        // tile by 4 puts height 0 at y = 0.
        ourTile.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 4.0f, 0.0f)));
        world.AddCollisionObject(&ourTile, kLAYER_Fixed);

        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        // A plain collision world is enough for the peer, as nothing moves and only rays are cast.
        btCollisionWorld stockWorld(&dispatcher, &broadphase, &configuration);
        btCollisionObject stockTile;
        stockTile.setCollisionShape(&stockShape);
        stockTile.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 4.0f, 0.0f)));
        stockWorld.addCollisionObject(&stockTile);
        stockWorld.updateAabbs();

        // The points lie between -30 and 29.99 on both axes, inside the tile's edges at -32 and
        // 32. A draw of 4500 gives 45 - 30 = 15.
        std::vector<vec3> points(1000);
        for (vec3& point : points)
            point = vec3(float(random() % 6000) / 100.0f - 30.0f, 0.0f, float(random() % 6000) / 100.0f - 30.0f);
        // Both counts add up over all passes, so they can only agree if the two sides run equally
        // often. Using them also keeps the ray casts from being optimised away.
        u32 ourHits = 0;
        u32 peerHits = 0;
        RunPaired(
            state,
            PairedSide([&] {
                for (const vec3& point : points)
                {
                    PhysicsHitResult hit;
                    ourHits += world.RayCast(point + vec3(0.0f, 20.0f, 0.0f), point - vec3(0.0f, 20.0f, 0.0f), hit,
                                             kQUERY_Static)
                                   ? 1
                                   : 0;
                }
            }),
            PairedSide([&] {
                for (const vec3& point : points)
                {
                    const btVector3 from(point.x, 20.0f, point.z);
                    const btVector3 to(point.x, -20.0f, point.z);
                    // The callback remembers the closest hit so far, so each ray needs a fresh
                    // one.
                    btCollisionWorld::ClosestRayResultCallback callback(from, to);
                    stockWorld.rayTest(from, to, callback);
                    peerHits += callback.hasHit() ? 1 : 0;
                }
            }),
            double(points.size()));
        if (ourHits != peerHits)
            state.SkipWithError("the two sides hit a different number of times");
        // Both tiles are declared after their worlds and so are destroyed first. They must be
        // taken out while they still exist.
        world.RemoveCollisionObject(&ourTile);
        stockWorld.removeCollisionObject(&stockTile);
    }
    Physics::ShutdownCollision();
}
} // namespace

// 2000 boxes make five full layers of 400.
BENCHMARK(BM_PileStep)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RigidBodiesFall)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainRays)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
