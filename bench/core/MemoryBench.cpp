#include "core/Memory.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace
{
struct Tagged
{
    static void* Alloc(size_t size) { return Memory::Alloc(size, MemoryTag::Misc); }
    static void Free(void* block) { Memory::Free(block); }
};

struct Plain
{
    static void* Alloc(size_t size) { return std::malloc(size); }
    static void Free(void* block) { std::free(block); }
};

constexpr int kBatch = 64;

// Sizes from 16 to 256 bytes in a fixed pseudo-random order.
size_t MixedSize(int i)
{
    return 16 + size_t((i * 97 + 13) % 241);
}

// A batch of blocks is allocated, touched and freed, so both heaps see the same live set.
template <class Allocator, class SizeAt>
__attribute__((always_inline)) inline u64 RunBatch(SizeAt sizeAt)
{
    void* blocks[kBatch];
    u64 checksum = 0;
    for (int i = 0; i < kBatch; ++i)
    {
        blocks[i] = Allocator::Alloc(sizeAt(i));
        static_cast<u8*>(blocks[i])[0] = u8(i);
    }
    for (int i = 0; i < kBatch; ++i)
    {
        checksum += static_cast<u8*>(blocks[i])[0];
        Allocator::Free(blocks[i]);
    }
    return checksum;
}

// A pass is a stretch of batches long enough that the first batch after a switch (which finds
// the heap's caches filled by the other side) hardly counts.
constexpr int kStretch = 256;

template <class Allocator, class SizeAt>
void Stretch(SizeAt sizeAt, u64& checksum)
{
    for (int i = 0; i < kStretch; ++i)
        checksum += RunBatch<Allocator>(sizeAt);
}

// Tagged allocation over malloc, per allocate-and-free.
template <class SizeAt>
void TaggedOverPlain(benchmark::State& state, SizeAt sizeAt)
{
    u64 checksum = 0;
    RunPaired(
        state, [&] { Stretch<Tagged>(sizeAt, checksum); }, [&] { Stretch<Plain>(sizeAt, checksum); },
        double(kStretch) * kBatch);
    benchmark::DoNotOptimize(checksum);
}

void BM_AllocFreeMixed(benchmark::State& state)
{
    TaggedOverPlain(state, MixedSize);
}

// One size, given as the argument; the compiler does not see it.
void BM_AllocFreeSize(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    TaggedOverPlain(state, [size](int) { return size; });
}

// Both allocators hand out writable blocks of the requested size.
bool SameAnswer()
{
    void* a = Tagged::Alloc(100);
    void* b = Plain::Alloc(100);
    std::memset(a, 1, 100);
    std::memset(b, 1, 100);
    const bool same = std::memcmp(a, b, 100) == 0 && Memory::GetSize(a) == 100;
    Tagged::Free(a);
    Plain::Free(b);
    return same;
}
const bool kChecked = SameAnswer();
} // namespace

BENCHMARK(BM_AllocFreeMixed);
BENCHMARK(BM_AllocFreeSize)->Arg(16)->Arg(64)->Arg(128)->Arg(256);

int main(int argc, char** argv)
{
    if (!kChecked)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
