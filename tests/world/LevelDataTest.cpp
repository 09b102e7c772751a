/*
 * Reads levels from text, writes them back and queries them, with tiles and placed objects served
 * from memory. Names map to rows of a fixed table: the handle hooks turn a name into a row and
 * back, and the loaders turn a row into the fixture's data. Hooks and loaders are plain functions,
 * so the loaders reach the running test's data through one global pointer that is valid between
 * SetUp and TearDown. Gathering tiles is part of reading, so the tests start from text and check
 * the object that results.
 */
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "world/LevelData.h"
#include "world/ObjectData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Resource names stand for rows 1.. of a small table; tile files named "missing" never load.
const char* const kLevelResourceNames[] = {"", "t_a", "t_b", "t_c", "t_d", "missing", "objs", "shape", "pod_a", "pod_b"};
// Counts the empty name at row 0 too, so the ten entries give usable rows 1 to 9.
constexpr u32 kLevelNameCount = u32(sizeof(kLevelResourceNames) / sizeof(kLevelResourceNames[0]));

// The search starts at row 1, so an unknown name and the empty name both answer 0, which the
// lookup hook turns into no resource.
u32 RowOfLevelName(const char* name)
{
    for (u32 row = 1; row < kLevelNameCount; ++row)
        if (std::strcmp(kLevelResourceNames[row], name) == 0)
            return row;
    return 0;
}

// A name is given for a word whose lowest bit is set and whose bits from 4 up are a row of the
// table: 0x21 gives row 2, "t_b". Other words give null.
const char* LevelResourceName(u32 word)
{
    const u32 row = word >> 4;
    return (word & 1u) != 0 && row < kLevelNameCount ? kLevelResourceNames[row] : nullptr;
}

// The type is ignored, so a name has the same row whichever kind of reference asks for it.
u32 LookupLevelResource(const char* name, const std::type_info&)
{
    const u32 row = RowOfLevelName(name);
    return row == 0 ? RsHandle::kNone : RsHandle::FromRow(row).GetWord();
}

struct LevelFixtureResources
{
    // Keyed by row. Map entries stay where they are when others are added, so the addresses the
    // loader hands out hold for the whole test.
    std::map<u32, TileData> tiles;
    ObjectData objects;
    // Counts requests, failed ones included, so a test can show that a read asked for no tile at
    // all.
    u32 tileLoads = 0;
};
// Set while a test runs and null otherwise; the loaders use it without a check.
LevelFixtureResources* s_levelResources = nullptr;

const TileData* LoadFixtureTile(RsHandle handle)
{
    ++s_levelResources->tileLoads;
    auto found = s_levelResources->tiles.find(handle.GetRow());
    // "missing" has a row but no entry here, so its null is a failed load and not an unknown name.
    return found == s_levelResources->tiles.end() ? nullptr : &found->second;
}

const ObjectData* LoadFixtureObjects(RsHandle handle)
{
    return handle.GetRow() == RowOfLevelName("objs") ? &s_levelResources->objects : nullptr;
}

class LevelDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LevelData::RegisterResourceType();
        // Kept so that TearDown can put them back; the hooks are global and would otherwise
        // outlive this fixture.
        m_savedHooks = RsHandle::GetHooks();
        RsHandle::Hooks hooks;
        hooks.getName = &LevelResourceName;
        hooks.lookup = &LookupLevelResource;
        RsHandle::SetHooks(hooks);
        s_levelResources = &m_resources;
        LevelData::Loaders loaders;
        loaders.tileData = &LoadFixtureTile;
        loaders.objectData = &LoadFixtureObjects;
        LevelData::SetLoaders(loaders);

        for (const char* name : {"t_a", "t_b", "t_c", "t_d"})
        {
            TileData& tile = m_resources.tiles[RowOfLevelName(name)];
            // The row doubles as a fingerprint: a gathered tile with Index.x of 2 was copied from
            // "t_b".
            tile.Index = vec2(float(RowOfLevelName(name)), 0.0f);
        }
        // Sets up the chain tile "t_b" to "objs" to "shape", while "t_a" has no placed objects and
        // serves as the opposite case.
        m_resources.tiles[RowOfLevelName("t_b")].PlacedObjects = Ref<ObjectData>("objs");
        m_resources.objects.collision = Ref<CollisionShapeBundle>("shape");
    }
    void TearDown() override
    {
        // The loaders go first, because they read through the pointer cleared next.
        LevelData::SetLoaders(LevelData::Loaders());
        s_levelResources = nullptr;
        RsHandle::SetHooks(m_savedHooks);
    }

    template <class T>
    static RsRef<T> Ref(const char* name)
    {
        // Makes the handle straight from the row, so expected values do not depend on the lookup
        // hook under test.
        return RsRef<T>(RsHandle::FromRow(RowOfLevelName(name)));
    }

    // Reads a level from text; null (and a test failure) when the text does not read cleanly.
    static std::unique_ptr<LevelData> ReadLevel(const std::string& text)
    {
        TextInputDataStream in(text.c_str(), int(text.size()));
        RTTIObject* read = nullptr;
        const bool ok = RTTIObject::CreateFromStream(in, read, LevelData::StaticType());
        EXPECT_TRUE(ok) << text;
        EXPECT_FALSE(in.HasErrors()) << text;
        // A failed read may leave an object behind; deleting null is harmless when it did not.
        if (!ok)
            delete read;
        // The caller owns the level. An object of another class also comes out as null.
        return std::unique_ptr<LevelData>(ok ? DynamicCast<LevelData>(read) : nullptr);
    }

    static std::string WriteLevel(const LevelData& level)
    {
        TextOutputDataStream out;
        DataStream::WriteObject(out, level);
        // The characters are copied into the returned string within this expression, before what
        // Finish returned can go.
        return out.Finish().CStr();
    }

    RsHandle::Hooks m_savedHooks;
    LevelFixtureResources m_resources;
};

TEST_F(LevelDataTest, ReadingGathersTheTilesRangesAndTileSize)
{
    std::unique_ptr<LevelData> level = ReadLevel("LevelData{Scale=<256,40,256>;TileSize=<3,3>;"
                                 "Tiles={<-1,0>=\"t_a\";<0,0>=\"t_b\";<3,2>=\"missing\";};"
                                 "OverrideTiles={Night={<0,0>=\"t_c\";};Ruined={<5,-4>=\"missing\";};};}");
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->WasCached);
    // Without recentring the written <3,3> gives way to the scale's x and z.
    EXPECT_EQ(level->TileSize, vec2(256.0f, 256.0f));
    // The ranges cover the keys of base and override tiles, even of those that fail to load: x
    // over -1, 0, 3, 0, 5 and z over 0, 0, 2, 0, -4.
    EXPECT_EQ(level->XRange, (Range<s32>{-1, 5}));
    EXPECT_EQ(level->ZRange, (Range<s32>{-4, 2}));
    // Three base keys less the one whose file does not load.
    ASSERT_EQ(level->AggregateTiles.Count(), 2u);
    const TileData* placed = level->AggregateTiles.Find({0, 0});
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->Index.x, float(RowOfLevelName("t_b")));
    // The placed objects' collision becomes the tile's static shape.
    EXPECT_EQ(placed->StaticShape, Ref<CollisionShapeBundle>("shape"));
    EXPECT_FALSE(level->AggregateTiles.Find({-1, 0})->StaticShape.IsValid());

    // A state whose tiles all fail keeps an empty table.
    ASSERT_EQ(level->AggregateOverrideTiles.Count(), 2u);
    EXPECT_EQ(level->AggregateOverrideTiles.Find(Name::Intern("Ruined"))->Count(), 0u);
    EXPECT_EQ(level->AggregateOverrideTiles.Find(Name::Intern("Night"))->Count(), 1u);
}

