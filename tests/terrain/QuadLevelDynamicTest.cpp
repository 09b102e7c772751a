#include "terrain/QuadLevelDynamic.h"

#include "render/FrameArenaPool.h"
#include "render/RenderResourceCache.h"
#include "render/SceneFrame.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadLevelStatic.h"
#include "terrain/QuadTileData.h"
#include "terrain/QuadTerrainSource.h"
#include "terrain/QuadTileDynamic.h"
#include "terrain/QuadTileSnapshots.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainStream.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tests/terrain/PatchEdgeFixture.h"
#include "tests/terrain/TerrainFrame.h"
#include "tests/terrain/TestCellClump.h"
#include "tools/TerrainDataWriter.h"

#include "resources/MemFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace
{
constexpr u32 kSide = 512;
constexpr s32 kWorldTiles = 8;

u16 RollingHeight(s64 x, s64 z)
{
    const double h = 20000.0 + 9000.0 * std::sin(double(x) / 310.0) * std::cos(double(z) / 270.0) + 2.5 * double(x) -
                     1.5 * double(z);
    return u16(std::lround(h));
}

// An 8 x 8-tile world of one analytic height function behind the level's clumps. A clump holds
// its cell's render data and height field and the texture its 2 x 2 block of cells shares; a
// resource loads at the frame boundary after a load was asked for, and unloads when its last
// clump goes. Tiles are generated when first loaded.
class WorldSource final : public QuadTerrainSource
{
public:
    static u64 Resource(u32 kind, s32 x, s32 y) { return u64(kind) << 40 | u64(u32(x) & 0xFFFFF) << 20 | (u32(y) & 0xFFFFF); }

    QuadCellClump* CreateCellClump(s32 cx, s32 cy, bool withHeightfield) override
    {
        if (cx < 0 || cy < 0 || cx >= kWorldTiles || cy >= kWorldTiles)
            return nullptr;
        auto* clump = new QuadCellClump{cx, cy, {Resource(0, cx, cy), Resource(2, cx >> 1, cy >> 1)}};
        if (withHeightfield)
            clump->resources.push_back(Resource(1, cx, cy));
        for (u64 r : clump->resources)
            ++m_counts[r];
        ++clumpsAlive;
        return clump;
    }
    bool IsClumpLoaded(const QuadCellClump* clump) override
    {
        for (u64 r : clump->resources)
            if (!m_resident.count(r))
                return false;
        return true;
    }
    void LoadClump(QuadCellClump* clump) override
    {
        for (u64 r : clump->resources)
            if (!m_resident.count(r))
                m_requested.insert(r);
    }
    void DestroyClump(QuadCellClump* clump) override
    {
        for (u64 r : clump->resources)
            if (--m_counts[r] == 0)
            {
                m_counts.erase(r);
                m_resident.erase(r);
                m_requested.erase(r);
                unloadedThisFrame.insert(r);
            }
        --clumpsAlive;
        delete clump;
    }
    bool AcquireInstances(s32 cx, s32 cy, TerrainTileInstances& out) override
    {
        EXPECT_EQ(lockDepth, 1);
        // With prepared tiles the height fields load with the world's tiles, not with the clumps.
        const bool heights = staticTiles ? !withheld.count({cx, cy}) : m_resident.count(Resource(1, cx, cy)) != 0;
        if (!m_resident.count(Resource(0, cx, cy)) || !heights)
            return false;
        const GeneratedTile& tile = TileAt(cx, cy);
        out = TerrainTileInstances{tile.render, tile.samples.data(), kSide};
        return true;
    }
    void ReleaseInstances(s32, s32) override {}

    // The shared texture of a clump's 2 x 2 block of cells, as a texture handle.
    static u32 BlockTexture(s32 bx, s32 by) { return u32((by * kWorldTiles + bx + 1) << 4) | 1u; }
    void CollectTextures(const QuadCellClump* clump, Array<u32>& out) override
    {
        for (u64 r : clump->resources)
            if ((r >> 40) == 2)
                out.Add(BlockTexture(s32((r >> 20) & 0xFFFFF), s32(r & 0xFFFFF)));
    }

    // Prepared tiles for every cell of the world, each loading through its own clump.
    bool HasStaticTiles() override { return staticTiles; }
    u32 StaticTileHandle(s32 cx, s32 cy, s32 shift) override
    {
        EXPECT_EQ(shift, 9);
        if (cx < 0 || cy < 0 || cx >= kWorldTiles || cy >= kWorldTiles)
            return 0xFFFFFFF0u;
        return u32((cy * kWorldTiles + cx + 1) << 4) | 1u;
    }
    QuadCellClump* CreateStaticClump(u32 handle) override
    {
        auto* clump = new QuadCellClump{0, 0, {Resource(3, s32(handle >> 4), 0)}};
        ++m_counts[clump->resources[0]];
        ++clumpsAlive;
        return clump;
    }
    const QuadTileData* LoadedQuadTile(u32 handle) override
    {
        return m_resident.count(Resource(3, s32(handle >> 4), 0)) ? &m_prepared : nullptr;
    }
    static s32 StaticCellX(u32 handle) { return s32((handle >> 4) - 1) % kWorldTiles; }
    static s32 StaticCellY(u32 handle) { return s32((handle >> 4) - 1) / kWorldTiles; }

    void LockTiles() override { ++lockDepth; }
    void UnlockTiles() override { --lockDepth; }

    // The frame boundary: asked-for loads finish.
    void FinishLoads()
    {
        for (u64 r : m_requested)
            m_resident.insert(r);
        m_requested.clear();
    }
    bool Held(u64 r) const { return m_counts.count(r) != 0; }

    int clumpsAlive = 0;
    int lockDepth = 0;
    std::set<u64> unloadedThisFrame;
    bool staticTiles = false;
    std::set<std::pair<s32, s32>> withheld; // cells whose height field is not loaded

private:
    const GeneratedTile& TileAt(s32 cx, s32 cy)
    {
        std::unique_ptr<GeneratedTile>& tile = m_tiles[{cx, cy}];
        if (!tile)
            tile = std::make_unique<GeneratedTile>(4, kSide, u32(cx), u32(cy), RollingHeight);
        return *tile;
    }

    std::map<std::pair<s32, s32>, std::unique_ptr<GeneratedTile>> m_tiles;
    QuadTileData m_prepared;
    std::map<u64, int> m_counts;
    std::set<u64> m_resident, m_requested;
};

QuadLevel* MakeDynamicOnly(bool dynamic) { return dynamic ? new QuadLevelDynamic() : nullptr; }

class QuadLevelDynamicTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        CreateManager(64, 64);
        FrameArenaPool::Create();
        set = std::make_unique<QuadLevelSet>(&MakeDynamicOnly);
        set->SetSource(&source);
        ASSERT_TRUE(set->Setup(512, 300.0f, 0.0f, 0.0f, 0.0f));
        ASSERT_EQ(set->Levels().Count(), 1u);
        level = static_cast<QuadLevelDynamic*>(set->Levels()[0]);
    }
    void TearDown() override
    {
        set.reset();
        EXPECT_EQ(source.clumpsAlive, 0);
        FrameArenaPool::Destroy();
        ManagerTest::TearDown();
    }

    // One drawn frame as the renderer runs it: loads finish, the nest follows the viewer and
    // gathers, every dynamic terrain snapshot is prepared. Answers the drawn patches.
    std::vector<QuadPatch*> Frame(SceneFrame& frame, float x, float z, float viewSize = 10000.0f)
    {
        source.FinishLoads();
        source.unloadedThisFrame.clear();
        RunTerrainFrame(*set, frame, x, z, viewSize);
        std::vector<QuadPatch*> drawn;
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kDynamicTerrain])
            drawn.push_back(static_cast<QuadTileDynamicSnapshot*>(snapshot)->patch);
        return drawn;
    }

    WorldSource source;
    std::unique_ptr<QuadLevelSet> set;
    QuadLevelDynamic* level = nullptr;
};

