#include "core/HashTable.h"

#include "core/Name.h"

#include "bench/PairedRun.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Keys of each type, distinct, in a fixed random order.
template <class K>
const std::vector<K>& Keys(u32 n);

template <>
const std::vector<int>& Keys<int>(u32 n)
{
    static std::vector<int> s_keys;
    if (s_keys.size() != n)
    {
        std::mt19937 rng(1);
        s_keys.clear();
        for (u32 i = 0; i < n; ++i)
            s_keys.push_back(int(i * 2654435761u)); // distinct, scattered
        std::shuffle(s_keys.begin(), s_keys.end(), rng);
    }
    return s_keys;
}

template <>
const std::vector<Name>& Keys<Name>(u32 n)
{
    static std::vector<Name> s_all;
    static std::vector<Name> s_keys;
    while (s_all.size() < n)
        s_all.push_back(Name::Intern(("Bench.Key." + std::to_string(s_all.size())).c_str()));
    if (s_keys.size() != n)
    {
        std::mt19937 rng(2);
        s_keys.assign(s_all.begin(), s_all.begin() + n);
        std::shuffle(s_keys.begin(), s_keys.end(), rng);
    }
    return s_keys;
}

template <class K>
struct StdHash
{
    size_t operator()(const K& key) const { return Hash<K>()(key); }
};

// The peers hash Names by their stored hash too; integers by the library's own hash.
template <class K>
using StdMap =
    std::conditional_t<std::is_same_v<K, Name>, std::unordered_map<K, int, StdHash<K>>, std::unordered_map<K, int>>;
template <class K>
using AbslMap =
    std::conditional_t<std::is_same_v<K, Name>, absl::flat_hash_map<K, int, StdHash<K>>, absl::flat_hash_map<K, int>>;

template <class K>
void Insert(HashTable<K, int>& m, const K& k, int v)
{
    m.Set(k, v);
}
template <class M, class K>
void Insert(M& m, const K& k, int v)
{
    m.insert_or_assign(k, v);
}

template <class K>
const int* Find(const HashTable<K, int>& m, const K& k)
{
    return m.Find(k);
}
template <class M, class K>
const int* Find(const M& m, const K& k)
{
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

template <class K>
void Reserve(HashTable<K, int>& m, u32 n)
{
    m.Reserve(n);
}
template <class M>
void Reserve(M& m, u32 n)
{
    m.reserve(n);
}

template <class M, class K>
void Fill(M& m, const std::vector<K>& keys)
{
    for (size_t i = 0; i < keys.size(); ++i)
        Insert(m, keys[i], int(i));
}

// Outside the timed loop: every map finds every key with its value.
template <class M, class K>
void Verify(const M& m, const std::vector<K>& keys)
{
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const int* v = Find(m, keys[i]);
        if (!v || *v != int(i))
        {
            std::fprintf(stderr, "map lost key %zu\n", i);
            std::abort();
        }
    }
}

// Every map holds every key once with its value (checked outside the timed passes).
template <class M, class K>
void FillAndVerify(M& m, const std::vector<K>& keys)
{
    Fill(m, keys);
    Verify(m, keys);
}

// Our table over a peer, finding every key present. The lookups follow an order of their own: in
// insertion order a node-based map would visit its nodes in the order the allocator laid them out,
// one after another in memory.
template <class K, class Peer>
void BM_FindHit(benchmark::State& state)
{
    const std::vector<K>& keys = Keys<K>(u32(state.range(0)));
    HashTable<K, int> ours;
    Peer peer;
    FillAndVerify(ours, keys);
    FillAndVerify(peer, keys);
    std::vector<K> order(keys);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    // A pass goes through the order as often as it takes to look up some 64,000 keys.
    const size_t rounds = order.size() < 65536 ? 65536 / order.size() : 1;
    auto findAll = [&order, rounds](const auto& m)
    {
        for (size_t round = 0; round < rounds; ++round)
            for (const K& key : order)
                benchmark::DoNotOptimize(Find(m, key));
    };
    RunPaired(
        state, [&] { findAll(ours); }, [&] { findAll(peer); }, double(order.size()) * rounds);
}

// Builds the map from empty, each side reserving room for every key first by its own rule when
// reserve is set, so no doubling happens in the pass: the difference between the two rows is
// what growing costs each side.
template <class M, class K>
void Build(const std::vector<K>& keys, bool reserve)
{
    M m;
    if (reserve)
        Reserve(m, u32(keys.size()));
    Fill(m, keys);
    benchmark::DoNotOptimize(m);
}

template <class K, class Peer, bool kReserve>
void BM_Insert(benchmark::State& state)
{
    const std::vector<K>& keys = Keys<K>(u32(state.range(0)));
    {
        HashTable<K, int> ours;
        Peer peer;
        if (kReserve)
        {
            Reserve(ours, u32(keys.size()));
            Reserve(peer, u32(keys.size()));
        }
        FillAndVerify(ours, keys);
        FillAndVerify(peer, keys);
    }
    RunPaired(
        state, [&] { Build<HashTable<K, int>>(keys, kReserve); }, [&] { Build<Peer>(keys, kReserve); },
        double(keys.size()));
}

// Our tables' loads at these counts: 7168/8192 = 0.875, 12000/16384 = 0.73, 14336/16384 = 0.875,
// and the same 7/8 at 229376/262144 beyond the caches. With inserts only, a table fills every slot
// before it doubles, so each count's history also holds full tables of every smaller size.
// The brief test-run pass takes the smallest count only.
void Loads(benchmark::internal::Benchmark* b)
{
    for (int n : {7168, 12000, 14336, 229376})
        if (!IsBriefRun() || n == 7168)
            b->Arg(n);
}

// The Name table holds 65536 entries, so the large case is 7/8 of 65536.
void NameLoads(benchmark::internal::Benchmark* b)
{
    for (int n : {7168, 12000, 14336, 57344})
        if (!IsBriefRun() || n == 7168)
            b->Arg(n);
}
} // namespace

BENCHMARK_TEMPLATE(BM_FindHit, int, StdMap<int>)->Apply(Loads);
BENCHMARK_TEMPLATE(BM_FindHit, int, AbslMap<int>)->Apply(Loads);
BENCHMARK_TEMPLATE(BM_FindHit, Name, StdMap<Name>)->Apply(NameLoads);
BENCHMARK_TEMPLATE(BM_FindHit, Name, AbslMap<Name>)->Apply(NameLoads);
BENCHMARK_TEMPLATE(BM_Insert, int, StdMap<int>, false)->Apply(Loads);
BENCHMARK_TEMPLATE(BM_Insert, int, AbslMap<int>, false)->Apply(Loads);
BENCHMARK_TEMPLATE(BM_Insert, Name, StdMap<Name>, false)->Apply(NameLoads);
BENCHMARK_TEMPLATE(BM_Insert, Name, AbslMap<Name>, false)->Apply(NameLoads);
BENCHMARK_TEMPLATE(BM_Insert, int, AbslMap<int>, true)->Apply(Loads);
BENCHMARK_TEMPLATE(BM_Insert, Name, AbslMap<Name>, true)->Apply(NameLoads);
BENCHMARK_MAIN();
