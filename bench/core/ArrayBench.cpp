#include "core/Array.h"

#include <benchmark/benchmark.h>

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

int main(int argc, char** argv)
{
    if (!kChecked)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
