// A transparent batch's back-to-front sort of its visible instances (selection below 16 entries,
// quartered merge sort above) beside std::stable_sort with the same order, on distinct distances
// so that both must give the same list.

#include "bench/PairedRun.h"
#include "render/BatchedSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace
{
void BM_BackToFrontOverStableSort(benchmark::State& state)
{
    const u32 count = u32(state.range(0));
    std::vector<BatchedSet::InstanceState> instances(count);
    std::vector<u32> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (u32 i = 0; i < count; ++i)
        instances[i].sortDistance = float(order[i]) * 0.25f;
    std::vector<BatchedSet::InstanceState*> source;
    for (BatchedSet::InstanceState& instance : instances)
        source.push_back(&instance);
    std::vector<BatchedSet::InstanceState*> oursList(count);
    std::vector<BatchedSet::InstanceState*> peerList(count);
    const PairedSide ours([&] { BatchedSet::SortBackToFront(oursList.data(), count); }, [&] { oursList = source; },
                          nullptr);
    const PairedSide peer(
        [&]
        {
            std::stable_sort(peerList.begin(), peerList.end(),
                             [](const BatchedSet::InstanceState* a, const BatchedSet::InstanceState* b)
                             { return a->sortDistance > b->sortDistance; });
        },
        [&] { peerList = source; }, nullptr);
    RunPaired(state, ours, peer, double(count));
    if (oursList != peerList)
        state.SkipWithError("the two sorts disagree");
}
} // namespace

BENCHMARK(BM_BackToFrontOverStableSort)->Arg(12)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_MAIN();
