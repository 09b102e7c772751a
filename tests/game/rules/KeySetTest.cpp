/*
 * Checks KeySet through its public calls: first the insert, lookup, remove and clear results on a
 * few keys, then that two identically filled sets shrink in step under repeated pruning.
 */
#include "game/rules/KeySet.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(KeySetTest, KeysGoInOnceAndComeOut)
{
    KeySet keys;
    EXPECT_TRUE(keys.Insert(0x0000000100000002ull));
    EXPECT_FALSE(keys.Insert(0x0000000100000002ull));
    EXPECT_TRUE(keys.Insert(0x0000000200000001ull)); // the halves swapped: another key
    EXPECT_TRUE(keys.Contains(0x0000000100000002ull));
    EXPECT_FALSE(keys.Contains(7));
    EXPECT_EQ(keys.Count(), 2u);
    EXPECT_TRUE(keys.Remove(0x0000000100000002ull));
    EXPECT_FALSE(keys.Remove(0x0000000100000002ull));
    EXPECT_EQ(keys.Count(), 1u);
    // One key is still held here, so the lookup below shows that Clear drops keys and doesn't just
    // reset the count.
    keys.Clear();
    EXPECT_EQ(keys.Count(), 0u);
    EXPECT_FALSE(keys.Contains(0x0000000200000001ull));
}

// Each update empties at most a run of buckets, the same run in every process.
TEST(KeySetTest, PruningThinsTheSetAlikeInEveryProcess)
{
    constexpr u32 kKeys = KeySet::kBucketCount * 4;
    KeySet first;
    KeySet second;
    // The multiplier is odd, so the products stay distinct modulo 2^64 and the count must reach
    // kKeys exactly.
    for (u64 key = 0; key < kKeys; ++key)
    {
        (void)first.Insert(key * 0x9E3779B97F4A7C15ull);
        (void)second.Insert(key * 0x9E3779B97F4A7C15ull);
    }
    ASSERT_EQ(first.Count(), kKeys);
    std::vector<u32> counts;
    u32 before = first.Count();
    for (int update = 0; update < 200; ++update)
    {
        first.Prune();
        second.Prune();
        // Equality is allowed, since a pass may remove nothing.
        EXPECT_LE(first.Count(), before);
        EXPECT_EQ(first.Count(), second.Count()) << update;
        before = first.Count();
    }
    EXPECT_LT(first.Count(), kKeys);
    EXPECT_GT(first.Count(), 0u);
}
} // namespace
