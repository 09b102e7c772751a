#include "app/script/SortKeyedRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// The payload remembers where the record started, so a lost or duplicated record shows.
struct Keyed
{
    s32 key;
    u32 origin;
    u64 check;
};
static_assert(sizeof(Keyed) == 16);

std::vector<Keyed> MakeRecords(u32 count, u32 seed, s32 spread)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<s32> keys(-spread, spread);
    std::vector<Keyed> records;
    for (u32 i = 0; i < count; ++i)
        records.push_back(Keyed{keys(random), i, u64(i) * 0x9e3779b97f4a7c15ull});
    return records;
}

// Counts on both sides of the selection limit, on both sides of the stack scratch (64 records),
// and around the merge's small runs; narrow key ranges make many equal keys.
TEST(SortKeyedRecordsTest, SortsBySignedKeyAndKeepsEveryRecord)
{
    const u32 counts[] = {0, 1, 2, 15, 16, 17, 27, 63, 64, 65, 200, 1000};
    const s32 spreads[] = {3, 1000000};
    for (u32 count : counts)
    {
        for (s32 spread : spreads)
        {
            SCOPED_TRACE(testing::Message() << count << " records, keys within " << spread);
            std::vector<Keyed> records = MakeRecords(count, count * 7 + u32(spread), spread);
            SortKeyedRecords(records.data(), count);
            EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                                       [](const Keyed& a, const Keyed& b) { return a.key < b.key; }));
            std::vector<bool> seen(count, false);
            for (const Keyed& record : records)
            {
                ASSERT_LT(record.origin, count);
                EXPECT_FALSE(seen[record.origin]);
                seen[record.origin] = true;
                EXPECT_EQ(record.check, u64(record.origin) * 0x9e3779b97f4a7c15ull);
            }
        }
    }
}

TEST(SortKeyedRecordsTest, NegativeKeysComeFirstAndEqualKeysMayTrade)
{
    // Selection swaps the 0 at the front behind the -1: equal keys are not kept in order.
    Keyed records[] = {{0, 0, 0}, {0, 1, 0}, {-1, 2, 0}};
    SortKeyedRecords(records, 3);
    EXPECT_EQ(records[0].key, -1);
    EXPECT_EQ(records[1].origin, 1u);
    EXPECT_EQ(records[2].origin, 0u);
}
} // namespace
