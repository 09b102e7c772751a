/*
 * Times appending to Array against std::vector, each from an empty container. The overloads of
 * Append let one Builds template drive both, and RunPaired receives one pass for each side. Before
 * main, both are filled alike and compared.
 */
#include "core/Array.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// One pass builds the array of n elements enough times to fill some hundred microseconds.
template <class Vec>
void Builds(int n, int builds)
{
    for (int b = 0; b < builds; ++b)
    {
        Vec v;
        for (int i = 0; i < n; ++i)
            Append(v, i);
        benchmark::DoNotOptimize(v.begin());
        benchmark::ClobberMemory();
    }
}

// Array over std::vector, appending n elements to an empty container.
void BM_Append(benchmark::State& state)
{
    const int n = int(state.range(0));
    // Keeps a pass at 262144 appends: n = 16 gives 16384 builds, and n = 65536 gives 4.
    const int builds = std::max(4, (1 << 18) / n);
    RunPaired(
        state, [&] { Builds<Array<int>>(n, builds); }, [&] { Builds<std::vector<int>>(n, builds); },
        double(n) * builds);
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
// Evaluated during static initialisation; main returns 1 on a mismatch, before any benchmark runs.
const bool kChecked = SameAnswer();
} // namespace

BENCHMARK(BM_Append)->Range(16, 64 << 10);

int main(int argc, char** argv)
{
    if (!kChecked)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
