/*
 * Times two pieces of per-mesh render work against library peers: the update of 10000 meshes
 * against the same steps in GLM, and the interning of material lists against an absl hash set.
 * Each benchmark feeds both sides the same seeded data, runs each side once untimed and aborts
 * when their sums disagree, so RunPaired only times sides that did matching work. The mesh
 * benchmark publishes its visual type through VisualTypeDefinitions::SetLoaded before either side
 * runs and clears it at the end. The intern benchmark takes a reference on each list first and
 * gives it back after the run.
 */
#include "bench/PairedRun.h"
#include "bench/render/GlmViewPeer.h"
#include "render/CoRenderMesh.h"
#include "render/MaterialList.h"
#include "render/RenderMeshUpdateTask.h"
#include "render/SceneFrame.h"
#include "render/VisualTypes.h"

#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

namespace
{
constexpr u32 kMeshCount = 10000;

struct Placement
{
    quat rotation;
    vec3 position;
    float scale;
};

// Meshes spread around a camera at the origin looking down -Z, about half of them in view.
std::vector<Placement> Placements()
{
    // The fixed seed gives each run the same placements. The position's draws stand inside braces,
    // which C++ evaluates left to right, so x, y and z take their values in a set order. Heights
    // stay within 15 units of zero and scales run from 0.5 to 2.25 in steps of 0.25.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-150.0f, 150.0f);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::vector<Placement> out(kMeshCount);
    for (Placement& p : out)
    {
        p.rotation = quat::FromAxisAngle(vec3{0.0f, 1.0f, 0.0f}, angle(random));
        p.position = vec3{spread(random), spread(random) * 0.1f, spread(random)};
        p.scale = 0.5f + float(random() % 8) * 0.25f;
    }
    return out;
}

const Box3 kLocalBox{vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f)};
const Sphere kLocalSphere{vec3(0.0f, 0.0f, 0.0f), 1.7f};

// The per-update work of ours: world matrix, bounds, the frustum and level classification of the
// batch run, and the detail-culling fade of the frame build.
struct OursUpdate
{
    SceneFrame* frame;
    std::vector<CoRenderMesh*> meshes;
    const std::vector<Placement>* placements;
    double checksum = 0.0;

    void Pass()
    {
        double sum = 0.0;
        for (u32 i = 0; i < kMeshCount; ++i)
        {
            CoRenderMesh& mesh = *meshes[i];
            const Placement& p = (*placements)[i];
            mesh.uniformScale = p.scale;
            mesh.worldMatrix = CoRenderMesh::BuildWorldMatrix(p.rotation, p.position, p.scale);
            mesh.UpdateBoundsFrom(kLocalBox, kLocalSphere);
            float d = 0.0f;
            float s = 0.0f;
            // Mind the argument order: Classify fills distance, then size, while
            // DetailCullingFactor takes size before distance.
            const u32 result = RenderMeshUpdateTask::Classify(*frame, mesh, &d, &s);
            sum += double(result) + double(frame->DetailCullingFactor(mesh.visualType, s, d));
        }
        // Stops the compiler from dropping the loop as unused work.
        benchmark::DoNotOptimize(sum);
        checksum = sum;
    }
};

// The same steps written with GLM in a plain loop.
struct GlmUpdate
{
    glm::vec4 planes[6];
    glm::vec3 eye;
    float projectionScale;
    s64 diagonal[4];
    s64 distance[4];
    glm::vec2 diagonalRange;
    glm::vec2 distanceRange;
    float cullingScale;
    std::vector<glm::quat> rotations;
    std::vector<glm::vec3> positions;
    std::vector<float> scales;
    double checksum = 0.0;

