/*
 * Checks the exact text that the writer produces and, for many values, that the text reader gets
 * the same value back. The writer tracks which lists and blocks are open and places separators
 * from that, so tests make calls in document order and compare the finished string. Finish returns
 * the text without clearing it, and Reset starts a new one on the same stream. Where the expected
 * text is not spelled out, it comes from a second source: a string built by hand, the general
 * calls or snprintf.
 */
#include "reflection/TextOutputDataStream.h"

#include "core/Name.h"
#include "core/WString.h"
#include "reflection/TextInputDataStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Copies the text into a std::string before the result of Finish goes away.
std::string Written(TextOutputDataStream& stream)
{
    return stream.Finish().CStr();
}

struct QuoteCase
{
    const char* name;
    const char* text;
    const char* written; // at the top level, where no separator follows
};

// A text is quoted when it holds a blank, a delimiter, a quote, a backslash or a control
// character, or starts like a reference or a comment. Inside the quotes, tab, line feed, return,
// quote and backslash become escapes, while vertical tab and form feed stay raw. A "#" or "/"
// further inside a word needs no quotes.
const QuoteCase kQuoteCases[] = {
    {"plain word", "abc", "abc"},
    {"empty text is an empty value", "", ""},
    {"one blank", " ", "\" \""},
    {"tab escaped", "a\tb", "\"a\\tb\""},
    {"line feed and return escaped", "a\nb\rc", "\"a\\nb\\rc\""},
    {"quote and backslash escaped", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"delimiters", "a;b", "\"a;b\""},
    {"at sign", "@x", "\"@x\""},
    {"hash and slash inside stay bare", "a#b/c", "a#b/c"},
    // A bare text the reader would take for a comment or a blank is quoted.
    {"leading hash", "#x", "\"#x\""},
    {"leading line comment", "//x", "\"//x\""},
    {"leading block comment", "/*x", "\"/*x\""},
    {"lone slash stays bare", "/x", "/x"},
    {"vertical tab", "a\vb", "\"a\vb\""},
    {"form feed", "a\fb", "\"a\fb\""},
};

TEST(TextOutputDataStreamTest, TextValuesQuoteWhenTheReaderNeedsIt)
{
    for (const QuoteCase& c : kQuoteCases)
    {
        SCOPED_TRACE(c.name);
        TextOutputDataStream out;
        out.WriteText(c.text);
        const std::string written = Written(out);
        EXPECT_EQ(written, c.written);

        // Whatever the text, inside a block it reads back unchanged.
        TextOutputDataStream block;
        // A null name writes just the brace, so the text "abc" becomes "{k=abc;}".
        block.BeginBlock(nullptr);
        block.WriteText("k");
        block.WriteDelimiter(kDelimEquals);
        block.WriteText(c.text);
        block.EndBlock();
        const String text = block.Finish();
        TextInputDataStream in(text.CStr(), 0);
        Name blockName;
        String key;
        String value;
        in.BeginBlock(blockName);
        in.ReadKey(key);
        in.ReadString(value);
        in.EndBlock();
        EXPECT_STREQ(value.CStr(), c.text);
        // Quoting too little can still return part of the value, so the absence of errors is
        // checked as well.
        EXPECT_FALSE(in.HasErrors());
    }
}

// The letters need no quotes for their own sake, so the length alone decides: 255 stay bare, 256
// and 300 are quoted.
TEST(TextOutputDataStreamTest, LongTextsAreAlwaysQuoted)
{
    TextOutputDataStream out;
    for (const size_t length : {255u, 256u, 300u})
    {
        SCOPED_TRACE(length);
        const std::string letters(length, 'q');
        out.Reset();
        out.WriteText(letters.c_str());
        EXPECT_EQ(Written(out), length < 256 ? letters : "\"" + letters + "\"");
    }

    // The 256-character chunks must not split an escape.
    std::string tabs(255, 'x');
    // The first tab is the 256th character, so its two-character escape falls right at the edge of
    // a chunk.
    tabs += "\t\t\t";
    out.Reset();
    out.WriteText(tabs.c_str());
    TextInputDataStream in(out.Finish().CStr(), 0);
    String back;
    in.ReadString(back);
    EXPECT_EQ(std::string(back.CStr()), tabs);
}

