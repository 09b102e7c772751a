/*
 * Checks an allocator that hands out address ranges and can slide blocks together to gather free
 * space. It does not move bytes itself: a block with a move callback is copied by its owner, and
 * one without stays where it is. The fixture fills a real buffer with random blocks, each with its
 * own fill byte, so after defragmenting the tests can verify sizes, overlaps, free bytes and
 * contents. The later tests use small layouts worked out by hand, some with addresses that are
 * never read or written.
 */
#include "core/RangeAllocator.h"

#include "core/Array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// One owner's block: the callback copies the bytes and follows the block, as a device would.
struct Owned
{
    uptr address;
    // Set to 0 once the block is freed; the record itself stays in the list.
    uptr size;
    u8 fill;
};

// Called during Defragment with the pointer given to SetMoveCallback. The old and new ranges may
// overlap when a block slides down by less than its size, so the copy must be memmove. The owner's
// address is updated here, because nothing else tells it about the move.
void Follow(uptr oldAddress, uptr newAddress, void* user)
{
    Owned* owned = static_cast<Owned*>(user);
    EXPECT_EQ(owned->address, oldAddress);
    std::memmove(reinterpret_cast<void*>(newAddress), reinterpret_cast<void*>(oldAddress), owned->size);
    owned->address = newAddress;
}

struct Block
{
    uptr start;
    uptr size;
};

// The callback takes a plain context pointer, through which the vector is passed. ExpectSound
// relies on the blocks arriving in address order.
std::vector<Block> Blocks(RangeAllocator& allocator)
{
    std::vector<Block> blocks;
    allocator.ForEachBlock([](void* context, uptr start, uptr size)
                           { static_cast<std::vector<Block>*>(context)->push_back({start, size}); },
                           &blocks);
    return blocks;
}

// A range in a buffer of its own, filled by random allocations and frees; every fourth block
// stays fixed.
class RangeAllocatorFixture : public ::testing::Test
{
protected:
    static constexpr uptr kSize = 256 * 1024;

    void SetUp() override
    {
        m_memory.assign(kSize + 64, 0);
        // Rounds up to a multiple of 64, for example 0x1010 to 0x1040. The 64 spare bytes
        // allocated above keep the range inside the buffer after this shift.
        m_base = (reinterpret_cast<uptr>(m_memory.data()) + 63) & ~uptr(63);
        // If the vector grew, its elements would move and the callbacks would write through
        // dangling pointers.
        m_owned.reserve(1000); // owners' addresses are handed to the allocator
    }

    void Fill(RangeAllocator& allocator, u32 seed)
    {
        std::mt19937 random(seed);
        for (int step = 0; step < 600; ++step)
        {
            // About one step in three frees a block, which leaves holes among the live ones. A
            // victim that was freed earlier is skipped.
            if (!m_owned.empty() && random() % 3 == 0)
            {
                const size_t victim = random() % m_owned.size();
                if (m_owned[victim].size != 0)
                {
                    EXPECT_EQ(allocator.Free(m_owned[victim].address), m_owned[victim].size);
                    m_owned[victim].size = 0;
                }
                continue;
            }
            const uptr size = 16 + random() % 1500;
            const uptr address = allocator.Allocate(size, u16(random() % 2 ? 16 : 64));
            // Address 0 means that no free range was large enough; the step is then dropped.
            if (address == 0 || m_owned.size() == m_owned.capacity())
                continue;
            // The fill byte runs from 1 to 250 and is never 0, the value the buffer starts with.
            m_owned.push_back({address, size, u8(1 + m_owned.size() % 250)});
            std::memset(reinterpret_cast<void*>(address), m_owned.back().fill, size);
            if (m_owned.size() % 4 != 0)
                allocator.SetMoveCallback(address, Follow, &m_owned.back());
        }
    }

