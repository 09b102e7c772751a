/*
 * Exercises the tagged heap from outside: blocks are allocated, resized and freed through Memory,
 * then judged by the four header bytes in front of them and by the counters of their tag. The
 * counter checks take a snapshot, act, compare the difference, free, and compare with the snapshot
 * again, so it does not matter what other tests left charged. Counters, fail hook and
 * out-of-memory callback belong to the whole process; a test that sets the hook therefore clears
 * it or runs in a death-test child. The concurrent case repeats the balance check for every tag
 * after traffic from eight threads.
 */
#include "core/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
// The four bytes directly in front of a block, in memory order. One byte each is enough while
// alignment stops at 128: the largest distance is then 128 + 11 = 139 and the largest overhead 128
// + 4 = 132.
struct HeaderBytes
{
    u8 alignment, distance, overhead, tag;
};

HeaderBytes ReadHeader(const void* block)
{
    const u8* p = reinterpret_cast<const u8*>(reinterpret_cast<uptr>(block) - 4);
    return {p[0], p[1], p[2], p[3]};
}

// Compares all three counters, so a free that gives back the bytes but not the overhead still
// counts as a leak.
bool SameStats(const MemoryTagStats& a, const MemoryTagStats& b)
{
    return a.blocks == b.blocks && a.bytes == b.bytes && a.overhead == b.overhead;
}

TEST(MemoryTest, HeaderRecordsAlignmentDistanceOverheadAndTag)
{
    const u32 alignments[] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
    const size_t sizes[] = {0, 1, 13, 100, 4000};
    for (u32 alignment : alignments)
    {
        for (size_t size : sizes)
        {
            SCOPED_TRACE(testing::Message() << "alignment " << alignment << " size " << size);
            // Alignments 0 and 1 both act as 1, giving an overhead of 5.
            const u32 effective = alignment < 2 ? 1 : alignment;
            const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Effect);
            u8* block = static_cast<u8*>(Memory::AllocAligned(size, alignment, MemoryTag::Effect));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(uptr(block) % effective, 0u);
            const HeaderBytes h = ReadHeader(block);
            EXPECT_EQ(h.alignment, effective);
            // Header and size word lie between the underlying start and the block.
            EXPECT_GE(h.distance, 12u);
            // Aligning pushes the block up by at most alignment - 1 bytes beyond the minimum of
            // 12: alignment 16 allows 12 to 27, alignment 1 exactly 12.
            EXPECT_LE(h.distance, effective + 11);
            EXPECT_EQ(h.overhead, u8(effective + 4));
            EXPECT_EQ(h.tag, u8(MemoryTag::Effect));
            EXPECT_EQ(Memory::GetSize(block), size);
            EXPECT_EQ(Memory::GetTag(block), MemoryTag::Effect);
            std::memset(block, 0xab, size); // the whole request is writable

            const MemoryTagStats during = Memory::GetTagStats(MemoryTag::Effect);
            EXPECT_EQ(during.blocks - before.blocks, 1u);
            EXPECT_EQ(during.bytes - before.bytes, size);
            // The charge is the fixed alignment + 4, not the distance in the header, so it does
            // not depend on where the heap placed the block.
            EXPECT_EQ(during.overhead - before.overhead, effective + 4);

            Memory::Free(block);
            EXPECT_TRUE(SameStats(Memory::GetTagStats(MemoryTag::Effect), before));
        }
    }
}

TEST(MemoryTest, ZeroSizedBlocksAreDistinctAndCountedWithOverheadTwenty)
{
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Stats);
    void* a = Memory::AllocAligned(0, 16, MemoryTag::Stats);
    const MemoryTagStats one = Memory::GetTagStats(MemoryTag::Stats);
    // The first block is still live here; had it been freed, the heap could hand out its address
    // again and the comparison below would fail.
    void* b = Memory::AllocAligned(0, 16, MemoryTag::Stats);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(one.blocks - before.blocks, 1u);
    EXPECT_EQ(one.bytes - before.bytes, 0u);
    EXPECT_EQ(one.overhead - before.overhead, 20u);
    Memory::Free(a);
    Memory::Free(b);
    EXPECT_TRUE(SameStats(Memory::GetTagStats(MemoryTag::Stats), before));
}

