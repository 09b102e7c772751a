/*
 * Checks the text form of level lists, from parsing through writing to filling the map registry.
 * Whole lists go through a helper that parses text into a heap object which each test deletes,
 * while two tests drive the array reader and the attribute compiler directly on smaller pieces of
 * text. The types are registered before a stream is read, because parsing looks up attributes by
 * name.
 */
#include "net/game/LevelList.h"

#include "net/game/MapRegistry.h"
#include "reflection/Attribute.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
// Parse errors are recorded as a non-fatal failure that quotes the text, and the slot is returned
// regardless. It starts as null, so callers assert the pointer before using it. The caller owns
// the object.
LevelList* ReadLevelList(const std::string& text)
{
    LevelList::RegisterTypes();
    TextInputDataStream in(text.c_str(), s32(text.size()));
    RTTIObject* slot = nullptr;
    const bool ok = RTTIObject::CreateFromStream(in, slot, LevelList::StaticType());
    EXPECT_TRUE(ok && !in.HasErrors()) << text << ": " << in.GetLastMessage();
    return static_cast<LevelList*>(slot);
}

TEST(LevelListResourceTest, ListsReadTheirRowsWithTheDefaultsOfWhatTheyLeaveOut)
{
    struct Case
    {
        const char* text;
        u32 rows;
    };
    // An empty array and a missing one both give zero rows. In the last case the second row is
    // named Other rather than LevelInfo, yet it still counts, giving 2.
    const Case cases[] = {
        {"LevelList{Levels=[];}", 0},
        {"LevelList{}", 0},
        {"LevelList{Levels=[LevelInfo{LevelID=7;ResourcePath=\"Worlds/A/A.LevelData\";}];}", 1},
        {"LevelList{Levels=[LevelInfo{LevelID=7;ResourcePath=\"Worlds/A/A.LevelData\";},Other{LevelID=8;}];}", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        LevelList* list = ReadLevelList(c.text);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Levels.Count(), c.rows);
        // Runs over the Other row as well, so it too must carry the defaults.
        for (const LevelInfo& level : list->Levels)
        {
            EXPECT_EQ(level.Name, LineCode());
            EXPECT_EQ(level.Description, LineCode());
            EXPECT_FALSE(level.Thumbnail.IsValid());
            EXPECT_FALSE(level.LoadingTexture.IsValid());
            EXPECT_TRUE(level.LuaScript.IsEmpty());
            EXPECT_FALSE(level.DevOnly);
        }
        if (c.rows != 0)
        {
            EXPECT_EQ(list->Levels[0].LevelID, 7u);
            EXPECT_STREQ(list->Levels[0].ResourcePath.CStr(), "Worlds/A/A.LevelData");
        }
        delete list;
    }
}

TEST(LevelListResourceTest, AReadStartsFromAnEmptyListAndAWrittenListReadsBack)
{
    LevelList::RegisterTypes();
    Array<LevelInfo> levels(MemoryTag::Gameplay);
    // Both texts are read into the same array. The first leaves 2 rows and the second has 1, so a
    // reader that appended would end with 3 instead of the 1 expected below.
    for (const char* text : {"[LevelInfo{LevelID=1;},LevelInfo{LevelID=2;}]", "[LevelInfo{LevelID=3;DevOnly=1;}]"})
    {
        TextInputDataStream in(text, 0);
        AttributeValue<Array<LevelInfo>>::Read(in, levels);
        EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
    }
    ASSERT_EQ(levels.Count(), 1u);
    EXPECT_EQ(levels[0].LevelID, 3u);
    EXPECT_TRUE(levels[0].DevOnly);

    LevelList list;
    list.Levels.Add(levels[0]);
    list.Levels[0].LuaScript.Assign("Missions/Demo");
    // Set on the source so that the empty DisplayName after the round trip proves the field is not
    // carried by the stream.
    list.Levels[0].DisplayName.Assign("not an attribute");
    TextOutputDataStream out;
    out.Reset();
    DataStream::WriteObject(out, list);
    const std::string text = out.Finish().CStr();
    LevelList* back = ReadLevelList(text);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Levels.Count(), 1u) << text;
    EXPECT_EQ(back->Levels[0].LevelID, 3u);
    EXPECT_STREQ(back->Levels[0].LuaScript.CStr(), "Missions/Demo");
    EXPECT_TRUE(back->Levels[0].DisplayName.IsEmpty());
    delete back;
}

TEST(LevelListResourceTest, ALevelsValueWithoutTheOpeningBracketIsRefused)
{
    LevelList::RegisterTypes();
    Attribute* levels = Attribute::FindInList(Name::Intern("Levels"), LevelList::GetAttributes());
    ASSERT_NE(levels, nullptr);
    TextInputDataStream in("LevelInfo{LevelID=1;};", 0);
    CompiledWords words;
    CompiledBytes bytes;
    // Compiling must fail on the first token: the row itself is well formed, but an array value
    // has to begin with a bracket.
    EXPECT_FALSE(levels->CompileValue(words, bytes, in));
    EXPECT_STREQ(in.GetLastMessage(), "expected token '[', got something else");
}

// The demo's list names its one level, which the registry then holds.
TEST(LevelListResourceTest, TheDemosListFillsTheRegistry)
{
    std::ifstream file(std::string(QUILL_SOURCE_DATA_DIR) + "/packs/World/Levels/Demo.Lvls");
    std::stringstream text;
    text << file.rdbuf();
    LevelList* list = ReadLevelList(text.str());
    ASSERT_NE(list, nullptr);
    MapRegistry::Create();
    MapRegistry::Get()->AddMaps(*list);
    const LevelInfo* demo = MapRegistry::Get()->FindVisibleMap(1);
    ASSERT_NE(demo, nullptr);
    EXPECT_STREQ(demo->ResourcePath.CStr(), "Worlds/Demo/Demo.LevelData");
    EXPECT_EQ(MapRegistry::Get()->GetVisibleMaps().Count(), 1u);
    MapRegistry::Destroy();
    // Deleted after the registry is destroyed, an order that holds whether the registry copies the
    // rows or refers to them.
    delete list;
}
} // namespace