// A text far beyond the first room, values past every growth and a reset keep their bytes.
TEST(TextOutputDataStreamTest, OutputGrowsWithoutLosingText)
{
    std::string escaped(5000, 'e');
    // Positions 0, 7, 14 and so on become tabs, 715 in all. Each one takes two characters when
    // written, so 5000 characters grow to 5715.
    for (size_t i = 0; i < escaped.size(); i += 7)
        escaped[i] = '\t';
    std::string expected = "\"";
    for (const char c : escaped)
        expected += c == '\t' ? "\\t" : std::string(1, c);
    // The closing quote, the separator and the bracket of the inner list, which the stream writes
    // in that order.
    expected += "\",[";

    TextOutputDataStream out;
    // The second round runs after Reset on a stream that has already grown, and must give the same
    // text.
    for (int round = 0; round < 2; ++round)
    {
        out.Reset();
        out.WriteDelimiter(kDelimArrayBegin);
        out.WriteText(escaped.c_str());
        out.WriteDelimiter(kDelimArrayBegin);
        std::string expectedValues;
        for (int i = 0; i < 3000; ++i)
        {
            out.WriteInt32(-i * 7919);
            expectedValues += std::to_string(-i * 7919) + ",";
        }
        out.WriteDelimiter(kDelimArrayEnd);
        out.WriteDelimiter(kDelimArrayEnd);
        // The last number has no separator after it, so its comma is replaced by the bracket that
        // closes the inner list.
        expectedValues.back() = ']';
        EXPECT_EQ(Written(out), "[" + expected + expectedValues + "]");
    }
    // Nothing of the long output may remain after the reset.
    out.Reset();
    out.WriteText("short");
    EXPECT_EQ(Written(out), "short");
}

TEST(TextOutputDataStreamTest, SeparatorsFollowTheStructure)
{
    TextOutputDataStream out;
    // A null writes its separator even at the top level, while an empty text there writes nothing.
    out.WriteNull();
    EXPECT_EQ(Written(out), ";");

    out.Reset();
    out.WriteDelimiter(kDelimArrayBegin);
    out.WriteDelimiter(kDelimArrayEnd);
    EXPECT_EQ(Written(out), "[]");

    out.Reset();
    out.BeginBlock("T");
    out.WriteText("A");
    out.WriteDelimiter(kDelimEquals);
    out.WriteNull();
    out.WriteText("L");
    out.WriteDelimiter(kDelimEquals);
    out.WriteDelimiter(kDelimArrayBegin);
    out.WriteUInt8(200);
    // A null in a list leaves only its comma: "[200,,-56]" has three elements.
    out.WriteNull();
    out.WriteInt8(-56);
    out.WriteDelimiter(kDelimArrayEnd);
    out.WriteText("R");
    out.WriteDelimiter(kDelimEquals);
    // An empty reference keeps its "@", so it can be told from the null written for A.
    out.WriteReference("");
    out.WriteText("V");
    out.WriteDelimiter(kDelimEquals);
    out.BeginBlock("Sub");
    out.EndBlock();
    // The nested block is followed by ";" as a member value; the outermost one has nothing after
    // it.
    out.EndBlock();
    EXPECT_EQ(Written(out), "T{A=;L=[200,,-56];R=@;V=Sub{};}");
    EXPECT_EQ(Written(out), Written(out)); // Finish twice gives equal texts
}

