/*
 * Drives a three by three block of dynamic terrain tiles with a moving viewer and checks the
 * patches they hand out: their place in the tile, their LOD and the fit of their edges. The
 * fixture keeps one level set and nine tiles that point to it, while TileWorld generates the
 * matching heights and render data. A frame updates the set from the viewer, lets the tiles gather
 * in turn and then sets the edge flags. Tiles and world share one row-major order, so entry 4 is
 * cell (1, 1) in both.
 */
#include "terrain/QuadTileDynamic.h"

#include "render/SceneFrame.h"
#include "render/records/VertexBuffer.h"
#include "terrain/PatchIndices.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadPatchBuffer.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainStream.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tests/terrain/PatchEdgeFixture.h"
#include "tools/TerrainDataWriter.h"

#include "resources/MemFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace
{
constexpr u32 kTileSide = 512;
constexpr float kTerrainHeight = 300.0f;

// A Gaussian hill centred on sample (700, 800), inside the middle tile, on ground that rises with
// x. At the centre it gives 12000 + 30000 + 3 * 700 = 44100, well under 65535, so the conversion
// to u16 does not wrap anywhere on the three tiles.
u16 DynamicHeight(s64 x, s64 z)
{
    const double dx = double(x) - 700.0, dz = double(z) - 800.0;
    return u16(std::lround(12000.0 + 30000.0 * std::exp(-(dx * dx + dz * dz) / (2.0 * 250.0 * 250.0)) + 3.0 * double(x)));
}

// 3 x 3 world tiles of 512 samples from one height function, each with its render data (quadtree
// of `levels` levels) and border samples.
struct TileWorld
{
    explicit TileWorld(u32 levels = 4, u32 side = kTileSide)
    {
        for (u32 tz = 0; tz < 3; ++tz)
            for (u32 tx = 0; tx < 3; ++tx)
                tiles.push_back(std::make_unique<GeneratedTile>(levels, side, tx, tz, DynamicHeight));
    }
    // `side` is what the instance claims, not what the tile was generated with, so a test can make
    // the two disagree. The result is built on a pointer to the tile's samples, so the world must
    // outlive its use.
    TerrainTileInstances Instances(u32 tx, u32 tz, u32 side = kTileSide) const
    {
        const GeneratedTile& tile = *tiles[tz * 3 + tx];
        return TerrainTileInstances{tile.render, tile.samples.data(), side};
    }

    std::vector<std::unique_ptr<GeneratedTile>> tiles;
};

class QuadTileDynamicTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        CreateManager(64, 64);
        ASSERT_TRUE(set.Setup(512, kTerrainHeight, 0.0f, 0.0f, 0.0f));
        for (s32 tz = 0; tz < 3; ++tz)
            for (s32 tx = 0; tx < 3; ++tx)
            {
                tiles.push_back(std::make_unique<QuadTileDynamic>(&set, 2, 7, 2));
                tiles.back()->SetUpAt(tx, tz);
            }
    }
    void TearDown() override
    {
        // The tiles go while the manager they were made under still exists; left to the fixture's
        // destructor, they would go after the base TearDown.
        tiles.clear();
        ManagerTest::TearDown();
    }

    // One frame: the set follows the viewer, every tile gathers, the drawn patches get their stitch
    // flags. Answers the drawn patches.
    std::vector<QuadPatch*> Frame(float x, float z, const TileWorld& world)
    {
        frame.cullView.eye = vec3(x, 0.0f, z);
        set.Update(frame);
        Array<QuadPatch*> drawn;
        for (u32 t = 0; t < tiles.size(); ++t)
            tiles[t]->Gather(world.Instances(t % 3, t / 3), nullptr, drawn);
        // Gathering can change LODs, so the flags wait until all nine tiles are done. Set tile by
        // tile, they could miss a later change in a neighbouring tile.
        std::vector<QuadPatch*> out;
        for (QuadPatch* patch : drawn)
        {
            patch->tile->SetEdgeFlags(*patch);
            out.push_back(patch);
        }
        return out;
    }

    QuadLevelSet set;
    std::vector<std::unique_ptr<QuadTileDynamic>> tiles;
    SceneFrame frame;
};