TEST_F(QuadLevelDynamicTest, WindowsRecentreAroundTheViewerCell)
{
    // Cell -> the window's first column, through the level's commits.
    const struct
    {
        s32 cell, first;
    } cases[] = {{5, 4}, {6, 4}, {4, 2}, {7, 6}, {3, 2}, {7, 6}, {-1, -2}};
    s32 previous = QuadWindowRing::kEmpty;
    for (const auto& c : cases)
    {
        const s32 pos[2] = {c.cell * 512 + 100, 3 * 512};
        // The two passes: nothing commits while a new cell's clump loads.
        if (!level->Update(pos, false))
        {
            EXPECT_EQ(level->Window().x0, previous) << c.cell;
            source.FinishLoads();
            ASSERT_TRUE(level->Update(pos, false)) << c.cell;
        }
        ASSERT_TRUE(level->Update(pos, true)) << c.cell;
        EXPECT_EQ(level->Window().x0, c.first) << c.cell;
        EXPECT_EQ(level->Window().y0, 2);
        const s32* valid = level->GetValidRect();
        EXPECT_EQ(valid[0], c.first);
        EXPECT_EQ(valid[2], c.first + 4);
        EXPECT_FALSE(level->NeedsUpdate(pos)) << c.cell;
        // Every slot holds a cell of the window; cells outside the world stay inactive.
        std::set<std::pair<s32, s32>> cells;
        for (u32 slot = 0; slot < 16; ++slot)
        {
            const QuadTileDynamic* tile = level->Tile(slot);
            s32 x, y;
            level->Window().SlotCell(slot / 4, slot % 4, x, y);
            const bool inWorld = x >= 0 && x < kWorldTiles && y >= 0 && y < kWorldTiles;
            EXPECT_EQ(tile->IsActive(), inWorld) << x << "," << y;
            if (tile->IsActive())
            {
                EXPECT_EQ(tile->CellX(), x);
                EXPECT_EQ(tile->CellY(), y);
            }
            cells.insert({x, y});
        }
        EXPECT_EQ(cells.size(), 16u);
        previous = c.first;
    }
}

