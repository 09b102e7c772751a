#include "terrain/LevelTerrainSource.h"

#include "core/Thread.h"
#include "platform/PlatformThread.h"
#include "physics/Heightfield.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "terrain/QuadTileDynamic.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainRsManagers.h"
#include "tests/resources/PackFixture.h"
#include "tools/TerrainDataWriter.h"
#include "world/LevelData.h"
#include "world/TerrainRsMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
u16 SourceRamp(s64 x, s64 z) { return u16(1000 + 3 * x + 5 * z); }

// A level of one terrain tile at (1, -1) whose render data and height samples lie in a mounted
// pack, and a tile at (2, -1) without render data.
class LevelTerrainSourceTest : public testing::Test
{
protected:
    static constexpr u32 kSide = 16;

    void SetUp() override
    {
        const std::vector<u8> render =
            TerrainDataWriter::Write(TerrainDataWriter::MakeTileRenderData(3, 1, kSide, 1, 0, SourceRamp), false);
        std::vector<u16> samples(kSide * kSide);
        for (u32 i = 0; i < samples.size(); ++i)
            samples[i] = SourceRamp(i % kSide, i / kSide);
        std::string heights(Heightfield::FileSize(kSide), '\0');
        Heightfield::Write(samples.data(), kSide, reinterpret_cast<u8*>(heights.data()));
        m_writer.Add(MakeEntry("Terrain/A.RndTileData", "RndTileData", std::string(render.begin(), render.end())));
        m_writer.Add(MakeEntry("Terrain/A.Heightfield", "Heightfield", heights));
        StartResourcesOverPack(m_root, m_writer);
        Terrain_RegisterTypes();
        TerrainRsMgr::RegisterResourceTypes();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
        // The render data is made on its owner thread, here the test's.
        Rs_InstanceMgr::Get()->SetOwnerThread(&Rs_BuiltinType(RsBuiltinType::RndTileData),
                                              s64(Platform::GetCurrentThreadId()), 0, nullptr);

        TileData tile;
        tile.RndTileData_ = RsRef<RndTileData>(RsHandle(Handle("Terrain/A.RndTileData", RsBuiltinType::RndTileData)));
        tile.Heightfield_ = RsRef<Heightfield>(RsHandle(Handle("Terrain/A.Heightfield", RsBuiltinType::Heightfield)));
        m_level.AggregateTiles.Set({1, -1}, tile);
        m_level.AggregateTiles.Set({2, -1}, TileData());
    }
    void TearDown() override
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    static u32 Handle(const char* name, RsBuiltinType type)
    {
        const u32 handle = RsHandleWord::FromName(name, &Rs_BuiltinType(type));
        EXPECT_TRUE(RsHandleWord::IsValid(handle)) << name;
        return handle;
    }
    static const Rs_Row& Row(const RsRef<RndTileData>& ref) { return *Rs_InstanceMgr::Get()->GetRow(ref.GetRow()); }

    // The loading threads read the clump's resources; this thread completes them and, as the
    // render data's owner, makes it; bounded so a lost load fails the test.
    bool WaitForLoad(LevelTerrainSource& source, QuadCellClump* clump)
    {
        for (u32 i = 0; i < 5000 && !source.IsClumpLoaded(clump); ++i)
        {
            Rs_InstanceMgr::Get()->ProcessCompletions(false, -1, Rs_InstanceMgr::kNoRow);
            Rs_InstanceMgr::Get()->RunAssetConstruction(nullptr, -1, -1, false, Rs_InstanceMgr::kNoRow);
            Thread::Sleep(1);
        }
        return source.IsClumpLoaded(clump);
    }

    PackWriter m_writer;
    TempFolder m_root;
    LevelData m_level;
};

TEST_F(LevelTerrainSourceTest, ACellsClumpLoadsItsTileAndTheInstancesAreHeldWhileTheLevelsReadThem)
{
    LevelTerrainSource source(m_level);
    const RsRef<RndTileData> render = source.FindTile(1, -1)->RndTileData_;
    TerrainTileInstances instances;
    EXPECT_FALSE(source.AcquireInstances(1, -1, instances)) << "nothing is loaded yet";

    // Cells outside the world's tiles, or without render data, have no clump.
    EXPECT_EQ(source.CreateCellClump(0, 0, true), nullptr);
    EXPECT_EQ(source.CreateCellClump(2, -1, true), nullptr);

    QuadCellClump* clump = source.CreateCellClump(1, -1, true);
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(Row(render).references, 1u);
    source.LoadClump(clump);
    ASSERT_TRUE(WaitForLoad(source, clump));

    ASSERT_TRUE(source.AcquireInstances(1, -1, instances));
    ASSERT_NE(instances.render, nullptr);
    ASSERT_EQ(instances.side, kSide);
    EXPECT_EQ(instances.samples[3 + 2 * kSide], SourceRamp(3, 2));
    EXPECT_EQ(Row(render).acquisitions, 1u);
    source.LockTiles();
    source.UnlockTiles();
    source.ReleaseInstances(1, -1);
    EXPECT_EQ(Row(render).acquisitions, 0u);

    // A second clump of the same cell shares the resources: destroying the first keeps them.
    QuadCellClump* second = source.CreateCellClump(1, -1, false);
    ASSERT_NE(second, nullptr);
    source.DestroyClump(clump);
    EXPECT_TRUE(source.IsClumpLoaded(second));
    source.DestroyClump(second);
    EXPECT_EQ(Row(render).references, 0u);
    EXPECT_FALSE(source.AcquireInstances(1, -1, instances)) << "the last clump took the tile away";
}
} // namespace
