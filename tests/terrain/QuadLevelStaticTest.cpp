#include "terrain/QuadLevelStatic.h"

#include "core/Frustum.h"
#include "render/FrameArenaPool.h"
#include "render/SceneFrame.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadTerrainSource.h"
#include "terrain/QuadTileData.h"
#include "terrain/QuadTileSnapshots.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tests/terrain/TerrainFrame.h"
#include "tests/terrain/TestCellClump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace
{
constexpr s32 kShift = 10;

// Cells 0..7 of a level of 1024-unit cells carry prepared tiles, except (5, 2). A prepared tile
// loads at the frame boundary after its clump asked for it.
class StaticSource final : public QuadTerrainSource
{
public:
    static constexpr u32 kTexture = (500u << 4) | 1u;

    StaticSource() { tile.Texture = kTexture; }

    u32 StaticTileHandle(s32 cx, s32 cy, s32 shift) override
    {
        EXPECT_EQ(shift, kShift);
        if (cx < 0 || cy < 0 || cx > 7 || cy > 7 || (cx == 5 && cy == 2))
            return 0xFFFFFFF0u;
        return u32((cy * 8 + cx + 1) << 4) | 1u;
    }
    QuadCellClump* CreateStaticClump(u32 handle) override
    {
        created.push_back(handle);
        ++alive;
        return new QuadCellClump{0, 0, {handle}};
    }
    QuadCellClump* CreateCellClump(s32, s32, bool) override { return nullptr; }
    bool IsClumpLoaded(const QuadCellClump* clump) override
    {
        return std::all_of(clump->resources.begin(), clump->resources.end(), [&](u64 h) { return resident.count(u32(h)) != 0; });
    }
    void LoadClump(QuadCellClump* clump) override
    {
        for (u64 h : clump->resources)
            requested.insert(u32(h));
    }
    void DestroyClump(QuadCellClump* clump) override
    {
        --alive;
        delete clump;
    }
    const QuadTileData* LoadedQuadTile(u32 handle) override
    {
        if (resident.count(handle))
            return &tile;
        ++tileRequests;
        return nullptr;
    }
    void AddToClump(QuadCellClump* clump, u32 handle) override
    {
        if (std::find(clump->resources.begin(), clump->resources.end(), handle) == clump->resources.end())
            clump->resources.push_back(handle);
    }
    bool AcquireInstances(s32, s32, TerrainTileInstances&) override { return false; }
    void ReleaseInstances(s32, s32) override {}
    void LockTiles() override {}
    void UnlockTiles() override {}

    void FinishLoads()
    {
        resident.insert(requested.begin(), requested.end());
        requested.clear();
    }

    QuadTileData tile;
    std::set<u32> resident, requested;
    std::vector<u32> created;
    int alive = 0;
    int tileRequests = 0;
};

class QuadLevelStaticTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        CreateManager(64, 64);
        FrameArenaPool::Create();
        set.SetSource(&source);
        ASSERT_TRUE(set.Setup(512, 0.0f, 0.0f, 0.0f, 0.0f));
        level.Initialize(&set, 3, 4, 6);
    }
    void TearDown() override
    {
        level.ReleaseAll();
        EXPECT_EQ(source.alive, 0);
        FrameArenaPool::Destroy();
        ManagerTest::TearDown();
    }
    static std::vector<s32> Cells(const s32* pos) { return {pos[0] >> kShift, pos[1] >> kShift}; }

    QuadLevelSet set;
    StaticSource source;
    QuadLevelStatic level;
};

