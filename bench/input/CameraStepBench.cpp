// One game-camera step (targets, the spherical pose, the pan and probe overlaps, the sweep and the
// ground-slope samples) beside the same Bullet queries made directly, on a target walking steadily
// across open ground between pillars.

#include "bench/PairedRun.h"
#include "core/EntityHandleTable.h"
#include "input/camera/CameraCollision.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "sim/Component.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <vector>

namespace
{
// The camera's queries, passed on to the Bullet world and written down so that the peer can make
// the very same calls.
struct RecordedQuery
{
    enum Kind
    {
        kOverlap,
        kSweep,
        kGround
    } kind;
    // An overlap uses a and radius, a sweep uses a, b and radius, and a ground query uses a alone.
    vec3 a, b;
    float radius;
};

// Wraps the real Bullet adapter: a query is logged with its inputs and then forwarded, so the
// camera gets genuine answers. Results are not logged, because the replay works them out again.
class RecordingCollision final : public ICameraCollision
{
public:
    // Reserving up front keeps steps of up to 256 queries free of reallocation, as clearing the
    // log keeps its capacity. The Bullet world is held by pointer and must outlive this object.
    explicit RecordingCollision(btCollisionWorld* world) : m_inner(world) { m_log.reserve(256); }
    bool OverlapSphere(const vec3& centre, float radius) override
    {
        m_log.push_back({RecordedQuery::kOverlap, centre, vec3(), radius});
        return m_inner.OverlapSphere(centre, radius);
    }
    bool SweepSphere(const vec3& from, const vec3& to, float radius, float& fraction) override
    {
        m_log.push_back({RecordedQuery::kSweep, from, to, radius});
        return m_inner.SweepSphere(from, to, radius, fraction);
    }
    bool GroundPoint(const vec3& from, vec3& normal, float& height) override
    {
        m_log.push_back({RecordedQuery::kGround, from, vec3(), 0.0f});
        return m_inner.GroundPoint(from, normal, height);
    }
    std::vector<RecordedQuery>& Log() { return m_log; }

private:
    BulletCameraCollision m_inner;
    std::vector<RecordedQuery> m_log;
};

struct AnyTouch final : btCollisionWorld::ContactResultCallback
{
    bool hit = false;
    btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        // Bullet can report contact points that are still slightly apart, so only a distance of
        // zero or less counts as touching. Once set, hit stays set for the rest of the test.
        hit = hit || p.getDistance() <= 0.0f;
        return 0;
    }
};

// Repeats the logged queries in order with plain Bullet calls, building the shape and object
// afresh for each overlap. The results are summed so that the compiler cannot drop the work.
float ReplayDirect(btCollisionWorld& world, const std::vector<RecordedQuery>& queries)
{
    float sink = 0.0f;
    for (const RecordedQuery& q : queries)
    {
        const btVector3 a(q.a.x, q.a.y, q.a.z);
        if (q.kind == RecordedQuery::kOverlap)
        {
            btSphereShape sphere(q.radius);
            btCollisionObject object;
            object.setCollisionShape(&sphere);
            btTransform at;
            at.setIdentity();
            at.setOrigin(a);
            object.setWorldTransform(at);
            AnyTouch touch;
            // contactTest takes an object that was never added to the world, so the stack object
            // needs no removal afterwards.
            world.contactTest(&object, touch);
            sink += touch.hit ? 1.0f : 0.0f;
        }
        else if (q.kind == RecordedQuery::kSweep)
        {
            btSphereShape sphere(q.radius);
            const btVector3 b(q.b.x, q.b.y, q.b.z);
            btTransform from, to;
            from.setIdentity();
            to.setIdentity();
            from.setOrigin(a);
            to.setOrigin(b);
            btCollisionWorld::ClosestConvexResultCallback sweep(a, b);
            world.convexSweepTest(&sphere, from, to, sweep);
            // The fraction starts at 1 and stays there when nothing is hit; a hit halfway along
            // the sweep adds 0.5.
            sink += sweep.m_closestHitFraction;
        }
        else
        {
            // The ray goes 24 units straight down: from y = 2 it ends at y = -22, well past the
            // ground's top at y = 0.
            const btVector3 b = a - btVector3(0.0f, 24.0f, 0.0f);
            btCollisionWorld::ClosestRayResultCallback ray(a, b);
            world.rayTest(a, b, ray);
            sink += ray.m_hitPointWorld.y();
        }
    }
    return sink;
}

