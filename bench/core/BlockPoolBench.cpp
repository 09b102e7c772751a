#include "core/BlockPool.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <set>

namespace
{
constexpr u32 kBlocks = 64;
constexpr u32 kBlockSize = 64;

struct OursStack
{
    OursStack() { pool.Init(kBlocks, kBlockSize, 8, false, false, MemoryTag::Particle); }
    void* Pop() { return pool.Alloc(); }
    void Push(void* block) { pool.Free(block); }
    BlockPool pool;
};

// The peer keeps no nodes of its own, like the pool: the textbook lock-free stack over the blocks
// themselves on the standard atomics. A free block's first word links to the next block's index;
// the head is one 64-bit word of index and version, the version counted up by every successful
// exchange, so a head whose block was popped and pushed back meanwhile no longer matches. One
// compare-and-swap per pop or push.
struct TaggedIndexStack
{
    static constexpr u32 kEmpty = ~0u;

    TaggedIndexStack()
    {
        for (u32 i = kBlocks; i-- > 0;)
            Push(blocks[i]);
    }
    std::atomic_ref<u32> Link(u32 index) { return std::atomic_ref<u32>(*reinterpret_cast<u32*>(blocks[index])); }
    static u64 Head(u32 index, u64 from) { return ((from >> 32) + 1) << 32 | index; }

    void* Pop()
    {
        u64 head = top.load(std::memory_order_acquire);
        while (u32(head) != kEmpty)
        {
            const u32 next = Link(u32(head)).load(std::memory_order_relaxed);
            if (top.compare_exchange_weak(head, Head(next, head), std::memory_order_acquire, std::memory_order_acquire))
                return blocks[u32(head)];
        }
        return nullptr;
    }
    void Push(void* block)
    {
        const u32 index = u32((static_cast<u8*>(block) - blocks[0]) / kBlockSize);
        u64 head = top.load(std::memory_order_relaxed);
        do
            Link(index).store(u32(head), std::memory_order_relaxed);
        while (
            !top.compare_exchange_weak(head, Head(index, head), std::memory_order_release, std::memory_order_relaxed));
    }

    alignas(64) u8 blocks[kBlocks][kBlockSize] = {};
    alignas(64) std::atomic<u64> top{kEmpty};
};

// A pass: every thread of the crew pops a block and pushes it back kRounds times, all on one
// shared stack. The popped pointer is not passed through benchmark::DoNotOptimize: GCC 12
// miscompiles its "+m,r" operand under AddressSanitizer's fake stack frames (the asm reads a stale
// copy of the local, and Push then receives a pointer the pool never handed out). Push consumes
// the pointer, so nothing is optimised away.
constexpr int kRounds = 2048;

template <class Stack>
void PopPush(Stack& stack)
{
    for (int i = 0; i < kRounds; ++i)
    {
        void* block = stack.Pop();
        if (block)
            stack.Push(block);
    }
}

// Every block is back, once.
template <class Stack>
bool AllBack(Stack& stack)
{
    std::set<void*> back;
    while (void* block = stack.Pop())
        back.insert(block);
    return back.size() == kBlocks;
}

// The pool over the peer, per pop-and-push, on 1, 2 and 4 threads at once.
void BM_PopPush(benchmark::State& state)
{
    ThreadCrew crew(int(state.range(0)));
    OursStack ours;
    TaggedIndexStack peer;
    RunPaired(
        state, [&] { crew.Run([&](int) { PopPush(ours); }); }, [&] { crew.Run([&](int) { PopPush(peer); }); },
        double(kRounds) * crew.GetThreadCount(), PairedClock::Wall);
    if (!AllBack(ours) || !AllBack(peer))
        state.SkipWithError("blocks were lost or duplicated");
}
} // namespace

BENCHMARK(BM_PopPush)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK_MAIN();