// WriteKey writes what the key as a name followed by "=" writes, wherever it stands.
TEST(TextOutputDataStreamTest, KeysWriteAsNameAndEquals)
{
    // Covers an empty key, a plain one and keys that need quotes or an escape.
    const Name keys[] = {Name(), Name::Intern("k"), Name::Intern("a b"), Name::Intern("#c"), Name::Intern("t\tab")};
    for (const bool pretty : {false, true})
        for (const int opener : {-1, int(kDelimBlockBegin), int(kDelimArrayBegin)})
            for (const Name& key : keys)
            {
                SCOPED_TRACE(testing::Message() << "pretty " << pretty << " opener " << opener << " key '"
                                                << (key.IsEmpty() ? "" : key.Text()) << "'");
                TextOutputDataStream general;
                TextOutputDataStream keyed;
                for (TextOutputDataStream* out : {&general, &keyed})
                {
                    out->SetPretty(pretty);
                    out->BeginBlock("T");
                    out->WriteInt32(1);
                    if (opener >= 0)
                        out->WriteDelimiter(opener);
                }
                general.WriteName(key);
                general.WriteDelimiter(kDelimEquals);
                keyed.WriteKey(key);
                // A value after the key shows that both ways leave the stream expecting the same
                // thing next.
                for (TextOutputDataStream* out : {&general, &keyed})
                    out->WriteInt32(2);
                EXPECT_EQ(Written(keyed), Written(general));

                // The same comparison with the key as the first thing in a stream, where no block
                // is open.
                TextOutputDataStream top;
                TextOutputDataStream topGeneral;
                top.WriteKey(key);
                topGeneral.WriteName(key);
                topGeneral.WriteDelimiter(kDelimEquals);
                EXPECT_EQ(Written(top), Written(topGeneral));
            }
}

