/*
 * Pins down the bit order of BitSet and what FindFirstClear returns, which is the lowest clear
 * index or -1 when every bit is set. Bit n lives in byte n / 8 under the mask 0x80 >> (n % 8), so
 * index 0 is the top bit of byte 0.
 */
#include "core/BitSet.h"

#include <gtest/gtest.h>

namespace
{
TEST(BitSetTest, FirstClearBitCountsFromTheTopOfEachByte)
{
    struct ClearCase
    {
        const char* name;
        void (*fill)(BitSet<128>&);
        s32 expected;
    };
    const ClearCase cases[] = {
        {"empty", [](BitSet<128>&) {}, 0},
        {"first byte full", [](BitSet<128>& s) { s.Bytes()[0] = 0xFF; }, 8},
        {"only mask 0x40 of byte 0 clear",
         [](BitSet<128>& s)
         {
             s.SetAll();
             s.Bytes()[0] = 0xBF;
         },
         1},
        {"all set", [](BitSet<128>& s) { s.SetAll(); }, -1},
        {"first word full, second has bit 70 clear",
         [](BitSet<128>& s)
         {
             // Bits 70 and 127 are both clear; the lower index wins.
             s.SetAll();
             s.Clear(70);
             s.Clear(127);
         },
         70},
        {"last bit only",
         [](BitSet<128>& s)
         {
             s.SetAll();
             s.Clear(127);
         },
         127},
    };
    for (const ClearCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitSet<128> set;
        c.fill(set);
        EXPECT_EQ(set.FindFirstClear(), c.expected);
    }

    BitSet<64> set;
    set.Set(0);
    EXPECT_EQ(set.Bytes()[0], 0x80);
    // 9 / 8 = 1 and 9 % 8 = 1, so this is byte 1 with mask 0x80 >> 1 = 0x40.
    set.Set(9);
    EXPECT_EQ(set.Bytes()[1], 0x40);
    EXPECT_TRUE(set.Test(9));
    set.Clear(9);
    EXPECT_FALSE(set.Test(9));
}
} // namespace