// A zeroed block reads as zero even where the heap hands back memory that was just dirtied, and
// it is charged and freed like any other block.
TEST(MemoryTest, ZeroedBlocksReadAsZeroAndAreChargedLikeAlloc)
{
    for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(5000), size_t(300000)})
    {
        SCOPED_TRACE(testing::Message() << "size " << size);
        u8* dirty = static_cast<u8*>(Memory::Alloc(size, MemoryTag::Video));
        std::memset(dirty, 0xcd, size);
        Memory::Free(dirty);

        const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Video);
        u8* block = static_cast<u8*>(Memory::AllocZeroed(size, MemoryTag::Video));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(uptr(block) % 16, 0u);
        EXPECT_EQ(Memory::GetSize(block), size);
        EXPECT_EQ(Memory::GetTag(block), MemoryTag::Video);
        EXPECT_EQ(Memory::GetAlignment(block), 16u);
        // Counting stray bytes gives one failure per size instead of up to 300000.
        size_t nonZero = 0;
        for (size_t i = 0; i < size; ++i)
            nonZero += block[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        const MemoryTagStats during = Memory::GetTagStats(MemoryTag::Video);
        EXPECT_EQ(during.blocks - before.blocks, 1u);
        EXPECT_EQ(during.bytes - before.bytes, size);
        EXPECT_EQ(during.overhead - before.overhead, 20u);
        Memory::Free(block);
        EXPECT_TRUE(SameStats(Memory::GetTagStats(MemoryTag::Video), before));
    }
}

TEST(MemoryTest, BadAlignmentsAreRefused)
{
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Debug);
    EXPECT_EQ(Memory::AllocAligned(16, 256, MemoryTag::Debug), nullptr);
    // With a 64-bit size_t, adding the overhead of 20 to this size wraps round to 11, so a check
    // made after the addition would see a tiny request.
    EXPECT_EQ(Memory::AllocAligned(size_t(-1) - 8, 16, MemoryTag::Debug), nullptr);
    EXPECT_TRUE(SameStats(Memory::GetTagStats(MemoryTag::Debug), before));
}

TEST(MemoryTest, ReallocKeepsAlignmentTagAndLeadingBytes)
{
    struct Case
    {
        size_t from, to;
        u32 alignment;
    };
    const Case cases[] = {{10, 100, 64}, {100, 10, 8}, {1, 1, 1}, {300, 301, 128}, {0, 5, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " alignment " << c.alignment);
        const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Level);
        u8* block = static_cast<u8*>(Memory::AllocAligned(c.from, c.alignment, MemoryTag::Level));
        // Neighbouring bytes differ by 7, so data copied from a shifted position is noticed. The
        // values wrap at 256: index 36 holds 253 and index 37 holds 4.
        for (size_t i = 0; i < c.from; ++i)
            block[i] = u8(i * 7 + 1);
        u8* grown = static_cast<u8*>(Memory::Realloc(c.to, block));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(uptr(grown) % c.alignment, 0u);
        EXPECT_EQ(ReadHeader(grown).alignment, c.alignment);
        EXPECT_EQ(Memory::GetTag(grown), MemoryTag::Level);
        EXPECT_EQ(Memory::GetSize(grown), c.to);
        // Only the shorter length is carried over: 100 -> 10 compares 10 bytes, 0 -> 5 none.
        for (size_t i = 0; i < std::min(c.from, c.to); ++i)
            ASSERT_EQ(grown[i], u8(i * 7 + 1)) << i;
        const MemoryTagStats during = Memory::GetTagStats(MemoryTag::Level);
        EXPECT_EQ(during.blocks - before.blocks, 1u);
        EXPECT_EQ(during.bytes - before.bytes, c.to);
        EXPECT_EQ(Memory::Realloc(0, grown), nullptr); // frees
        EXPECT_TRUE(SameStats(Memory::GetTagStats(MemoryTag::Level), before));
    }
}

// Refuses every request of the "ZLib" tag, as an exhausted heap would.
bool RefuseZLib(size_t, MemoryTag tag)
{
    // Returning true makes the request fail. Other tags are still served, among them Title Misc,
    // which operator new uses.
    return tag == MemoryTag::ZLib;
}

TEST(MemoryTest, RefusedReallocLeavesTheOldBlockIntact)
{
    u8* block = static_cast<u8*>(Memory::AllocAligned(8, 16, MemoryTag::ZLib));
    // Seven letters and the terminator fill the 8 bytes exactly, so the block can be compared as a
    // string.
    std::memcpy(block, "payload", 8);
    Memory::SetFailHook(RefuseZLib);
    EXPECT_EQ(Memory::AllocAligned(8, 16, MemoryTag::ZLib), nullptr);
    EXPECT_EQ(Memory::Realloc(64, block), nullptr);
    // The hook stays set until it is replaced. Left in place, it would make the concurrent test,
    // which draws ZLib among its tags, write through a null block.
    Memory::SetFailHook(nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(block), "payload");
    EXPECT_EQ(Memory::GetSize(block), 8u);
    Memory::Free(block);
}

// Writes to stderr because a death test matches its pattern against what the dying child prints
// there.
void ReportOutOfMemory()
{
    std::fputs("callback ran\n", stderr);
}

