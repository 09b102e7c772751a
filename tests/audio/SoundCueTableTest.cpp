/*
 * Checks that a sound cue table survives being written as text and read back, and that its lookup
 * by material falls back to the default cue. Both tests build tables through ReadTable, which
 * parses text into an object the caller owns. Each test registers the resource type before it
 * makes or reads a table.
 */
#include "audio/SoundCueTable.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
std::unique_ptr<SoundCueTable> ReadTable(const std::string& text)
{
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    // The read is told to expect a SoundCueTable, which is what the static_cast below relies on. A
    // failed read gives null, so callers test the pointer first.
    if (!RTTIObject::CreateFromStream(in, read, SoundCueTable::StaticType()))
        return nullptr;
    return std::unique_ptr<SoundCueTable>(static_cast<SoundCueTable*>(read));
}

// Every entry of a written table comes back; a material past the last one stores nothing.
TEST(SoundCueTableTest, TheTextFormKeepsTheDefaultAndAll26MaterialsAndRefusesNamesPastTheLast)
{
    SoundCueTable::RegisterResourceType();
    SoundCueTable table;
    table.DefaultCue = SoundCue(Name::Intern("Steps/Default"));
    for (u32 i = 0; i < kPMT_Num; ++i)
        table.MaterialMap[i] = SoundCue(Name::Intern(("Steps/M" + std::to_string(i)).c_str()));
    TextOutputDataStream out;
    DataStream::WriteObject(out, table);
    const std::string written = out.Finish().CStr();
    std::unique_ptr<SoundCueTable> back = ReadTable(written);
    ASSERT_NE(back, nullptr) << written;
    EXPECT_EQ(back->DefaultCue, table.DefaultCue);
    for (u32 i = 0; i < kPMT_Num; ++i)
        EXPECT_EQ(back->MaterialMap[i], table.MaterialMap[i]) << i;

    // kPMT_None is written after the refused kPMT_Num, so finding its cue shows that the read went
    // on past the refused key.
    std::unique_ptr<SoundCueTable> keyed =
        ReadTable("SoundCueTable { MaterialMap = { kPMT_Sweat = Steps/Wet; kPMT_Num = Steps/Past; kPMT_None = "
                  "Steps/None; }; }");
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->MaterialMap[kPMT_Sweat], SoundCue(Name::Intern("Steps/Wet")));
    EXPECT_EQ(keyed->MaterialMap[kPMT_None], SoundCue(Name::Intern("Steps/None")));
    EXPECT_TRUE(keyed->DefaultCue.GetName().IsEmpty());
    for (u32 i = 1; i < kPMT_Sweat; ++i)
        EXPECT_TRUE(keyed->MaterialMap[i].GetName().IsEmpty()) << i;
}
// A step's cue: the material's entry, else the default (which may name nothing).
TEST(SoundCueTableTest, AMaterialWithoutACueAndOnePastTheLastTakeTheDefault)
{
    SoundCueTable::RegisterResourceType();
    std::unique_ptr<SoundCueTable> table =
        ReadTable("SoundCueTable { DefaultCue = Steps/Any; MaterialMap = { kPMT_Grass = Steps/Grass; }; }");
    ASSERT_NE(table, nullptr);
    struct Case
    {
        u32 material;
        const char* cue;
    };
    // kPMT_Dirt and kPMT_None have no entry in the text, while kPMT_Num and 0xff (255, with 26
    // slots) lie past the last one; all four must give Steps/Any.
    const Case cases[] = {
        {kPMT_Grass, "Steps/Grass"}, {kPMT_Dirt, "Steps/Any"}, {kPMT_None, "Steps/Any"},
        {kPMT_Num, "Steps/Any"},     {0xffu, "Steps/Any"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(table->ForMaterial(c.material).GetName().Text(), c.cue) << c.material;
    table->DefaultCue = SoundCue();
    EXPECT_TRUE(table->ForMaterial(kPMT_Snow).GetName().IsEmpty());
}
} // namespace
