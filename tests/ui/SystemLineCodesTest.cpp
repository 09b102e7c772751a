/*
 * Checks how numbered system messages lead to text: an identifier is mapped to a line code by the
 * SystemLineCodes resource, and the line code is looked up in the manager's current language.
 * AddLines loads the lines but not that resource, so each test can add its own mapping, or look up
 * texts before there is one.
 */
#include "ui/localization/SystemLineCodes.h"

#include "core/Enum.h"
#include "tests/ui/UiFixture.h"

namespace
{
class SystemLineCodesTest : public UiFixture
{
protected:
    void AddLines()
    {
        Add("StringTable", "Strings/System_enUS",
            StringTableText({{"LC_SYS_TITLE", "Hallowrun", ""}, {"LC_SYS_EMPTY", "", ""}, {"LC_SYS_OK", "OK", ""}}));
        Add("Story", "StringTable/Hallowrun", StoryText({{"kLANG_enUS", {"Strings/System_enUS"}, {}}}));
        Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
        ASSERT_TRUE(Manager().SetTextLanguage(Languages::kLANG_enUS));
    }
};

TEST_F(SystemLineCodesTest, IdentifiersAreRegisteredWithTheirGaps)
{
    u32 named = 0;
    // Walks the whole range and counts the values that have a name. The identifiers end at 130, so
    // 131 values less the four gaps checked below leave 127.
    for (s32 value = 0; value < kLC_Count; ++value)
        named += Enum::GetName(typeid(SystemLineCodeIDs), value) != nullptr ? 1 : 0;
    EXPECT_EQ(named, 127u);
    for (s32 gap : {3, 64, 93, 97})
        EXPECT_EQ(Enum::GetName(typeid(SystemLineCodeIDs), gap), nullptr) << gap;
    EXPECT_EQ(Enum::GetValue(typeid(SystemLineCodeIDs), "kLC_ErrorUnknown"), 65);
    EXPECT_EQ(Enum::GetValue(typeid(SystemLineCodeIDs), "kLC_UI_Credits"), 130);
}

TEST_F(SystemLineCodesTest, TextsOfMappedUnmappedAndOutOfRangeIdentifiers)
{
    AddLines();
    // Line code names may be in either case, as with lc_sys_ok. kLC_NoSuchMessage is not a
    // registered identifier; its entry must be passed over without a read error, since ReadEntry
    // fails the test on one.
    Add("SystemLineCodes", "StringTable/System",
        "SystemLineCodes { IDMapping = { kLC_Title = \"LC_SYS_TITLE\"; kLC_UI_OK = \"lc_sys_ok\"; "
        "kLC_SaveDetail = \"LC_SYS_EMPTY\"; kLC_NoSuchMessage = \"LC_SYS_OK\"; }; }");
    struct Case
    {
        s32 identifier;
        const char* text;
    };
    // Three outcomes besides a normal text: an identifier mapped to an empty line gives an empty
    // string, one in range without a mapping gives the "unknown" text, and one outside the range,
    // such as -1 or 131, gives the "missing" text.
    const Case cases[] = {{kLC_Title, "Hallowrun"},
                          {kLC_UI_OK, "OK"},
                          {kLC_SaveDetail, ""},
                          {kLC_UI_Credits, "<unknown linecode>"},
                          {131, "<missing system linecode>"},
                          {-1, "<missing system linecode>"},
                          {1000, "<missing system linecode>"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.identifier);
        EXPECT_STREQ(SystemLineCodes::GetText(c.identifier), c.text);
    }
    EXPECT_STREQ(LineCode::GetName(SystemLineCodes::GetLineCode(kLC_UI_OK)), "LC_SYS_OK");
    EXPECT_FALSE(SystemLineCodes::GetLineCode(kLC_UI_Credits).IsValid());

    // Once found, the table is remembered: its resource going away changes nothing.
    s_entries["StringTable/System"].type = "Gone";
    EXPECT_STREQ(SystemLineCodes::GetText(kLC_Title), "Hallowrun");
}

TEST_F(SystemLineCodesTest, ListFormFillsInOrderAndWithoutTableEverythingIsMissing)
{
    AddLines();
    // Asked before the resource exists. This failed search must not be remembered, or the table
    // added below would not be found.
    EXPECT_STREQ(SystemLineCodes::GetText(kLC_Title), "<missing system linecode>");
    EXPECT_EQ(SystemLineCodes::Get(), nullptr);
    // A list without names is assigned from identifier 0 upwards: title, subtitle, detail. The
    // empty second name holds the place of the subtitle, so that LC_SYS_OK lands on the detail.
    Add("SystemLineCodes", "StringTable/System",
        "SystemLineCodes { IDMapping = [ \"LC_SYS_TITLE\", \"\", \"LC_SYS_OK\" ]; }");
    EXPECT_STREQ(SystemLineCodes::GetText(kLC_Title), "Hallowrun");
    EXPECT_STREQ(SystemLineCodes::GetText(kLC_SaveSubtitle), "<unknown linecode>");
    EXPECT_STREQ(SystemLineCodes::GetText(kLC_SaveDetail), "OK");
}
} // namespace