    void ExpectSound(RangeAllocator& allocator)
    {
        const std::vector<Block> blocks = Blocks(allocator);
        uptr used = 0;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            // Regions that Defragment has released but nobody has freed are still listed as
            // blocks, so they count as used.
            used += blocks[i].size;
            EXPECT_GE(blocks[i].start, m_base);
            EXPECT_LE(blocks[i].start + blocks[i].size, m_base + kSize);
            if (i > 0)
            {
                EXPECT_GE(blocks[i].start, blocks[i - 1].start + blocks[i - 1].size) << "overlap at " << i;
            }
        }
        EXPECT_EQ(allocator.GetFreeBytes(), kSize - used);
        for (const Owned& owned : m_owned)
        {
            if (owned.size == 0)
                continue;
            ASSERT_EQ(allocator.SizeOf(owned.address), owned.size);
            const u8* bytes = reinterpret_cast<const u8*>(owned.address);
            // Finding the fill byte throughout shows that the contents followed the block and that
            // no other block was copied over them.
            EXPECT_TRUE(std::all_of(bytes, bytes + owned.size, [&](u8 b) { return b == owned.fill; }));
        }
    }

    std::vector<u8> m_memory;
    uptr m_base = 0;
    std::vector<Owned> m_owned;
};

TEST_F(RangeAllocatorFixture, FullDefragmentKeepsBytesAndGathersFreeSpace)
{
    for (u32 seed : {1u, 7u, 42u})
    {
        SCOPED_TRACE(seed);
        // Each round puts a new allocator over the same memory, so records of the previous one
        // must go. Clearing keeps the reserved capacity.
        m_owned.clear();
        RangeAllocator allocator(m_base, kSize, 16, MemoryTag::Graphics);
        Fill(allocator, seed);
        const uptr freeBefore = allocator.GetFreeBytes();
        const uptr largestBefore = allocator.GetLargestFree();

        // Without a list for released regions, the space a block leaves is free again at once,
        // which is why the free bytes stay equal below.
        EXPECT_GT(allocator.Defragment(true, nullptr, 1), 0u);
        ExpectSound(allocator);
        EXPECT_EQ(allocator.GetFreeBytes(), freeBefore);
        EXPECT_GT(allocator.GetLargestFree(), largestBefore);
    }
}

TEST_F(RangeAllocatorFixture, ReleasedRegionsStayReservedUntilFreed)
{
    RangeAllocator allocator(m_base, kSize, 16, MemoryTag::Graphics, 4);
    Fill(allocator, 3);
    const uptr freeBefore = allocator.GetFreeBytes();

    Array<uptr> released(MemoryTag::Graphics);
    uptr moved = 0;
    // Each call may do just part of the work, so the moved bytes are added up over 200 calls with
    // rising time.
    for (u32 time = 0; time < 200; ++time)
        moved += allocator.Defragment(false, &released, time);
    ASSERT_GT(moved, 0u);
    ASSERT_GT(released.Count(), 0u);
    ExpectSound(allocator);

    uptr reserved = 0;
    for (uptr start : released)
        reserved += allocator.SizeOf(start);
    // A moved block holds both its new place and its old region for a while. The free bytes are
    // therefore lower by exactly the size of the released regions.
    EXPECT_EQ(allocator.GetFreeBytes() + reserved, freeBefore);
    // Freeing is left to the caller, who can wait until nothing uses the old addresses any more.
    for (uptr start : released)
        EXPECT_GT(allocator.Free(start), 0u);
    EXPECT_EQ(allocator.GetFreeBytes(), freeBefore);
    ExpectSound(allocator);
}

