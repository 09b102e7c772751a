/*
 * Checks how the text reader turns text into values, what it reports, and that its read loops end
 * on broken input. The basic cases are rows of one table: each row's function reads from a fresh
 * stream and returns a string, and only then are that stream's error count, last message and line
 * compared. The list and block helpers follow one protocol: open, test for the closer, test for a
 * stall, read an entry. Later tests drive a stream directly for its context, length, nesting and
 * buffers, or compare two ways of reading the same text, such as the C parsers or the one-call
 * loop steps.
 */
#include "reflection/TextInputDataStream.h"

#include "core/Name.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace
{
// An empty a yields b alone, so the first number gets no leading comma: "" and "1" give "1", then
// "1" and "2" give "1,2".
std::string Join(const std::string& a, const std::string& b)
{
    return a.empty() ? b : a + "," + b;
}

// "[" ints "]" with the element loop every list reader uses.
std::string ReadIntList(TextInputDataStream& s)
{
    std::string out;
    s.BeginArray();
    // The stall check carries its state in mark from pass to pass, so mark is set once, outside
    // the loop.
    int mark = -1;
    // The test is quiet because the closer is absent before every element, which is no error.
    // Success consumes the bracket, so no EndArray follows.
    while (!s.ExpectDelimiter(kDelimArrayEnd, true))
    {
        // Without this check a text that lacks its "]" would keep the loop running. "[1;2}" yields
        // 1, then one failed read as 0, and the next pass breaks here.
        if (s.LoopStalled(mark))
            break;
        s32 v = 0;
        s.ReadInt32(v);
        out = Join(out, std::to_string(v));
    }
    return out;
}

// "{" key "=" int ... "}".
std::string ReadIntBlock(TextInputDataStream& s)
{
    std::string out;
    // BeginBlock stores the name that stands before the brace. The texts read here start with the
    // brace itself, so the result leaves the name out.
    Name blockName;
    s.BeginBlock(blockName);
    int mark = -1;
    String key;
    // Unlike the list loop, this test leaves the brace in place and EndBlock consumes it.
    while (!s.IsBlockEnd())
    {
        if (s.LoopStalled(mark))
            break;
        s.ReadKey(key);
        s32 v = 0;
        s.ReadInt32(v);
        out += std::string(key.CStr()) + "=" + std::to_string(v) + ";";
    }
    // Runs after a stall as well, so a block that is cut off can add to the error count here.
    s.EndBlock();
    return out;
}

// The result is copied into a std::string before v is destroyed.
std::string ReadOneString(TextInputDataStream& s)
{
    String v;
    s.ReadString(v);
    return v.CStr();
}

std::string ReadOneInt(TextInputDataStream& s)
{
    // A start value that no row expects: "abc" must give 0, which proves that a failed read stores
    // 0 and does not leave the variable alone.
    s32 v = -99;
    s.ReadInt32(v);
    return std::to_string(v);
}

std::string ReadOneBool(TextInputDataStream& s)
{
    // Starts as true so that the row "x", which expects false, shows that an invalid boolean is
    // stored as false.
    bool v = true;
    s.ReadBool(v);
    return v ? "true" : "false";
}

// One row of the table. Errors and message are separate checks, because the reader can report
// something without counting it as an error: "abc" read as an integer leaves a message and a count
// of 0.
struct ReadCase
{
    const char* name;
    // Has to be null-terminated, since the stream is built without a length.
    const char* text;
    // A plain function pointer, so a lambda in a row must not capture anything.
    std::string (*read)(TextInputDataStream&);
    const char* expected;
    u32 errors;          // counted errors after the reads
    const char* message; // the last report emitted, "" for none
    int line;            // the line number after the reads, 0 to skip
};

// The two missing-comma rows show how recovery decides what counts. In "[1 2,3]" a comma follows
// further on, so the reader skips to it, loses the 2 and only reports. In "[1 2]" there is none,
// so it carries on at the 2 and counts one error. The message column holds just the last report,
// so an earlier one can be hidden behind it.
const ReadCase kReadCases[] = {
    // separators, blanks and comments
    {"blanks around every token", "{ A = 1 ; }", ReadIntBlock, "A=1;", 0, "", 0},
    {"trailing comma in a list", "[1,2,]", ReadIntList, "1,2", 0, "", 0},
    {"missing comma, none further on", "[1 2]", ReadIntList, "1,2", 1, "Expected delimeter ',', got '2'", 0},
    {"missing comma, one further on", "[1 2,3]", ReadIntList, "1,3", 0, "Expected delimeter ',', got '2'", 0},
    {"value right before the closing brace", "{A=1} junk;B=2;}", ReadIntBlock, "A=1;B=2;", 0,
     "Expected delimeter ';', got '}'", 0},
    {"comment lines", "# one\n// two\n/* three\n */ 42", ReadOneInt, "42", 0, "", 4},
    {"self-closing block comment", "/*/ 7", ReadOneInt, "7", 0, "", 0},
    {"hash inside a word", "a#b", ReadOneString, "a#b", 0, "", 0},
    {"slash inside a word", "a//b/*c", ReadOneString, "a//b/*c", 0, "", 0},
    // quoted texts
    {"escaped quote", "\"a\\\"b\"", ReadOneString, "a\"b", 0, "", 0},
    {"escaped ordinary character", "\"x\\qy\"", ReadOneString, "xqy", 0, "", 0},
    {"raw line feed in quotes", "\"a\nb\"", ReadOneString, "a\nb", 0, "", 2},
    {"escaped line feed", "\"a\\nb\"", ReadOneString, "a\nb", 0, "", 2},
    {"unterminated quote", "\n\"abc", ReadOneString, "abc", 1, "End of file while reading quoted string (start line 2)",
     0},
    {"quoted delimiters", "\"};,[\"", ReadOneString, "};,[", 0, "", 0},
    // numbers: base 0 and narrowing
    {"octal", "010", ReadOneInt, "8", 0, "", 0},
    {"hexadecimal", "0x10", ReadOneInt, "16", 0, "", 0},
    {"not a number", "abc", ReadOneInt, "0", 0, "Invalid integer value", 0},
    {"negative", "-12", ReadOneInt, "-12", 0, "", 0},
    {"saturates at 32 bits", "99999999999", ReadOneInt, "2147483647", 0, "", 0},
    {"uint8 loses precision", "300",
     [](TextInputDataStream& s)
     {
         u8 v = 0;
         // The value keeps its low 8 bits, 300 - 256 = 44, and the loss is reported but not
         // counted.
         s.ReadUInt8(v);
         return std::to_string(v);
     },
     "44", 0, "Precision lost in uint8 conversion", 0},
    {"int16 loses precision", "40000",
     [](TextInputDataStream& s)
     {
         s16 v = 0;
         // 40000 is above 32767 and wraps to 40000 - 65536 = -25536.
         s.ReadInt16(v);
         return std::to_string(v);
     },
     "-25536", 0, "Precision lost in int16 conversion", 0},
    {"uint32 of a negative wraps", "-1",
     [](TextInputDataStream& s)
     {
         u32 v = 0;
         // Wraps to 2^32 - 1 with no message, unlike the narrower types above.
         s.ReadUInt32(v);
         return std::to_string(v);
     },
     "4294967295", 0, "", 0},
    {"uint64 full range", "18446744073709551615",
     [](TextInputDataStream& s)
     {
         u64 v = 0;
         // 2^64 - 1 does not fit a signed 64-bit integer, so this row fails if the value passes
         // through one.
         s.ReadUInt64(v);
         return std::to_string(v);
     },
     "18446744073709551615", 0, "", 0},
    {"float with f suffix", "1.5f",
     [](TextInputDataStream& s)
     {
         float v = 0;
         s.ReadFloat(v);
         // The end test shows that the suffix was consumed along with the digits; a leftover "f"
         // would give "more".
         return std::to_string(v) + (s.AtEnd() ? " end" : " more");
     },
     "1.500000 end", 0, "", 0},
    {"double", "0.1",
     [](TextInputDataStream& s)
     {
         double v = 0;
         s.ReadDouble(v);
         char text[64];
         // 17 significant digits tell any two doubles apart, so a value one bit off would print
         // differently.
         std::snprintf(text, sizeof text, "%.17g", v);
         return std::string(text);
     },
     "0.10000000000000001", 0, "", 0},
    {"invalid float", "x",
     [](TextInputDataStream& s)
     {
         // Starts at 3 so that the expected 0 can only come from the failed read.
         float v = 3;
         s.ReadFloat(v);
         return std::to_string(int(v));
     },
     "0", 0, "Invalid float value", 0},
    // booleans
    {"bool T", "T", ReadOneBool, "true", 0, "", 0},
    {"bool 0", "0", ReadOneBool, "false", 0, "", 0},
    {"bool True", "True", ReadOneBool, "true", 0, "", 0},
    {"bool false", "false", ReadOneBool, "false", 0, "", 0},
    {"bool f", "f", ReadOneBool, "false", 0, "", 0},
    {"bool x", "x", ReadOneBool, "false", 0, "Invalid boolean, expected 0/1, t/f, T/F, true/false or True/False.", 0},
    {"bool prefix then junk", "{B=trueX;}",
     [](TextInputDataStream& s)
     {
         Name n;
         String key;
         s.BeginBlock(n);
         s.ReadKey(key);
         bool v = false;
         // The prefix "true" is accepted and the X is left over. It is reported in place of the
         // ";", and the reader moves past that separator so that EndBlock finds its brace.
         s.ReadBool(v);
         s.EndBlock();
         return std::string(v ? "true" : "false");
     },
     "true", 0, "Expected delimeter ';', got 'X'", 0},
    // recovery and skipping
    {"bad value recovers at the next separator", "{A=1;B=zz;C=3;}", ReadIntBlock, "A=1;B=0;C=3;", 0,
     "Expected delimeter ';', got 'z'", 0},
    {"skip over a quoted closer", "{X=Foo{A=[1,2];B=\"};\"};C=3;}",
     [](TextInputDataStream& s)
     {
         Name n;
         String key;
         s.BeginBlock(n);
         s.ReadKey(key);
         // Must pass the nested block, its list and the quoted "};" as one value. If the quoted
         // closer counted, the next key would not be C.
         s.SkipValue();
         std::string out = std::string(key.CStr()) + " skipped, ";
         s.ReadKey(key);
         s32 v = 0;
         s.ReadInt32(v);
         s.EndBlock();
         return out + key.CStr() + "=" + std::to_string(v);
     },
     "X skipped, C=3", 0, "", 0},
    {"skip a list at the top level", "[1,[2],3] 9",
     [](TextInputDataStream& s)
     {
         // The inner "]" must not end the skip; otherwise the read that follows would not find the
         // 9.
         s.SkipValue();
         return ReadOneInt(s);
     },
     "9", 0, "", 0},
    {"reference consumes nothing without @", "abc",
     [](TextInputDataStream& s)
     {
         Name ref;
         // Without the "@" the call returns false and leaves the position alone, so the string
         // read after it still gets all of "abc".
         const bool found = s.ReadReference(ref);
         return std::string(found ? "ref " : "no ref ") + ReadOneString(s);
     },
     "no ref abc", 0, "", 0},
    {"reference with a quoted name", "@\"a b\"",
     [](TextInputDataStream& s)
     {
         String ref;
         const bool found = s.ReadReference(ref);
         return std::string(found ? "ref " : "no ref ") + ref.CStr();
     },
     "ref a b", 0, "", 0},
    {"empty values", "{A=;B=x;}",
     [](TextInputDataStream& s)
     {
         Name n;
         String key;
         s.BeginBlock(n);
         s.ReadKey(key);
         // On "A=;" the null test succeeds and also takes the separator, so the next key read
         // finds B. On "x" it returns false and leaves the value for ReadString.
         const bool firstNull = s.ReadNull();
         s.ReadKey(key);
         const bool secondNull = s.ReadNull();
         String v;
         s.ReadString(v);
         s.EndBlock();
         return std::string(firstNull ? "null " : "value ") + (secondNull ? "null " : "value ") + v.CStr();
     },
     "null value x", 0, "", 0},
    {"quiet delimiter test never reports", "x",
     [](TextInputDataStream& s)
     {
         const bool found = s.ExpectDelimiter(kDelimArrayBegin, true);
         return std::string(found ? "found" : "absent");
     },
     "absent", 0, "", 0},
    {"loud delimiter test reports", "x",
     [](TextInputDataStream& s)
     {
         // Same text as the quiet row above, but a failed loud test is both reported and counted.
         const bool found = s.ExpectDelimiter(kDelimArrayBegin, false);
         return std::string(found ? "found" : "absent");
     },
     "absent", 1, "Expected token '[', got 'x'", 0},
    // the end of the text
    {"two ends of file count twice, report once", "",
     [](TextInputDataStream& s)
     {
         s32 v = 0;
         s.ReadInt32(v);
         // Each read meets the end of the text and counts an error, 2 in all. The reports number
         // 3: the end of file once, and the invalid integer for both reads.
         s.ReadInt32(v);
         return std::to_string(s.GetReportCount());
     },
     "3", 2, "Invalid integer value", 0},
    {"truncated list ends", "[1,2", ReadIntList, "1,2", 2, "Unexpected end of file", 0},
    {"truncated block ends", "{A=1;B=", ReadIntBlock, "A=1;B=0;", 5, "Invalid integer value", 0},
    // Readers that can make no more progress stop instead of looping.
    {"stray closer in a block ends", "{A=1 ]}", ReadIntBlock, "A=1;=0;", 5, "Invalid integer value", 0},
    {"stray closer in a list ends", "[1;2}", ReadIntList, "1,0", 2, "Invalid integer value", 0},
};

TEST(TextInputDataStreamTest, ReadsRecoversAndReports)
{
    for (const ReadCase& c : kReadCases)
    {
        SCOPED_TRACE(c.name);
        // A length of 0 makes the stream take the text up to its terminator.
        TextInputDataStream stream(c.text, 0);
        // Must come before the checks below, which look at the state this read leaves behind.
        EXPECT_EQ(c.read(stream), c.expected);
        EXPECT_EQ(stream.GetErrorCount(), c.errors);
        // Follows the counted errors, not the reports, so a row with a message and a count of 0
        // expects false.
        EXPECT_EQ(stream.HasErrors(), c.errors != 0);
        EXPECT_STREQ(stream.GetLastMessage(), c.message);
        if (c.line != 0)
        {
            EXPECT_EQ(stream.GetLine(), c.line);
        }
    }
}

// The bad x stands at position 39. The context shows the 32 characters before it, from position 7
// on, then the marker, then the rest of the text.
TEST(TextInputDataStreamTest, ReportContextShowsBothSidesOfThePosition)
{
    const char* text = "{A=1;B=2;C=3;D=4;E=5;F=6;G=7;H=8;I=9;J=x;}";
    TextInputDataStream stream(text, 0);
    ReadIntBlock(stream);
    // The failed integer read leaves the x unread, so the missing separator is reported after the
    // invalid value and is the message that stays.
    EXPECT_STREQ(stream.GetLastMessage(), "Expected delimeter ';', got 'x'");
    EXPECT_STREQ(stream.GetLastContext(), "2;C=3;D=4;E=5;F=6;G=7;H=8;I=9;J= *** x;}");
}

TEST(TextInputDataStreamTest, LengthBoundsTheTextAndResetRewinds)
{
    // Only the first 3 characters belong to the text: the digits after them must not be read.
    const char* text = "123456";
    TextInputDataStream stream(text, 3);
    s32 v = 0;
    stream.ReadInt32(v);
    EXPECT_EQ(v, 123);
    EXPECT_TRUE(stream.AtEnd());
    // Nothing is left inside the 3 characters, so this read has to fail and count an error, which
    // gives Reset something to clear.
    stream.ReadInt32(v);
    EXPECT_TRUE(stream.HasErrors());
    stream.Reset();
    EXPECT_FALSE(stream.HasErrors());
    EXPECT_EQ(stream.GetPosition(), 0);
    stream.ReadInt32(v);
    EXPECT_EQ(v, 123);
    // Reset keeps the length given at construction, so the second read stops at 123 as well.
    EXPECT_EQ(stream.GetSize(), 3);
}

// All 40 lists are open at once before the first one closes. The closers then have to match
// without an error, so no level may be lost on the way.
TEST(TextInputDataStreamTest, DeepNestingGrowsTheStacks)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "[";
    text += "5";
    for (int i = 0; i < 40; ++i)
        text += "]";
    TextInputDataStream stream(text.c_str(), 0);
    for (int i = 0; i < 40; ++i)
        stream.BeginArray();
    s32 v = 0;
    stream.ReadInt32(v);
    for (int i = 0; i < 40; ++i)
        stream.EndArray();
    EXPECT_EQ(v, 5);
    EXPECT_FALSE(stream.HasErrors());
    EXPECT_TRUE(stream.AtEnd());
}

