#include "core/BlockPool.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/stack.hpp>

#include <set>

namespace
{
constexpr u32 kBlocks = 64;

struct OursStack
{
    OursStack() { pool.Init(kBlocks, 64, 8, false, false, MemoryTag::Particle); }
    void* Pop() { return pool.Alloc(); }
    void Push(void* block) { pool.Free(block); }
    BlockPool pool;
};

struct BoostStack
{
    BoostStack()
    {
        for (u32 i = 0; i < kBlocks; ++i)
            stack.push(&blocks[i]);
    }
    void* Pop()
    {
        void* block = nullptr;
        return stack.pop(block) ? block : nullptr;
    }
    void Push(void* block) { stack.push(block); }
    alignas(8) u64 blocks[kBlocks][8] = {};
    boost::lockfree::stack<void*, boost::lockfree::capacity<kBlocks>> stack;
};

// Every thread pops a block and pushes it back, all on one shared stack. The popped pointer is not
// passed through benchmark::DoNotOptimize: GCC 12 miscompiles its "+m,r" operand under
// AddressSanitizer's fake stack frames (the asm reads a stale copy of the local, and Push then
// receives a pointer the pool never handed out). Push consumes the pointer, so nothing is
// optimised away.
template <class Stack>
void BM_PopPush(benchmark::State& state)
{
    static Stack* s_stack = nullptr;
    if (state.thread_index() == 0)
        s_stack = new Stack;
    for (auto _ : state)
    {
        void* block = s_stack->Pop();
        if (block)
            s_stack->Push(block);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
    {
        // Outside the timed loop: every block is back, once.
        std::set<void*> back;
        while (void* block = s_stack->Pop())
            back.insert(block);
        if (back.size() != kBlocks)
            state.SkipWithError("blocks were lost or duplicated");
        delete s_stack;
        s_stack = nullptr;
    }
}
} // namespace

BENCHMARK_TEMPLATE(BM_PopPush, OursStack)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PopPush, BoostStack)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK_MAIN();
