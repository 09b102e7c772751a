// Shader-name look-ups: the registry (its lock included) beside absl::flat_hash_map over the
// same names, each found in a shuffled order. Paired runs alternate the two and report the
// median ratio, so a busy machine slows both alike.

#include "render/records/ShaderCache.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace
{
// The same 202 names for both sides, with the order in which to look them up. The order holds
// pointers into texts, so texts must not change once it is filled, and a copy would point into the
// original's strings.
struct Names
{
    std::vector<std::string> texts;
    std::vector<const char*> order;
    absl::flat_hash_map<std::string, const ShaderId*> peer;

    Names()
    {
        ShaderCache::RegisterBuiltIns();
        for (u32 i = 0; i < 200; ++i)
            texts.push_back("Effect" + std::to_string(i * 7919));
        // RunOurs uses what Find returns without a null check, so the generated names go through
        // Get first. The two names added after this loop rely on RegisterBuiltIns.
        for (const std::string& text : texts)
            ShaderCache::Get(text.c_str());
        texts.push_back("RenderMesh");
        texts.push_back("RenderSkyBox");
        // The map stores the pointers the registry returned, so both sides read the same ids and
        // their sums must agree.
        for (const std::string& text : texts)
            peer.emplace(text, ShaderCache::Find(text.c_str()));
        // Runs after the last push_back: a growing vector may move its strings and leave these
        // pointers dangling.
        for (const std::string& text : texts)
            order.push_back(text.c_str());
        // The fixed seed repeats the same order from run to run.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
    }
    ~Names() { ShaderCache::Shutdown(); }
    Names(const Names&) = delete;
    Names& operator=(const Names&) = delete;
};

Names& Shared()
{
    static Names s_names;
    return s_names;
}

// Summing the ids gives the look-ups a result that must be computed, and one that BM_PairedRatio
// can compare.
u64 RunOurs(const Names& names)
{
    u64 sum = 0;
    for (const char* name : names.order)
        sum += ShaderCache::Find(name)->id;
    return sum;
}

// The map accepts a C string as the key without building a std::string, so no allocation is timed.
u64 RunPeer(const Names& names)
{
    u64 sum = 0;
    for (const char* name : names.order)
        sum += names.peer.find(name)->second->id;
    return sum;
}

void BM_RegistryFind(benchmark::State& state)
{
    const Names& names = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(RunOurs(names));
    state.SetItemsProcessed(state.iterations() * s64(names.order.size()));
}

void BM_AbslFind(benchmark::State& state)
{
    const Names& names = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(RunPeer(names));
    state.SetItemsProcessed(state.iterations() * s64(names.order.size()));
}

void BM_PairedRatio(benchmark::State& state)
{
    const Names& names = Shared();
    // After SkipWithError the timed loop does not run, so ratios stays empty; the last line of
    // this function allows for that.
    if (RunOurs(names) != RunPeer(names))
        state.SkipWithError("the two disagree");
    std::vector<double> ratios;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        // Twenty rounds are 4040 look-ups a side, which makes the cost of reading the clock small
        // beside them.
        for (int i = 0; i < 20; ++i)
            benchmark::DoNotOptimize(RunOurs(names));
        const auto t1 = Clock::now();
        for (int i = 0; i < 20; ++i)
            benchmark::DoNotOptimize(RunPeer(names));
        const auto t2 = Clock::now();
        // Above 1 the registry is the slower one. The lower bound keeps a zero interval from
        // dividing by zero.
        ratios.push_back(std::chrono::duration<double>(t1 - t0).count() /
                         std::max(1e-12, std::chrono::duration<double>(t2 - t1).count()));
    }
    std::sort(ratios.begin(), ratios.end());
    // For an even count this takes the upper of the middle two: index 2 of four ratios.
    state.counters["ours/absl"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
} // namespace

BENCHMARK(BM_RegistryFind);
BENCHMARK(BM_AbslFind);
BENCHMARK(BM_PairedRatio);
BENCHMARK_MAIN();
