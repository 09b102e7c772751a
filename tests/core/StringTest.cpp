/*
 * Exercises the narrow and wide text classes with small literal inputs and compares text, Count,
 * Capacity, tag and storage kind after each step. Count is the number of stored elements with the
 * terminator, so it is Length plus one when there is storage and zero when there is none. A text
 * may own its storage, write into an external buffer or borrow a literal, and many cases check the
 * moment it moves from one state to another. Exact capacities are expected in many places, so a
 * change of growth policy shows up here as failures. Cases share no state.
 */
#include "core/String.h"

#include "core/HashTable.h"
#include "core/WString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Copies the pieces into standard strings so that a whole list can be compared with one EXPECT_EQ.
// A piece without storage and a piece holding "" look the same afterwards, so callers that care
// must check Count themselves.
std::vector<std::string> Texts(const Array<String>& pieces)
{
    std::vector<std::string> out;
    for (const String& s : pieces)
        out.push_back(s.CStr());
    return out;
}

TEST(StringTest, CountIncludesTheTerminator)
{
    // Without storage CStr still returns a readable empty text, while Count is 0 because not even
    // a terminator is stored.
    String none;
    EXPECT_STREQ(none.CStr(), "");
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(none.GetTag(), MemoryTag::String);

    String s;
    s.Append("");
    EXPECT_EQ(s.Count(), 1u);
    EXPECT_STREQ(s.CStr(), "");
    EXPECT_FALSE(s.Equals(none)); // storage with "" differs from no storage

    // Two characters and the terminator give 3, which fits the four elements obtained by the
    // Append above.
    s.Assign("abc", 2);
    EXPECT_STREQ(s.CStr(), "ab");
    EXPECT_EQ(s.Count(), 3u);
    EXPECT_EQ(s.Capacity(), 4u); // written into the existing storage
    s.Assign("xy", 5);           // stops at the zero and pads
    EXPECT_EQ(s.Count(), 6u);
    EXPECT_STREQ(s.CStr(), "xy");
    // Assigning an empty text gives the storage up, unlike Append(""), which creates storage for
    // the terminator.
    s.Assign("", -1);
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_EQ(s.Capacity(), 0u);
}

TEST(StringTest, AppendGrowsByTheArrayPolicy)
{
    String s;
    std::vector<u32> capacities;
    for (int i = 0; i < 40; ++i)
    {
        s.Append("x", 1);
        if (capacities.empty() || capacities.back() != s.Capacity())
            capacities.push_back(s.Capacity());
    }
    // Forty characters need 41 elements, so the step past 32 is the last one. That step reaches 61
    // and not 64: growth stops doubling there.
    EXPECT_EQ(capacities, (std::vector<u32>{4, 8, 16, 32, 61}));
    EXPECT_EQ(s.Length(), 40u);
    // The result needs 81 elements and the capacity is 61, so the source text lies in the very
    // block being replaced.
    s.Append(s); // a piece of itself while the storage moves
    EXPECT_EQ(s.Length(), 80u);
    EXPECT_EQ(std::string(s.CStr()), std::string(80, 'x'));
}

TEST(StringTest, ExternalBufferIsWrittenInPlaceUntilOutgrown)
{
    char buffer[16] = "untouched";
    String s;
    s.SetExternalStorage(buffer, sizeof(buffer));
    s.Assign("hello");
    EXPECT_EQ(s.CStr(), buffer);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_TRUE(s.IsExternal());
    // Eleven characters and the terminator take 12 of the 16 bytes. The next Append needs 32,
    // which forces the move to owned storage.
    s.Append(" there");
    EXPECT_STREQ(buffer, "hello there");
    s.Append(", and more than fits");
    EXPECT_FALSE(s.IsExternal());
    EXPECT_STREQ(s.CStr(), "hello there, and more than fits");
    EXPECT_STREQ(buffer, "hello there"); // left as it was

    char small[4];
    String t;
    t.SetExternalStorage(small, sizeof(small));
    t.Assign("toolong");
    EXPECT_FALSE(t.IsExternal());
    // Seven characters and the terminator: Assign allocates exactly what it needs, without the
    // spare room Append leaves.
    EXPECT_EQ(t.Capacity(), 8u);
}

