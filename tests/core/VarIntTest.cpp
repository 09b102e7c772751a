/*
 * Pins the byte layout of the variable-length integers, checks that reading undoes writing, and
 * checks that truncated data is refused. Write appends to an Array and returns the byte count;
 * Read moves a cursor towards a given end and reports success. A last test covers the integer
 * helpers.
 */
#include "core/VarInt.h"

#include "core/ByteUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(VarIntTest, LengthsAndRoundTrips)
{
    struct Case
    {
        u32 value;
        u32 length;
        std::vector<u8> bytes;
    };
    // The highest set bit of the first byte marks the length and the value follows big-endian: 128
    // needs two bytes, so the marker 0x4000 joins 0x80 to give 0x40 0x80. Rows sit on both sides
    // of the length boundaries.
    const Case cases[] = {
        {0, 1, {0x80}},
        {127, 1, {0xff}},
        {128, 2, {0x40, 0x80}},
        {0x3fff, 2, {0x7f, 0xff}},
        {0x4000, 3, {0x20, 0x40, 0x00}},
        {0x1fffff, 3, {0x3f, 0xff, 0xff}},
        {0x200000, 4, {0x10, 0x20, 0x00, 0x00}},
        {0xfffffff, 4, {0x1f, 0xff, 0xff, 0xff}},
        {0x10000000, 5, {0x08, 0x10, 0x00, 0x00, 0x00}},
        {0xffffffff, 5, {0x08, 0xff, 0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        Array<u8> bytes;
        EXPECT_EQ(VarInt::Write(bytes, c.value), c.length);
        EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), c.bytes);

        const u8* position = bytes.Data();
        u32 value = 0;
        ASSERT_TRUE(VarInt::Read(position, bytes.end(), value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(position, bytes.Data() + c.length);
    }
}

TEST(VarIntTest, ReadStopsAtTheEndOfItsBuffer)
{
    Array<u8> bytes;
    VarInt::Write(bytes, 5);
    VarInt::Write(bytes, 0xffffffff);
    // Every cut inside the second integer must fail without reading the cut-off bytes.
    for (u32 cut = 1; cut < bytes.Count(); ++cut)
    {
        SCOPED_TRACE(cut);
        std::vector<u8> exact(bytes.begin(), bytes.begin() + cut); // ASan guards the end
        const u8* position = exact.data();
        u32 value = 99;
        ASSERT_TRUE(VarInt::Read(position, exact.data() + exact.size(), value));
        EXPECT_EQ(value, 5u);
        EXPECT_FALSE(VarInt::Read(position, exact.data() + exact.size(), value));
        // A failed read leaves the cursor behind the one-byte 5 and keeps the old value.
        EXPECT_EQ(position, exact.data() + 1);
        EXPECT_EQ(value, 5u);
    }
}

TEST(ByteUtilTest, SmallHelpers)
{
    EXPECT_EQ(ByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
    // Rounds down to a power of two, with 0 staying 0.
    const std::pair<u32, u32> powers[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {31, 16}, {32, 32}, {0xffffffff, 0x80000000}};
    for (const auto& [n, expected] : powers)
        EXPECT_EQ(HighestPowerOfTwo(n), expected) << n;
    EXPECT_EQ(MinU(3, 0xffffffff), 3u);
    EXPECT_EQ(MaxU(3, 0xffffffff), 0xffffffffu);
}
} // namespace
