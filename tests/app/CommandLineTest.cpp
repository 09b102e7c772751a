/*
 * Checks how the one command line text shared by the process is built, split and read. Arguments
 * go in through CommandLine::Set, which joins them into a single string, or through SetText, which
 * takes the line as it is. SplitQuoted must give the joined arguments back unchanged, while
 * SplitAtBlanks ignores quotes and stops at a fixed length. The last test feeds whole lines to a
 * fresh QuillApp and compares the fields it fills.
 */
#include "app/CommandLine.h"
#include "app/QuillApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Copies the words into standard strings, so that a test can compare them as a whole and print
// them when they differ.
std::vector<std::string> Quoted(const char* text)
{
    Array<String> words;
    CommandLine::SplitQuoted(text, words);
    std::vector<std::string> out;
    for (u32 i = 0; i < words.Count(); ++i)
        out.push_back(words[i].CStr());
    return out;
}

TEST(CommandLineTest, ArgumentsWithBlanksAreQuotedAndComeBackWhole)
{
    const char* const argv[] = {"/opt/quill/Quill", "-cfg", "language = 'frFR'", "", "+connect_lobby", "7"};
    CommandLine::Set(6, argv);
    EXPECT_STREQ(CommandLine::Get(), "/opt/quill/Quill -cfg \"language = 'frFR'\" \"\" +connect_lobby 7");
    const std::vector<std::string> words = Quoted(CommandLine::Get());
    ASSERT_EQ(words.size(), 6u);
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i], argv[i]);
}

TEST(CommandLineTest, QuotesAndBackslashesInsideArgumentsSurviveTheRoundTrip)
{
    // The fourth argument has a backslash right before a quote and the fifth ends in a backslash;
    // neither may swallow the character or separator that follows.
    const char* const argv[] = {"Quill", "-cfg", "language = \"frFR\"", "a\\\"b", "C:\\dir\\", "plain\\x"};
    CommandLine::Set(6, argv);
    const std::vector<std::string> words = Quoted(CommandLine::Get());
    ASSERT_EQ(words.size(), 6u) << CommandLine::Get();
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i], argv[i]);
    // Typed by hand: a lone backslash before another character stays as it is.
    EXPECT_EQ(Quoted("\"C:\\dir\\file\" x"), (std::vector<std::string>{"C:\\dir\\file", "x"}));
}

TEST(CommandLineTest, TheBaseLevelSplitsAtBlanksOnlyAndCutsAt1023)
{
    Array<String> words;
    CommandLine::SplitAtBlanks("a  \"b c\" d", words);
    ASSERT_EQ(words.Count(), 4u);
    EXPECT_STREQ(words[1].CStr(), "\"b");
    EXPECT_STREQ(words[2].CStr(), "c\"");

    // The 1020 letters and the blank fill 1021 characters, so only "-" and "f" still fit below the
    // limit of 1023.
    std::string longLine(1020, 'x');
    longLine += " -fullscreen";
    words.Free();
    CommandLine::SplitAtBlanks(longLine.c_str(), words);
    ASSERT_EQ(words.Count(), 2u);
    EXPECT_STREQ(words[1].CStr(), "-f"); // the rest lies past the 1023rd character
}

struct OptionCase
{
    const char* line;
    s32 width;
    s32 height;
    u32 displayFlags;
    u8 forceWindowed;
    std::vector<std::string> chunks;
    u64 lobby;
    const char* debugArgument;
};

TEST(CommandLineTest, TheThreeLevelsReadTheirOptions)
{
    // Width and height match in any case, but "-CFG" is not taken for "-cfg". An option that needs
    // a value takes the next word whatever it is: of three "-cfg" in a row the second is the first
    // one's value, and the third takes "d=4". At the end of the line it has no effect.
    const OptionCase kCases[] = {
        {"Quill -WIDTH 800 -Height 600", 800, 600, 0x1, 0, {}, 0, ""},
        {"Quill -width", 1280, 720, 0x1, 0, {}, 0, ""},
        {"Quill -FullScreen -forcewindowed -ssaa2x -ssaa4x", 1280, 720, 0x185, 1, {}, 0, ""},
        {"Quill -CFG a=1 -cfg b=2 -cfg \"x = 'y z'\"", 1280, 720, 0x1, 0, {"b=2", "x = 'y z'"}, 0, ""},
        {"Quill +connect_lobby 123 -cfg c=3", 1280, 720, 0x1, 0, {"c=3"}, 123, ""},
        {"Quill +connect_lobby 42abc", 1280, 720, 0x1, 0, {}, 42, ""}, // read up to the first non-digit
        {"Quill +connect_lobby -5", 1280, 720, 0x1, 0, {}, 0, ""},
        {"Quill +connect_lobby 18446744073709551615", 1280, 720, 0x1, 0, {}, ~u64(0), ""},
        {"Quill +connect_lobby 18446744073709551616", 1280, 720, 0x1, 0, {}, 0, ""}, // past 64 bits
        {"Quill +connect_lobby 0", 1280, 720, 0x1, 0, {}, 0, ""},
        {"Quill --debug one --debug two -cfg", 1280, 720, 0x1, 0, {}, 0, "two"},
        {"Quill -cfg -cfg -cfg d=4", 1280, 720, 0x1, 0, {"-cfg", "d=4"}, 0, ""},
    };
    for (const OptionCase& c : kCases)
    {
        SCOPED_TRACE(c.line);
        CommandLine::SetText(c.line);
        QuillApp app;
        // No arguments are passed, so the options come from the text set above.
        app.ParseCommandLine(0, nullptr);
        EXPECT_EQ(app.width, c.width);
        EXPECT_EQ(app.height, c.height);
        EXPECT_EQ(app.displayFlags, c.displayFlags);
        EXPECT_EQ(app.forceWindowed, c.forceWindowed);
        ASSERT_EQ(app.GetConfigChunks().Count(), c.chunks.size());
        for (u32 i = 0; i < app.GetConfigChunks().Count(); ++i)
            EXPECT_EQ(app.GetConfigChunks()[i].CStr(), c.chunks[i]);
        EXPECT_EQ(app.GetLobbyToJoin(), c.lobby);
        EXPECT_STREQ(app.GetDebugArgument().CStr(), c.debugArgument);
    }
    // The text outlives the test, so the last case is cleared away.
    CommandLine::SetText("");
}
} // namespace
