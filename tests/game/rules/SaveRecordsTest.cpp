/*
 * Checks that save records keep their values when they pass through the reflection text format.
 * Records are parsed from literal text, written out and parsed again, or read from a file body
 * that the save front end produced. The record types are registered at the start of each test,
 * before any parsing.
 */
#include "game/rules/SaveGameData.h"

#include "game/profile/SaveFrontEnd.h"
#include "game/profile/SaveGameImpl.h"
#include "reflection/Attribute.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include "tests/game/profile/UserFolderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
TEST(SaveRecordsTest, SaveDataNamingOnlyItsLevelKeepsTheDefaults)
{
    RegisterSaveRecordTypes();
    const char* text = "SaveGameData{GameState=Demo;}";
    TextInputDataStream in(text, s32(std::strlen(text)));
    SaveGameData record;
    // The stale entry is dropped by assigning a default record, so the empty lists checked below
    // show that parsing added nothing to them.
    record.CompletedPrimaryMissions.Add(Name::Intern("Stale")); // a fresh record is read into
    record = SaveGameData();
    // The slot already points at the local record, so the stream has to fill that object in place;
    // the checks read `record` and would miss values placed in a newly created one.
    RTTIObject* slot = &record;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, slot, SaveGameData::StaticType()));
    EXPECT_EQ(record.GameState, Name::Intern("Demo"));
    EXPECT_EQ(record.PlayerPosition.x, 0.0f);
    EXPECT_EQ(record.PlayerPosition.z, 0.0f);
    EXPECT_EQ(record.PlayerOrientation.w, 1.0f);
    EXPECT_TRUE(record.CompletedPrimaryMissions.IsEmpty());
    EXPECT_TRUE(record.CompletedSecondaryMissions.IsEmpty());
}

// The suspend record reads a "susres.sav" body; the pack descriptor survives its own text form.
TEST(SaveRecordsTest, SuspendRecordAndPackDescriptorTextForms)
{
    RegisterSaveRecordTypes();
    const char* body = "SuspendResumeData\n{\n\tSaveSlot = 3;\n}\n";
    TextInputDataStream suspendIn(body, s32(std::strlen(body)));
    SuspendResumeData suspend;
    Attribute::ReadTyped(suspendIn, &suspend, SuspendResumeData::GetAttributes());
    EXPECT_FALSE(suspendIn.HasErrors()) << suspendIn.GetLastMessage();
    EXPECT_EQ(suspend.SaveSlot, 3);

    DLCManifest manifest;
    manifest.DisplayNameEN.Assign("Harvest");
    manifest.DisplayNameJA.Assign("Japanese name");
    // Above 2147483647, the largest signed 32-bit value, so the round trip also shows that the
    // field is written and read as unsigned.
    manifest.DLCVersionRequired = 4000000000u;
    manifest.LoadPackfile = true;
    manifest.Contents.Add(String("Costumes/Scarecrow"));
    // The value contains '=', the character that separates field from value in the text form, so
    // the quoted string must come back whole.
    manifest.RemapPaths.Add(String("Old=New"));
    TextOutputDataStream out;
    out.Reset();
    Attribute::WriteTyped(out, DLCManifest::ClassName(), &manifest, DLCManifest::GetAttributes());
    const String text = out.Finish();
    // The text must start with the class name directly followed by its brace, unlike the suspend
    // body above, which puts the brace on a new line. The reader accepts both layouts.
    EXPECT_EQ(std::string(text.CStr()).rfind("DLCManifest{", 0), 0u) << text.CStr();

    TextInputDataStream in(text.CStr(), s32(text.Length()));
    // Starts as a separate default object, so the values checked below can only have come from the
    // text.
    DLCManifest back;
    Attribute::ReadTyped(in, &back, DLCManifest::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << text.CStr();
    EXPECT_STREQ(back.DisplayNameEN.CStr(), "Harvest");
    EXPECT_STREQ(back.DisplayNameJA.CStr(), "Japanese name");
    EXPECT_EQ(back.DLCVersionRequired, 4000000000u);
    EXPECT_TRUE(back.LoadPackfile);
    ASSERT_EQ(back.Contents.Count(), 1u);
    EXPECT_STREQ(back.Contents[0].CStr(), "Costumes/Scarecrow");
    ASSERT_EQ(back.RemapPaths.Count(), 1u);
    EXPECT_STREQ(back.RemapPaths[0].CStr(), "Old=New");
}
// The save front end's "susres.sav" body is one the suspend record reads back.
class SuspendFileTest : public UserFolderTest
{
};

TEST_F(SuspendFileTest, TheWrittenSuspendBodyReadsBack)
{
    RegisterSaveRecordTypes();
    SaveFrontEnd front(new SaveGameImpl());
    // Slot 7 travels through the real storage path: the front end writes the file, the storage
    // returns its body when given the suspend tag and version, and the attribute reader parses
    // that body.
    ASSERT_TRUE(front.WriteSuspendResume(7));
    String body;
    ASSERT_TRUE(front.GetStorage().Read("susres.sav", kSuspendTag, kSuspendVersion, body));
    TextInputDataStream in(body.CStr(), s32(body.Length()));
    SuspendResumeData suspend;
    Attribute::ReadTyped(in, &suspend, SuspendResumeData::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage() << "\n" << body.CStr();
    EXPECT_EQ(suspend.SaveSlot, 7);
}
} // namespace