// The reader ignores one comma before the closing bracket, so an empty last element needs a comma
// of its own. "[a,]" would read back as one element, "[a,,]" reads back as two, and "[,]" is one
// empty element where "[]" is none.
TEST(TextOutputDataStreamTest, EmptyLastElementKeepsItsPlace)
{
    struct Case
    {
        std::vector<const char*> elements;
        const char* written;
    };
    const Case cases[] = {
        {{"a", ""}, "[a,,]"}, {{""}, "[,]"}, {{"", "b"}, "[,b]"}, {{"a", "b"}, "[a,b]"}, {{}, "[]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.written);
        TextOutputDataStream out;
        out.WriteDelimiter(kDelimArrayBegin);
        for (const char* element : c.elements)
            out.WriteText(element);
        out.WriteDelimiter(kDelimArrayEnd);
        EXPECT_EQ(Written(out), c.written);

        TextInputDataStream in(out.Finish().CStr(), 0);
        in.BeginArray();
        size_t count = 0;
        int mark = -1;
        while (!in.ExpectDelimiter(kDelimArrayEnd, true) && !in.LoopStalled(mark))
        {
            String value;
            in.ReadString(value);
            // Stops the test when the reader finds too many elements, before the next line would
            // index past the end.
            ASSERT_LT(count, c.elements.size());
            EXPECT_STREQ(value.CStr(), c.elements[count]);
            ++count;
        }
        EXPECT_EQ(count, c.elements.size());
        EXPECT_FALSE(in.HasErrors());
    }
}

// Numbers between vector delimiters are separated by commas, as in a list. The boolean is written
// as 1 and the character without quotes.
TEST(TextOutputDataStreamTest, NumbersUseTheirFormats)
{
    TextOutputDataStream out;
    out.WriteDelimiter(kDelimVectorBegin);
    out.WriteFloat(0.1f);
    out.WriteDouble(0.1);
    out.WriteInt64(-9000000000LL);
    out.WriteUInt64(18446744073709551615ULL);
    out.WriteUInt16(65535);
    out.WriteInt16(-32768);
    out.WriteBool(true);
    out.WriteChar('z');
    out.WriteDelimiter(kDelimVectorEnd);
    EXPECT_EQ(Written(out), "<0.1,0.1,-9000000000,18446744073709551615,65535,-32768,1,z>");
}

// Floats are written as "%.8g" and doubles as "%.16g" print them, over special values and a
// spread of bit patterns.
TEST(TextOutputDataStreamTest, FloatingNumbersWriteAsPrintfFormatsThem)
{
    std::vector<double> doubles = {0.0, -0.0, 0.1, 1.0 / 3.0, 1e16, 123456789.0, 1e-5, 5e-324, 1.7976931348623157e308,
                                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    std::vector<float> floats = {0.0f, -0.0f, 0.1f, 1e-45f, 3.4028235e38f, 16777216.0f, 0.5f, -2.5e-7f};
    // A fixed start value gives the same bit patterns on each run, so a failure can be repeated.
    u64 bits = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 2000; ++i)
    {
        // The unsigned product wraps at 64 bits, which is well defined and intended for this
        // generator.
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        double d = 0.0;
        float f = 0.0f;
        const u32 low = u32(bits >> 32);
        // Copying the bits reaches values that arithmetic seldom gives, such as NaNs and
        // subnormals.
        std::memcpy(&d, &bits, sizeof d);
        std::memcpy(&f, &low, sizeof f);
        doubles.push_back(d);
        floats.push_back(f);
    }
    char expected[128];
    for (const double d : doubles)
    {
        TextOutputDataStream out;
        out.WriteDouble(d);
        std::snprintf(expected, sizeof expected, "%.16g", d);
        EXPECT_EQ(Written(out), expected);
    }
    for (const float f : floats)
    {
        TextOutputDataStream out;
        out.WriteFloat(f);
        std::snprintf(expected, sizeof expected, "%.8g", double(f));
        EXPECT_EQ(Written(out), expected);
    }
}

TEST(TextOutputDataStreamTest, PrettyLayoutIndentsBlocks)
{
    TextOutputDataStream out;
    out.SetPretty(true);
    out.BeginBlock("Foo");
    out.WriteText("A");
    out.WriteDelimiter(kDelimEquals);
    out.WriteInt32(1);
    out.WriteText("B");
    out.WriteDelimiter(kDelimEquals);
    out.BeginBlock("Bar");
    out.WriteText("C");
    out.WriteDelimiter(kDelimEquals);
    out.WriteInt32(2);
    out.EndBlock();
    out.EndBlock();
    // A closing brace takes the indentation of the members it closes: two tabs for Bar, one for
    // Foo.
    EXPECT_EQ(Written(out), "Foo{\n\tA=1;\n\tB=Bar{\n\t\tC=2;\n\t\t};\n\t}");

    // Indentation stops at 14 tabs.
    out.Reset();
    for (int i = 0; i < 20; ++i)
        out.BeginBlock(nullptr);
    // The blocks are still open; Finish returns what has been written so far. The pretty setting
    // survives the reset, as it is not set again.
    const std::string deep = Written(out);
    // The line feed at the front of the compared part proves that there are exactly 14 tabs and
    // not more.
    EXPECT_EQ(deep.substr(deep.size() - 15), "\n" + std::string(14, '\t'));
}

TEST(TextOutputDataStreamTest, WideTextsGoThroughUtf8)
{
    WString wide;
    // The literal is split because "e" is a hexadecimal digit and would otherwise be taken into
    // the escape before it.
    ASSERT_TRUE(wide.AssignUtf8("gr\xc3\xbc\xc3\x9f"
                                "e"));
    TextOutputDataStream out;
    out.WriteWString(wide);
    // Bytes above 127 do not call for quotes.
    EXPECT_EQ(Written(out), "gr\xc3\xbc\xc3\x9f"
                            "e");
    TextInputDataStream in(out.Finish().CStr(), 0);
    WString back;
    in.ReadWString(back);
    EXPECT_TRUE(back == wide);

    // These bytes are not valid UTF-8. back still holds the word from above, so a length of 0
    // shows that a failed read empties it.
    TextInputDataStream invalid("\"\xff\xfe\"", 0);
    invalid.ReadWString(back);
    EXPECT_EQ(back.Length(), 0u);
}

TEST(TextOutputDataStreamTest, CreatedStreamIsText)
{
    OutputDataStream* stream = TextOutputDataStream::CreateTextOutputStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsText());
    stream->WriteInt32(5);
    EXPECT_STREQ(stream->Finish().CStr(), "5");
    // The stream is released in two steps, destructor first and then Memory::Free, rather than
    // with delete.
    stream->~OutputDataStream();
    Memory::Free(stream);
}
} // namespace
