/*
 * Counts the bodies touched by each query sphere in three ways and times the grid against one of
 * the other two at a time. Scene owns the entities and keeps each body's position and radius in
 * parallel arrays, from which the scan and the tree work, while the grid is filled with the
 * entities themselves. BM_QuerySphere installs the physics hook, builds the scene and then the
 * indexes, compares their counts query by query, and only then hands the two sides to RunPaired.
 * The indexes share one Query signature, so QueryAll can drive whichever it is given.
 */
#include "core/EntityHandleTable.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SpatialGrid.h"

#include "bench/PairedRun.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

// QuerySphere over 10,000 entities against a brute-force scan and against a dynamic AABB tree of
// the physics library holding the same spheres; all three apply the same exact sphere test.
// CoPhysics stands in for the physics subsystem's class of that name.
class CoPhysics final : public CoTransform
{
    QUILL_RTTI(CoPhysics)
public:
    float radius = 1.0f;
};
QUILL_RTTI_DEFINE(CoPhysics, CoTransform, MemoryTag::Object, RTTICreate<CoPhysics>, nullptr, nullptr)

namespace
{
constexpr int kEntities = 10000;
constexpr int kQueries = 256;

// Index i names the same body in entities, positions and radii. A query is laid out as x, y, z,
// radius.
struct Scene
{
    std::vector<Entity*> entities;
    std::vector<vec3> positions;
    std::vector<float> radii;
    std::vector<std::array<float, 4>> queries;

