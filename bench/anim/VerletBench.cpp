#include "anim/verlet/HairSim.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// A head of `strands` strands of six particles, with the colliders of a typical character (a
// head sphere, two shoulder capsules, a ground plane), stepped at 30 ticks a second.
HairSim* MakeHead(u32 strands)
{
    std::vector<vec3> positions{vec3(0.0f, 1.7f, 0.0f)};
    Array<s32> counts(MemoryTag::VerletSim);
    for (u32 s = 0; s < strands; ++s)
    {
        counts.Add(6);
        const float angle = 6.2831853f * float(s) / float(strands);
        for (u32 k = 0; k < 6; ++k)
            positions.push_back(
                vec3(0.1f * std::cos(angle), 1.75f - 0.05f * float(k), 0.1f * std::sin(angle) - 0.02f * float(k)));
    }
    HairSim* hair = new HairSim(positions.data(), u32(positions.size()), counts,
                                Verlet::RootTransform{vec3(0.0f, 1.7f, 0.0f), quat()});
    hair->AddSphereCollider(vec3(0.0f, 0.05f, 0.0f), 0.09f, -1);
    hair->AddCapsuleCollider(vec3(-0.2f, -0.25f, 0.0f), vec3(0.0f, -0.2f, 0.0f), 0.06f, -1);
    hair->AddCapsuleCollider(vec3(0.2f, -0.25f, 0.0f), vec3(0.0f, -0.2f, 0.0f), 0.06f, -1);
    hair->AddPlaneCollider(vec3(0.0f, 1.0f, 0.0f), 0.0f, -1);
    hair->Reset();
    hair->hairStiffness = 2.0f;
    return hair;
}

void BM_HairStep(benchmark::State& state)
{
    const u32 strands = u32(state.range(0));
    HairSim* hair = MakeHead(strands);
    u32 tick = 0;
    for (auto _ : state)
    {
        // The owner sways so that the constraints have work to do.
        const float sway = 0.5f * std::sin(0.2f * float(tick++));
        hair->ApplyOwnerMotion(vec3(), vec3(sway, 0.0f, 0.0f));
        hair->Step(1.0f / 30.0f);
        benchmark::DoNotOptimize(hair->current);
    }
    if (!std::isfinite(hair->current[hair->particleCount - 1].y))
        std::abort();
    state.SetItemsProcessed(state.iterations() * (hair->particleCount - 1));
    delete hair;
}
} // namespace

BENCHMARK(BM_HairStep)->Arg(8)->Arg(32)->Arg(96);
BENCHMARK_MAIN();
