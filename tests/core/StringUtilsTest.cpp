/*
 * Checks the raw character buffer helpers, mostly with tables of input and expected output.
 * Replacement, copying and path splitting write into buffers of the caller, so the cases look at
 * truncation and at what is left untouched. The number parsers are checked for value and, for
 * floats, for where reading stopped; a random run compares ParseFloat with strtof.
 */
#include "core/StringUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace
{
struct ReplaceCase
{
    const char* text;
    u32 size; // buffer size; 0 means text length + 1
    const char* pattern;
    const char* replacement;
    const char* expected;
    bool found;
};

// A size of 12 leaves room for 11 characters, so "level.LevelData" is cut to "level.Level". In the
// "aaa" row the buffer has no spare byte: the text stays the same, yet the pattern counts as
// found. An empty pattern matches nothing.
const ReplaceCase kReplaceCases[] = {
    {"a\\b\\c", 0, "\\", "/", "a/b/c", true},
    {"Data.Worlds.Tile", 0, ".", "/", "Data/Worlds/Tile", true},
    {"Costume_Knight", 0, "Costume_", "", "Knight", true},
    {"CostCostume_ume_x", 0, "Costume_", "", "x", true}, // a removal that rejoins the pattern
    {"level.dae", 32, ".dae", ".LevelData", "level.LevelData", true},
    {"a.dae.dae", 32, ".dae", ".LevelData", "a.LevelData.LevelData", true},
    {"level.dae", 12, ".dae", ".LevelData", "level.Level", true}, // cut at the last byte
    {"x.dae", 6, ".dae", ".LevelData", "x.Lev", true},
    {"aaa", 0, "a", "aa", "aaa", true}, // the replacement holds the pattern: no endless search
    {"none", 0, "?", "!", "none", false},
    {"abc", 0, "", "x", "abc", false},
};

TEST(StringUtilsTest, ReplaceAllInPlace)
{
    for (const ReplaceCase& c : kReplaceCases)
    {
        SCOPED_TRACE(c.text);
        char buffer[64];
        // The filler makes a write just past the given size visible in the last check.
        std::memset(buffer, '#', sizeof(buffer));
        std::strcpy(buffer, c.text);
        const u32 size = c.size ? c.size : u32(std::strlen(c.text)) + 1;
        ASSERT_LE(size, sizeof(buffer));
        EXPECT_EQ(StrReplaceAll(buffer, size, c.pattern, c.replacement), c.found);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[size], '#'); // nothing written past the buffer
    }
}

struct FloatCase
{
    const char* text;
    float expected;
    u32 consumed;
};

// The consumed length includes leading blanks and the sign. An exponent without digits is not part
// of the number, so "2e+" stops after the 2, and "e5" consumes nothing and leaves the end at the
// start.
const FloatCase kFloatCases[] = {
    {"1.5e3", 1500.0f, 5},
    {"-.25", -0.25f, 4},
    {"123456789012", 1234567890.0f * 100.0f, 12}, // the last two digits only scale
    {"e5", 0.0f, 0},
    {"2e", 2.0f, 1},
    {"2e+", 2.0f, 1},
    {" \t+7.5x", 7.5f, 6},
    {"1.2.3", 1.2f, 3},
    {"0.0010998604", 0.0010998604f, 12}, // leading zeros are not among the ten digits
    {"0000000000012.5", 12.5f, 15},
    {"3.4028235e38", 3.4028235e38f, 12},
    {"1.4e-45", 1.4e-45f, 7},
    {"-0", -0.0f, 2},
};

TEST(StringUtilsTest, ParseFloatTable)
{
    for (const FloatCase& c : kFloatCases)
    {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        EXPECT_EQ(ParseFloat(c.text, &end), c.expected);
        EXPECT_EQ(end, c.text + c.consumed);
    }
}

// Text the writers print with "%.8g" reads back as the float nearest to it, leading zeros or not.
TEST(StringUtilsTest, ParseFloatReadsPrintedFloatsExactly)
{
    // The fixed seed gives the same values in every run, so a reported text can be reproduced.
    std::mt19937 rng(99);
    u32 mismatches = 0;
    for (u32 i = 0; i < 200000; ++i)
    {
        // Random bits reach every exponent, including denormal values; infinities and NaNs are
        // skipped below.
        u32 bits = rng();
        float value;
        std::memcpy(&value, &bits, 4);
        if (!std::isfinite(value))
            continue;
        char text[32];
        // Eight significant digits do not always identify a float, so the reference is strtof on
        // the same text and not the original value.
        std::snprintf(text, sizeof(text), "%.8g", double(value));
        // The counter is touched only on a mismatch. It counts them all, but only the first five
        // texts are printed.
        if (ParseFloat(text) != std::strtof(text, nullptr) && mismatches++ < 5)
            ADD_FAILURE() << text;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(StringUtilsTest, ParseUInt64Table)
{
    struct Case
    {
        const char* text;
        u64 expected;
    };
    // One more than the largest 64-bit value gives 0 instead of wrapping around. A sign, even a
    // plus, also gives 0.
    for (const Case& c : {Case{"  18446744073709551615", 18446744073709551615ull}, Case{"-5", 0},
                          Case{"18446744073709551616", 0}, Case{"\n\r42abc", 42}, Case{"", 0}, Case{"+3", 0}})
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseUInt64(c.text), c.expected);
    }
}

TEST(StringUtilsTest, SmallTextHelpers)
{
    char target[8];
    // Seven characters and the terminator fill the eight bytes.
    StrCopy("abcdefghijk", target, sizeof(target));
    EXPECT_STREQ(target, "abcdefg");
    // The bracket directly follows Z in ASCII, so it catches a range check that is off by one.
    StrToLower("AbZ_[", target);
    EXPECT_STREQ(target, "abz_[");
    // The prefix is the first argument.
    EXPECT_TRUE(StrStartsWith("Data/", "Data/Config"));
    EXPECT_FALSE(StrStartsWith("Data/Config", "Data/"));

    char folder[32] = "old", file[32] = "old";
    // The cut is at the last separator of either kind, and that separator goes to neither part.
    EXPECT_TRUE(Path::Split("Data\\Config/boot.lua", folder, file));
    EXPECT_STREQ(folder, "Data\\Config");
    EXPECT_STREQ(file, "boot.lua");
    // A null output is skipped.
    EXPECT_TRUE(Path::Split("a/b\\c", folder, nullptr));
    EXPECT_STREQ(folder, "a/b");
    std::strcpy(folder, "old");
    // Without a separator the call returns false and must leave the outputs alone.
    EXPECT_FALSE(Path::Split("plain", folder, file));
    EXPECT_STREQ(folder, "old");
}
} // namespace