TEST(MemoryDeathTest, AllocRunsTheCallbackThenStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Hook and callback are set inside the statement, so they exist only in the child process and
    // the parent has nothing to undo. The pattern also fixes the order: the callback's line comes
    // before the message.
    EXPECT_DEATH(
        {
            Memory::SetOutOfMemoryCallback(ReportOutOfMemory);
            Memory::SetFailHook(RefuseZLib);
            Memory::Alloc(32, MemoryTag::ZLib);
        },
        "callback ran\nOut of memory: 32 bytes of tag 61 \\(ZLib\\)");
    // This child sets no callback, so the stop must work without one. The message gives the 5000
    // bytes requested, not a size rounded up to pages.
    EXPECT_DEATH(
        {
            Memory::SetFailHook(RefuseZLib);
            Memory::AllocPages(5000, MemoryTag::ZLib);
        },
        "Out of memory: 5000 bytes");
}

TEST(MemoryTest, NullFreesDoNothingAndStrDupCopiesTheTerminator)
{
    Memory::SafeFree(nullptr);
    ::operator delete(nullptr);
    EXPECT_EQ(Memory::StrDup(nullptr, MemoryTag::String), nullptr);
    char* copy = Memory::StrDup("abc", MemoryTag::String);
    EXPECT_STREQ(copy, "abc");
    EXPECT_EQ(Memory::GetSize(copy), 4u);
    EXPECT_EQ(Memory::GetTag(copy), MemoryTag::String);
    Memory::Free(copy);
}

TEST(MemoryTest, OperatorNewIsChargedToTitleMisc)
{
    int* value = new int(7);
    EXPECT_EQ(Memory::GetTag(value), MemoryTag::TitleMisc);
    EXPECT_EQ(Memory::GetSize(value), sizeof(int));
    delete value;
    // A type aligned this strictly goes through the aligned form of operator new, which has to
    // pass the 64 on to the allocator.
    struct alignas(64) Wide
    {
        u8 bytes[64];
    };
    Wide* wide = new Wide;
    EXPECT_EQ(uptr(wide) % 64, 0u);
    EXPECT_EQ(ReadHeader(wide).alignment, 64u);
    delete wide;
}

TEST(MemoryTest, PageBlocksAreChargedWithoutOverhead)
{
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::App);
    u8* pages = static_cast<u8*>(Memory::AllocPages(65536 + 10, MemoryTag::App));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(uptr(pages) % 4096, 0u);
    EXPECT_EQ(pages[0], 0u);
    // 65546 bytes need 17 pages of 4096, or 69632 bytes, and this index, 69631, is the last of
    // them. Only the 65546 are charged.
    pages[65536 + 4095] = 1; // the last page is whole
    const MemoryTagStats during = Memory::GetTagStats(MemoryTag::App);
    EXPECT_EQ(during.blocks - before.blocks, 1u);
    EXPECT_EQ(during.bytes - before.bytes, 65546u);
    EXPECT_EQ(during.overhead, before.overhead);
    // Size and tag are given again and must match the allocation, or the counters would not return
    // to the snapshot.
    Memory::FreePages(pages, 65536 + 10, MemoryTag::App);
    EXPECT_TRUE(SameStats(Memory::GetTagStats(MemoryTag::App), before));
}

TEST(MemoryTest, TagNames)
{
    struct Case
    {
        MemoryTag tag;
        const char* name;
    };
    const Case cases[] = {{MemoryTag::Misc, "Misc"},          {MemoryTag::TitleMisc, "Title Misc"},
                          {MemoryTag::TerrainVB, "Terrain VB"}, {MemoryTag::RsrcSystem, "Rsrc System"},
                          {MemoryTag::String, "String"},       {MemoryTag::DebugUI, "Debug UI"},
                          {MemoryTag::Container, "Container"}, {MemoryTag::Temp1, "Temp 1"},
                          {MemoryTag::Unknown, "Unknown"}};
    for (const Case& c : cases)
        EXPECT_STREQ(Memory::GetTagName(c.tag), c.name);
}

// A thread-local object built before its thread's first allocation is destroyed after the
// thread's counters were folded into the totals; what it frees then must still balance them.
struct LateOwner
{
    void* blocks[2] = {};
    ~LateOwner()
    {
        for (void* block : blocks)
            Memory::SafeFree(block);
    }
};

TEST(MemoryTest, FreesDuringThreadExitBalanceTheCounters)
{
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Cutscene);
    std::thread([] {
        thread_local LateOwner owner;
        // Thread-local objects are destroyed in reverse order of construction, so running the
        // declaration first makes owner outlive the per-thread state that a first allocation sets
        // up.
        LateOwner& late = owner; // built before the thread allocates
        late.blocks[0] = Memory::Alloc(40, MemoryTag::Cutscene);
        late.blocks[1] = Memory::AllocAligned(7, 64, MemoryTag::Cutscene);
    }).join();
    EXPECT_TRUE(SameStats(Memory::GetTagStats(MemoryTag::Cutscene), before));
}