TEST_F(QuadLevelDynamicTest, SmallMovesKeepTheTilesThatStayAndBigOnesRebuild)
{
    s32 pos[2] = {3 * 512 + 10, 3 * 512 + 10};
    ASSERT_TRUE(level->Update(pos, true)); // the first update is big: built at once
    EXPECT_EQ(source.clumpsAlive, 16);
    source.FinishLoads();
    std::map<std::pair<s32, s32>, const QuadPatchBuffer*> before;
    SceneFrame frame;
    for (QuadPatch* patch : Frame(frame, float(pos[0]), float(pos[1])))
        before[{patch->keyX, patch->keyY}] = patch->buffer;
    ASSERT_FALSE(before.empty());

    // Two columns on: the 8 tiles of the remaining columns keep their patches' buffers.
    pos[0] += 2 * 512;
    EXPECT_FALSE(level->Update(pos, false));
    EXPECT_EQ(level->Window().x0, 2);
    EXPECT_EQ(level->PendingCount(), 8u);
    const s32* valid = level->GetValidRect();
    EXPECT_EQ(valid[0], 4);
    EXPECT_EQ(valid[2], 6);
    source.FinishLoads();
    ASSERT_TRUE(level->Update(pos, false));
    ASSERT_TRUE(level->Update(pos, true));
    EXPECT_EQ(level->Window().x0, 4);
    EXPECT_EQ(level->Window().ringX, 2);
    u32 kept = 0;
    for (u32 slot = 0; slot < 16; ++slot)
    {
        QuadTileDynamic* tile = level->Tile(slot);
        if (!tile->IsActive() || tile->CellX() > 5)
            continue;
        for (u32 i = 0; i < tile->PatchCount(); ++i)
        {
            const QuadPatch& patch = tile->Patches()[i];
            auto found = before.find({patch.keyX, patch.keyY});
            if (found != before.end() && patch.buffer)
            {
                EXPECT_EQ(patch.buffer, found->second);
                ++kept;
            }
        }
    }
    EXPECT_GT(kept, 0u);

    // Four cells at once (with commit false first, as the two passes do): the first pass only
    // records pending clumps and empties the valid rectangle; the commit rebuilds every tile.
    pos[1] += 4 * 512;
    EXPECT_FALSE(level->Update(pos, false));
    EXPECT_EQ(level->GetValidRect()[0], QuadLevelDynamic::kEmptyRect[0]);
    EXPECT_EQ(level->Window().y0, 2);
    EXPECT_TRUE(level->Update(pos, true));
    EXPECT_EQ(level->Window().y0, 6);
    EXPECT_EQ(level->Window().ringX, 0);
    EXPECT_EQ(level->PendingCount(), 0u);
    EXPECT_EQ(source.clumpsAlive, 8); // rows 8 and 9 lie outside the world
}

