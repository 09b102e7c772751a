/*
 * Loads a level and its tile files from a pack written on the spot, and checks the bytes of a
 * surface map written for several targets. The level test mounts the pack, starts the resource
 * system and requests the level by name, which gathers the tiles on the way. The writer test calls
 * the registered manager directly and needs no running resource system.
 */
#include "physics/PhysicalSurfaceMap.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "tests/resources/PackFixture.h"
#include "world/LevelData.h"
#include "world/TerrainRsMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A level and its tile files in a mounted pack, loaded through the resource system.
class LevelResourceTest : public testing::Test
{
protected:
    // The order matters: the pack and the data root must be in place and the types registered
    // before Rs_Init, and the threads start after it.
    void Mount(const std::vector<std::pair<std::string, std::string>>& files)
    {
        PackWriter writer;
        for (const auto& [name, text] : files)
        {
            // The type is what follows the last dot: "Worlds/T/a.TileData" is stored as
            // "TileData".
            const std::string type = name.substr(name.rfind('.') + 1);
            // Text resources are stored with their terminating zero, its length in the header.
            PackWriter::Entry entry = MakeEntry(name, type, std::string(text.c_str(), text.size() + 1));
            entry.header[1] = u32(entry.data.size());
            writer.Add(entry);
        }
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        LevelData::RegisterResourceType();
        // Starts from default settings, so nothing an earlier test changed carries over.
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
    }
    void TearDown() override
    {
        // The system stops before the data root it reads from is cleared.
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    static const LevelData* RequestLevel(const char* name)
    {
        RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::LevelData);
        const u32 handle = RsHandleWord::FromName(name, type);
        EXPECT_TRUE(RsHandleWord::IsValid(handle)) << name;
        // A word without its lowest bit names no row, so the caller gets null to assert on instead
        // of a request for a wrong row.
        if ((handle & 1u) == 0)
            return nullptr;
        EXPECT_EQ(RsHandleWord::GetDescriptor(handle)->manager, type->manager);
        EXPECT_NE(RsHandleWord::GetFile(handle), nullptr);
        // The row sits above the lowest four bits of the word.
        return static_cast<const LevelData*>(Rs_InstanceMgr::Get()->Request(handle >> 4, type, 1000, false, true, false));
    }

    TempFolder m_root;
};

TEST_F(LevelResourceTest, ALevelGathersItsTileFilesWhenItLoads)
{
    Mount({
        {"Worlds/T/T.LevelData", "LevelData{Scale=<16,4,16>;ActiveWindowSize=2;Tiles={"
                                 "<0,0>=\"Worlds/T/a.TileData\";<1,0>=\"Worlds/T/b.TileData\";"
                                 "<1,3>=\"Worlds/T/gone.TileData\";};}"},
        {"Worlds/T/a.TileData", "TileData{Index=<0,0>;Scale=<16,4,16>;Center=<8,0,8>;}"},
        {"Worlds/T/b.TileData", "TileData{Index=<1,0>;Scale=<16,4,16>;Center=<24,0,8>;}"},
    });
    const LevelData* level = RequestLevel("Worlds/T/T.LevelData");
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->WasCached);
    EXPECT_EQ(level->ActiveWindowSize, 2);
    EXPECT_EQ(level->TileSize, vec2(16.0f, 16.0f));
    EXPECT_EQ(level->XRange, (Range<s32>{0, 1}));
    // Key <1,3> names a file that is not in the pack: it widens the range to 3 but adds no tile,
    // which leaves two.
    EXPECT_EQ(level->ZRange, (Range<s32>{0, 3}));
    ASSERT_EQ(level->AggregateTiles.Count(), 2u);
    const TileData* second = level->AggregateTiles.Find({1, 0});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Center, vec3(24.0f, 0.0f, 8.0f));
    EXPECT_EQ(second->Index, vec2(1.0f, 0.0f));
    EXPECT_EQ(level->AggregateTiles.Find({0, 0})->Center, vec3(8.0f, 0.0f, 8.0f));
}
} // namespace

TEST(SurfaceMapWriterTest, TheManagerWritesTheMapInTheTargetsByteOrder)
{
    Rs_RegisterBuiltinTypes();
    TerrainRsMgr::RegisterResourceTypes();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::PhysicalSurfaceMap);
    // Width and height differ from each other and the node words have two unlike bytes, so a
    // missed swap shows in the comparison.
    PhysicalSurfaceMap map;
    map.coverage.width = 4;
    map.coverage.height = 2;
    map.coverage.nodes.Add({{0x4001, 0x4002, 0x4003, 0x4004}});
    // "Win" and "DX11" are little-endian, "360" and "WiiU" big-endian.
    for (const auto& [target, swap] :
         {std::pair{0u, false}, std::pair{1u, true}, std::pair{3u, true}, std::pair{6u, false}})
    {
        SCOPED_TRACE(target);
        Rs_GetSettings().targetPlatform = target;
        MemFile* main = MemFile::CreateGrowable("main");
        RsEntryHeader header{};
        descriptor.manager->Write(nullptr, &descriptor, nullptr, &map, header, nullptr, main);
        // The target is a global setting; it is put back right after the write so that nothing
        // later writes for another platform.
        Rs_GetSettings().targetPlatform = 0;
        Array<u8> expected(MemoryTag::Level);
        map.Write(expected, swap);
        ASSERT_EQ(u32(main->GetSize()), expected.Count());
        EXPECT_EQ(std::memcmp(main->GetData(), expected.Data(), expected.Count()), 0);
        // A width of 4 is stored as 04 00 00 00 in little-endian order and as 00 00 00 04 when
        // swapped, so the 4 is at byte 0 or byte 3.
        EXPECT_EQ(main->GetData()[swap ? 3 : 0], 4u); // the width
        delete main;
    }
}