// A borrowed literal is read-only storage: every writing operation copies it out first.
TEST(StringTest, WritesNeverReachABorrowedLiteral)
{
    const std::vector<std::pair<const char*, std::function<void(String&)>>> writes = {
        {"Assign", [](String& s) { s.Assign("xy"); }},     {"Append", [](String& s) { s.Append("!"); }},
        {"ToUpper", [](String& s) { s.ToUpper(); }},       {"ToLower", [](String& s) { s.ToLower(); }},
        {"Erase", [](String& s) { s.Erase(2, 0); }},       {"Replace", [](String& s) { s.Replace("b", "z"); }},
        {"Trim", [](String& s) { s.Trim(" a"); }},         {"Format", [](String& s) { s.Format("%d", 7); }},
        {"Copy", [](String& s) { s.Copy(String("qq")); }},
    };
    for (const auto& [name, write] : writes)
    {
        SCOPED_TRACE(name);
        // A writable array stands in for the literal, so a stray write shows up as changed text
        // instead of a crash. Each operation gets a new one.
        char literal[] = " abc ";
        String s = String::FromLiteral(literal);
        EXPECT_EQ(s.CStr(), literal);
        EXPECT_EQ(s.Count(), 6u);
        EXPECT_EQ(s.Capacity(), 6u);
        // The two top bits of the capacity word are flags; Capacity() leaves them out and reports
        // 6. A null literal below has both bits set too, although its Count is 0.
        EXPECT_EQ(s.GetCapacityWord() & 0xc0000000u, 0xc0000000u);
        write(s);
        EXPECT_STREQ(literal, " abc ");
        EXPECT_NE(s.CStr(), literal);
        EXPECT_FALSE(s.IsExternal());
    }
    String none = String::FromLiteral(nullptr);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(none.GetCapacityWord() & 0xc0000000u, 0xc0000000u);
}

TEST(StringTest, FormatGrowsByHalvesFrom128)
{
    // Formatting starts from 128 elements even when the result needs only 5.
    String s;
    s.Format("%d-%s", 42, "x");
    EXPECT_STREQ(s.CStr(), "42-x");
    EXPECT_EQ(s.Capacity(), 128u);
    EXPECT_EQ(s.Count(), 5u);

    const std::string long300(300, 'q');
    String big;
    big.Format("%s", long300.c_str()); // 128 -> 192 -> 288 -> 432
    EXPECT_EQ(big.Capacity(), 432u);
    EXPECT_EQ(big.Count(), 301u);
    EXPECT_EQ(long300, big.CStr());
    EXPECT_EQ(String::FromFormat("%s", long300.c_str()).Capacity(), 432u);
}

TEST(StringTest, FormatIntoExternalBuffersOfAnySize)
{
    struct Case
    {
        u32 capacity;
        bool staysExternal;
        // Capacity expected after the call. For rows that stay external it is the size of the
        // buffer itself.
        u32 ownedCapacity;
    };
    // With the terminator 101 bytes are needed, so 100 is the largest buffer that must be left and
    // 101 the smallest that is kept.
    const std::string text = "format " + std::string(93, 'z'); // 100 characters
    // Small buffers grow by halves from their own size: 64 -> 96 -> 144, 2 -> 3 -> 4 -> 6 -> ... -> 141.
    for (const Case& c : {Case{0, false, 141}, Case{1, false, 141}, Case{2, false, 141}, Case{64, false, 144},
                          Case{100, false, 150}, Case{101, true, 101}, Case{200, true, 200}})
    {
        SCOPED_TRACE(c.capacity);
        std::vector<char> buffer(c.capacity + 1, '#');
        String s;
        // The row with capacity 0 passes a null buffer, which Format has to accept.
        s.SetExternalStorage(c.capacity ? buffer.data() : nullptr, c.capacity);
        s.Format("format %s", std::string(93, 'z').c_str());
        EXPECT_EQ(text, s.CStr());
        EXPECT_EQ(s.Count(), 101u);
        EXPECT_EQ(s.IsExternal(), c.staysExternal);
        EXPECT_EQ(s.Capacity(), c.ownedCapacity);
    }
}

