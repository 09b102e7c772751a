#include "core/Array.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
void Append(Array<int>& a, int v)
{
    a.Add(v);
}
void Append(std::vector<int>& a, int v)
{
    a.push_back(v);
}

template <class Vec>
long long Sum(const Vec& v)
{
    long long sum = 0;
    for (int x : v)
        sum += x;
    return sum;
}

template <class Vec>
void BM_Append(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        Vec v;
        for (int i = 0; i < n; ++i)
            Append(v, i);
        benchmark::DoNotOptimize(v.begin());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Both containers in turn within one loop, each building the array of n elements enough times
// to fill a stretch of some hundred microseconds: a busy machine slows both sides alike, and the
// median ratio of the pairs drops the stretches a preemption hit. The counter "ratio" is Array
// time over std::vector time.
template <class Vec>
double TimeBuilds(int n, int builds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < builds; ++b)
    {
        Vec v;
        for (int i = 0; i < n; ++i)
            Append(v, i);
        benchmark::DoNotOptimize(v.begin());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ArrayOverVector(benchmark::State& state)
{
    const int n = int(state.range(0));
    const int builds = std::max(4, (1 << 18) / n);
    std::vector<double> ratios;
    for (auto _ : state)
    {
        const double ours = TimeBuilds<Array<int>>(n, builds);
        const double peer = TimeBuilds<std::vector<int>>(n, builds);
        ratios.push_back(ours / peer);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

bool SameAnswer()
{
    Array<int> a;
    std::vector<int> v;
    for (int i = 0; i < 1000; ++i)
    {
        Append(a, i);
        Append(v, i);
    }
    return Sum(a) == Sum(v) && a.Count() == v.size();
}
const bool kChecked = SameAnswer();
} // namespace

BENCHMARK_TEMPLATE(BM_Append, Array<int>)->Range(16, 64 << 10);
BENCHMARK_TEMPLATE(BM_Append, std::vector<int>)->Range(16, 64 << 10);
BENCHMARK(BM_ArrayOverVector)->Range(16, 64 << 10);

int main(int argc, char** argv)
{
    if (!kChecked)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