// A viewer walking 3,000 units over 600 frames across the 8 x 8-tile world: the window follows
// without committing cells before they load, shared resources never unload on the way, adjacent
// drawn patches meet without cracks and at most four patches change LOD a frame.
TEST_F(QuadLevelDynamicTest, WalkAcrossTheWorldLeavesNoCracksAndUnloadsNothingShared)
{
    SceneFrame frame;
    SharedEdgeChecker edgeChecker;
    std::map<const QuadPatch*, std::pair<const QuadPatchBuffer*, s32>> lods;
    std::set<std::pair<s32, s32>> windowsSeen;
    for (int f = 0; f < 600; ++f)
    {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const float x = 600.0f + 4.0f * float(f), z = 700.0f + 3.0f * float(f);
        const s32 oldWindow[2] = {level->Window().x0, level->Window().y0};
        const std::vector<QuadPatch*> drawn = Frame(frame, x, z, 1024.0f);

        // The committed window is the viewer's, or the previous one while new cells load.
        const s32 cell[2] = {RoundToInt(x) >> 9, RoundToInt(z) >> 9};
        const s32 want[2] = {QuadWindowRing::Start(cell[0]), QuadWindowRing::Start(cell[1])};
        const s32 now[2] = {level->Window().x0, level->Window().y0};
        EXPECT_TRUE((now[0] == want[0] && now[1] == want[1]) || (now[0] == oldWindow[0] && now[1] == oldWindow[1]));
        windowsSeen.insert({now[0], now[1]});
        // A committed window has every cell's clump loaded.
        if (now[0] != oldWindow[0] || now[1] != oldWindow[1])
        {
            EXPECT_EQ(level->PendingCount(), 0u);
        }

        for (u64 r : source.unloadedThisFrame)
            EXPECT_FALSE(source.Held(r)) << "resource " << r << " unloaded and taken again";
        EXPECT_EQ(source.lockDepth, 0);

        // The first pass waits for the first cells' clumps; the frame after draws.
        ASSERT_TRUE(f < 1 || !drawn.empty());
        int changes = 0;
        for (const QuadPatch* patch : drawn)
        {
            auto known = lods.find(patch);
            if (known != lods.end() && known->second.first == patch->buffer && known->second.second != patch->buffer->lod)
                ++changes;
            lods[patch] = {patch->buffer, patch->buffer->lod};
        }
        EXPECT_LE(changes, QuadTileDynamic::kMaxLodChangesPerFrame);
        edgeChecker.Check(const_cast<std::vector<QuadPatch*>&>(drawn));
    }
    EXPECT_GE(windowsSeen.size(), 5u);
}

TEST_F(QuadLevelDynamicTest, ADeviceResetRebuildsEveryDrawnPatchInTheNextFrame)
{
    SceneFrame frame;
    for (int f = 0; f < 3; ++f)
        Frame(frame, 1500.0f, 1500.0f);
    QuadLevelSet::OnDeviceReset(set.get());
    const std::vector<QuadPatch*> drawn = Frame(frame, 1500.0f, 1500.0f);
    ASSERT_FALSE(drawn.empty());
    for (const QuadPatch* patch : drawn)
        EXPECT_FALSE(patch->dirty);
}

// Counts the heap allocations made while set; none is refused.
u32 s_steadyAllocations = 0;
bool CountSteadyAllocation(size_t, MemoryTag)
{
    ++s_steadyAllocations;
    return false;
}

TEST_F(QuadLevelDynamicTest, AViewerStandingStillCostsNoAllocationAFrame)
{
    SceneFrame frame;
    const float x = 4 * 512 + 300.0f, z = 3 * 512 + 100.0f;
    const s32 pos[2] = {s32(x), s32(z)};
    // Until the loads are done and the patches have taken their LODs.
    u32 settled = 0;
    for (u32 i = 0; i < 400 && settled < 3; ++i)
    {
        Frame(frame, x, z, 1024.0f);
        settled = set->TilesBuiltThisFrame() == 0 && !level->NeedsUpdate(pos)
                      ? settled + 1
                      : 0;
    }
    ASSERT_EQ(settled, 3u);

    frame.Clear();
    Memory::SetFailHook(&CountSteadyAllocation);
    s_steadyAllocations = 0;
    u32 drawn = 0;
    for (u32 i = 0; i < 3; ++i)
    {
        RunTerrainFrame(*set, frame, x, z, 1024.0f);
        drawn = frame.passes[SceneFrame::kDynamicTerrain].Count();
    }
    Memory::SetFailHook(nullptr);
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(s_steadyAllocations, 0u);
    EXPECT_EQ(set->TilesBuiltThisFrame(), 0);
}
} // namespace