    void Pass()
    {
        double sum = 0.0;
        for (u32 i = 0; i < kMeshCount; ++i)
        {
            const float scale = scales[i];
            const glm::mat3 rotation = glm::mat3_cast(rotations[i]) * scale;
            const glm::vec3 centre = positions[i];
            // The local box has half-size 1, so the world half-size on an axis is the sum of the
            // absolute matrix entries on that axis. A 45 degree turn about y at scale 2 gives
            // about 2.83, 2 and 2.83.
            const glm::vec3 extent = glm::abs(rotation[0]) + glm::abs(rotation[1]) + glm::abs(rotation[2]);
            const glm::vec3 lo = centre - extent;
            const glm::vec3 hi = centre + extent;
            const float radius = 1.7f * scale;
            const float d = glm::length(centre - eye);
            // Squared length of the tangent from the eye to the sphere. It is negative when the
            // eye is inside the sphere; the floor of FLT_MIN then keeps the root real and the
            // clamp turns the huge size into 1.
            const float d2 = d * d - radius * radius;
            const float s = GlmClamp01(radius * projectionScale / std::sqrt(d2 > FLT_MIN ? d2 : FLT_MIN));
            // Levels are chosen on integers scaled by 16384, to compare with the fixed thresholds
            // copied from the type. A distance of 30 becomes 491520.
            const s64 sizeKey = s64(double(s) * 16384.0);
            const s64 distanceKey = s64(double(d) * 16384.0);
            bool outside = false;
            for (const glm::vec4& p : planes)
            {
                // Plane normals point out of the view, so this is the box corner lying furthest
                // inward. If even that corner is in front of one plane, the whole box is outside:
                // for plane (1, 0, 0, -5) and x from 6 to 8, the corner gives 6 - 5 = 1.
                const glm::vec3 corner(p.x >= 0.0f ? lo.x : hi.x, p.y >= 0.0f ? lo.y : hi.y, p.z >= 0.0f ? lo.z : hi.z);
                outside |= glm::dot(glm::vec3(p), corner) + p.w > 0.0f;
            }
            // The size test picks the first level whose threshold lies below the size, and the
            // distance test goes on from there, so the coarser of the two wins. With distances 10,
            // 25, 60 and 10000, a large enough mesh 30 units away passes 10 and 25 and stops at
            // level 2. Level 4 means that no threshold fitted.
            u32 l = 0;
            while (l < 4 && !(diagonal[l] < sizeKey))
                ++l;
            u32 n = l;
            while (n < 4 && !(distance[n] > distanceKey))
                ++n;
            const u32 level = l > n ? l : n;
            // Both fades run from 1 at the start of their range to 0 at its end, and the smaller
            // counts. A size of 0.0015 in the range 0.002 to 0.001 gives 0.5; a distance of 160 in
            // 150 to 200 gives 0.8; the result is 0.5.
            const float a =
                1.0f - GlmClamp01(GlmSafeRatio(s * cullingScale - diagonalRange.x, diagonalRange.y - diagonalRange.x));
            const float b =
                1.0f - GlmClamp01(GlmSafeRatio(d / cullingScale - distanceRange.x, distanceRange.y - distanceRange.x));
            // Level and visibility share one number in the form Classify returns: level 2 in view
            // adds 33, and the fade comes on top.
            sum += double(level * 16 + (outside ? 0u : 1u)) + double(a < b ? a : b);
        }
        benchmark::DoNotOptimize(sum);
        checksum = sum;
    }
};

void BM_RenderMeshUpdateOverGlm(benchmark::State& state)
{
    static VisualTypeDefinitions s_types;
    VisualTypeDefinition& type = SetBenchVisualType(s_types, kVT_Character);
    type.Convert();
    VisualTypeDefinitions::SetLoaded(&s_types);

    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up: 100
    // bytes would become 128.
    void* block = std::aligned_alloc(64, (sizeof(SceneFrame) + 63) / 64 * 64);
    SceneFrame* frame = new (block) SceneFrame();
    RenderCamera camera;
    camera.farDistance = 500.0f;
    SceneView::Build(frame->cullView, camera, false);
    const std::vector<Placement> placements = Placements();

    // One block for all meshes, as the component pool of their class keeps them.
    OursUpdate ours{frame, {}, &placements};
    void* pool = std::aligned_alloc(64, (sizeof(CoRenderMesh) * kMeshCount + 63) / 64 * 64);
    for (u32 i = 0; i < kMeshCount; ++i)
    {
        CoRenderMesh* mesh = new (static_cast<CoRenderMesh*>(pool) + i) CoRenderMesh;
        mesh->visualType = kVT_Character;
        ours.meshes.push_back(mesh);
    }
    GlmUpdate peer;
    const GlmView view = ToGlmView(frame->cullView);
    std::copy(view.planes, view.planes + 6, peer.planes);
    peer.eye = view.eye;
    peer.projectionScale = view.projectionScale;
    for (u32 i = 0; i < 4; ++i)
    {
        peer.diagonal[i] = type.diagonalFixed[i];
        peer.distance[i] = type.distanceFixed[i];
    }
    // These repeat the culling ranges from SetBenchVisualType and must change together with them,
    // or the check below aborts.
    peer.diagonalRange = glm::vec2(0.002f, 0.001f);
    peer.distanceRange = glm::vec2(150.0f, 200.0f);
    peer.cullingScale = 1.0f;
    for (const Placement& p : placements)
    {
        peer.rotations.push_back(glm::quat(p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z));
        peer.positions.push_back(glm::vec3(p.position.x, p.position.y, p.position.z));
        peer.scales.push_back(p.scale);
    }

    ours.Pass();
    peer.Pass();
    // The two sides round differently, so the sums may differ by a thousandth: a total of 200000
    // allows 200.
    if (std::fabs(ours.checksum - peer.checksum) > 1e-3 * peer.checksum)
    {
        std::fprintf(stderr, "render mesh update: ours %f, peer %f (%zu %zu %zu)\n", ours.checksum, peer.checksum,
                     peer.rotations.size(), peer.positions.size(), peer.scales.size());
        std::abort();
    }
    RunPaired(state, PairedSide([&] { ours.Pass(); }), PairedSide([&] { peer.Pass(); }), double(kMeshCount));

    // The meshes and the frame were built by placement new in raw blocks, and free runs no
    // destructors, so each is destroyed by hand first.
    for (CoRenderMesh* mesh : ours.meshes)
        mesh->~CoRenderMesh();
    std::free(pool);
    frame->~SceneFrame();
    std::free(block);
    VisualTypeDefinitions::SetLoaded(nullptr);
}