// Eight threads allocate, reallocate and free at random over every tag and alignment; blocks
// freed on other threads than the ones that allocated them must still balance the counters.
TEST(MemoryTest, CountersBalanceAfterConcurrentRandomTraffic)
{
    constexpr int kThreads = 8;
    constexpr int kOpsPerThread = 1000000 / kThreads;
    constexpr int kSlots = 128;

    // Everything the test itself allocates with operator new ("Title Misc") is in place before
    // the counters are read, or gone again before they are read a second time.
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    // Each thread hands its last live blocks to the next thread, which frees them.
    std::vector<std::vector<void*>> handOver(kThreads);
    MemoryTagStats before[kMemoryTagCount];
    for (u32 t = 0; t < kMemoryTagCount; ++t)
        before[t] = Memory::GetTagStats(MemoryTag(t));

    std::atomic<int> faults{0};
    // Runs in eight threads at once. Problems are counted in an atomic and reported after the
    // joins, so no worker produces test output.
    auto worker = [&](int id) {
        std::mt19937 random(u32(id) * 7919u + 1);
        struct Slot
        {
            u8* block = nullptr;
            u8 marker = 0;
            u32 alignment = 0;
            MemoryTag tag = MemoryTag::Misc;
        };
        Slot slots[kSlots];
        // Compares the block with what its slot remembers. The marker is read only if the block
        // has a first byte; a zero-sized one has none.
        auto check = [&](const Slot& s) {
            const HeaderBytes h = ReadHeader(s.block);
            if (uptr(s.block) % s.alignment != 0 || h.alignment != s.alignment || h.overhead != s.alignment + 4 ||
                h.tag != u8(s.tag) || (Memory::GetSize(s.block) != 0 && s.block[0] != s.marker))
                faults.fetch_add(1);
        };
        for (int op = 0; op < kOpsPerThread; ++op)
        {
            Slot& s = slots[random() % kSlots];
            if (s.block == nullptr)
            {
                // Gives 1, 2, 4 and so on up to 128, never 0, so check can divide by it.
                s.alignment = 1u << (random() % 8);
                s.tag = MemoryTag(random() % kMemoryTagCount);
                s.marker = u8(random());
                const size_t size = random() % 300;
                s.block = static_cast<u8*>(Memory::AllocAligned(size, s.alignment, s.tag));
                if (size != 0)
                    s.block[0] = s.marker;
                check(s);
            }
            else if (random() % 2 == 0)
            {
                check(s);
                const size_t oldSize = Memory::GetSize(s.block);
                // The new size is 1 to 300; a size of 0 would free the block and return null.
                u8* moved = static_cast<u8*>(Memory::Realloc(1 + random() % 300, s.block));
                if (oldSize == 0)
                    moved[0] = s.marker; // an empty block had no marker to carry over
                s.block = moved;
                check(s);
            }
            else
            {
                check(s);
                Memory::Free(s.block);
                s.block = nullptr;
            }
        }
        for (Slot& s : slots)
        {
            // Each worker fills a list that no other worker touches, id 7 the one of thread 0, so
            // no lock is needed. The lists are read only after the joins.
            if (s.block != nullptr)
                handOver[(id + 1) % kThreads].push_back(s.block);
        }
    };
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(worker, i);
    for (std::thread& t : threads)
        t.join();
    threads.clear();
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back([&handOver, i] {
            for (void* block : handOver[i])
                Memory::Free(block);
        });
    }
    for (std::thread& t : threads)
        t.join();
    threads.clear();
    // Swapping with an empty vector gives the storage back. A plain clear would keep the capacity,
    // which was allocated after the first snapshot, and leave Title Misc out of balance.
    for (std::vector<void*>& blocks : handOver)
        std::vector<void*>().swap(blocks);

    // All tags are read before the first expectation, because traces and failure messages may
    // allocate with operator new and shift Title Misc.
    MemoryTagStats after[kMemoryTagCount];
    for (u32 t = 0; t < kMemoryTagCount; ++t)
        after[t] = Memory::GetTagStats(MemoryTag(t));
    EXPECT_EQ(faults.load(), 0);
    for (u32 t = 0; t < kMemoryTagCount; ++t)
    {
        SCOPED_TRACE(Memory::GetTagName(MemoryTag(t)));
        EXPECT_EQ(after[t].blocks, before[t].blocks);
        EXPECT_EQ(after[t].bytes, before[t].bytes);
        EXPECT_EQ(after[t].overhead, before[t].overhead);
    }
}
} // namespace
