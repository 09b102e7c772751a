/*
 * Drives LineCodeManager with string tables, stories and character maps that UiFixture generates
 * as text, and checks the lines that come out. A test registers resources by name with Add, which
 * are parsed only when something acquires them, then hands the story to the manager or lets
 * ChooseStartupLanguage find it as "StringTable/Hallowrun". Selecting a language copies table
 * lines into the manager, where LineCode::GetText reads them. The table-driven tests destroy and
 * create the manager for each case, so that a case starts with no language set. Failures to load
 * are provoked by leaving a resource out or by changing the type of its entry.
 */
#include "tests/ui/UiFixture.h"

#include "core/LineCode.h"
#include "core/Log.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
LineCode Code(const char* name)
{
    return LineCode::FromName(name);
}

class LineCodeManagerTest : public UiFixture
{
protected:
    // "StringTable/Hallowrun" over an English table with a duplicate, an unnamed entry and
    // entries out of order, and a French table that lacks one line.
    void AddBaseStory()
    {
        // Line code names match without regard to case, so LC_HELLO and lc_hello are one line, and
        // the six entries here end as five lines.
        Add("StringTable", "Strings/Main_enUS",
            StringTableText({{"lc_zeta", "Last", ""},
                             {"LC_HELLO", "Hello", "Mira"},
                             {"", "Nameless", ""},
                             {"lc_hello", "Hello again", "Mira"},
                             {"LC_SILENT", "", ""},
                             {"LC_ONLY_EN", "English only", ""}}));
        Add("StringTable", "Strings/Main_frFR",
            StringTableText({{"LC_HELLO", "Bonjour", "Mira"}, {"lc_zeta", "Dernier", ""}}));
        // The character map is a resource of its own that the story names. It leads from a
        // speaker's name to the line code holding the name to show.
        Add("CharacterNames", "Chars/Base", CharacterNamesText({{"Mira", "LC_MIRA"}, {"Oren", "LC_OREN"}}));
        Add("Story", "StringTable/Hallowrun",
            StoryText({{"kLANG_enUS", {"Strings/Main_enUS"}, {"VoiceEn"}},
                       {"kLANG_frFR", {"Strings/Main_frFR"}, {"VoiceFr"}}},
                      "Chars/Base"));
    }
};

// Reads the parsed table directly, without the manager, because the order and the handling of
// duplicates are settled when the table loads.
TEST_F(LineCodeManagerTest, StringTableSortsKeepsTheLaterDuplicateAndPutsTheUnnamedEntryLast)
{
    AddBaseStory();
    auto* table = UiResources::Acquire<StringTable>(Handle("Strings/Main_enUS"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->lines.Count(), 5u);
    // Comparing as u32 turns the unnamed entry's code of -1 into 0xFFFFFFFF, the largest value, so
    // one strict comparison covers both the ascending order and the unnamed entry at the end. It
    // also rules out equal neighbours, that is, a duplicate that stayed.
    for (u32 i = 1; i < table->lines.Count(); ++i)
        EXPECT_LT(u32(table->lines[i - 1].first.GetCode()), u32(table->lines[i].first.GetCode()));
    EXPECT_EQ(table->lines[4].first.GetCode(), -1);
    EXPECT_STREQ(table->lines[4].second.GetTextOrEmpty(), "Nameless");
    const LineCodeData* hello = table->lines.Find(Code("LC_HELLO"));
    ASSERT_NE(hello, nullptr);
    EXPECT_STREQ(hello->GetTextOrEmpty(), "Hello again");
    // Balances the Acquire above. TearDown expects the count of acquisitions to be back at zero.
    UiResources::Release<StringTable>(Handle("Strings/Main_enUS"));
}

TEST_F(LineCodeManagerTest, StartupChoosesTheConfiguredLanguageOrEnglish)
{
    struct Case
    {
        s32 configured;
        s32 chosen;
        const char* hello;
    };
    // The story offers English and French only. French is taken as configured, while Japanese,
    // which is not offered, and no configured language both end in English.
    const Case cases[] = {{Languages::kLANG_frFR, Languages::kLANG_frFR, "Bonjour"},
                          {Languages::kLANG_jaJP, Languages::kLANG_enUS, "Hello again"},
                          {LineCodeManager::kNoLanguage, Languages::kLANG_enUS, "Hello again"}};
    AddBaseStory();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.configured);
        // SetUp has already created a manager, and the case before has left its language in it. A
        // new one brings the text language back to kNoLanguage, which the check on
        // s_textLanguageAtMount relies on.
        LineCodeManager::Destroy();
        ASSERT_TRUE(LineCodeManager::Create());
        LanguageStartup startup;
        startup.configuredLanguage = c.configured;
        // The chosen language's pack is mounted before any text loads from it.
        static s32 s_mounted;
        // Static, because a lambda without captures can write to static locals but not to ordinary
        // ones.
        static s32 s_textLanguageAtMount;
        // The static keeps its value from the case before. Without this reset a startup that
        // mounts nothing could pass on the old value, as the second and third case both expect
        // English.
        s_mounted = -1;
        startup.mountLanguagePack = [](u32 language)
        {
            s_mounted = s32(language);
            s_textLanguageAtMount = LineCodeManager::Get()->GetTextLanguage();
        };
        EXPECT_EQ(ChooseStartupLanguage(Manager(), startup), c.chosen);
        EXPECT_EQ(s_mounted, c.chosen);
        EXPECT_EQ(s_textLanguageAtMount, LineCodeManager::kNoLanguage);
        EXPECT_EQ(Manager().GetTextLanguage(), c.chosen);
        EXPECT_EQ(Manager().GetVoiceLanguage(), c.chosen);
        EXPECT_STREQ(LineCode::GetText(Code("LC_HELLO")), c.hello);
        // Counts the languages that the story lists, whichever one was chosen.
        EXPECT_EQ(Manager().GetAvailableCount(), 2u);
        EXPECT_EQ(LiveInstances(), 0) << "string tables are held only while they are copied";
    }
}

