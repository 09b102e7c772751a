/*
 * Tests two containers: an array of key and value pairs kept in key order, and a slot array whose
 * handles carry a generation. The first part covers lookups among equal keys, replacement by Set,
 * and the references held by Name keys. The second shows that a removed handle stays dead even
 * after its slot is used again.
 */
#include "core/FreeListArray.h"
#include "core/SortedArray.h"

#include <gtest/gtest.h>

namespace
{
TEST(SortedArrayTest, UpperBoundAndLookups)
{
    SortedArray<int, int> empty;
    EXPECT_EQ(empty.UpperBound(3), 0u);
    EXPECT_EQ(empty.Find(3), nullptr);

    SortedArray<int, int> a;
    const int keys[] = {1, 3, 3, 5};
    // InsertAt puts items where it is told, which allows the duplicate key 3 that Set would
    // replace. Each value is its own index, so a lookup shows which item it found.
    for (u32 i = 0; i < 4; ++i)
        a.InsertAt(i, keys[i], int(i));
    // The result is the index of the first greater key, or the count when there is none. Among
    // equal keys Find returns the last, here the value 2.
    EXPECT_EQ(a.UpperBound(3), 3u);
    EXPECT_EQ(a.UpperBound(0), 0u);
    EXPECT_EQ(a.UpperBound(5), 4u);
    EXPECT_EQ(a.UpperBound(4), 3u);
    ASSERT_NE(a.Find(3), nullptr);
    EXPECT_EQ(*a.Find(3), 2);
    EXPECT_EQ(a.Find(4), nullptr);
    EXPECT_EQ(a.Find(6), nullptr);
}

TEST(SortedArrayTest, SetKeepsKeyOrderAndOneTuplePerKey)
{
    SortedArray<int, int> a;
    for (int k : {7, 2, 9, 2, 4, 7})
        a.Set(k, k * 10);
    ASSERT_EQ(a.Count(), 4u);
    int previous = -1;
    for (const auto& item : a)
    {
        EXPECT_LT(previous, item.first);
        EXPECT_EQ(item.second, item.first * 10);
        previous = item.first;
    }
    EXPECT_TRUE(a.Remove(4));
    EXPECT_FALSE(a.Remove(4));
    EXPECT_EQ(a.Count(), 3u);
}

TEST(SortedArrayTest, NameKeysTakeReferences)
{
    const Name key = Name::Intern("SortedArrayTestKey");
    // Counts are compared with this starting value, which already includes the reference held by
    // key.
    const s32 base = key.RefCount();
    {
        SortedArray<Name, int> a(MemoryTag::Name);
        a.Set(key, 1);
        a.Set(Name::Intern("SortedArrayTestOther"), 2);
        EXPECT_EQ(key.RefCount(), base + 1);
        ASSERT_NE(a.Find(key), nullptr);
        EXPECT_EQ(*a.Find(key), 1);
    }
    EXPECT_EQ(key.RefCount(), base);
}

TEST(FreeListArrayTest, StaleHandlesNeverResolveAgain)
{
    int items[3] = {1, 2, 3};
    FreeListArray<int> slots;
    auto a = slots.Add(&items[0]);
    auto b = slots.Add(&items[1]);
    EXPECT_EQ(slots.Resolve(a), &items[0]);
    EXPECT_TRUE(slots.Remove(a));
    EXPECT_FALSE(slots.Remove(a));
    EXPECT_EQ(slots.Resolve(a), nullptr);

    // The higher generation is what tells the new handle from the old one, since both have the
    // same index.
    auto c = slots.Add(&items[2]); // reuses a's slot with the next generation
    EXPECT_EQ(c.index, a.index);
    EXPECT_EQ(c.generation, a.generation + 1);
    EXPECT_EQ(slots.Resolve(a), nullptr);
    EXPECT_EQ(slots.Resolve(c), &items[2]);
    EXPECT_EQ(slots.LiveCount(), 2u);

    EXPECT_TRUE(slots.Remove(b));
    // The search includes the given index, so a loop passes the last index + 1 to go on. The end
    // is reported as index SlotCount() with generation -1.
    auto next = slots.NextUsed(0);
    EXPECT_EQ(next.index, c.index);
    next = slots.NextUsed(c.index + 1);
    EXPECT_EQ(next.index, slots.SlotCount());
    EXPECT_EQ(next.generation, -1);
}
} // namespace
