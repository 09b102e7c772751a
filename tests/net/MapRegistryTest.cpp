/*
 * Checks how the map registry hands out ids to files and missions it has not seen before, and how
 * it finds them again by path. The fixture creates the registry before each test and destroys it
 * afterwards, so numbering starts afresh and no test sees another's entries.
 */
#include "net/game/MapRegistry.h"

#include <gtest/gtest.h>

namespace
{
class MapRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { MapRegistry::Create(); }
    void TearDown() override { MapRegistry::Destroy(); }

    // Valid between SetUp and TearDown, while the registry exists.
    MapRegistry& Registry() { return *MapRegistry::Get(); }
};

TEST_F(MapRegistryTest, FilesGetIdsFrom4096AndAreFoundWithoutRegardToCase)
{
    EXPECT_FALSE(Registry().HasMap("Worlds/A/A.LevelData"));
    EXPECT_TRUE(Registry().GetVisibleMaps().IsEmpty()); // asking adds nothing
    EXPECT_EQ(Registry().FindOrAddMap("Worlds/A/A.LevelData"), 4096u);
    EXPECT_EQ(Registry().FindOrAddMap("Worlds/B/B.LevelData"), 4097u);
    EXPECT_EQ(Registry().FindOrAddMap("WORLDS/a/a.leveldata"), 4096u);
    EXPECT_TRUE(Registry().HasMap("worlds/b/B.LevelData"));
    ASSERT_EQ(Registry().GetVisibleMaps().Count(), 2u);
    const LevelInfo& added = Registry().GetVisibleMaps()[0];
    EXPECT_STREQ(added.DisplayName.CStr(), "Worlds/A/A.LevelData");
    EXPECT_TRUE(added.DevOnly);
    EXPECT_EQ(added.Name, LineCode());
    EXPECT_TRUE(added.LuaScript.IsEmpty());

    EXPECT_FALSE(Registry().HasMission("Quests/Intro"));
    // Missions are numbered apart from maps: the first one also gets 4096 although two maps are
    // already present.
    EXPECT_EQ(Registry().FindOrAddMission("Quests/Intro"), 4096);
    EXPECT_EQ(Registry().FindOrAddMission("quests/INTRO"), 4096);
    EXPECT_EQ(Registry().FindOrAddMission("Quests/Outro"), 4097);
    ASSERT_NE(Registry().FindMission(4097), nullptr);
    EXPECT_STREQ(Registry().FindMission(4097)->name.CStr(), "Quests/Outro");

    Array<s32> ids(MemoryTag::Gameplay);
    // The 7 shows that ListMapIds replaces the array's contents instead of appending to them.
    ids.Add(7);
    Registry().ListMapIds(ids);
    ASSERT_EQ(ids.Count(), 2u);
    EXPECT_EQ(ids[0], 4096);
    EXPECT_EQ(ids[1], 4097);
}

// A listed map that already holds the next id keeps it: the new file takes the next free id
// rather than answering with the other map's.
TEST_F(MapRegistryTest, AddedFileNeverTakesAnotherMapsId)
{
    LevelInfo listed;
    listed.LevelID = 4097;
    listed.ResourcePath.Assign("Worlds/Listed/Listed.LevelData");
    Registry().AddMap(listed);
    const u32 id = Registry().FindOrAddMap("Worlds/New/New.LevelData");
    // 4096 is unused here but not given out: with one map present the next id is 4096 + 1 = 4097,
    // which the listed map holds, so the search moves on to 4098.
    EXPECT_EQ(id, 4098u);
    ASSERT_NE(Registry().FindVisibleMap(id), nullptr);
    EXPECT_STREQ(Registry().FindVisibleMap(id)->ResourcePath.CStr(), "Worlds/New/New.LevelData");
    // The path is matched before an id is assigned, so the listed map answers with its own.
    EXPECT_EQ(Registry().FindOrAddMap("Worlds/Listed/Listed.LevelData"), 4097u);
}
} // namespace