constexpr u32 kListCount = 1000;
constexpr u32 kLookups = 10000;

// Handle arrays of 1 to 8 materials; lookups repeat them as instances of few lists do.
std::vector<std::vector<u32>> HandleArrays()
{
    std::mt19937 random(9);
    std::vector<std::vector<u32>> lists(kListCount);
    for (std::vector<u32>& list : lists)
    {
        // A handle keeps its index above four low bits, which are 1 throughout this data: index 5
        // gives handle 81.
        list.resize(1 + random() % 8);
        for (u32& handle : list)
            handle = ((random() % 4000) << 4) | 1u;
    }
    return lists;
}

struct RowHash
{
    using is_transparent = void;
    size_t operator()(const std::vector<u32>& handles) const
    {
        return MaterialList::Hash(handles.data(), u32(handles.size()));
    }
};

struct RowEqual
{
    using is_transparent = void;
    bool operator()(const std::vector<u32>& a, const std::vector<u32>& b) const
    {
        if (a.size() != b.size())
            return false;
        // Rows match on the index alone, ignoring the low four bits. A hash set needs equal rows
        // to hash alike; here the low bits never differ, so equal rows are identical.
        for (size_t i = 0; i < a.size(); ++i)
            if ((a[i] >> 4) != (b[i] >> 4))
                return false;
        return true;
    }
};

// The peer interns into a set of owned arrays behind a lock, as a cache shared by threads must.
struct AbslInterner
{
    std::mutex lock;
    absl::flat_hash_set<std::vector<u32>, RowHash, RowEqual> set;
    const std::vector<u32>* Intern(const std::vector<u32>& handles)
    {
        std::lock_guard<std::mutex> hold(lock);
        // The pointer leads into the set's own table, and a later insert that grows the table
        // moves the rows. Use it before the next call to Intern.
        return &*set.insert(handles).first;
    }
};

void BM_MaterialListInternOverAbsl(benchmark::State& state)
{
    const std::vector<std::vector<u32>> lists = HandleArrays();
    std::vector<u32> order(kLookups);
    std::mt19937 random(3);
    for (u32& index : order)
        index = random() % kListCount;
    AbslInterner peer;
    // One reference per list is held through the timed run, so the lookups repeat lists that are
    // already interned on both sides.
    std::vector<MaterialList*> held;
    for (const std::vector<u32>& list : lists)
    {
        held.push_back(MaterialList::Intern(list.data(), u32(list.size())));
        (void)peer.Intern(list);
    }
    uptr oursSum = 0;
    uptr peerSum = 0;
    auto ours = [&]
    {
        uptr sum = 0;
        for (u32 index : order)
        {
            // Each lookup gives back the reference it took, leaving the count as it was before the
            // pass.
            MaterialList* list = MaterialList::Intern(lists[index].data(), u32(lists[index].size()));
            sum += list->handles.Count();
            list->Release();
        }
        KeepResult(oursSum, sum);
    };
    auto theirs = [&]
    {
        uptr sum = 0;
        for (u32 index : order)
            sum += peer.Intern(lists[index])->size();
        KeepResult(peerSum, sum);
    };
    ours();
    theirs();
    // Both sides add up the lengths of the lists they looked up, so the sums must match exactly;
    // at a mean length of 4.5 that is about 45000.
    if (oursSum != peerSum)
    {
        std::fprintf(stderr, "material lists: ours %zu, peer %zu\n", size_t(oursSum), size_t(peerSum));
        std::abort();
    }
    RunPaired(state, PairedSide(ours), PairedSide(theirs), double(kLookups));
    for (MaterialList* list : held)
        list->Release();
}
} // namespace

BENCHMARK(BM_RenderMeshUpdateOverGlm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaterialListInternOverAbsl)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
