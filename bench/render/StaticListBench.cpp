/*
 * Times the visibility and level update of 10000 static boxes, split into lists, against a plain
 * GLM loop doing the same tests. Both sides are built from one seeded set of boxes and one cull
 * view. Each pass orders the visible instances of a list first and sums their level, opacity and
 * shader fade. The sums are compared after one untimed pass, and a mismatch aborts before
 * RunPaired starts. The visual type must stay published through SetLoaded while the lists update.
 */
#include "bench/PairedRun.h"
#include "bench/render/GlmViewPeer.h"
#include "core/Memory.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/StaticInstanceList.h"
#include "render/VisualTypes.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace
{
constexpr u32 kInstanceCount = 10000;
// Must stay below 257, as the order arrays hold indices within a list in a u8. 10000 instances
// make 93 full lists and a last one of 49.
constexpr u32 kListSize = 107;

// Boxes of half-size 0.5 to 2 around a camera at the origin looking down -Z, about half in view.
struct PlacedBox
{
    vec3 centre;
    float half;
};

std::vector<PlacedBox> Boxes()
{
    // The seed is fixed and the braces below evaluate left to right, so each box draws its centre
    // and then its size in the same order on each run. Heights stay within 10 units of zero.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-200.0f, 200.0f);
    std::uniform_real_distribution<float> size(0.5f, 2.0f);
    std::vector<PlacedBox> out(kInstanceCount);
    for (PlacedBox& b : out)
        b = {vec3{spread(random), spread(random) * 0.05f, spread(random)}, size(random)};
    return out;
}

// Ours: the placed instances packed into lists of 107, as a static object builds them, each list
// updated against the frame's cull view.
struct OursLists
{
    SceneFrame* frame;
    std::vector<StaticMeshList> lists;
    std::vector<MeshInstance*> blocks;
    double checksum = 0.0;

    explicit OursLists(SceneFrame* f, const std::vector<PlacedBox>& boxes) : frame(f)
    {
        for (u32 first = 0; first < kInstanceCount; first += kListSize)
        {
            // This reference lasts only until the next emplace_back, which may move the lists, so
            // each list is filled completely within its turn of the loop.
            StaticMeshList& list = lists.emplace_back();
            list.count = first + kListSize < kInstanceCount ? kListSize : kInstanceCount - first;
            // Raw memory only: the instances are constructed in place one by one below, and the
            // destructor has to undo both steps.
            list.instances = static_cast<MeshInstance*>(
                Memory::AllocAligned(sizeof(MeshInstance) * list.count, 16, MemoryTag::SceneGraph));
            list.states = new (Memory::AllocAligned(sizeof(MeshInstanceState) * list.count, 16, MemoryTag::SceneGraph))
                MeshInstanceState[list.count];
            list.order = static_cast<u8*>(Memory::AllocZeroed(list.count + 16, MemoryTag::SceneGraph));
            // An inverted box is the neutral start for merging: the first instance, say x from 3
            // to 5, replaces both ends whatever its position.
            list.bounds = Box3(vec3(FLT_MAX, FLT_MAX, FLT_MAX), vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
            for (u32 i = 0; i < list.count; ++i)
            {
                const PlacedBox& b = boxes[first + i];
                MeshInstance* instance = new (list.instances + i) MeshInstance;
                instance->flags |= MeshInstance::kBoundsValid;
                instance->opacity = 1.0f;
                const vec3 h(b.half, b.half, b.half);
                instance->worldBox = Box3(b.centre - h, b.centre + h);
                // The sphere encloses the cube, so its radius is the half diagonal, half-size
                // times the square root of 3: a half-size of 2 gives about 3.46.
                instance->sphere = Sphere{b.centre, b.half * 1.7320508f};
                Box3::Merge(list.bounds, instance->worldBox);
            }
            list.wideBounds = list.bounds;
        }
    }
    ~OursLists()
    {
        for (StaticMeshList& list : lists)
        {
            for (u32 i = 0; i < list.count; ++i)
                list.instances[i].~MeshInstance();
            Memory::Free(list.instances);
            Memory::Free(list.states);
            Memory::Free(list.order);
        }
    }
    void Pass()
    {
        double sum = 0.0;
        for (StaticMeshList& list : lists)
        {
            list.Update(*frame, frame->cullView);
            // The first visibleCount entries of order are indices into states, so hidden instances
            // add nothing to the sum, as in the peer.
            for (u32 k = 0; k < list.visibleCount; ++k)
            {
                const MeshInstanceState& state = list.states[list.order[k]];
                sum += double(state.lod) + double(state.opacity) + double(state.shaderLodFactor);
            }
        }
        KeepResult(checksum, sum);
    }
};

// The same per-instance tests in a plain loop with GLM: the box against the frustum planes, the
// distance and projected size of the sphere, the nearest box distance, the shader level fade, the
// level by size and distance thresholds, the detail-culling fade, and the visible-first order.
struct GlmLoop
{
    GlmView view;
    float diagonal[4];
    float distance[4];
    glm::vec2 cullDiagonal, cullDistance, shaderDiagonal, shaderDistance;
    std::vector<glm::vec3> lo, hi, centre;
    std::vector<float> radius;
    std::vector<float> fade;
    std::vector<u8> order;
    double checksum = 0.0;

    void Pass()
    {
        double sum = 0.0;
        for (u32 first = 0; first < kInstanceCount; first += kListSize)
        {
            const u32 count = first + kListSize < kInstanceCount ? kListSize : kInstanceCount - first;
            u32 visible = 0;
            // The order fills from both ends: visible indices go up from 0, hidden ones down from
            // count. With five instances and 1 and 3 hidden, it ends as 0 2 4 3 1.
            u32 hidden = count;
            for (u32 j = 0; j < count; ++j)
            {
                const u32 i = first + j;
                // The fade-in grows by a thirtieth per pass up to 1. It starts at 1 here, so
                // repeated passes yield the same sum.
                fade[i] = std::min(fade[i] + 1.0f / 30.0f, 1.0f);
                bool outside = false;
                for (const glm::vec4& p : view.planes)
                {
                    // Takes the corner furthest against the plane's outward normal; the box is
                    // outside as soon as that corner is in front of a plane.
                    const glm::vec3 corner(p.x >= 0.0f ? lo[i].x : hi[i].x, p.y >= 0.0f ? lo[i].y : hi[i].y,
                                           p.z >= 0.0f ? lo[i].z : hi[i].z);
                    outside |= glm::dot(glm::vec3(p), corner) + p.w > 0.0f;
                }
                const float d = glm::length(centre[i] - view.eye);
                const float r = radius[i];
                // Negative with the eye inside the sphere; the FLT_MIN floor and the clamp then
                // make the size 1.
                const float d2 = d * d - r * r;
                const float s = GlmClamp01(r * view.projectionScale / std::sqrt(d2 > FLT_MIN ? d2 : FLT_MIN));
                // Gap per axis between the eye and the box, zero on an axis where the eye lies
                // within the box's span. An eye at the origin and a box with x from 3 to 5 that
                // spans zero in y and z are 3 apart.
                const glm::vec3 gap = glm::max(glm::max(lo[i] - view.eye, view.eye - hi[i]), glm::vec3(0.0f));
                const float nearest = glm::length(gap);
                // 1 is full shader detail and 0 none, and the smaller ratio counts. A size of
                // 0.015 in 0.02 to 0.01 gives 0.5, a nearest distance of 90 in 80 to 120 gives
                // 0.75, so the result is 0.5.
                const float shader =
                    GlmClamp01(std::min(GlmSafeRatio(s - shaderDiagonal.y, shaderDiagonal.x - shaderDiagonal.y),
                                        GlmSafeRatio(nearest - shaderDistance.y, shaderDistance.x - shaderDistance.y)));
                // The distance loop continues from the level the size loop reached, so it can only
                // make the level coarser. At distance 30 with a size above 0.0001, the thresholds
                // 10 and 25 are passed and the level is 2.
                u32 level = 0;
                while (level < 4 && diagonal[level] > s)
                    ++level;
                while (level < 4 && distance[level] < d)
                    ++level;
                const float a = GlmClamp01(GlmSafeRatio(s - cullDiagonal.x, cullDiagonal.y - cullDiagonal.x));
                const float b = GlmClamp01(GlmSafeRatio(d - cullDistance.x, cullDistance.y - cullDistance.x));
                const float factor = std::min(1.0f - a, 1.0f - b);
                // A box inside the frustum is hidden too once its fade reaches 0, for example at a
                // distance of 210, past the range's end at 200.
                if (outside || factor == 0.0f)
                {
                    order[--hidden] = u8(j);
                    continue;
                }
                order[visible++] = u8(j);
                sum += double(level) + double(fade[i] * factor) + double(shader);
            }
        }
        KeepResult(checksum, sum);
    }
};

void BM_StaticListUpdateOverGlm(benchmark::State& state)
{
    static VisualTypeDefinitions s_types;
    VisualTypeDefinition& type = SetBenchVisualType(s_types, 0);
    type.DiagonalShaderLODRange = vec2{0.02f, 0.01f};
    type.DistanceShaderLODRange = vec2{80.0f, 120.0f};
    // Convert comes after the last range is set, so what it derives covers the shader ranges as
    // well.
    type.Convert();
    VisualTypeDefinitions::SetLoaded(&s_types);

    SceneFrame* frame = new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();
    RenderCamera camera;
    camera.farDistance = 500.0f;
    SceneView::Build(frame->cullView, camera, false);
    // The peer tests no shadows, so the frame carries none.
    frame->shadows.shadows = 0;
    const std::vector<PlacedBox> boxes = Boxes();
    {
        // The inner scope destroys the lists, which borrow the frame, before the frame itself
        // goes.
        OursLists ours(frame, boxes);
        GlmLoop peer;
        peer.view = ToGlmView(frame->cullView);
        for (u32 i = 0; i < 4; ++i)
        {
            peer.diagonal[i] = type.DiagonalLODThresholds[i];
            peer.distance[i] = type.DistanceLODThresholds[i];
        }
        // Repeats the ranges set on the visual type above and in SetBenchVisualType; change them
        // together.
        peer.cullDiagonal = glm::vec2(0.002f, 0.001f);
        peer.cullDistance = glm::vec2(150.0f, 200.0f);
        peer.shaderDiagonal = glm::vec2(0.02f, 0.01f);
        peer.shaderDistance = glm::vec2(80.0f, 120.0f);
        for (const PlacedBox& b : boxes)
        {
            const glm::vec3 c(b.centre.x, b.centre.y, b.centre.z);
            peer.centre.push_back(c);
            peer.lo.push_back(c - glm::vec3(b.half));
            peer.hi.push_back(c + glm::vec3(b.half));
            peer.radius.push_back(b.half * 1.7320508f);
            peer.fade.push_back(1.0f);
        }
        // One buffer serves all lists in turn, so it needs the length of a single list.
        peer.order.resize(kListSize + 16);

        ours.Pass();
        peer.Pass();
        // Allows a thousandth of the total for rounding differences between the two sides.
        if (std::fabs(ours.checksum - peer.checksum) > 1e-3 * peer.checksum)
        {
            std::fprintf(stderr, "static list update: ours %f, peer %f\n", ours.checksum, peer.checksum);
            std::abort();
        }
        RunPaired(state, PairedSide([&] { ours.Pass(); }), PairedSide([&] { peer.Pass(); }), double(kInstanceCount));
    }
    SceneGraph::DestroyFrame(frame);
    VisualTypeDefinitions::SetLoaded(nullptr);
}
} // namespace

BENCHMARK(BM_StaticListUpdateOverGlm)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