// Recentring keeps the written size where the scale would give <256,256>, and no tiles means
// ranges of 0 to 0, not inverted ones.
TEST_F(LevelDataTest, RecentringTilingKeepsItsTileSizeAndATilelessLevelHasEmptyRanges)
{
    std::unique_ptr<LevelData> level = ReadLevel("LevelData{Tiling=kTTT_RecenterOrigin;Scale=<256,40,256>;TileSize=<64,32>;}");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->TileSize, vec2(64.0f, 32.0f));
    EXPECT_EQ(level->XRange, (Range<s32>{0, 0}));
    EXPECT_EQ(level->ZRange, (Range<s32>{0, 0}));
    EXPECT_EQ(level->AggregateTiles.Count(), 0u);
}

TEST_F(LevelDataTest, AWrittenLevelKeepsTheAggregatesAndReadsBackAsCached)
{
    std::unique_ptr<LevelData> level = ReadLevel("LevelData{Scale=<8,2,8>;ActiveWindowSize=3;GlobalObjects=\"objs\";"
                                 "Tiles={<2,0>=\"t_a\";<10,0>=\"t_b\";<7,1>=\"missing\";};}");
    ASSERT_NE(level, nullptr);
    const std::string text = WriteLevel(*level);
    // The separator is part of the search because "AggregateOverrideTiles=" ends in the same text
    // and is expected to be there.
    EXPECT_EQ(text.find(";OverrideTiles="), std::string::npos) << text;
    EXPECT_EQ(text.find("{OverrideTiles="), std::string::npos) << text;
    // The tile's contents are written in place of its file name.
    EXPECT_EQ(text.find("\"t_a\""), std::string::npos) << text;
    EXPECT_NE(text.find("WasCached=1"), std::string::npos) << text;
    // Keys are ordered by their text.
    const size_t ten = text.find("<10,0>");
    const size_t two = text.find("<2,0>");
    ASSERT_NE(ten, std::string::npos) << text;
    ASSERT_NE(two, std::string::npos) << text;
    // As text '1' sorts before '2', so <10,0> comes before <2,0>.
    EXPECT_LT(ten, two) << text;

    const u32 loadsBefore = m_resources.tileLoads;
    std::unique_ptr<LevelData> copy = ReadLevel(text);
    ASSERT_NE(copy, nullptr);
    // No further loads: the second read took its tiles from the text.
    EXPECT_EQ(m_resources.tileLoads, loadsBefore);
    EXPECT_TRUE(copy->WasCached);
    EXPECT_EQ(copy->XRange, (Range<s32>{2, 10}));
    // The 1 comes from key <7,1>, whose tile failed and is in neither table, so the range itself
    // must have been carried by the text.
    EXPECT_EQ(copy->ZRange, (Range<s32>{0, 1}));
    EXPECT_EQ(copy->ActiveWindowSize, 3);
    EXPECT_EQ(copy->GlobalObjects, Ref<ObjectData>("objs"));
    EXPECT_EQ(copy->Tiles.Count(), 0u);
    ASSERT_EQ(copy->AggregateTiles.Count(), 2u);
    EXPECT_EQ(copy->AggregateTiles.Find({10, 0})->StaticShape, Ref<CollisionShapeBundle>("shape"));
    EXPECT_EQ(copy->AggregateTiles.Find({2, 0})->Index, level->AggregateTiles.Find({2, 0})->Index);
    // Writing the copy again gives the same text, so nothing drifts over repeated saves.
    EXPECT_EQ(WriteLevel(*copy), text);
}