TEST_F(LineCodeManagerTest, GetTextAnswersEmptyAndUnknownLines)
{
    EXPECT_STREQ(LineCode::GetText(Code("LC_HELLO")), "<unknown linecode>") << "before any language";
    AddBaseStory();
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    ASSERT_TRUE(Manager().SetTextLanguage(Languages::kLANG_enUS));
    // A line that exists with empty text answers an empty string, which differs from the
    // placeholder for a code that has no line.
    EXPECT_STREQ(LineCode::GetText(Code("LC_SILENT")), "");
    EXPECT_STREQ(LineCode::GetText(LineCode()), "<unknown linecode>");
    // Codes index the manager's lines from 0, so the line count itself is the first code past the
    // end.
    EXPECT_STREQ(LineCode::GetText(LineCode(s32(Manager().GetLineCount()))), "<unknown linecode>");
    EXPECT_EQ(Manager().GetLine(LineCode(-1)), nullptr);
    // The unnamed entry reached no line.
    for (u32 i = 0; i < Manager().GetLineCount(); ++i)
        EXPECT_STRNE(LineCode::GetText(LineCode(s32(i))), "Nameless");
    // The map was loaded along with the story's text: "Mira" leads to the code of LC_MIRA,
    // although no string table here has such a line.
    EXPECT_EQ(Manager().FindCharacterName("Mira"), Code("LC_MIRA"));
    EXPECT_FALSE(Manager().FindCharacterName("mira").IsValid()) << "character keys compare exactly";
}

// The French table has LC_HELLO but not LC_ONLY_EN. Loading it overwrites the lines it lists and
// leaves the others alone, so the English text of LC_ONLY_EN stays visible.
TEST_F(LineCodeManagerTest, ChangingLanguageKeepsLinesTheNewLanguageLacks)
{
    AddBaseStory();
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    Manager().SelectLanguage(Languages::kLANG_enUS);
    Manager().SelectLanguage(Languages::kLANG_frFR);
    EXPECT_STREQ(LineCode::GetText(Code("LC_HELLO")), "Bonjour");
    EXPECT_STREQ(LineCode::GetText(Code("LC_ONLY_EN")), "English only");
    EXPECT_FALSE(Manager().SetTextLanguage(Languages::kLANG_deDE)) << "the story offers no German";
    // The refused change to German leaves the language as it was.
    EXPECT_EQ(Manager().GetTextLanguage(), Languages::kLANG_frFR);
}

TEST_F(LineCodeManagerTest, LaterStoriesAddLinesAndTheirCharacterMapWins)
{
    AddBaseStory();
    Add("StringTable", "Strings/Extra_enUS", StringTableText({{"LC_EXTRA", "Extra line", ""}}));
    Add("CharacterNames", "Chars/Extra", CharacterNamesText({{"Mira", "LC_MIRA_ALT"}}));
    Add("Story", "Story/Extra", StoryText({{"kLANG_enUS", {"Strings/Extra_enUS"}, {}}}, "Chars/Extra"));
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    Manager().SelectLanguage(Languages::kLANG_enUS);
    const RsRef<Story> extra(Handle("Story/Extra"));
    // The language is already selected, so adding the story has to load its lines at once. No
    // further SelectLanguage follows before they are read.
    Manager().AddStory(extra);
    Manager().AddStory(extra); // already listed: nothing
    EXPECT_STREQ(LineCode::GetText(Code("LC_EXTRA")), "Extra line");
    // Maps are merged by name: the later story replaces Mira's entry, and Oren, whom it does not
    // mention, is still found through the base story's map.
    EXPECT_EQ(Manager().FindCharacterName("Mira"), Code("LC_MIRA_ALT"));
    EXPECT_EQ(Manager().FindCharacterName("Oren"), Code("LC_OREN"));

    // Without force a reset with more than one story rebuilds the base story's lines only.
    Manager().ResetToBaseStory(false);
    // The code for LC_EXTRA stays known after the reset and only its text is gone, hence the empty
    // string and not the placeholder for unknown lines.
    EXPECT_STREQ(LineCode::GetText(Code("LC_EXTRA")), "");
    EXPECT_STREQ(LineCode::GetText(Code("LC_HELLO")), "Hello again");
    EXPECT_EQ(Manager().GetVoiceLanguage(), Languages::kLANG_enUS);
}

