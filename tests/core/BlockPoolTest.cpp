#include "core/BlockPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
TEST(BlockPoolTest, ListsAndHeapFallBack)
{
    struct PoolCase
    {
        bool mayUseHeap;
        bool keepOverflow;
    };
    const PoolCase cases[] = {{false, false}, {true, false}, {true, true}};
    for (const PoolCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "heap " << c.mayUseHeap << " overflow " << c.keepOverflow);
        const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Particle);
        BlockPool pool;
        pool.Init(3, 20, 16, c.mayUseHeap, c.keepOverflow, MemoryTag::Particle);
        EXPECT_EQ(pool.GetBlockSize(), 32u);

        std::set<void*> own;
        for (int i = 0; i < 3; ++i)
        {
            void* block = pool.Alloc();
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(pool.Owns(block));
            EXPECT_EQ(uptr(block) % 16, 0u);
            own.insert(block);
        }
        EXPECT_EQ(own.size(), 3u);

        void* extra = pool.Alloc();
        if (!c.mayUseHeap)
        {
            EXPECT_EQ(extra, nullptr); // both lists empty, no heap
        }
        else
        {
            ASSERT_NE(extra, nullptr);
            EXPECT_FALSE(pool.Owns(extra));
            EXPECT_EQ(pool.GetHeapBlockCount(), 1u);
            pool.Free(extra);
            if (c.keepOverflow)
            {
                EXPECT_EQ(pool.GetHeapBlockCount(), 1u); // kept for reuse
                EXPECT_EQ(pool.Alloc(), extra);
                pool.Free(extra);
                pool.DrainOverflow();
            }
            EXPECT_EQ(pool.GetHeapBlockCount(), 0u);
        }
        for (void* block : own)
            pool.Free(block);
        // Last in, first out.
        void* top = pool.Alloc();
        pool.Free(top);
        EXPECT_EQ(pool.Alloc(), top);
        pool.Free(top);

        pool.Reset();
        EXPECT_EQ(pool.GetBlockSize(), 0u);
        EXPECT_EQ(pool.Alloc(), nullptr);
        EXPECT_EQ(Memory::GetTagStats(MemoryTag::Particle).blocks, before.blocks);
    }
}

TEST(BlockPoolTest, ResetDrainsTheOverflowList)
{
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Particle);
    BlockPool pool;
    pool.Init(1, 64, 8, true, true, MemoryTag::Particle);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    void* c = pool.Alloc();
    pool.Free(a);
    pool.Free(b);
    pool.Free(c);
    EXPECT_EQ(pool.GetHeapBlockCount(), 2u);
    pool.Reset();
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Particle).blocks, before.blocks);
}

TEST(BlockPoolTest, StaleHeadOfARecycledTopCannotBeSwapped)
{
    // The interleaving the tag defends against, played out by hand: a popper reads the head (X)
    // and X's link (Y), then others pop X and Y and push X back. Exchanging the stale head for Y
    // would hand out Y twice; the exchange must fail because X came back with another tag.
    alignas(8) u64 storage[3][2] = {};
    void* x = storage[0];
    void* y = storage[1];
    void* z = storage[2];
    BlockPool::FreeList list;
    BlockPool::Push(list, z);
    BlockPool::Push(list, y);
    BlockPool::Push(list, x);

    u64 staleHead = list.head.load();
    const u64 staleNext = *static_cast<u64*>(x);

    EXPECT_EQ(BlockPool::Pop(list), x);
    EXPECT_EQ(BlockPool::Pop(list), y);
    BlockPool::Push(list, x);
    EXPECT_FALSE(list.head.compare_exchange_strong(staleHead, staleNext));

    EXPECT_EQ(BlockPool::Pop(list), x);
    EXPECT_EQ(BlockPool::Pop(list), z);
    EXPECT_EQ(BlockPool::Pop(list), nullptr);
}

TEST(BlockPoolTest, ContendedPushAndPopLoseAndDuplicateNothing)
{
    // Few blocks and many threads, so the same block comes back to the top again and again: the
    // case the tag exists for.
    constexpr u32 kBlocks = 8;
    constexpr u32 kThreads = 4;
    constexpr u32 kOperations = 250000; // per thread: 10^6 in all
    BlockPool pool;
    pool.Init(kBlocks, 64, 8, false, false, MemoryTag::Particle);

    // The holder of each block; a block handed to two threads at once trips the exchange.
    std::atomic<u32> holder[kBlocks] = {};
    std::atomic<u32> duplicates{0};
    std::vector<void*> blocks;
    for (u32 i = 0; i < kBlocks; ++i)
        blocks.push_back(pool.Alloc());
    auto slotOf = [&](void* block)
    {
        for (u32 i = 0; i < kBlocks; ++i)
            if (blocks[i] == block)
                return i;
        return kBlocks;
    };
    for (void* block : blocks)
        pool.Free(block);

    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                void* held[2] = {};
                for (u32 i = 0; i < kOperations; ++i)
                {
                    const u32 k = i & 1;
                    if (held[k])
                    {
                        holder[slotOf(held[k])].store(0, std::memory_order_relaxed);
                        pool.Free(held[k]);
                        held[k] = nullptr;
                    }
                    void* block = pool.Alloc();
                    if (!block)
                        continue;
                    const u32 slot = slotOf(block);
                    u32 expected = 0;
                    if (slot == kBlocks || !holder[slot].compare_exchange_strong(expected, t + 1))
                        duplicates.fetch_add(1);
                    static_cast<u32*>(block)[4] = t; // the user's data, past the link word
                    held[k] = block;
                }
                for (void* block : held)
                    if (block)
                    {
                        holder[slotOf(block)].store(0, std::memory_order_relaxed);
                        pool.Free(block);
                    }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(duplicates.load(), 0u);

    std::set<void*> back;
    while (void* block = pool.Alloc())
        back.insert(block);
    EXPECT_EQ(back, std::set<void*>(blocks.begin(), blocks.end()));
}
} // namespace