TEST_F(QuadTileDynamicTest, PatchesComeInQuadtreeOrderWithTheirPlaces)
{
    QuadTileDynamic& tile = *tiles[4]; // cell (1, 1)
    ASSERT_EQ(tile.PatchCount(), 64u);
    const QuadPatch* p = tile.Patches();
    // Patch indices interleave column and row bits, column first. Index 5 is binary 0101: column
    // 3, row 0, so 3 * 64 = 192 samples across. Index 10 is 1010: column 0, row 3.
    EXPECT_EQ(p[5].columnOffset, 192);
    EXPECT_EQ(p[5].rowOffset, 0);
    EXPECT_EQ(p[10].columnOffset, 0);
    EXPECT_EQ(p[10].rowOffset, 192);
    for (u32 i = 0; i < 64; ++i)
    {
        EXPECT_EQ(p[i].depth, 3);
        EXPECT_EQ(p[i].index, s32(i));
        // The key is the patch centre in world samples: for patch 5, 512 + 192 + 32 = 736.
        EXPECT_EQ(p[i].keyX, 512 + p[i].columnOffset + 32);
        EXPECT_EQ(p[i].keyY, 512 + p[i].rowOffset + 32);
    }
    EXPECT_EQ(tile.Bounds().min.x, 512.0f);
    EXPECT_EQ(tile.Bounds().max.z, 1024.0f);
}

TEST_F(QuadTileDynamicTest, LodFollowsTheIntegerDistance)
{
    // The LOD goes up where the distance plus one reaches 128, 256, 512 and 2048; the pairs
    // 126/127, 254/255, 510/511 and 2046/2047 sit on both sides of those steps.
    const struct
    {
        s32 r;
        s32 lod;
    } cases[] = {{0, 0}, {126, 0}, {127, 1}, {254, 1}, {255, 2}, {510, 2}, {511, 3}, {2046, 4}, {2047, 5}, {4000, 5}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(QuadTileDynamic::PatchLod(c.r, 0, 0, 0), c.lod) << c.r;
        EXPECT_EQ(QuadTileDynamic::PatchLod(-7, c.r + 3, -7, 3), c.lod) << c.r;
    }
}

// A viewer crossing the tiles at five units a frame (the pace of 3,000 units over 600 frames):
// adjacent drawn patches use the same vertices along their shared edge every frame, and no more
// than four patches change LOD in a frame.
TEST_F(QuadTileDynamicTest, WalkingViewerLeavesNoCracksAndChangesFewLodsAFrame)
{
    const TileWorld world;
    std::map<const QuadPatch*, s32> lods;
    SharedEdgeChecker edgeChecker;
    for (int f = 0; f < 120; ++f)
    {
        const std::vector<QuadPatch*> drawn = Frame(300.0f + 4.0f * float(f), 200.0f + 3.0f * float(f), world);
        SCOPED_TRACE(testing::Message() << "frame " << f);
        ASSERT_EQ(drawn.size(), 576u);
        int changes = 0;
        for (const QuadPatch* patch : drawn)
        {
            auto known = lods.find(patch);
            if (known != lods.end() && known->second != patch->buffer->lod)
                ++changes;
            lods[patch] = patch->buffer->lod;
        }
        if (f > 0)
        {
            EXPECT_LE(changes, QuadTileDynamic::kMaxLodChangesPerFrame);
        }
        edgeChecker.Check(drawn);
    }
}

TEST_F(QuadTileDynamicTest, ADeviceResetRebuildsEveryVisiblePatchInTheNextFrame)
{
    const TileWorld world;
    Frame(700.0f, 700.0f, world);
    // The limit on LOD changes must not hold back dirty patches: one frame with the viewer unmoved
    // has to leave all 576 clean.
    for (auto& tile : tiles)
        tile->MarkDirty();
    const std::vector<QuadPatch*> drawn = Frame(700.0f, 700.0f, world);
    EXPECT_EQ(drawn.size(), 576u);
    for (const QuadPatch* patch : drawn)
        EXPECT_FALSE(patch->dirty);

    // A far jump: every patch wants another LOD, four are rebuilt a frame.
    std::map<const QuadPatch*, s32> before;
    for (const QuadPatch* patch : drawn)
        before[patch] = patch->buffer->lod;
    const std::vector<QuadPatch*> next = Frame(100.0f, 1500.0f, world);
    int changed = 0;
    for (const QuadPatch* patch : next)
        changed += before[patch] != patch->buffer->lod;
    EXPECT_EQ(changed, 4);
}

TEST_F(QuadTileDynamicTest, UnusableInstancesDrawNothing)
{
    // The first case is consistent in itself but does not match the set's 512 samples. The second
    // claims one sample less than was generated. In the third the deepest depth is 2, with 16
    // nodes, while the patches sit at depth 3.
    const struct
    {
        const char* name;
        u32 levels, side, claimedSide;
    } cases[] = {{"height field smaller than the tile", 4, 256, 256},
                 {"side differs from the border samples", 4, 512, 511},
                 {"tree too shallow for the patches", 3, 512, 512}};
    for (const auto& c : cases)
    {
        const TileWorld world(c.levels, c.side);
        Array<QuadPatch*> drawn;
        tiles[0]->Gather(world.Instances(0, 0, c.claimedSide), nullptr, drawn);
        EXPECT_EQ(drawn.Count(), 0u) << c.name;
    }
}
} // namespace
