/*
 * Checks the radix sort against std::stable_sort, then the sorted pair arrays that are searched by
 * key. The sort reads keys and values from one pair of buffers, and its result is taken from the
 * other pair. The pair arrays keep their keys ascending and unique through building, inserting and
 * subtracting, and the tests compare both the keys and the values that survive.
 */
#include "core/RadixSort.h"

#include "core/SortedPairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
struct SortCase
{
    const char* name;
    u32 count;
    // A mask of 0x7 leaves eight different keys, and 0 makes all keys equal, so the order then
    // depends on stability alone.
    u32 keyMask; // limits the keys to some bits
};

const SortCase kSortCases[] = {
    {"empty", 0, ~0u},
    {"one", 1, ~0u},
    {"random", 5000, ~0u},
    {"each pass's bits", 5000, 0xFFC007FFu},
    {"many equal keys", 3000, 0x7u},
    // More than 65536 keys in one bucket of every pass: 16-bit counters would wrap.
    {"70000 equal keys", 70000, 0u},
    {"100000 spread", 100000, ~0u},
};

TEST(RadixSortTest, AgreesWithStableSort)
{
    std::mt19937 random(5);
    for (const SortCase& c : kSortCases)
    {
        SCOPED_TRACE(c.name);
        std::vector<u32> keysA(c.count), valuesA(c.count), keysB(c.count), valuesB(c.count);
        std::vector<std::pair<u32, u32>> expected(c.count);
        for (u32 i = 0; i < c.count; ++i)
        {
            keysA[i] = u32(random()) & c.keyMask;
            // The value is the original index, so two equal keys that swapped places are noticed.
            valuesA[i] = i;
            expected[i] = {keysA[i], i};
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        RadixSort(keysA.data(), valuesA.data(), keysB.data(), valuesB.data(), c.count);
        // Mismatches are counted and checked once, since a broken sort could otherwise print up to
        // 100000 failures.
        u32 wrong = 0;
        for (u32 i = 0; i < c.count; ++i)
            wrong += keysB[i] != expected[i].first || valuesB[i] != expected[i].second;
        EXPECT_EQ(wrong, 0u);
    }
}

std::vector<u32> Keys(const Array<SortedPair>& pairs)
{
    std::vector<u32> keys;
    for (const SortedPair& p : pairs)
        keys.push_back(p.key);
    return keys;
}

TEST(RadixSortTest, SortedPairsBuildInsertAndSubtract)
{
    // Key 3 appears twice. Sorting by key and keeping the first of equals gives (1, b), (3, a),
    // and c is dropped.
    const SortedPair input[] = {{3, 'a'}, {1, 'b'}, {3, 'c'}};
    Array<SortedPair> built;
    SortedPairs::Build(3, built, input);
    ASSERT_EQ(built.Count(), 2u);
    EXPECT_EQ(built[0].key, 1u);
    EXPECT_EQ(built[0].value, u32('b'));
    EXPECT_EQ(built[1].key, 3u);
    EXPECT_EQ(built[1].value, u32('a')); // the earliest pair of a key stays
    // Three pairs went in, yet the capacity equals the two that stayed.
    EXPECT_EQ(built.Capacity(), 2u);

    // The insertions cover the middle, the front and the end. Two of them land before key 3, which
    // moves from index 1 to 3 with its value unchanged.
    SortedPairs::InsertIfAbsent(built, 2, 'x');
    SortedPairs::InsertIfAbsent(built, 3, 'y'); // present: nothing happens
    SortedPairs::InsertIfAbsent(built, 0, 'z');
    SortedPairs::InsertIfAbsent(built, 9, 'w');
    EXPECT_EQ(Keys(built), (std::vector<u32>{0, 1, 2, 3, 9}));
    EXPECT_EQ(built[3].value, u32('a'));

    struct SubtractCase
    {
        std::vector<u32> a, b, expected;
    };
    // Covers partial overlap, an empty side, keys wholly below or above the other set, and equal
    // sets.
    const SubtractCase cases[] = {
        {{1, 2, 5}, {2, 9}, {1, 5}}, {{1, 2, 5}, {}, {1, 2, 5}}, {{}, {1}, {}},
        {{4, 6}, {1, 2, 3}, {4, 6}}, {{1, 2}, {5, 6}, {1, 2}},   {{1, 2, 3}, {1, 2, 3}, {}},
    };
    for (const SubtractCase& c : cases)
    {
        Array<SortedPair> a, b, out;
        // The pairs of a carry ten times their key and those of b carry 0, so the output shows
        // which array a pair came from.
        for (u32 k : c.a)
            a.Add({k, k * 10});
        for (u32 k : c.b)
            b.Add({k, 0});
        out.Add({77, 77}); // emptied first
        SortedPairs::Subtract(out, a, b);
        EXPECT_EQ(Keys(out), c.expected);
        for (const SortedPair& p : out)
            EXPECT_EQ(p.value, p.key * 10);
    }
}
} // namespace
