/*
 * Pins the text, integer, pointer, enum and byte-range hashes to exact expected values, so a
 * changed mixing step fails here. Text and byte inputs sit in tables that one test each walks,
 * while the integer cases are written inline.
 */
#include "core/Hash.h"

#include "core/Name.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct TextHashCase
{
    const char* text;
    u32 unsignedBytes; // HashString
    u32 signedBytes;   // the Name table's hash
};

// The ASCII rows hash alike in both columns. The last row holds bytes 0xc3 and 0xa9, which are
// negative as signed chars, so its two hashes differ.
const TextHashCase kTextHashCases[] = {
    {"", 0x5902879e, 0x5902879e},
    {"a", 0xd94aa0cf, 0xd94aa0cf},
    {"Attribute", 0xbecf093f, 0xbecf093f},
    {"caf\xc3\xa9", 0xf4a223d9, 0xb1230ec5},
};

TEST(HashTest, TextHashesAgreeOnAsciiOnly)
{
    for (const TextHashCase& c : kTextHashCases)
    {
        SCOPED_TRACE(c.text);
        const u32 length = u32(std::strlen(c.text));
        EXPECT_EQ(HashString(kHashBasis, c.text), c.unsignedBytes);
        EXPECT_EQ(HashString(kHashBasis, c.text, length), c.unsignedBytes);
        EXPECT_EQ(Name::HashText(c.text, length), c.signedBytes);
    }
}

TEST(HashTest, IntegerMixesGiveKnownHomes)
{
    EXPECT_EQ(HashMix(0), 0x5bd1e995u);
    EXPECT_EQ(HashMix(1), 0x5bu);
    // HashMix(1) is 0x5b, and 0x5b & 7 is 3, the home of key 1 in a table of eight slots.
    EXPECT_EQ(Hash<int>()(1) & 7, 3u);
    EXPECT_EQ(Hash<int>()(2) & 7, 0u);
    // Pointers drop their two alignment bits first.
    EXPECT_EQ(Hash<const int*>()(reinterpret_cast<const int*>(4)), HashMix(1));
    EXPECT_EQ(Hash<const int*>()(reinterpret_cast<const int*>(8)), HashMix(2));
    enum class Colour : u32
    {
        Red = 1
    };
    EXPECT_EQ(Hash<Colour>()(Colour::Red), HashMix(1));
    EXPECT_EQ(HashCombine(0, 0), 0u);
    // Swapping the arguments must change the result, so an ordered pair can be told from its
    // reverse.
    EXPECT_NE(HashCombine(1, 2), HashCombine(2, 1));
}

struct BytesCase
{
    const char* data;
    u32 length;
    u32 start;
    u32 expected;
};

// Lengths 0, 4, 7 and 3 cover whole words and every tail.
const BytesCase kBytesCases[] = {
    {"", 0, 0, 0},
    {"", 0, 1, 0x5bd15e36},
    {"abcd", 4, 0, 0x26873021},
    {"abcdefg", 7, 0x811c9dc5, 0x9e2e9f1e},
    {"\xff\x80\x01", 3, 7, 0x31f4deae},
};

TEST(HashTest, MurmurOverBytes)
{
    for (const BytesCase& c : kBytesCases)
    {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(HashBytes(c.data, c.length, c.start), c.expected);
    }
}
} // namespace
