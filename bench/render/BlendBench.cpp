/*
 * Times SceneFrame::BlendMovingMeshes against the same blend done with absl::flat_hash_map, on
 * 5,000 moving meshes. Fill lists a snapshot of every mesh in three frames: the two sources and
 * the output, whose transforms the blends overwrite. Both blends run once and their checksums must
 * agree before RunPaired times them. The snapshots belong to a separate store, so the frames have
 * to let go of them before they are destroyed.
 */
#include "bench/PairedRun.h"
#include "core/Memory.h"
#include "render/CoRenderMesh.h"
#include "render/MeshSnapshot.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace
{
constexpr u32 kSnapshots = 5000;

// Placement new into tagged memory, so the frame must go back through SceneGraph::DestroyFrame and
// not through delete.
SceneFrame* NewFrame()
{
    return new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();
}

// Moving snapshots of 5,000 render meshes (the meshes stand for themselves: only their addresses
// are compared), each frame listing them in its own order. Three such lists pass what one frame's
// arena holds, so the snapshots live in `store` and the frames only list them.
void Fill(SceneFrame& frame, const std::vector<const CoRenderMesh*>& meshes, u32 seed, float offset,
          std::vector<std::unique_ptr<DynamicMeshSnapshot>>& store)
{
    std::vector<u32> order(meshes.size());
    for (u32 i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    for (u32 i : order)
    {
        // The store may reallocate as it grows, but that moves the owning pointers and not the
        // snapshots, so the address listed in the frame stays good.
        DynamicMeshSnapshot* snapshot = store.emplace_back(std::make_unique<DynamicMeshSnapshot>()).get();
        snapshot->flags = RenderSnapshot::kLitDynamic;
        snapshot->instance = const_cast<CoRenderMesh*>(meshes[i]);
        // The x offset follows the mesh's index and not its place in the shuffled list, so pairing
        // the wrong snapshots changes the blended result.
        snapshot->transform.m[3][0] = float(i) + offset;
        frame.owning[SceneFrame::kDynamicMeshes].Add(snapshot);
    }
}

// The peer: the same blend with each source's moving meshes found through absl::flat_hash_map.
void BlendWithAbsl(SceneFrame& out, const SceneFrame& base, const SceneFrame& other, float t)
{
    constexpr u32 kMoving = RenderSnapshot::kLitDynamic | RenderSnapshot::kUnlitDynamic;
    const auto collect = [](const SceneFrame& frame)
    {
        absl::flat_hash_map<const CoRenderMesh*, const DynamicMeshSnapshot*> table;
        // Reserving for the whole list keeps the table from rehashing while it fills. Both tables
        // are rebuilt on every call, so their cost is part of the measured time.
        table.reserve(frame.owning[SceneFrame::kDynamicMeshes].Count());
        for (const RenderSnapshot* snapshot : frame.owning[SceneFrame::kDynamicMeshes])
        {
            const auto* mesh = static_cast<const DynamicMeshSnapshot*>(snapshot);
            if (mesh->flags & kMoving)
                table.try_emplace(mesh->instance, mesh);
        }
        return table;
    };
    const auto fromBase = collect(base);
    const auto fromOther = collect(other);
    for (RenderSnapshot* snapshot : out.owning[SceneFrame::kDynamicMeshes])
    {
        auto* mesh = static_cast<DynamicMeshSnapshot*>(snapshot);
        if (!(mesh->flags & kMoving))
            continue;
        const auto from = fromBase.find(mesh->instance);
        const auto to = fromOther.find(mesh->instance);
        // A mesh missing from either source keeps the transform it already has in the output.
        if (from == fromBase.end() || to == fromOther.end())
            continue;
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                mesh->transform.m[r][c] =
                    from->second->transform.m[r][c] * (1.0f - t) + to->second->transform.m[r][c] * t;
    }
}

double Checksum(const SceneFrame& frame)
{
    double sum = 0.0;
    for (const RenderSnapshot* snapshot : frame.owning[SceneFrame::kDynamicMeshes])
        sum += double(static_cast<const DynamicMeshSnapshot*>(snapshot)->transform.m[3][0]);
    return sum;
}

void BM_BlendMovingMeshesOverAbsl(benchmark::State& state)
{
    // Addresses spaced as a component pool spaces its render meshes.
    std::vector<u8> pool(size_t(kSnapshots) * sizeof(CoRenderMesh));
    std::vector<const CoRenderMesh*> meshes;
    for (u32 i = 0; i < kSnapshots; ++i)
        meshes.push_back(reinterpret_cast<const CoRenderMesh*>(pool.data() + size_t(i) * sizeof(CoRenderMesh)));
    SceneFrame* base = NewFrame();
    SceneFrame* other = NewFrame();
    SceneFrame* out = NewFrame();
    std::vector<std::unique_ptr<DynamicMeshSnapshot>> store;
    Fill(*base, meshes, 1, 0.0f, store);
    Fill(*other, meshes, 2, 10.0f, store);
    Fill(*out, meshes, 1, 0.0f, store);
    const float t = 0.25f;

    SceneFrame::BlendMovingMeshes(*out, *base, *other, t);
    // Taken before the peer runs, because the peer writes its result over the same output frame.
    const double ours = Checksum(*out);
    BlendWithAbsl(*out, *base, *other, t);
    const double peer = Checksum(*out);
    // Exact equality is fair here: with t = 0.25 mesh i blends to 0.75i + 0.25(i + 10) = i + 2.5,
    // which floats hold exactly, so the order of summing does not matter. The expected sum is
    // 12,510,000; an output left unblended would give 12,497,500.
    if (ours != peer)
    {
        std::fprintf(stderr, "blend: ours %f, peer %f\n", ours, peer);
        std::abort();
    }
    RunPaired(state, PairedSide([&] { SceneFrame::BlendMovingMeshes(*out, *base, *other, t); }),
              PairedSide([&] { BlendWithAbsl(*out, *base, *other, t); }), double(kSnapshots));
    for (SceneFrame* frame : {base, other, out})
    {
        frame->owning[SceneFrame::kDynamicMeshes].Resize(0); // the store destroys the snapshots
        SceneGraph::DestroyFrame(frame);
    }
}
} // namespace

BENCHMARK(BM_BlendMovingMeshesOverAbsl)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
