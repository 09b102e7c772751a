/*
 * Tests the per-thread scratch area: how requests are rounded, how the position moves back on a
 * free, and when a request goes to the heap instead. Two cases run their body through
 * OnFreshThread, which sets the area up first and releases it afterwards, while the last uses a
 * bare thread that never calls Init. Results are read from the area's own position, and from the
 * block count of the TitleMisc tag where the heap takes over.
 */
#include "core/ThreadScratch.h"

#include "core/Memory.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Each case runs on a fresh thread, which is not the main thread and so gets 128 KB.
template <class Body>
void OnFreshThread(Body body)
{
    // Capturing by reference works because the join below keeps body alive until the thread has
    // ended.
    std::thread thread(
        [&]
        {
            ThreadScratch::Init();
            // A failed ASSERT inside body returns from body only, so Release still runs.
            body();
            ThreadScratch::Release();
            EXPECT_EQ(ThreadScratch::GetArea(), nullptr);
        });
    thread.join();
}

bool InArea(const void* block)
{
    // Without an area no block counts as inside. limit itself is excluded.
    const ThreadScratch::Area* area = ThreadScratch::GetArea();
    return area && block >= area->start && block < area->limit;
}

TEST(ThreadScratchTest, AlignmentAndMinimumSize)
{
    OnFreshThread(
        []
        {
            const ThreadScratch::Area* area = ThreadScratch::GetArea();
            ASSERT_NE(area, nullptr);
            // The size includes the header: it is measured from the Area object itself, not from
            // start.
            EXPECT_EQ(area->end - reinterpret_cast<const u8*>(area), ThreadScratch::kOtherThreadSize);

            struct AlignCase
            {
                u32 size, alignment, expectedTaken, expectedAlignment;
            };
            // A size above its alignment is not rounded up: 100 at alignment 16 takes exactly 100.
            const AlignCase cases[] = {
                {0, 8, 8, 8}, // size raised to the alignment
                {1, 1, 4, 4}, // alignment raised to 4
                {3, 2, 4, 4}, {10, 64, 64, 64}, {100, 16, 100, 16},
            };
            for (const AlignCase& c : cases)
            {
                SCOPED_TRACE(testing::Message() << c.size << " / " << c.alignment);
                u8* block = static_cast<u8*>(ThreadScratch::Alloc(c.size, c.alignment));
                EXPECT_TRUE(InArea(block));
                EXPECT_EQ(uptr(block) % c.expectedAlignment, 0u);
                // Measured from the block, so padding skipped in front of it does not count.
                EXPECT_EQ(area->current, block + c.expectedTaken);
                ThreadScratch::Free(block);
                EXPECT_EQ(area->current, block);
            }
        });
}

TEST(ThreadScratchTest, ReleasesInStackOrderAndFallsBackToTheHeap)
{
    OnFreshThread(
        []
        {
            const ThreadScratch::Area* area = ThreadScratch::GetArea();
            // Freeing a must later bring the position back exactly here, so the first block may
            // not need padding at alignment 16.
            u8* const start = area->current;
            void* a = ThreadScratch::Alloc(1000, 16);
            void* b = ThreadScratch::Alloc(2000, 16);
            void* c = ThreadScratch::Alloc(3000, 16);
            EXPECT_TRUE(a < b && b < c);

            // Too big for 128 KB: the heap serves it and the position stays.
            const MemoryTagStats before = Memory::GetTagStats(MemoryTag::TitleMisc);
            u8* const position = area->current;
            void* big = ThreadScratch::Alloc(200000, 8);
            EXPECT_FALSE(InArea(big));
            EXPECT_EQ(area->current, position);
            EXPECT_EQ(Memory::GetTagStats(MemoryTag::TitleMisc).blocks, before.blocks + 1);
            ThreadScratch::Free(big);
            EXPECT_EQ(Memory::GetTagStats(MemoryTag::TitleMisc).blocks, before.blocks);

            ThreadScratch::Free(b); // frees b and everything taken after it
            EXPECT_EQ(area->current, b);
            void* again = ThreadScratch::Alloc(10, 16);
            EXPECT_EQ(again, b);
            ThreadScratch::Free(a);
            EXPECT_EQ(area->current, start);

            // Filling the area exactly to its limit still fits; one more byte does not.
            const u32 room = u32(area->limit - area->current);
            void* all = ThreadScratch::Alloc(room, 4);
            EXPECT_TRUE(InArea(all));
            EXPECT_EQ(area->current, area->limit);
            // The position stands at the limit, so even the smallest request has to go elsewhere.
            void* over = ThreadScratch::Alloc(1, 4);
            EXPECT_FALSE(InArea(over));
            ThreadScratch::Free(over);
            ThreadScratch::Free(all);
        });
}

TEST(ThreadScratchTest, ThreadWithoutAreaUsesTheHeap)
{
    // OnFreshThread would call Init, so this case starts its thread directly.
    std::thread thread(
        []
        {
            EXPECT_EQ(ThreadScratch::GetArea(), nullptr);
            const MemoryTagStats before = Memory::GetTagStats(MemoryTag::TitleMisc);
            void* block = ThreadScratch::Alloc(64, 32);
            EXPECT_EQ(uptr(block) % 32, 0u);
            EXPECT_EQ(Memory::GetTagStats(MemoryTag::TitleMisc).blocks, before.blocks + 1);
            ThreadScratch::Free(block);
            ThreadScratch::Release(); // nothing to release
        });
    thread.join();
}
} // namespace