TEST(StringTest, EraseAndLeftClamp)
{
    String s("abcdef");
    // The first argument is how many characters go, the second where they start. Only four follow
    // index 2, so 10 is cut down to 4.
    s.Erase(10, 2);
    EXPECT_STREQ(s.CStr(), "ab");
    EXPECT_EQ(s.Count(), 3u);
    // A start beyond the end removes nothing.
    s.Erase(1, 99);
    EXPECT_STREQ(s.CStr(), "ab");

    struct Case
    {
        s32 n;
        const char* expected;
        u32 count;
    };
    const String source("abcdef");
    // Zero and negative lengths leave the output without storage, hence Count 0. A length of 99 is
    // cut to the six characters there are, plus the terminator.
    for (const Case& c : {Case{3, "abc", 4}, Case{-1, "", 0}, Case{0, "", 0}, Case{99, "abcdef", 7}})
    {
        SCOPED_TRACE(c.n);
        // The old text must be replaced, not appended to, even when the result is empty.
        String out("stale");
        source.Left(c.n, out);
        EXPECT_STREQ(out.CStr(), c.expected);
        EXPECT_EQ(out.Count(), c.count);
        EXPECT_EQ(out.GetTag(), MemoryTag::String);
    }
}

TEST(StringTest, CaseMappingTouchesAsciiLettersOnly)
{
    // The bytes c3 80 encode one accented capital in UTF-8. They must pass through both directions
    // unchanged.
    String s("Ab\xc3\x80z_9");
    s.ToUpper();
    EXPECT_STREQ(s.CStr(), "AB\xc3\x80Z_9");
    s.ToLower();
    EXPECT_STREQ(s.CStr(), "ab\xc3\x80z_9");
}

struct SplitCase
{
    const char* text;
    const char* delimiters;
    // Limits the cuts, not the pieces: with 1, "a b c" gives "a" and the uncut rest "b c". Zero
    // means no limit.
    s32 maxPieces;
    std::vector<std::string> pieces;
};

TEST(StringTest, SplitKeepsInnerEmptyPiecesOnly)
{
    // A leading or inner empty piece is kept, the one after a trailing delimiter is dropped, and
    // an empty text gives no pieces.
    const SplitCase cases[] = {
        {"a,,b,", ",", 0, {"a", "", "b"}},  {"a b c", " ", 1, {"a", "b c"}},
        {"a b c", " ", 0, {"a", "b", "c"}}, {"a b\tc", " \t", 2, {"a", "b", "c"}},
        {",a", ",", 0, {"", "a"}},          {"", ",", 0, {}},
        {"abc", ",", 0, {"abc"}},
    };
    for (const SplitCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        Array<String> pieces;
        String::Split(pieces, c.text, c.delimiters, c.maxPieces);
        EXPECT_EQ(Texts(pieces), c.pieces);
        for (const String& piece : pieces)
            EXPECT_GE(piece.Count(), 1u); // empty pieces hold storage
    }
    Array<String> at;
    String::SplitAt(at, "a,,b,", ',');
    EXPECT_EQ(Texts(at), (std::vector<std::string>{"a", "", "b"}));
}

TEST(StringTest, TrimRemovesTheSetFromBothEnds)
{
    struct Case
    {
        const char* text;
        const char* expected;
        u32 count;
    };
    // A text trimmed down to nothing keeps its storage and so has Count 1; a text built from ""
    // never had any and stays at 0.
    for (const Case& c : {Case{"  x y\t", "x y", 4}, Case{" \t \t", "", 1}, Case{"x", "x", 2}, Case{"", "", 0}})
    {
        SCOPED_TRACE(c.text);
        String s(c.text);
        s.Trim(" \t");
        EXPECT_STREQ(s.CStr(), c.expected);
        EXPECT_EQ(s.Count(), c.count);
    }
}

TEST(StringTest, SplitCommandLineUnquotesWords)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> words;
    };
    // Spaces inside quotes belong to the word, a missing closing quote ends at the end of the
    // line, and "" is a word of its own. Runs of spaces give no empty words.
    const Case cases[] = {
        {"-cfg \"My Files/boot.lua\" -sim60", {"-cfg", "My Files/boot.lua", "-sim60"}},
        {"  a   b  ", {"a", "b"}},
        {"\"open quote", {"open quote"}},
        {"x \"\" y", {"x", "", "y"}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        Array<String> words;
        SplitCommandLine(words, c.line);
        EXPECT_EQ(Texts(words), c.words);
    }
}

TEST(StringTest, ReplaceNeverGrows)
{
    String s("a.b.c");
    EXPECT_TRUE(s.Replace(".", "/"));
    EXPECT_STREQ(s.CStr(), "a/b/c");
    EXPECT_FALSE(s.Replace("?", "!"));
    EXPECT_EQ(s.Capacity(), 6u);
    // The full result "a//b//c" needs 8 elements and there are 6, so five characters remain. The
    // call still returns true because the pattern was found.
    EXPECT_TRUE(s.Replace("/", "//"));
    EXPECT_STREQ(s.CStr(), "a//b/"); // cut at the capacity, still terminated
    EXPECT_EQ(s.Count(), 6u);
    String empty;
    EXPECT_FALSE(empty.Replace("a", "b"));
}