TEST_F(QuadLevelStaticTest, FirstUpdatesThenSmallMovesWaitForTheirClumps)
{
    // Cell (1, 1): the window 0..3 holds (0, 0), where new tiles stand, so without commit every
    // slot counts as in place; the commit still finds the move big and builds all 16 tiles.
    s32 pos[2] = {1 * 1024 + 5, 1 * 1024 + 5};
    EXPECT_TRUE(level.Update(pos, false));
    EXPECT_EQ(level.PendingCount(), 0u);
    EXPECT_EQ(level.GetValidRect()[0], -2147483647 - 1);
    EXPECT_TRUE(level.Update(pos, true));
    EXPECT_EQ(level.GetValidRect()[0], 0);
    EXPECT_EQ(level.GetValidRect()[3], 4);
    EXPECT_EQ(source.alive, 16);
    const QuadTileStatic* tile = level.FindTile(2, 3);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->bounds.min.x, 2048.0f);
    EXPECT_EQ(tile->bounds.max.z, 4096.0f);
    EXPECT_EQ(tile->transform.m[0][0], 16.0f);
    EXPECT_EQ(tile->transform.m[3][2], 3072.0f);
    EXPECT_EQ(tile->textureScale[0], 1.0f / 64.0f);
    source.FinishLoads();

    // Two columns on: columns 4 and 5 wait for their clumps; the window stays until they load.
    pos[0] = 3 * 1024 + 5;
    EXPECT_FALSE(level.Update(pos, false));
    EXPECT_EQ(level.PendingCount(), 8u); // (5, 2) waits too, without a clump
    EXPECT_FALSE(level.Update(pos, true));
    EXPECT_EQ(level.GetValidRect()[0], 0);
    source.FinishLoads();
    EXPECT_TRUE(level.Update(pos, false));
    EXPECT_TRUE(level.Update(pos, true));
    EXPECT_EQ(level.GetValidRect()[0], 2);
    EXPECT_EQ(level.PendingCount(), 0u);
    EXPECT_EQ(level.FindTile(5, 2), nullptr);
    EXPECT_NE(level.FindTile(5, 3), nullptr);
    EXPECT_EQ(level.FindTile(0, 0), nullptr);
    EXPECT_EQ(source.alive, 15);

    // Within the same window only the cell changes: nothing is made, and the level settles.
    source.created.clear();
    pos[0] = 4 * 1024 + 5;
    EXPECT_TRUE(level.NeedsUpdate(pos));
    EXPECT_TRUE(level.Update(pos, true));
    EXPECT_FALSE(level.NeedsUpdate(pos));
    // One row on: the inactive tile of (5, 2) stays in the window and is not made again.
    pos[1] = 3 * 1024 + 5;
    EXPECT_FALSE(level.Update(pos, false));
    source.FinishLoads();
    EXPECT_TRUE(level.Update(pos, false));
    EXPECT_TRUE(level.Update(pos, true));
    EXPECT_EQ(level.GetValidRect()[1], 2);
    for (u32 handle : source.created)
        EXPECT_NE(handle, source.StaticTileHandle(5, 2, kShift) & ~0u);
    EXPECT_EQ(std::set<u32>(source.created.begin(), source.created.end()).size(), 8u); // rows 4, 5 x columns 2..5
}

TEST_F(QuadLevelStaticTest, BlocksJoinTheStaticListsByTheirFarthestCorner)
{
    s32 pos[2] = {424, 224};
    ASSERT_TRUE(level.Update(pos, true));
    source.FinishLoads();
    const Frustum everything = EverythingFrustum();
    const s32 none[4] = {0, 0, 0, 0};

    // Cell (0, 0) spans 0..1024: from (424, 0, 224) its farthest corner (1024, 0, 1024) lies
    // 1000 units away. Far planes 1256 and 1257 put it exactly at and just inside 256 units.
    const struct
    {
        float farDistance;
        bool fades;
    } cases[] = {{1256.0f, true}, {1257.0f, false}};
    for (const auto& c : cases)
    {
        SceneFrame frame;
        frame.renderView.farDistance = c.farDistance;
        const s32 hole[4] = {1, 0, 4, 4}; // columns 1..3 belong to a finer level
        level.AddSnapshots(&frame, vec3(424.0f, 0.0f, 224.0f), hole, everything, frame.arena);
        // The window -2..1 holds four cells of the world; the hole takes column 1.
        ASSERT_EQ(frame.passes[SceneFrame::kStaticTerrain].Count(), 2u) << c.farDistance;
        bool found = false;
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kStaticTerrain])
        {
            auto* block = static_cast<QuadTileStaticSnapshot*>(snapshot);
            EXPECT_EQ(block->flags & (QuadTileStaticSnapshot::kFlag | (1u << 27)), QuadTileStaticSnapshot::kFlag);
            EXPECT_EQ(block->sortKey, s64(block->distance * 16384.0f));
            if (block->boundsMin.x == 0.0f && block->boundsMin.z == 0.0f)
            {
                found = true;
                EXPECT_EQ(block->distance, 0.0f);
                EXPECT_EQ(block->fade, c.fades);
                const auto& second = frame.passes[SceneFrame::kStaticTerrain2];
                EXPECT_EQ(std::find(second.begin(), second.end(), snapshot) != second.end(), c.fades);
            }
        }
        EXPECT_TRUE(found);
    }

    // The texture joins the clump at the first snapshot after the tile loaded, not before.
    const QuadTileStatic* tile = level.FindTile(0, 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->clump->resources.size(), 2u);
    EXPECT_EQ(tile->clump->resources[1], StaticSource::kTexture);

    // A tile whose data is not loaded makes no snapshot and is asked for again.
    source.resident.clear();
    SceneFrame frame;
    level.AddSnapshots(&frame, vec3(424.0f, 0.0f, 224.0f), none, everything, frame.arena);
    EXPECT_TRUE(frame.passes[SceneFrame::kStaticTerrain].IsEmpty());
    EXPECT_EQ(source.tileRequests, 4);
}