void BM_GameCameraStep(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape groundBox(btVector3(2000.0f, 1.0f, 2000.0f));
    btBoxShape pillarBox(btVector3(0.5f, 3.0f, 0.5f));
    std::vector<btCollisionObject> objects(1 + 40);
    btTransform at;
    at.setIdentity();
    // The ground box is 1 unit high on either side of its centre, so a centre at -1 puts its top
    // at y = 0.
    at.setOrigin(btVector3(0.0f, -1.0f, 0.0f));
    objects[0].setCollisionShape(&groundBox);
    objects[0].setWorldTransform(at);
    for (int i = 1; i < int(objects.size()); ++i)
    {
        // Pillars stand on the ground at x = 7, 14, ... 280, odd ones at z = -4 and even ones at z
        // = 3.5. With half a unit of thickness each way they leave the target's path along z = 0
        // open.
        at.setOrigin(btVector3(float(i) * 7.0f, 3.0f, (i % 2) != 0 ? -4.0f : 3.5f));
        objects[std::size_t(i)].setCollisionShape(&pillarBox);
        objects[std::size_t(i)].setWorldTransform(at);
    }
    for (btCollisionObject& object : objects)
        world.addCollisionObject(&object);
    world.updateAabbs();

    EntityHandleTable::Create();
    (void)CoTransform::StaticType();
    (void)CoCamera::StaticType();
    Entity::ForgetKnownClasses();
    {
        Entity* target = new Entity;
        target->AddComponent(new CoTransform);
        target->GetTransform()->SetWorldPosition(vec3(0.0f, 0.0f, 0.0f));
        Entity* cameraEntity = new Entity;
        cameraEntity->AddComponent(new CoCamera);
        CoGameCameraController* camera = new CoGameCameraController;
        cameraEntity->AddComponent(camera);
        RecordingCollision collision(&world);
        // The collision object and the settings are passed by address, so both are declared in
        // this scope and outlive the camera entity, which is deleted before the scope ends.
        camera->SetCollision(&collision);
        CameraSettings settings;
        settings.TargetOffsets[kTARGET_Primary] = vec3(0.0f, 1.5f, 0.0f);
        camera->AddSettingsOverride(&settings, kCP_Exploration, target, true);
        camera->SnapToIdeal();

        // The target walks along +X at 3 units a second, stepped at 30 steps a second.
        float x = 0.0f;
        auto stepOurs = [&] {
            x += 0.1f;
            // The lap ends at 250, before the last pillar at 280, so pillars stand beside the
            // whole walk. One lap takes about 2,500 steps.
            if (x > 250.0f)
                x = 0.0f;
            target->GetTransform()->SetWorldPosition(vec3(x, 0.0f, 0.0f));
            // Emptying the log first leaves exactly one step's queries in it, which is what the
            // other side replays.
            collision.Log().clear();
            camera->ChaseStep(1.0f / 30.0f);
        };
        // Sixty steps are two seconds of walking, about 6 units. They also leave a filled log, so
        // the replay has queries whichever side runs first.
        for (int i = 0; i < 60; ++i)
            stepOurs(); // warm-up: the cache fills, the springs settle
        // The counters are read after the warm-up so that its cache misses stay out of the hit
        // rate.
        const u32 lookupsBefore = camera->GetSlopeLookups(), queriesBefore = camera->GetSlopeQueries();
        float sink = 0.0f;
        RunPaired(state, PairedSide(stepOurs), PairedSide([&] { sink += ReplayDirect(world, collision.Log()); }),
                  1.0);
        const double lookups = double(camera->GetSlopeLookups() - lookupsBefore);
        const double misses = double(camera->GetSlopeQueries() - queriesBefore);
        // With 1,000 lookups and 50 queries the rate is 1 - 50 / 1000 = 0.95, which passes the 0.9
        // limit below. With no lookups the division is avoided and 0 is reported without an error.
        state.counters["slope_cache_hits"] = lookups > 0.0 ? 1.0 - misses / lookups : 0.0;
        if (lookups > 0.0 && 1.0 - misses / lookups < 0.9)
            state.SkipWithError("steady motion hit the ground-slope cache for fewer than 90% of the cells");
        benchmark::DoNotOptimize(sink);
        // The entities go and the pending components are flushed while the collision object and
        // the handle table still exist.
        delete cameraEntity;
        delete target;
        Component::FlushPendingDestroys();
    }
    EntityHandleTable::Destroy();
    // The objects are declared after the world and so are destroyed before it. They must be taken
    // out here, because the world's destructor walks the objects it still holds.
    for (btCollisionObject& object : objects)
        world.removeCollisionObject(&object);
}
} // namespace

BENCHMARK(BM_GameCameraStep);
BENCHMARK_MAIN();