TEST(StringTest, CopiesKeepTheirTags)
{
    String source = String::FromText(MemoryTag::Localization, "text");
    // A copy constructed from another text takes over its tag, whereas Copy into an existing text
    // keeps the tag of the target.
    String copy(source);
    EXPECT_EQ(copy.GetTag(), MemoryTag::Localization);
    String target(MemoryTag::File);
    target.Assign("a much longer text than the source");
    target.Copy(source);
    EXPECT_EQ(target.GetTag(), MemoryTag::File);
    // Copy sizes the storage to the source, four characters and the terminator, and does not keep
    // the longer block.
    EXPECT_EQ(target.Capacity(), 5u);
    EXPECT_TRUE(target.Equals(source));
    String moved(std::move(target));
    EXPECT_STREQ(moved.CStr(), "text");
    EXPECT_EQ(target.Count(), 0u);
}

TEST(StringTest, KeysOfHashTables)
{
    HashTable<String, int> table;
    for (int i = 0; i < 100; ++i)
        table.Set(String::FromFormat("key%d", i), i);
    EXPECT_EQ(*table.Find(String("key42")), 42);
    EXPECT_EQ(*table.FindByText("key7"), 7);
    EXPECT_EQ(table.FindByText("key100"), nullptr);
    // As keys, empty texts must match with or without storage, even though Equals tells the two
    // apart.
    EXPECT_EQ(Hash<String>()(String()), Hash<String>()(String("")));
    EXPECT_TRUE(IsEqual<String>()(String(), String::FromFormat("%s", "")));
}

TEST(WStringTest, Utf8AppendRejectsInvalidTextWithoutChange)
{
    WString w;
    EXPECT_TRUE(w.AppendUtf8("h\xc3\xa9"));
    EXPECT_TRUE(w.AppendUtf8("\xf0\x9f\x98\x80", 4)); // one code point, two units
    EXPECT_EQ(w.Length(), 4u);
    EXPECT_EQ(std::u16string(w.CStr()), u"h\u00e9\U0001F600");
    const u32 capacity = w.Capacity();
    // The byte ff never occurs in UTF-8. The valid "ok" before it must not be appended either, and
    // the capacity must not grow.
    EXPECT_FALSE(w.AppendUtf8("ok\xff"));
    EXPECT_EQ(w.Length(), 4u);
    EXPECT_EQ(w.Capacity(), capacity);
    EXPECT_TRUE(w.AppendUtf8("", 0));

    EXPECT_TRUE(w.AssignUtf8("abc", 2));
    EXPECT_EQ(std::u16string(w.CStr()), u"ab");
    // AppendBytes widens each byte to one unit without decoding, so e9 becomes U+00E9. As UTF-8
    // the same two bytes would be invalid.
    w.AppendBytes("\xe9!");
    EXPECT_EQ(std::u16string(w.CStr()), u"ab\u00e9!");
    w.Assign(u"xyz", -1);
    EXPECT_EQ(w.Count(), 4u);
    EXPECT_EQ(w.Capacity(), 4u);
    w.Assign(nullptr);
    EXPECT_EQ(w.Count(), 0u);
}

TEST(WStringTest, FromWideRoundTripsShortAndLongTexts)
{
    // The texts take 9, 202 and 600 bytes. The first two need more bytes in UTF-8 than they have
    // units, so a result sized by the unit count would be too short.
    for (const std::string& text :
         {std::string("caf\xc3\xa9 \xe2\x82\xac"), std::string(200, 'w') + "\xc3\xa9", std::string(600, 'v')})
    {
        SCOPED_TRACE(text.size());
        WString w;
        ASSERT_TRUE(w.AssignUtf8(text.c_str()));
        String back("stale");
        String::FromWide(w, back);
        EXPECT_EQ(text, back.CStr());
    }
    WString broken;
    // A high surrogate without its partner has no UTF-8 form. The output ends up empty, with
    // neither the stale text nor the leading "a".
    const char16_t lone[] = {u'a', char16_t(0xd800), u'b', 0};
    broken.Assign(lone);
    String out("stale");
    String::FromWide(broken, out);
    EXPECT_STREQ(out.CStr(), "");
    String::FromWide(WString(), out);
    EXPECT_EQ(out.Count(), 0u);
}
} // namespace