namespace
{
// A level data that lists prepared tiles: the dynamic level keeps a static child of its cell size.
class QuadLevelFallbackTest : public QuadLevelDynamicTest
{
protected:
    void SetUp() override
    {
        source.staticTiles = true;
        QuadLevelDynamicTest::SetUp();
    }
    // The cells of the frame's dynamic patches and of its static blocks.
    static std::set<std::pair<s32, s32>> DynamicCells(const SceneFrame& frame)
    {
        std::set<std::pair<s32, s32>> cells;
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kDynamicTerrain])
            cells.insert({s32(std::floor(snapshot->boundsMin.x / 512.0f)), s32(std::floor(snapshot->boundsMin.z / 512.0f))});
        return cells;
    }
    static std::set<std::pair<s32, s32>> StaticCells(const SceneFrame& frame)
    {
        std::set<std::pair<s32, s32>> cells;
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kStaticTerrain])
        {
            const u32 handle = static_cast<QuadTileStaticSnapshot*>(snapshot)->tileData;
            cells.insert({WorldSource::StaticCellX(handle), WorldSource::StaticCellY(handle)});
        }
        return cells;
    }
};

TEST_F(QuadLevelFallbackTest, TheStaticChildDrawsAroundTheViewersCellsAndStandsInForUnloadedOnes)
{
    const QuadLevelStatic* child = level->StaticChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetCellSize(), level->GetCellSize());

    // The viewer in cell (3, 3): both windows are columns and rows 2..5. Nothing commits before
    // the child's prepared tiles and the level's clumps have loaded.
    const s32 pos[2] = {3 * 512 + 100, 3 * 512 + 100};
    EXPECT_FALSE(level->Update(pos, false));
    source.FinishLoads();
    EXPECT_TRUE(level->Update(pos, false));
    ASSERT_TRUE(level->Update(pos, true));
    EXPECT_FALSE(level->NeedsUpdate(pos));
    EXPECT_EQ(child->Window().x0, 2);
    // The level's clumps leave the height fields to the world's tiles.
    for (u32 slot = 0; slot < 16; ++slot)
        EXPECT_TRUE(level->Tile(slot)->IsActive());
    for (s32 x = 2; x < 6; ++x)
        EXPECT_FALSE(source.Held(WorldSource::Resource(1, x, 3))) << x;

    // Cell (4, 3) has no height field yet: its prepared tile stands in.
    source.withheld.insert({4, 3});
    SceneFrame frame;
    Frame(frame, 3 * 512 + 100, 3 * 512 + 100);
    std::set<std::pair<s32, s32>> near, far;
    for (s32 y = 2; y <= 4; ++y)
        for (s32 x = 2; x <= 4; ++x)
            if (!(x == 4 && y == 3))
                near.insert({x, y});
    for (s32 y = 2; y < 6; ++y)
        for (s32 x = 2; x < 6; ++x)
            if (x == 5 || y == 5 || (x == 4 && y == 3))
                far.insert({x, y});
    EXPECT_EQ(DynamicCells(frame), near);
    EXPECT_EQ(StaticCells(frame), far);
}