// The state's own pod is looked for first, then the one under Base, and failing both the answer is
// an invalid reference.
TEST_F(LevelDataTest, PodScopesFallBackToTheBaseState)
{
    std::unique_ptr<LevelData> level = ReadLevel("LevelData{PodScopes={OnlyBase={Base=\"pod_a\";};Both={Base=\"pod_a\";Night=\"pod_b\";};"
                                 "NoBase={Night=\"pod_b\";};};}");
    ASSERT_NE(level, nullptr);
    // A default name means no state, which takes the Base entry like a state that is not listed.
    const Name none;
    const Name night = Name::Intern("Night");
    const Name dawn = Name::Intern("Dawn");
    const struct
    {
        const char* scope;
        const Name* state;
        const char* expected; // null for none
    } cases[] = {
        {"OnlyBase", &none, "pod_a"}, {"OnlyBase", &night, "pod_a"}, {"Both", &night, "pod_b"},
        {"Both", &none, "pod_a"},     {"Both", &dawn, "pod_a"},      {"NoBase", &night, "pod_b"},
        {"NoBase", &none, nullptr},   {"NoBase", &dawn, nullptr},    {"Unknown", &none, nullptr},
    };
    for (const auto& c : cases)
    {
        const RsRef<ObjectData> found = level->GetPodScope(Name::Intern(c.scope), *c.state);
        if (c.expected == nullptr)
            EXPECT_FALSE(found.IsValid()) << c.scope << " " << c.state->Text();
        else
            EXPECT_EQ(found, Ref<ObjectData>(c.expected)) << c.scope << " " << c.state->Text();
    }
}

TEST_F(LevelDataTest, TheTileIteratorWalksBaseTilesThenEachStatesTiles)
{
    struct Step
    {
        std::string state;
        s32 x;
        s32 z;
        bool operator<(const Step& o) const { return std::tie(state, x, z) < std::tie(o.state, o.x, o.z); }
    };
    const auto walk = [](const LevelData& level)
    {
        std::vector<Step> steps;
        for (LevelData::TileIterator it(level); !it.IsDone(); it.Next())
        {
            // Each key must be found in the table the iterator names at that step, so table and
            // key cannot get out of step.
            EXPECT_NE(it.GetTable().Find(it.GetKey()), nullptr);
            steps.push_back({it.GetGameState().Text(), it.GetKey().first, it.GetKey().second});
        }
        return steps;
    };

    std::unique_ptr<LevelData> level = ReadLevel("LevelData{Tiles={<0,0>=\"t_a\";<1,0>=\"t_b\";};OverrideTiles={"
                                 "A={<0,0>=\"missing\";};B={<1,0>=\"t_c\";<2,0>=\"t_d\";};C={<0,0>=\"t_a\";};};}");
    ASSERT_NE(level, nullptr);
    std::vector<Step> steps = walk(*level);
    // Two base tiles, none for A, two for B and one for C.
    ASSERT_EQ(steps.size(), 5u);
    // Base tiles come first; states follow one after the other, the empty one passed over.
    EXPECT_EQ(steps[0].state, "");
    EXPECT_EQ(steps[1].state, "");
    EXPECT_NE(steps[2].state, "");
    // Sorted because the order among the states is left open; that base tiles come first was
    // checked above.
    std::sort(steps.begin(), steps.end());
    const std::vector<std::string> states = {steps[0].state, steps[1].state, steps[2].state, steps[3].state,
                                             steps[4].state};
    EXPECT_EQ(states, (std::vector<std::string>{"", "", "B", "B", "C"}));

    // Only override tiles, and no tiles at all.
    std::unique_ptr<LevelData> overridesOnly = ReadLevel("LevelData{OverrideTiles={A={};B={<4,4>=\"t_d\";};};}");
    ASSERT_NE(overridesOnly, nullptr);
    steps = walk(*overridesOnly);
    // With no base tiles and A empty, the new iterator must already stand on B's tile before the
    // first Next.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].state, "B");
    std::unique_ptr<LevelData> empty = ReadLevel("LevelData{}");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(walk(*empty).empty());
}
} // namespace