TEST(TextInputDataStreamTest, TextReadsIntoBuffersAndNames)
{
    TextInputDataStream stream("[abcdef,\"\",name,@,]", 0);
    stream.BeginArray();
    char buffer[4];
    // A buffer of 4 holds three characters and the terminator. The rest of "abcdef" is still
    // consumed, since the next read gets the empty value.
    stream.ReadText(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    // A non-null marker that is never dereferenced; it shows that the call itself stores the null
    // pointer.
    char* allocated = reinterpret_cast<char*>(1);
    stream.ReadTextAlloc(allocated);
    EXPECT_EQ(allocated, nullptr); // an empty value allocates nothing
    Name name;
    stream.ReadName(name);
    EXPECT_STREQ(name.Text(), "name");
    String reference;
    // A bare "@" is a reference with an empty name. That differs from no reference at all, for
    // which the call returns false.
    EXPECT_TRUE(stream.ReadReference(reference));
    EXPECT_STREQ(reference.CStr(), "");
    // The comma before the bracket adds no further element, so the list ends here.
    EXPECT_TRUE(stream.ExpectDelimiter(kDelimArrayEnd, true));
    EXPECT_FALSE(stream.HasErrors());
}
// Doubles and 64-bit integers read every form as the C library's base-0 parsers read it: the
// same value bits, the same end of the number, an error exactly when nothing was read.
TEST(TextInputDataStreamTest, WideNumbersReadAsTheCParsers)
{
    // Chosen for the edges: signed zeros, infinities and NaNs, overflow and underflow, exponents
    // without digits, the 64-bit limits and one step beyond them, and 2^53 + 1, which a double
    // cannot hold exactly.
    const char* const texts[] = {
        "0", "-0", "1.5", "+2.5", "-.25e2", ".5", "5.", "0.1", "9007199254740993", "12abc", "0x1p3", "0X10", "010",
        "inf", "-infinity", "nan", "-nan", "1e400", "-1e400", "1e-400", "-1e-400", "4.9e-324", "1e", "1e+", "-", ".",
        "abc", "+7", "-1", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616", "99999999999999999999999",
        "123456789012345678901234567890.5e-3", "0.1f"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        const int length = int(std::strlen(text));
        auto check = [&](auto read, auto parse)
        {
            TextInputDataStream stream(text, length);
            // Takes its type from the parser's result, so both values have the same size for the
            // byte comparison. The call inside decltype is not executed.
            decltype(parse(text, nullptr)) value{};
            read(stream, value);
            char* stop = nullptr;
            const auto expected = parse(text, &stop);
            int end = int(stop - text);
            // The reader also takes one "f" after a floating number, which strtod leaves: "0.1f"
            // ends at 3 for strtod and at 4 for the stream.
            if (end > 0 && end < length && text[end] == 'f' && std::is_floating_point_v<decltype(value)>)
                ++end;
            // Compares bytes because == would fail for two equal NaNs and would accept 0 in place
            // of -0.
            EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " != " << expected;
            EXPECT_EQ(stream.GetPosition(), end);
            // The C parsers leave stop at the start when they read nothing, as for "abc" or "-".
            // Overflow is not such a case and must stay silent.
            EXPECT_EQ(stream.GetReportCount(), stop == text ? 1u : 0u);
        };
        check([](TextInputDataStream& s, double& v) { s.ReadDouble(v); },
              [](const char* t, char** e) { return std::strtod(t, e); });
        // strtoll returns long long; the cast gives value the exact type that ReadInt64 takes by
        // reference.
        check([](TextInputDataStream& s, s64& v) { s.ReadInt64(v); },
              [](const char* t, char** e) { return s64(std::strtoll(t, e, 0)); });
        check([](TextInputDataStream& s, u64& v) { s.ReadUInt64(v); },
              [](const char* t, char** e) { return u64(std::strtoull(t, e, 0)); });
    }
}

// A float is read in place when the text ends with a word terminator and from a copy
// otherwise; both read the same, and both cut a number longer than the copy's room.
TEST(TextInputDataStreamTest, FloatsReadTheSameInPlaceAndFromACopy)
{
    // 301 characters, more than the 255 that are read. The number is too small for a float and
    // gives 0 with or without the cut, so it is the end position that shows the cut.
    const std::string longNumber = "0." + std::string(298, '0') + "5";
    const struct
    {
        std::string text;
        int end;
    } cases[] = {{"2.5", 3}, {"-1e3f", 5}, {"7x", 1}, {longNumber, 255}};
    for (const auto& c : cases)
    {
        // The first form ends right at the given length, the second has a blank after the number.
        // The expected value and position are the same for both.
        for (const std::string& text : {c.text, c.text + " "})
        {
            SCOPED_TRACE("\"" + text.substr(0, 12) + "\"");
            TextInputDataStream stream(text.c_str(), int(text.size()));
            float value = -1.0f;
            stream.ReadFloat(value);
            // strtof stops by itself at the "f" of "-1e3f" and at the x of "7x", so only the long
            // number is affected by the substr.
            const float expected = std::strtof(c.text.substr(0, 255).c_str(), nullptr);
            EXPECT_EQ(value, expected);
            EXPECT_EQ(stream.GetPosition(), c.end);
            EXPECT_EQ(stream.HasErrors(), false);
        }
    }
}

// The loops over lists and blocks answered in one call each step behave exactly as the steps
// spelled out: the same entries, errors, reports, position and line.
TEST(TextInputDataStreamTest, OneCallLoopStepsMatchTheSpelledOutSteps)
{
    // The flag picks the one-call step or the separate steps; everything else in the loop is
    // shared, so a difference can only come from the step.
    auto readList = [](TextInputDataStream& s, bool fused)
    {
        std::string out;
        s.BeginArray();
        int mark = -1;
        // The && chain as a whole is the other branch of the conditional. The closer is tested
        // first, so a list that ends properly never reaches the stall check.
        while (fused ? s.NextListEntry(mark) : !s.ExpectDelimiter(kDelimArrayEnd, true) && !s.LoopStalled(mark))
        {
            s32 v = 0;
            s.ReadInt32(v);
            out = Join(out, std::to_string(v));
        }
        return out;
    };
    auto readBlock = [](TextInputDataStream& s, bool fused)
    {
        std::string out;
        Name blockName;
        s.BeginBlock(blockName);
        int mark = -1;
        String key;
        while (fused ? s.NextBlockEntry(mark) : !s.IsBlockEnd() && !s.LoopStalled(mark))
        {
            std::string keyText;
            if (fused)
            {
                const char* text = nullptr;
                u32 length = 0;
                s.ReadKeyText(text, length);
                // The key comes as a pointer and a length, so it is copied by length and not up to
                // a terminator.
                keyText.assign(text, length);
            }
            else
            {
                // These two calls spell out a key read: the text, then a loud test for the "=".
                s.ReadString(key);
                s.ExpectDelimiter(kDelimEquals, false);
                keyText = key.CStr();
            }
            s32 v = 0;
            s.ReadInt32(v);
            out += keyText + "=" + std::to_string(v) + ";";
        }
        s.EndBlock();
        return out;
    };
    const struct
    {
        const char* text;
        bool block;
    } cases[] = {
        {"[]", false},       {"[1,2,]", false},     {"[1 2]", false},   {"[1 2,3]", false},
        {"[1,2", false},     {"[1;2}", false},      {"[", false},       {"[ 1 ,\n/*c*/ 2 ]x", false},
        {"{}", true},        {"{ A = 1 ; }", true}, {"{A=1} junk;B=2;}", true}, {"{A=1;B=", true},
        {"{A=1 ]}", true},   {"{", true},           {"{\"a b\"=1;=2;C=3;}", true}, {"{A\n=\n1;#c\n}", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Each way gets its own stream, because reading moves the position and collects errors.
        TextInputDataStream spelled(c.text, 0);
        TextInputDataStream fused(c.text, 0);
        EXPECT_EQ(c.block ? readBlock(fused, true) : readList(fused, true),
                  c.block ? readBlock(spelled, false) : readList(spelled, false));
        EXPECT_EQ(fused.GetErrorCount(), spelled.GetErrorCount());
        // Compared apart from the errors, since a report that is not counted would not show there.
        EXPECT_EQ(fused.GetReportCount(), spelled.GetReportCount());
        EXPECT_STREQ(fused.GetLastMessage(), spelled.GetLastMessage());
        EXPECT_EQ(fused.GetPosition(), spelled.GetPosition());
        EXPECT_EQ(fused.GetLine(), spelled.GetLine());
    }
}
} // namespace