TEST_F(QuadLevelDynamicTest, PatchesOutsideTheRegionBoxesOrBehindAnOccluderAreNotDrawn)
{
    const s32 pos[2] = {3 * 512 + 100, 3 * 512 + 100};
    EXPECT_FALSE(level->Update(pos, false));
    source.FinishLoads();
    ASSERT_TRUE(level->Update(pos, true));
    const Frustum everything = EverythingFrustum();
    const s32 none[4] = {0, 0, 0, 0};
    auto patchBoxes = [&](SceneFrame& frame)
    {
        level->AddSnapshots(&frame, vec3(3.0f * 512.0f, 0.0f, 3.0f * 512.0f), none, everything, frame.arena);
        std::vector<Box3> boxes;
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kDynamicTerrain])
            boxes.push_back(static_cast<QuadTileDynamicSnapshot*>(snapshot)->patch->bounds);
        return boxes;
    };
    SceneFrame all;
    const std::vector<Box3> every = patchBoxes(all);
    ASSERT_GT(every.size(), 16u);

    // A region box inside cell (3, 3): the patches overlapping it alone.
    const Box3 region(vec3(3.0f * 512.0f + 10.0f, -1e4f, 3.0f * 512.0f + 10.0f),
                      vec3(3.0f * 512.0f + 20.0f, 1e5f, 3.0f * 512.0f + 20.0f));
    SceneFrame limited;
    limited.visibilityBoxes.Add(region);
    const std::vector<Box3> inRegion = patchBoxes(limited);
    ASSERT_FALSE(inRegion.empty());
    for (const Box3& box : inRegion)
        EXPECT_TRUE(Geometry::BoxOverlapTest(box, region));
    EXPECT_LT(inRegion.size(), every.size());

    // An occluder around the first drawn patch hides that patch and nothing that pokes out of it.
    SceneFrame occluded;
    const Box3 hidden = every.front();
    const Plane planes[6] = {
        Plane(-1.0f, 0.0f, 0.0f, hidden.min.x - 0.5f), Plane(1.0f, 0.0f, 0.0f, -(hidden.max.x + 0.5f)),
        Plane(0.0f, -1.0f, 0.0f, hidden.min.y - 0.5f), Plane(0.0f, 1.0f, 0.0f, -(hidden.max.y + 0.5f)),
        Plane(0.0f, 0.0f, -1.0f, hidden.min.z - 0.5f), Plane(0.0f, 0.0f, 1.0f, -(hidden.max.z + 0.5f)),
    };
    occluded.occluders[0].Add(OccluderVolume::FromPlanes(planes, 6));
    const std::vector<Box3> behind = patchBoxes(occluded);
    EXPECT_EQ(behind.size(), every.size() - 1);
    for (const Box3& box : behind)
        EXPECT_FALSE(box.min == hidden.min && box.max == hidden.max);
}

// Each cell the level takes one by one holds its clump's textures in the render cache (the first
// window too: its first pass does not commit, so it is not a full rebuild) until the cell leaves
// both windows; the level gives every reference back when it goes.
TEST_F(QuadLevelDynamicTest, CellsHoldTheirClumpsTexturesUntilTheyLeaveBothWindows)
{
    // A texture counts in its own usage record, so each block's handle names a texture row: the
    // rows are handed out in order from 0, and the blocks' rows are 1 to kWorldTiles^2.
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    std::vector<Texture*> textures;
    std::vector<u32> rows;
    for (s32 row = 0; row <= kWorldTiles * kWorldTiles; ++row)
    {
        textures.push_back(m_manager->CreateTexture(kTEXFMT_8888, 1, 1, 1, 0));
        rows.push_back(RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Texture), textures.back()));
        ASSERT_EQ(RsHandleWord::ToRow(rows.back()), u32(row));
    }
    RenderResourceCache::Reset();
    auto moveTo = [&](s32 cx)
    {
        const s32 pos[2] = {cx * 512 + 100, 3 * 512 + 100};
        if (!level->Update(pos, false))
        {
            source.FinishLoads();
            ASSERT_TRUE(level->Update(pos, false));
        }
        ASSERT_TRUE(level->Update(pos, true));
    };
    // Blocks of 2 x 2 cells share a texture: 4 references while the window holds the block.
    auto count = [](s32 bx, s32 by) { return RenderResourceCache::TextureCount(WorldSource::BlockTexture(bx, by)); };

    moveTo(3); // columns and rows 2..5
    EXPECT_EQ(level->HeldTextureCells(), 16u);
    EXPECT_EQ(count(1, 1), 4);
    EXPECT_EQ(count(2, 2), 4);
    moveTo(5); // columns 4..7: 2 and 3 let go, 6 and 7 are taken
    EXPECT_EQ(level->HeldTextureCells(), 16u);
    EXPECT_EQ(count(1, 1), 0);
    EXPECT_EQ(count(1, 2), 0);
    EXPECT_EQ(count(2, 1), 4);
    EXPECT_EQ(count(3, 2), 4);
    moveTo(3);
    EXPECT_EQ(count(3, 1), 0);
    EXPECT_EQ(count(1, 1), 4);
    set.reset();
    EXPECT_EQ(count(1, 1), 0);
    EXPECT_EQ(count(2, 2), 0);
    RenderResourceCache::Reset();
    for (u32 handle : rows)
        RuntimeRows::Detach(handle);
    Rs_Shutdown();
    for (Texture*& texture : textures)
        m_manager->ReleaseTexture(texture, true);
}
} // namespace
