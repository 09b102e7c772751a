/*
 * Exercises the heap from three sides: block contents, the memory charged to its tag, and use from
 * several threads. Blocks are filled with a known byte and checked before they are freed or
 * resized, so an overlap or a lost copy shows as a wrong byte. Tag statistics are compared with a
 * snapshot taken earlier in the same test, which holds only while nothing else allocates or frees
 * under that tag.
 */
#include "core/Heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr MemoryTag kTag = MemoryTag::Lua;

// The first `size` bytes of `block` all hold `fill`; each step of the random test restores this
// before the next one begins.
struct Live
{
    u8* block;
    size_t size;
    u8 fill;
};

bool Intact(const Live& live)
{
    for (size_t i = 0; i < live.size; ++i)
        if (live.block[i] != live.fill)
            return false;
    return true;
}

TEST(HeapTest, RandomUseKeepsBytesAndAccountingReturnsToZero)
{
    const MemoryTagStats before = Memory::GetTagStats(kTag);
    Heap* heap = Heap::Create(kTag);
    std::mt19937 random(5);
    std::vector<Live> live;
    for (int step = 0; step < 4000; ++step)
    {
        // Out of ten draws five allocate, three free and two reallocate. An empty list forces an
        // allocation, so the modulo by live.size() in the other branches never divides by zero.
        const u32 action = random() % 10;
        if (action < 5 || live.empty())
        {
            // Mostly small, some medium, a few large enough for a region of their own.
            const u32 kind = random() % 100;
            const size_t size = kind < 70 ? random() % 240 : kind < 97 ? random() % 20000 : 0x40000 + random() % 9000;
            u8* block = static_cast<u8*>(heap->Malloc(size));
            ASSERT_NE(block, nullptr);
            ASSERT_EQ(reinterpret_cast<uptr>(block) % 16, 0u);
            ASSERT_GE(Heap::UsableSize(block), size);
            // The fill wraps at 256, so step 300 writes 44; blocks made at nearby steps still get
            // different bytes.
            live.push_back({block, size, u8(step)});
            std::memset(block, live.back().fill, size);
        }
        else if (action < 8)
        {
            const size_t victim = random() % live.size();
            ASSERT_TRUE(Intact(live[victim])) << "step " << step;
            heap->Free(live[victim].block);
            // The last entry fills the gap, which keeps removal cheap; the order of `live` carries
            // no meaning.
            live[victim] = live.back();
            live.pop_back();
        }
        else
        {
            Live& item = live[random() % live.size()];
            ASSERT_TRUE(Intact(item)) << "step " << step;
            const size_t size = random() % 3 == 0 ? 0x40000 + random() % 5000 : random() % 3000;
            u8* block = static_cast<u8*>(heap->Realloc(item.block, size));
            ASSERT_NE(block, nullptr);
            ASSERT_EQ(reinterpret_cast<uptr>(block) % 16, 0u);
            item.block = block;
            // Only the bytes common to both sizes must survive. Growing from 100 to 3000 checks
            // 100 bytes, shrinking from 3000 to 100 also checks 100. The whole block is refilled
            // afterwards and the full size recorded.
            item.size = std::min(item.size, size);
            ASSERT_TRUE(Intact(item)) << "step " << step;
            std::memset(block, item.fill, size);
            item.size = size;
        }
    }
    for (const Live& item : live)
    {
        ASSERT_TRUE(Intact(item));
        heap->Free(item.block);
    }
    // Emptied, the heap keeps at most its newest region besides itself.
    EXPECT_LE(Memory::GetTagStats(kTag).blocks, before.blocks + 2);
    Heap::Destroy(heap);
    const MemoryTagStats after = Memory::GetTagStats(kTag);
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_EQ(after.bytes, before.bytes);
}

TEST(HeapTest, RegionsAreChargedOneBlockEach)
{
    Heap* heap = Heap::Create(kTag);
    const MemoryTagStats empty = Memory::GetTagStats(kTag);
    void* small = heap->Malloc(100);
    MemoryTagStats stats = Memory::GetTagStats(kTag);
    // The first small request adds exactly one block to the tag: the charge is per region, not per
    // allocation.
    EXPECT_EQ(stats.blocks, empty.blocks + 1);
    EXPECT_EQ(stats.bytes % 4096, empty.bytes % 4096); // whole pages
    EXPECT_EQ(stats.overhead, empty.overhead);

    void* direct = heap->Malloc(Heap::kDirectThreshold);
    const MemoryTagStats withDirect = Memory::GetTagStats(kTag);
    EXPECT_EQ(withDirect.blocks, stats.blocks + 1);
    EXPECT_GE(withDirect.bytes - stats.bytes, u64(Heap::kDirectThreshold));
    heap->Free(direct);
    stats = Memory::GetTagStats(kTag);
    // Freeing the direct block gives back its own charge at once, while the region holding `small`
    // stays charged.
    EXPECT_EQ(stats.blocks, empty.blocks + 1);

    heap->Free(small);
    heap->Free(nullptr);
    Heap::Destroy(heap);
}

TEST(HeapTest, LimitsAndInPlaceChanges)
{
    Heap* heap = Heap::Create(kTag);
    // Converting to size_t before adding one keeps the sum from wrapping in a narrower type.
    EXPECT_EQ(heap->Malloc(size_t(Heap::kMaxRequest) + 1), nullptr);
    void* zero = heap->Malloc(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_GE(Heap::UsableSize(zero), 16u);

    // A block before the top grows and shrinks where it is.
    u8* block = static_cast<u8*>(heap->Malloc(64));
    std::memset(block, 7, 64);
    EXPECT_EQ(heap->Realloc(block, 4000), block);
    EXPECT_EQ(block[63], 7);
    EXPECT_EQ(heap->Realloc(block, 32), block);
    EXPECT_EQ(heap->Realloc(block, size_t(Heap::kMaxRequest) + 1), nullptr);
    EXPECT_EQ(block[31], 7); // a failed reallocation leaves the block alone

    // A freed neighbour is reused by the next request of its size.
    void* a = heap->Malloc(200);
    // `b` stays allocated, so `a` is not the most recent block when it is freed.
    void* b = heap->Malloc(200);
    heap->Free(a);
    EXPECT_EQ(heap->Malloc(200), a);
    (void)b;
    Heap::Destroy(heap);
}

TEST(HeapTest, LockedHeapServesThreads)
{
    Heap* heap = Heap::Create(kTag);
    LockedHeap locked(heap);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&locked, t]
            {
                std::vector<u8*> blocks;
                for (int i = 0; i < 500; ++i)
                {
                    // A null block asks for a new one. Sizes run from 16 to 915 bytes; i = 25
                    // gives 16 + 925 % 900 = 41.
                    u8* block = static_cast<u8*>(locked.Alloc(nullptr, 16 + (i * 37) % 900));
                    block[0] = u8(t);
                    blocks.push_back(block);
                    // Every third block is resized and may move, so the stored pointer is
                    // replaced. The marker in its first byte must come along, as the loop below
                    // checks.
                    if (i % 3 == 0)
                        blocks.back() = static_cast<u8*>(locked.Alloc(block, 2000));
                }
                for (u8* block : blocks)
                {
                    EXPECT_EQ(block[0], u8(t));
                    locked.Free(block);
                }
            });
    }
    // All threads must finish before the heap they share is destroyed.
    for (std::thread& thread : threads)
        thread.join();
    Heap::Destroy(heap);
}
} // namespace