TEST_F(LineCodeManagerTest, DebugTextModes)
{
    // The lengths are chosen so that a different language is the longer one for each line: "Oui!"
    // has 4 characters against 3 for "Yes", and "12345" has 5 against 3 for "123".
    Add("StringTable", "Strings/Modes_enUS", StringTableText({{"LC_YES", "Yes", ""}, {"LC_FIVE", "12345", ""}}));
    Add("StringTable", "Strings/Modes_frFR", StringTableText({{"LC_YES", "Oui!", ""}, {"LC_FIVE", "123", ""}}));
    Add("Story", "StringTable/Hallowrun",
        StoryText({{"kLANG_enUS", {"Strings/Modes_enUS"}, {}}, {"kLANG_frFR", {"Strings/Modes_frFR"}, {}}}));
    struct Case
    {
        bool showLineCodes;
        bool longest;
        const char* replace;
        bool wrap;
        const char* yes;
        const char* five;
    };
    // Wrapping puts braces around the text. A replacement is repeated and cut to the length of the
    // text it replaces, so "ab" becomes "aba" for the 3 characters of "Yes" and "ababa" for the 5
    // of "12345". The third case shows the names of the codes, and the last takes the longest text
    // per line among the languages.
    const Case cases[] = {
        {false, false, "", true, "{Yes}", "{12345}"},
        {false, false, "ab", false, "aba", "ababa"},
        {true, false, "", false, "LC_YES", "LC_FIVE"},
        {false, true, "", false, "Oui!", "12345"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.yes);
        LineCodeManager::Destroy();
        ASSERT_TRUE(LineCodeManager::Create());
        LanguageStartup startup;
        startup.configuredLanguage = Languages::kLANG_enUS;
        startup.showLineCodes = c.showLineCodes;
        startup.showLongestLanguage = c.longest;
        startup.replaceLanguageWith = c.replace;
        startup.shrinkWrapLineCodes = c.wrap;
        ChooseStartupLanguage(Manager(), startup);
        EXPECT_STREQ(LineCode::GetText(Code("LC_YES")), c.yes);
        EXPECT_STREQ(LineCode::GetText(Code("lc_five")), c.five);
        // The duration follows the text as shown, at 0.1 a character: "{12345}" and "LC_FIVE" have
        // 7 characters and give 0.7, while "12345" and "ababa" give 0.5.
        EXPECT_FLOAT_EQ(Manager().GetLine(Code("LC_FIVE"))->duration, 0.1f * float(std::strlen(c.five)));
    }
}

TEST_F(LineCodeManagerTest, VoiceFlushRunsWhenTheVoiceLanguageChanges)
{
    static int s_flushes = 0;
    // The initializer of a static runs once per process, so a repeated run of the test needs this
    // assignment to count from zero.
    s_flushes = 0;
    LineCodeManager::SetVoiceFlush([] { ++s_flushes; });
    AddBaseStory();
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    Manager().SelectLanguage(Languages::kLANG_enUS);
    EXPECT_EQ(s_flushes, 0) << "no voice language before";
    Manager().SelectLanguage(Languages::kLANG_frFR);
    EXPECT_EQ(s_flushes, 1);
    Manager().ResetToBaseStory(false); // only the base story: nothing
    EXPECT_EQ(s_flushes, 1);
    // Forcing rebuilds even with the base story alone. It flushes the voices once more, although
    // the language is French before and after.
    Manager().ResetToBaseStory(true);
    EXPECT_EQ(s_flushes, 2);
    EXPECT_EQ(Manager().GetVoiceLanguage(), Languages::kLANG_frFR);
    EXPECT_STREQ(LineCode::GetText(Code("LC_HELLO")), "Bonjour");
    // The hook is set on the class and not on one manager, so it is taken out here to keep later
    // tests from calling it.
    LineCodeManager::SetVoiceFlush(nullptr);
}

