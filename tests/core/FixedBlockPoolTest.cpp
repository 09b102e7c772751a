/*
 * Tests a pool that hands out blocks of one size from its own address range and sends some
 * requests to the heap. Oversized requests go to the heap in any case, while requests that find
 * the pool full do so only if fall-back is on. Owns tells the two kinds apart, and the heap's
 * block count for one memory tag confirms where a block came from.
 */
#include "core/FixedBlockPool.h"

#include "core/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{
u64 HeapBlocks()
{
    return Memory::GetTagStats(MemoryTag::RsrcSystem).blocks;
}

TEST(FixedBlockPoolTest, AssetConstructionGivesItsFifthBlockFromTheHeap)
{
    // The arguments are block size, fall-back, block count and name.
    FixedBlockPool pool(0x4000, true, 4, "Asset Construction");
    EXPECT_STREQ(pool.GetName(), "Asset Construction");
    const u64 before = HeapBlocks();
    void* blocks[5];
    for (int i = 0; i < 4; ++i)
    {
        blocks[i] = pool.Alloc(0x4000);
        ASSERT_TRUE(pool.Owns(blocks[i]));
        std::memset(blocks[i], 0xAB, 0x4000); // committed and writable
    }
    EXPECT_EQ(HeapBlocks(), before);
    blocks[4] = pool.Alloc(0x4000);
    ASSERT_NE(blocks[4], nullptr);
    EXPECT_FALSE(pool.Owns(blocks[4]));
    EXPECT_EQ(HeapBlocks(), before + 1);
    EXPECT_EQ(pool.GetInUse(), 4u);

    pool.Free(blocks[4]);
    EXPECT_EQ(HeapBlocks(), before);
    pool.Free(blocks[2]);
    pool.Free(blocks[0]);
    EXPECT_EQ(pool.GetInUse(), 2u);
    // A request of 100 bytes takes a whole block. The two calls refill blocks[0] and blocks[2], so
    // the loop below frees each block once.
    EXPECT_EQ(pool.Alloc(100), blocks[0]); // last freed, first reused
    EXPECT_EQ(pool.Alloc(100), blocks[2]);
    pool.Free(nullptr);
    for (int i = 0; i < 4; ++i)
        pool.Free(blocks[i]);
    EXPECT_EQ(pool.GetInUse(), 0u);
}

TEST(FixedBlockPoolTest, WithoutFallBackOnlyOversizedRequestsReachTheHeap)
{
    FixedBlockPool pool(0x4000, false, 4, "RsAssetFile pool");
    const u64 before = HeapBlocks();
    // One byte above the block size is enough to bypass the pool.
    void* big = pool.Alloc(0x4001);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(pool.Owns(big));
    EXPECT_EQ(HeapBlocks(), before + 1);

    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(pool.Alloc(8));
    EXPECT_EQ(pool.Alloc(8), nullptr); // full, and no fall-back
    EXPECT_EQ(HeapBlocks(), before + 1);

    // A heap block lies outside the range on either side: freeing it must not feed the free
    // list, or the next request would be handed heap memory that was already given back.
    pool.Free(big);
    EXPECT_EQ(HeapBlocks(), before);
    EXPECT_EQ(pool.GetInUse(), 4u);
    EXPECT_EQ(pool.Alloc(8), nullptr);
    for (void* block : blocks)
        pool.Free(block);
}

TEST(FixedBlockPoolTest, CommitsInStepsUpToTheReservation)
{
    // 1000-byte blocks: 65 fit the first 64 KB step, 131 the second; 100 blocks reserve 128 KB.
    FixedBlockPool pool(1000, false, 100, "Steps");
    std::set<void*> blocks;
    // The reservation is rounded up, so the pool yields more than the 100 blocks asked for:
    // 100,000 bytes become 131,072, which hold 131 whole blocks.
    for (int i = 0; i < 131; ++i)
    {
        void* block = pool.Alloc(1000);
        ASSERT_NE(block, nullptr) << i;
        ASSERT_TRUE(pool.Owns(block));
        // Writing the full block proves that its memory is committed. Block 65 covers bytes 65,000
        // to 65,999 and so crosses the first step's end at 65,536.
        std::memset(block, i, 1000);
        blocks.insert(block);
    }
    EXPECT_EQ(blocks.size(), 131u);
    EXPECT_EQ(pool.Alloc(1000), nullptr);
    for (void* block : blocks)
        pool.Free(block);
}

TEST(FixedBlockPoolTest, ConcurrentUseNeverSharesABlock)
{
    FixedBlockPool pool(64, true, 16, "Shared");
    std::atomic<u32> duplicates{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                std::vector<u32*> held;
                for (u32 i = 0; i < 20000; ++i)
                {
                    u32* block = static_cast<u32*>(pool.Alloc(64));
                    // Each thread marks words 1 to 15 with its own number. If two threads held the
                    // same block, one would find the other's number there before freeing it.
                    for (u32 w = 1; w < 16; ++w)
                        block[w] = t;
                    held.push_back(block);
                    // Emptying the list whenever i is a multiple of 4 leaves a thread with at most
                    // four blocks, so four threads can take exactly the 16 in the pool.
                    if (held.size() == 8 || (i & 3) == 0)
                    {
                        for (u32* h : held)
                        {
                            for (u32 w = 1; w < 16; ++w)
                                if (h[w] != t)
                                    duplicates.fetch_add(1);
                            pool.Free(h);
                        }
                        held.clear();
                    }
                }
                // The last multiple of 4 is 19996, so three blocks are still held here. Without
                // this loop GetInUse would not return to 0.
                for (u32* h : held)
                    pool.Free(h);
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(duplicates.load(), 0u);
    EXPECT_EQ(pool.GetInUse(), 0u);
}
} // namespace
