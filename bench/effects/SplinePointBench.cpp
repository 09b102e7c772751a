// A Spline emitter's point at a distance along its path (the segment found by distance, then
// the Hermite evaluation) beside GLM's hermite evaluating the same segments, located by the same
// search: what each spawned particle of a Spline emitter costs.
#include "bench/PairedRun.h"
#include "core/HermitePath.h"
#include "core/Random.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtx/spline.hpp>

#include <vector>

namespace
{
constexpr u32 kSplinePoints = 4096;

// A winding path of 40 points with Catmull-Rom tangents, and the distances of the points to take.
struct SplineBench
{
    SplineBench() : path(MemoryTag::Effect)
    {
        RandomGenerator random(3);
        for (int i = 0; i < 40; ++i)
            HermitePath::AddPoint(path, {float(i) * 2.0f, random.NextFloatRange(-1.0f, 1.0f),
                                         random.NextFloatRange(-3.0f, 3.0f)});
        for (int i = 0; i < 39; ++i)
            HermitePath::ComputeTangents(i, path);
        for (u32 i = 0; i < kSplinePoints; ++i)
            distances.push_back(random.NextFloatRange(0.0f, path.GetLength() * 0.9999f));
        ours.resize(kSplinePoints);
        peer.resize(kSplinePoints);
    }

    HermitePath path;
    std::vector<float> distances;
    std::vector<vec3> ours;
    std::vector<glm::vec3> peer;
};

glm::vec3 ToGlm(const vec3& v)
{
    return {v.x, v.y, v.z};
}

void OurPoints(SplineBench& b)
{
    for (u32 i = 0; i < kSplinePoints; ++i)
        b.ours[i] = HermitePath::PointAtDistance(b.distances[i], b.path);
    benchmark::DoNotOptimize(b.ours.data());
}

void GlmPoints(SplineBench& b)
{
    const auto& points = b.path.GetPoints();
    const auto& segments = b.path.GetSegments();
    for (u32 i = 0; i < kSplinePoints; ++i)
    {
        float rest = 0.0f;
        const int k = HermitePath::SegmentAtDistance(b.path, b.distances[i], rest);
        const HermitePath::Segment& s = segments[u32(k)];
        const float span = points[u32(k) + 1].distance - points[u32(k)].distance;
        b.peer[i] = glm::hermite(ToGlm(s.p0), ToGlm(s.t0), ToGlm(s.p1), ToGlm(s.t1), span > 0.0f ? rest / span : 0.0f);
    }
    benchmark::DoNotOptimize(b.peer.data());
}

void BM_SplinePointVsGlmHermite(benchmark::State& state)
{
    SplineBench b;
    OurPoints(b);
    GlmPoints(b);
    for (u32 i = 0; i < kSplinePoints; ++i)
        if (glm::length(ToGlm(b.ours[i]) - b.peer[i]) > 1e-3f)
        {
            state.SkipWithError("the two evaluations disagree");
            return;
        }
    RunPaired(state, {[&] { OurPoints(b); }}, {[&] { GlmPoints(b); }}, double(kSplinePoints));
}
BENCHMARK(BM_SplinePointVsGlmHermite)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
