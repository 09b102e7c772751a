/*
 * Checks an arena that reserves address space first and commits memory in whole pages later.
 * SetCommitted takes a size in bytes, and the tests follow the committed count and the page
 * contents as it grows and shrinks. Reserve has to succeed before a commit can.
 */
#include "core/VirtualArena.h"

#include <gtest/gtest.h>

namespace
{
constexpr u32 kPage = 4096;

TEST(VirtualArenaTest, CommitsWholePagesWithinTheReservation)
{
    VirtualArena arena;
    // The size rounds up to whole pages: 40860 bytes become 40960, with nothing committed yet.
    ASSERT_EQ(VirtualArena::Reserve(10 * kPage - 100, MemoryTag::SceneGraph, &arena), &arena);
    ASSERT_NE(arena.base, nullptr);
    EXPECT_EQ(arena.reserved, 10 * kPage);
    EXPECT_EQ(arena.committed, 0u);
    EXPECT_EQ(arena.tag, MemoryTag::SceneGraph);

    EXPECT_TRUE(VirtualArena::SetCommitted(1, &arena));
    EXPECT_EQ(arena.committed, kPage);
    arena.base[kPage - 1] = 1;

    EXPECT_FALSE(VirtualArena::SetCommitted(arena.reserved + 1, &arena));
    EXPECT_EQ(arena.committed, kPage);
    EXPECT_TRUE(VirtualArena::SetCommitted(arena.reserved, &arena));
    arena.base[arena.reserved - 1] = 1;
    VirtualArena::Release(&arena);
    EXPECT_EQ(arena.base, nullptr);
}

TEST(VirtualArenaTest, ShrinkingKeepsUpToTwoSparePages)
{
    VirtualArena arena;
    VirtualArena::Reserve(16 * kPage, MemoryTag::Pool, &arena);
    struct Step
    {
        u32 size;
        u32 committed;
    };
    // Steps build on each other. From 5 pages, asking for 3 leaves two spare and keeps 5; asking
    // for 2 would leave three spare, so it trims to 2.
    const Step steps[] = {
        {5 * kPage, 5 * kPage},     {3 * kPage, 5 * kPage}, {3 * kPage + 1, 5 * kPage}, {2 * kPage, 2 * kPage},
        {2 * kPage + 1, 3 * kPage}, {kPage, 3 * kPage},     {0, 0},                     {16 * kPage, 16 * kPage},
        {14 * kPage, 16 * kPage},   {13 * kPage, 13 * kPage},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.size);
        EXPECT_TRUE(VirtualArena::SetCommitted(s.size, &arena));
        EXPECT_EQ(arena.committed, s.committed);
    }
    VirtualArena::Release(&arena);
}

TEST(VirtualArenaTest, DecommittedPagesComeBackZeroed)
{
    VirtualArena arena;
    VirtualArena::Reserve(8 * kPage, MemoryTag::Pool, &arena);
    ASSERT_TRUE(VirtualArena::SetCommitted(8 * kPage, &arena));
    for (u32 i = 0; i < 8 * kPage; i += kPage)
        arena.base[i] = 0x5a;
    // Seven pages are surplus, past the two that may stay, so they really are given back.
    ASSERT_TRUE(VirtualArena::SetCommitted(kPage, &arena));
    ASSERT_TRUE(VirtualArena::SetCommitted(8 * kPage, &arena));
    EXPECT_EQ(arena.base[0], 0x5a); // kept
    for (u32 i = kPage; i < 8 * kPage; i += kPage)
        EXPECT_EQ(arena.base[i], 0) << i / kPage;
    VirtualArena::Release(&arena);
}

TEST(VirtualArenaTest, AFailedReservationRefusesEveryCommit)
{
    VirtualArena arena;
    // Rounding this size up to whole pages would exceed 32 bits.
    VirtualArena::Reserve(0xffffff00u, MemoryTag::Pool, &arena);
    EXPECT_EQ(arena.base, nullptr);
    EXPECT_FALSE(VirtualArena::SetCommitted(1, &arena));
    EXPECT_EQ(arena.committed, 0u);
}
} // namespace