// An occluder volume around a box grown by a margin: it hides the box and anything inside.
OccluderVolume VolumeAround(const Box3& box, float margin)
{
    const Plane planes[6] = {
        Plane(-1.0f, 0.0f, 0.0f, box.min.x - margin), Plane(1.0f, 0.0f, 0.0f, -(box.max.x + margin)),
        Plane(0.0f, -1.0f, 0.0f, box.min.y - margin), Plane(0.0f, 1.0f, 0.0f, -(box.max.y + margin)),
        Plane(0.0f, 0.0f, -1.0f, box.min.z - margin), Plane(0.0f, 0.0f, 1.0f, -(box.max.z + margin)),
    };
    return OccluderVolume::FromPlanes(planes, 6);
}

TEST_F(QuadLevelStaticTest, BlocksOutsideTheRegionBoxesOrBehindAnOccluderAreNotDrawn)
{
    s32 pos[2] = {424, 224};
    ASSERT_TRUE(level.Update(pos, true));
    source.FinishLoads();
    const Frustum everything = EverythingFrustum();
    const s32 none[4] = {0, 0, 0, 0};
    auto drawnCells = [&](SceneFrame& frame)
    {
        level.AddSnapshots(&frame, vec3(424.0f, 0.0f, 224.0f), none, everything, frame.arena);
        std::set<std::pair<s32, s32>> cells;
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kStaticTerrain])
            cells.insert({s32(snapshot->boundsMin.x) >> kShift, s32(snapshot->boundsMin.z) >> kShift});
        return cells;
    };
    using Cells = std::set<std::pair<s32, s32>>;
    {
        SceneFrame frame;
        EXPECT_EQ(drawnCells(frame), (Cells{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    }
    {
        // Two region boxes: one inside cell (0, 0), one touching cell (1, 1) at its corner.
        SceneFrame frame;
        frame.visibilityBoxes.Add(Box3(vec3(100.0f, -5.0f, 100.0f), vec3(200.0f, 5.0f, 200.0f)));
        frame.visibilityBoxes.Add(Box3(vec3(2048.0f, -5.0f, 2048.0f), vec3(2100.0f, 5.0f, 2100.0f)));
        EXPECT_EQ(drawnCells(frame), (Cells{{0, 0}, {1, 1}}));
    }
    {
        // An occluder around cell (1, 0) hides it; one that reaches only part of cell (0, 1) does not.
        SceneFrame frame;
        frame.occluders[0].Add(VolumeAround(Box3(vec3(1024.0f, 0.0f, 0.0f), vec3(2048.0f, 0.0f, 1024.0f)), 1.0f));
        frame.occluders[0].Add(VolumeAround(Box3(vec3(0.0f, 0.0f, 1024.0f), vec3(1000.0f, 0.0f, 2048.0f)), 1.0f));
        EXPECT_EQ(drawnCells(frame), (Cells{{0, 0}, {0, 1}, {1, 1}}));
    }
}
} // namespace
