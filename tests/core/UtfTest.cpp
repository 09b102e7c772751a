/*
 * Tests the conversions between UTF-8 and UTF-16 with a table of valid and malformed byte strings
 * and a few hand-made surrogate cases. Valid rows are measured, converted and converted back to
 * the same bytes, while malformed ones must already fail at measuring.
 */
#include "core/Utf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
struct Utf8Case
{
    const char* name;
    // A std::string carries its length, so the row with the embedded zero keeps all three bytes.
    std::string bytes;
    // Counts UTF-16 units, not characters: a four-byte sequence becomes a surrogate pair and gives
    // 2.
    s32 units; // -1: rejected
};

const Utf8Case kUtf8Cases[] = {
    {"ascii", "abc", 3},
    {"two bytes", "\xc3\xa9", 1},
    {"three bytes", "\xe2\x82\xac", 1},
    {"four bytes", "\xf0\x9f\x98\x80", 2},
    {"largest", "\xf4\x8f\xbf\xbf", 2},
    {"embedded zero", std::string("a\0b", 3), 3},
    {"stray continuation", "\x80", -1},
    {"overlong lead", "\xc0\xaf", -1},
    {"overlong three", "\xe0\x80\xaf", -1},
    {"overlong four", "\xf0\x80\x80\xaf", -1},
    {"surrogate", "\xed\xa0\x80", -1},
    {"above U+10FFFF", "\xf4\x90\x80\x80", -1},
    {"lead f5", "\xf5\x80\x80\x80", -1},
    {"truncated", "\xe2\x82", -1},
    {"bad continuation", "\xe2\x28\xa1", -1},
    {"byte ff", "ok\xff", -1},
};

TEST(UtfTest, Utf8MeasureAcceptsOnlyValidSequences)
{
    for (const Utf8Case& c : kUtf8Cases)
    {
        SCOPED_TRACE(c.name);
        const u32 length = u32(c.bytes.size());
        EXPECT_EQ(Utf8ToUtf16Length(c.bytes.data(), length), c.units);
        // A rejected row has no length to size the buffer with; -1 would turn into a huge size_t.
        if (c.units < 0)
            continue;
        // Round trip through UTF-16.
        std::u16string wide(size_t(c.units), u'\0');
        Utf8ToUtf16(c.bytes.data(), length, wide.data());
        char back[32];
        ASSERT_EQ(Utf16ToUtf8(wide.data(), u32(wide.size()), back, sizeof(back)), s32(length));
        EXPECT_EQ(std::string(back, length), c.bytes);
    }
}

TEST(UtfTest, Utf16RejectsUnpairedSurrogatesAndShortBuffers)
{
    char out[16];
    // 0xd83d followed by 0xde00 would be a valid pair. These inputs end after the high half, start
    // with the low half, or swap the two.
    const char16_t high[] = {u'a', char16_t(0xd83d)};
    const char16_t low[] = {char16_t(0xde00), u'a'};
    const char16_t swapped[] = {char16_t(0xde00), char16_t(0xd83d)};
    EXPECT_EQ(Utf16ToUtf8(high, 2, out, sizeof(out)), -1);
    EXPECT_EQ(Utf16ToUtf8(low, 2, out, sizeof(out)), -1);
    EXPECT_EQ(Utf16ToUtf8(swapped, 2, out, sizeof(out)), -1);
    const char16_t euro[] = {u'\u20ac'};
    EXPECT_EQ(Utf16ToUtf8(euro, 1, out, 3), -1); // three bytes and the terminator need 4
    // The returned length leaves out the terminator, although the buffer must have room for it.
    EXPECT_EQ(Utf16ToUtf8(euro, 1, out, 4), 3);
    EXPECT_STREQ(out, "\xe2\x82\xac");
}
} // namespace
