/*
 * Tests the text comparison and the two sorts, one by text and one stable with a caller's
 * comparison. Each record carries its original index in value, so after sorting the tests can tell
 * whether records were lost, doubled or reordered among equals.
 */
#include "core/Array.h"
#include "core/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Record
{
    const char* text;
    u32 value;
};

const char* TextOf(const Record& r)
{
    return r.text;
}

TEST(SortTest, CompareNoCaseFoldsOnlyAsciiLetters)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    // The underscore (0x5F) lies between the upper and lower case letters, so sorting it before
    // "A" shows that letters fold to lower case. The byte 0xE9 must sort above "z", so bytes
    // compare as unsigned. Null equals the empty text.
    const Case cases[] = {
        {"b", "A", 1},     {"A", "a", 0},  {"_", "a", -1}, {"_", "A", -1}, {"", "a", -1},
        {nullptr, "", 0},  {"ab", "a", 1}, {"\xe9", "z", 1}, {"Zeta", "alpha", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.a ? c.a : "null") << " vs " << c.b);
        const int r = Sort::CompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

// Sizes on both sides of the selection-sort limit, the stack scratch limit and the run limit.
TEST(SortTest, ByTextOrdersEverySize)
{
    std::mt19937 random(5);
    // The records borrow c_str() pointers, so the pool is filled completely first: growing the
    // vector later could move the strings and leave those pointers dangling.
    std::vector<std::string> pool;
    for (int i = 0; i < 300; ++i)
        pool.push_back(std::string(1 + random() % 3, char('A' + random() % 6)) + char('a' + random() % 26));
    for (u32 count : {0u, 1u, 2u, 6u, 7u, 15u, 16u, 17u, 63u, 64u, 65u, 300u})
    {
        SCOPED_TRACE(count);
        Array<Record> records;
        for (u32 i = 0; i < count; ++i)
            records.Add(Record{pool[i].c_str(), i});
        // Taken after the records are added, so that just the blocks from the sort itself can make
        // a difference.
        const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Container);
        records.Sort(TextOf);
        const MemoryTagStats after = Memory::GetTagStats(MemoryTag::Container);
        EXPECT_EQ(after.blocks, before.blocks); // heap scratch, when taken, was freed
        std::vector<u32> seen;
        for (u32 i = 0; i < count; ++i)
        {
            seen.push_back(records[i].value);
            if (i > 0)
            {
                ASSERT_LE(Sort::CompareNoCase(records[i - 1].text, records[i].text), 0) << i;
            }
        }
        std::sort(seen.begin(), seen.end());
        for (u32 i = 0; i < count; ++i)
            ASSERT_EQ(seen[i], i); // a permutation: nothing lost or doubled
    }
}

TEST(SortTest, MixedCaseKeys)
{
    Record records[] = {{"b", 0}, {"A", 1}, {"c", 2}};
    Sort::ByText(records, 3, TextOf);
    EXPECT_STREQ(records[0].text, "A");
    EXPECT_STREQ(records[1].text, "b");
    EXPECT_STREQ(records[2].text, "c");
}

TEST(SortTest, StableKeepsTheOrderOfEqualKeys)
{
    std::mt19937 random(11);
    for (u32 count : {5u, 15u, 16u, 40u, 200u})
    {
        SCOPED_TRACE(count);
        Array<Record> records;
        for (u32 i = 0; i < count; ++i)
            records.Add(Record{nullptr, u32(random() % 4) * 1000 + i});
        records.StableSort([](const Record& a, const Record& b) { return a.value / 1000 < b.value / 1000; });
        for (u32 i = 1; i < count; ++i)
            ASSERT_LT(records[i - 1].value, records[i].value) << i; // key, then original position
    }
}
} // namespace
