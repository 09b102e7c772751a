/*
 * Checks how a line record stores its text, volume and sound cue, and that it survives being
 * written as text and read back. Setting the text also sets the duration, and a cue is kept as a
 * slot number into the shared LineCueTable. Tests that use cues therefore reset that table at the
 * start and the end, or slot numbers would depend on earlier tests.
 */
#include "ui/localization/LineCodeData.h"

#include "core/Name.h"
#include "reflection/Attribute.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "ui/localization/LineCueTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string WriteRecord(const LineCodeData& record)
{
    TextOutputDataStream out;
    Attribute::WriteTyped(out, LineCodeData::ClassName(), &record, LineCodeData::GetAttributes());
    return out.Finish().CStr();
}

void ReadRecord(const std::string& text, LineCodeData& record)
{
    TextInputDataStream in(text.c_str(), 0);
    Attribute::ReadTyped(in, &record, LineCodeData::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage() << "\n" << text;
}

TEST(LineCodeDataTest, TextSetsDurationAndEmptyTextStoresNull)
{
    LineCodeData line;
    line.SetText("twenty-five bytes of text");
    // The duration is a tenth of a second per byte, so 25 bytes give 2.5.
    EXPECT_FLOAT_EQ(line.duration, 2.5f);
    line.SetText("");
    EXPECT_EQ(line.text, nullptr);
    EXPECT_EQ(line.duration, 0.0f);
    EXPECT_STREQ(line.GetTextOrEmpty(), "");
}

TEST(LineCodeDataTest, VolumeIsAClampedHalfPrecisionGain)
{
    struct Case
    {
        float written;
        float readBack;
        float tolerance;
    };
    // The range is -60 to 0 dB, and both ends must read back exactly. Between them the stored gain
    // is rounded: half precision keeps 11 significant bits, an error of at most about 0.004 dB,
    // which the tolerance of 0.01 covers.
    const Case cases[] = {
        {6.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {-80.0f, -60.0f, 0.0f}, {-6.0f, -6.0f, 0.01f}, {-20.0f, -20.0f, 0.01f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.written);
        LineCodeData line;
        line.SetVolumeDB(c.written);
        EXPECT_NEAR(line.GetVolumeDB(), c.readBack, c.tolerance);
    }
    EXPECT_EQ(LineCodeData().volume, LineCodeData::kUnitGain);
}

TEST(LineCodeDataTest, CueNamesFillSixtyThreeSlotsThenGetNone)
{
    LineCueTable::Reset();
    LineCodeData line;
    for (int i = 1; i <= 64; ++i)
    {
        line.SetSoundCue(SoundCue(Name::Intern(("Cue" + std::to_string(i)).c_str())));
        // Slots run from 1 to 63. The 64th name finds the table full and gets 0, the same slot as
        // the empty cue, so the record cannot name that cue.
        EXPECT_EQ(line.cueSlot, i < 64 ? i : 0) << "cue " << i;
    }
    // A name already in the table keeps its slot; the empty cue is slot 0.
    line.SetSoundCue(SoundCue(Name::Intern("Cue7")));
    EXPECT_EQ(line.cueSlot, 7);
    EXPECT_EQ(line.GetSoundCue().GetName(), Name::Intern("Cue7"));
    line.SetSoundCue(SoundCue());
    EXPECT_EQ(line.cueSlot, 0);
    LineCueTable::Reset();
}

TEST(LineCodeDataTest, WrittenRecordOmitsDroppedAttributesAndFalseFlagAndReadsBack)
{
    LineCueTable::Reset();
    LineCodeData line;
    // Emotion and WaveFile must still be read without an error, although they are not written
    // again below. The duration is not in the text; it follows from the five bytes of "Hello".
    ReadRecord("LineCodeData { Text = \"Hello\"; Character = \"Mira\"; Emotion = \"Angry\"; "
               "WaveFile = \"x.wav\"; SoundCue = \"Greeting\"; VolumeDB = -6; }",
               line);
    EXPECT_STREQ(line.GetTextOrEmpty(), "Hello");
    EXPECT_STREQ(line.GetCharacterOrEmpty(), "Mira");
    EXPECT_FLOAT_EQ(line.duration, 0.5f);
    EXPECT_EQ(line.cueSlot, 1);

    const std::string written = WriteRecord(line);
    EXPECT_EQ(written.find("Emotion"), std::string::npos) << written;
    EXPECT_EQ(written.find("WaveFile"), std::string::npos) << written;
    EXPECT_EQ(written.find("LoadIntoMemory"), std::string::npos) << written;
    for (const char* always : {"Text", "Character", "SoundCue", "VolumeDB"})
        EXPECT_NE(written.find(always), std::string::npos) << always << " missing: " << written;

    line.loadIntoMemory = 1;
    const std::string flagged = WriteRecord(line);
    EXPECT_NE(flagged.find("LoadIntoMemory"), std::string::npos) << flagged;
    LineCodeData copy;
    ReadRecord(flagged, copy);
    EXPECT_STREQ(copy.GetTextOrEmpty(), "Hello");
    EXPECT_EQ(copy.loadIntoMemory, 1);
    // The slot number matches because the cue's name is already in the table when the copy is
    // read.
    EXPECT_EQ(copy.cueSlot, line.cueSlot);
    EXPECT_NEAR(copy.GetVolumeDB(), -6.0f, 0.01f);
    LineCueTable::Reset();
}

TEST(LineCodeDataTest, CopiesOwnTheirStrings)
{
    LineCodeData line;
    line.SetText("first");
    line.SetCharacter("Mira");
    LineCodeData copy = line;
    // The pointers must differ: with shared storage, changing one record's text would affect the
    // other.
    EXPECT_NE(copy.text, line.text);
    line.SetText("second");
    EXPECT_STREQ(copy.GetTextOrEmpty(), "first");
    // Assignment has to replace strings the copy already owns, not just fill an empty record.
    copy = line;
    EXPECT_STREQ(copy.GetTextOrEmpty(), "second");
    EXPECT_STREQ(copy.GetCharacterOrEmpty(), "Mira");
}
} // namespace