    Scene()
    {
        EntityHandleTable::Create();
        // The grid reads the body's bounds through the physics access hook; the stand-in physics
        // class fills the entity's physics slot once entities look its name up.
        CoPhysics::StaticType();
        Entity::ForgetKnownClasses();
        // The fixed seed gives both benchmark instances the same bodies and queries.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> coordinate(-250.0f, 250.0f);
        std::uniform_real_distribution<float> size(0.2f, 3.0f);
        for (int i = 0; i < kEntities; ++i)
        {
            Entity* entity = new Entity;
            CoPhysics* body = new CoPhysics;
            body->radius = size(random);
            entity->AddComponent(body);
            body->SetWorldTransform(vec3(coordinate(random), 0.0f, coordinate(random)), quat());
            entities.push_back(entity);
            // Read back from the body, so the scan and the tree use the position the transform
            // reports.
            positions.push_back(body->GetWorldPosition());
            radii.push_back(body->radius);
        }
        std::uniform_real_distribution<float> reach(1.0f, 12.0f);
        for (int q = 0; q < kQueries; ++q)
            queries.push_back({coordinate(random), 0.0f, coordinate(random), reach(random)});
    }
    ~Scene()
    {
        // Entities go first, then the components still waiting for destruction, and the handle
        // table last, since it was created before any of them.
        for (Entity* entity : entities)
            delete entity;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
};

// Compares squared distance with squared reach in the grid's fixed-point units, so no square root
// is needed. Touching counts as a hit: offsets 3, 0, 4 with a reach of 5 give 25 >= 25. Widening
// to s64 comes before the subtraction and the squaring, which keeps both in 64 bits.
bool Hit(const vec3& p, float bodyRadius, const std::array<float, 4>& q)
{
    const s64 dx = s64(SpatialGrid::ToFixed(p.x)) - SpatialGrid::ToFixed(q[0]);
    const s64 dy = s64(SpatialGrid::ToFixed(p.y)) - SpatialGrid::ToFixed(q[1]);
    const s64 dz = s64(SpatialGrid::ToFixed(p.z)) - SpatialGrid::ToFixed(q[2]);
    const s64 reach = s64(SpatialGrid::ToFixed(bodyRadius)) + SpatialGrid::ToFixed(q[3]);
    return reach * reach >= dx * dx + dy * dy + dz * dz;
}

struct GridIndex
{
    SpatialGrid grid{0.0f, 0.0f, 512.0f};
    Array<Entity*> result;
    explicit GridIndex(Scene& scene)
    {
        for (Entity* entity : scene.entities)
            grid.Insert(entity);
    }
    u64 Query(const Scene&, const std::array<float, 4>& q) { return grid.QuerySphere(q.data(), 1, result); }
};

struct BruteIndex
{
    explicit BruteIndex(Scene&) {}
    u64 Query(const Scene& scene, const std::array<float, 4>& q)
    {
        u64 hits = 0;
        for (size_t i = 0; i < scene.positions.size(); ++i)
            hits += Hit(scene.positions[i], scene.radii[i], q);
        return hits;
    }
};

struct DbvtIndex
{
    btDbvt tree;
    struct Collector : btDbvt::ICollide
    {
        const Scene* scene;
        const std::array<float, 4>* q;
        u64 hits = 0;
        void Process(const btDbvtNode* leaf) override
        {
            // The leaf's data is an index stored as a pointer value, never an address to
            // dereference.
            const size_t i = size_t(reinterpret_cast<uintptr_t>(leaf->data));
            hits += Hit(scene->positions[i], scene->radii[i], *q);
        }
    };
    explicit DbvtIndex(Scene& scene)
    {
        for (size_t i = 0; i < scene.positions.size(); ++i)
        {
            const vec3& p = scene.positions[i];
            tree.insert(btDbvtVolume::FromCR(btVector3(p.x, p.y, p.z), scene.radii[i]),
                        reinterpret_cast<void*>(uintptr_t(i)));
        }
    }
    u64 Query(const Scene& scene, const std::array<float, 4>& q)
    {
        Collector collector;
        collector.scene = &scene;
        collector.q = &q;
        // The box is slightly larger than the query sphere, 5.01 for a radius of 5, so that a body
        // just touching in fixed point is not lost to the float box test. Extra candidates are
        // harmless because Process applies Hit to each.
        const btDbvtVolume volume = btDbvtVolume::FromCR(btVector3(q[0], q[1], q[2]), q[3] + 0.01f);
        tree.collideTV(tree.m_root, volume, collector);
        return collector.hits;
    }
};

void InstallAccess()
{
    SpatialGrid::SetPhysicsAccess({
        [](const Component* c, float out[3])
        {
            // The cast holds because Scene gives its entities no other physics component than
            // CoPhysics.
            out[0] = out[1] = static_cast<const CoPhysics*>(c)->radius;
            out[2] = 0.0f;
        },
        nullptr,
        nullptr,
    });
}

template <class Index>
void QueryAll(const Scene& scene, Index& index, u64& total)
{
    for (const auto& q : scene.queries)
        total += index.Query(scene, q);
}

// The grid over a peer, per query; a pass runs every query once.
template <class Peer>
void BM_QuerySphere(benchmark::State& state)
{
    InstallAccess();
    // Declared before the indexes and so destroyed after them, as the grid was filled with this
    // scene's entities.
    Scene scene;
    GridIndex grid(scene);
    Peer peer(scene);
    // Every index answers the same counts (checked outside the timed loop).
    {
        BruteIndex brute(scene);
        for (const auto& q : scene.queries)
        {
            const u64 expected = brute.Query(scene, q);
            if (grid.Query(scene, q) != expected || peer.Query(scene, q) != expected)
            {
                state.SkipWithError("the indexes disagree");
                return;
            }
        }
    }
    u64 total = 0;
    RunPaired(
        state, [&] { QueryAll(scene, grid, total); }, [&] { QueryAll(scene, peer, total); }, kQueries);
    // Uses the summed counts, so the queries cannot be dropped as dead code.
    benchmark::DoNotOptimize(total);
}
} // namespace

BENCHMARK_TEMPLATE(BM_QuerySphere, BruteIndex);
BENCHMARK_TEMPLATE(BM_QuerySphere, DbvtIndex);
BENCHMARK_MAIN();