TEST(RangeAllocatorTest, FreeMergesWithBothNeighbours)
{
    RangeAllocator allocator(0x10000, 0x1000, 16, MemoryTag::Graphics);
    const uptr a = allocator.Allocate(0x100);
    const uptr b = allocator.Allocate(0x100);
    const uptr c = allocator.Allocate(0x100);
    EXPECT_EQ(a, 0x10000u);
    EXPECT_EQ(b, 0x10100u);
    // The three blocks take 0x300 of 0x1000, leaving 0xD00 in one piece.
    EXPECT_EQ(allocator.GetLargestFree(), 0xD00u);
    // An address inside a block is not its start and frees nothing. Freeing b a second time below
    // likewise returns 0.
    EXPECT_EQ(allocator.Free(b + 16), 0u);
    EXPECT_EQ(allocator.Free(b), 0x100u);
    EXPECT_EQ(allocator.Free(b), 0u);
    EXPECT_EQ(allocator.Free(a), 0x100u);
    EXPECT_EQ(allocator.GetLargestFree(), 0xD00u); // a and b merged but c still splits the range
    // c has free space on both sides: 0x200 before it and 0xD00 after it. Together with its own
    // 0x100 they make the whole 0x1000.
    EXPECT_EQ(allocator.Free(c), 0x100u);
    EXPECT_EQ(allocator.GetLargestFree(), 0x1000u);
    EXPECT_EQ(allocator.Allocate(0x1001), 0u);
    EXPECT_EQ(allocator.Defragment(true, nullptr, 0), 0u); // all free: nothing to do
}

TEST(RangeAllocatorTest, FixedBlocksNeverMove)
{
    std::vector<u8> memory(0x400);
    const uptr base = reinterpret_cast<uptr>(memory.data());
    RangeAllocator allocator(base, 0x400, 16, MemoryTag::Graphics);
    // The layout becomes a hole at 0, the fixed block at 0x100 and the movable one at 0x200, each
    // 0x100 long.
    const uptr hole = allocator.Allocate(0x100);
    const uptr fixed = allocator.Allocate(0x100);
    Owned movable{allocator.Allocate(0x100), 0x100, 9};
    allocator.SetMoveCallback(movable.address, Follow, &movable);
    allocator.Free(hole);

    // The result is the number of bytes moved: the movable block jumps over the fixed one into the
    // hole.
    EXPECT_EQ(allocator.Defragment(true, nullptr, 0), 0x100u);
    EXPECT_EQ(movable.address, base + 0x0);
    EXPECT_EQ(allocator.SizeOf(fixed), 0x100u);
    // Everything from 0x200 to the end at 0x400 is now one free range.
    EXPECT_EQ(allocator.GetLargestFree(), 0x200u);
}

TEST(RangeAllocatorTest, RangesPastFourGigabytesKeepTheirOrderBySize)
{
    // Only addresses are managed, so a range far larger than memory costs nothing.
    constexpr uptr kGiB = uptr(1) << 30;
    // The range runs from 1 to 25 GiB. After the two allocations first covers 1 to 6, fence 6 to
    // 7, and 18 GiB remain behind it.
    RangeAllocator allocator(kGiB, 24 * kGiB, 16, MemoryTag::Graphics);
    const uptr first = allocator.Allocate(5 * kGiB);
    const uptr fence = allocator.Allocate(kGiB);
    ASSERT_NE(first, 0u);
    ASSERT_NE(fence, 0u);
    ASSERT_EQ(allocator.Free(first), 5 * kGiB);
    // Two free ranges past 32 bits (5 and 18 GiB): the largest is still found.
    EXPECT_EQ(allocator.GetLargestFree(), 18 * kGiB);
    EXPECT_EQ(allocator.Allocate(6 * kGiB), fence + kGiB); // the first range cannot hold it
    // Both free ranges could hold this block, the one of 5 GiB and the one of 12. The exact fit is
    // chosen, which leaves the larger range whole.
    EXPECT_EQ(allocator.Allocate(5 * kGiB), first);
    EXPECT_EQ(allocator.GetLargestFree(), 12 * kGiB);
    EXPECT_EQ(allocator.GetFreeBytes(), 12 * kGiB);
}
} // namespace