TEST_F(LineCodeManagerTest, MissingStoriesAndTablesAreSkipped)
{
    Add("Story", "StringTable/Hallowrun", StoryText({{"kLANG_enUS", {"Strings/Absent"}, {}}}));
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    // A language counts as available because the story lists it. That none of its tables can be
    // loaded does not make the change fail.
    EXPECT_TRUE(Manager().SetTextLanguage(Languages::kLANG_enUS));
    EXPECT_STREQ(LineCode::GetText(Code("LC_HELLO")), "<unknown linecode>");

    // An empty reference takes the base story away, and with it the languages on offer.
    Manager().SetBaseStory(RsRef<Story>());
    EXPECT_EQ(Manager().GetAvailableCount(), 0u);
    LanguageStartup startup;
    EXPECT_EQ(ChooseStartupLanguage(Manager(), startup), Languages::kLANG_enUS);
}

// The interface channel's lines while it lives.
class GuiLogLines
{
public:
    // The sink is registered with this object's address, so the object must stay in place until
    // the destructor removes the same pair of function and context.
    GuiLogLines() { Log::Get().AddSink(&Collect, this); }
    ~GuiLogLines() { Log::Get().RemoveSink(this, &Collect); }
    // Hands over the lines collected so far and leaves the list empty, so each call answers only
    // what was logged since the one before.
    std::vector<std::string> Take() { return std::exchange(m_lines, {}); }

private:
    static void Collect(void* context, u32 channel, s32, const char* line)
    {
        // The sink is offered lines of other channels too, and these would upset the exact counts
        // in the test below.
        if (channel == kLogGui)
            static_cast<GuiLogLines*>(context)->m_lines.push_back(line);
    }
    std::vector<std::string> m_lines;
};

// Matches the end only, so that whatever the log puts before the message does not matter. The size
// is compared first because the subtraction is unsigned and would wrap for a line shorter than the
// tail.
bool EndsWith(const std::string& line, const std::string& tail)
{
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// A story or table that is missing or does not load leaves lines without text: skipped, and logged once, with the
// file and why.
TEST_F(LineCodeManagerTest, MissingStoriesAndTablesAreSkippedAndLoggedOnce)
{
    GuiLogLines log;
    LanguageStartup startup;
    EXPECT_EQ(ChooseStartupLanguage(Manager(), startup), Languages::kLANG_enUS);
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(EndsWith(lines[0], "Story StringTable/Hallowrun not found: no language has text")) << lines[0];

    Add("StringTable", "Strings/Main_enUS", StringTableText({{"LC_HELLO", "Hello", ""}}));
    Add("StringTable", "Strings/Gone_enUS", StringTableText({{"LC_GONE", "Gone", ""}}));
    Add("Story", "StringTable/Hallowrun",
        StoryText({{"kLANG_enUS", {"Strings/Absent", "Strings/Gone_enUS", "Strings/Main_enUS"}, {}}}));
    const RsRef<Story> story(Handle("StringTable/Hallowrun"));
    // Holding the story keeps its parsed instance while the entry below changes. Its handle for
    // Strings/Gone_enUS therefore still leads to a row, and it is the acquisition that fails;
    // Strings/Absent never had a row, so its handle names nothing. The two cases are logged with
    // different messages.
    ASSERT_NE(UiResources::Acquire<Story>(story), nullptr); // its table handles are resolved now
    s_entries["Strings/Gone_enUS"].type = "Removed";        // listed by the story, but its data no longer loads
    startup.showLineCodes = true;                           // a second pass over the tables, which logs nothing again
    EXPECT_EQ(ChooseStartupLanguage(Manager(), startup), Languages::kLANG_enUS);
    UiResources::Release<Story>(story);
    EXPECT_STREQ(LineCode::GetText(Code("LC_HELLO")), "LC_HELLO") << "the table that loads is used";
    lines = log.Take();
    // Three tables are listed and one of them loads. Two lines for two passes show that each
    // failure is logged once and not once per pass.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[0],
                         "String table <unnamed> of story Generated (kLANG_enUS) names no resource: its lines are "
                         "left as they were"))
        << lines[0];
    EXPECT_TRUE(EndsWith(lines[1],
                         "String table Strings/Gone_enUS of story Generated (kLANG_enUS) did not load: its lines are "
                         "left as they were"))
        << lines[1];

    // The handle was resolved while the entry was still a Story, so it keeps its name. The message
    // is therefore "did not load" and not the "not found" of the first startup.
    s_entries["StringTable/Hallowrun"].type = "Removed";
    Manager().SetBaseStory(story);
    EXPECT_EQ(Manager().GetAvailableCount(), 0u);
    lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(EndsWith(lines[0], "Story StringTable/Hallowrun did not load: no language has text")) << lines[0];
}
} // namespace
