#include "terrain/QuadTileDynamic.h"

#include "render/SceneFrame.h"
#include "render/device_d3d9/VertexBuffer.h"
#include "terrain/PatchIndices.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadPatchBuffer.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainStream.h"
#include "tests/render/device_d3d9/ManagerTest.h"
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
class DynamicTileNames final : public TerrainRefNames
{
public:
    u32 Resolve(RsBuiltinType, const char*) override { return 0xFFFFFFF0u; }
    const char* NameOf(u32) override { return nullptr; }
};

constexpr u32 kTileSide = 512;
constexpr float kTerrainHeight = 300.0f;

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
        DynamicTileNames names;
        for (u32 tz = 0; tz < 3; ++tz)
            for (u32 tx = 0; tx < 3; ++tx)
            {
                std::vector<u16> heights(size_t(side) * side);
                for (u32 r = 0; r < side; ++r)
                    for (u32 c = 0; c < side; ++c)
                        heights[size_t(r) * side + c] = DynamicHeight(s64(tx) * side + c, s64(tz) * side + r);
                samples.push_back(std::move(heights));
                const std::vector<u8> bytes = TerrainDataWriter::Write(
                    TerrainDataWriter::MakeTileRenderData(levels, 1, side, tx, tz, DynamicHeight), false);
                std::unique_ptr<File> file(MemFile::CreateView(bytes.data(), u32(bytes.size()), "tile"));
                const char* why = nullptr;
                render.push_back(RndTileData::Read(file.get(), names, why));
            }
    }
    ~TileWorld()
    {
        for (RndTileData* data : render)
            RndTileData::Destroy(data);
    }
    TerrainTileInstances Instances(u32 tx, u32 tz, u32 side = kTileSide) const
    {
        return TerrainTileInstances{render[tz * 3 + tx], samples[tz * 3 + tx].data(), side};
    }

    std::vector<std::vector<u16>> samples;
    std::vector<RndTileData*> render;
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
    EXPECT_EQ(p[5].columnOffset, 192);
    EXPECT_EQ(p[5].rowOffset, 0);
    EXPECT_EQ(p[10].columnOffset, 0);
    EXPECT_EQ(p[10].rowOffset, 192);
    for (u32 i = 0; i < 64; ++i)
    {
        EXPECT_EQ(p[i].depth, 3);
        EXPECT_EQ(p[i].index, s32(i));
        EXPECT_EQ(p[i].keyX, 512 + p[i].columnOffset + 32);
        EXPECT_EQ(p[i].keyY, 512 + p[i].rowOffset + 32);
    }
    EXPECT_EQ(tile.Bounds().min.x, 512.0f);
    EXPECT_EQ(tile.Bounds().max.z, 1024.0f);
}

TEST_F(QuadTileDynamicTest, LodFollowsTheIntegerDistance)
{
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

// World position and raw height of every vertex a drawn patch's index list uses on each edge:
// first row (lower z), last row, last column (higher x), first column; packed and sorted.
using PatchEdges = std::array<std::vector<u64>, 4>;

// The vertices a stitched list uses on each edge, per LOD and flags.
const std::array<std::vector<u16>, 4>& StitchedEdgeIndices(s32 lod, s32 flags)
{
    static std::map<std::pair<s32, s32>, std::array<std::vector<u16>, 4>> s_edges;
    auto found = s_edges.find({lod, flags});
    if (found != s_edges.end())
        return found->second;
    const s32 n = 64 >> lod, w = n + 1;
    std::vector<u16> list(size_t(6 * n * n));
    u16* cursor = list.data();
    BuildPatchIndices(cursor, 0, 0, n, w, u32(flags));
    std::array<std::set<u16>, 4> used;
    for (u16* i = list.data(); i < cursor; ++i)
    {
        const s32 col = *i % w, row = *i / w;
        if (row == 0)
            used[0].insert(*i);
        if (row == n)
            used[1].insert(*i);
        if (col == n)
            used[2].insert(*i);
        if (col == 0)
            used[3].insert(*i);
    }
    std::array<std::vector<u16>, 4> out;
    for (int e = 0; e < 4; ++e)
        out[size_t(e)].assign(used[size_t(e)].begin(), used[size_t(e)].end());
    return s_edges.emplace(std::pair{lod, flags}, out).first->second;
}

PatchEdges UsedEdgePoints(const QuadPatch& patch)
{
    const s32 lod = patch.buffer->lod, w = (64 >> lod) + 1;
    VertexBuffer* vb = patch.buffer->vertexBuffer->bufferObject;
    const u8* bytes = static_cast<const u8*>(vb->LockRange(VertexBuffer::kLockReadOnly, 0, u32(w * w)));
    PatchEdges out;
    const auto& indices = StitchedEdgeIndices(lod, patch.edgeFlags);
    for (int e = 0; e < 4; ++e)
    {
        for (u16 i : indices[size_t(e)])
        {
            const u8* v = bytes + size_t(i) * 16;
            const u64 x = u64(s64(patch.bounds.min.x) + (i % w) * (1 << lod)) & 0xFFFFFF;
            const u64 z = u64(s64(patch.bounds.min.z) + (i / w) * (1 << lod)) & 0xFFFFFF;
            out[size_t(e)].push_back(x << 40 | z << 16 | u64(v[2] << 8 | v[3]));
        }
        std::sort(out[size_t(e)].begin(), out[size_t(e)].end());
    }
    vb->Unlock();
    return out;
}

// A viewer crossing the tiles at five units a frame (the pace of 3,000 units over 600 frames):
// adjacent drawn patches use the same vertices along their shared edge every frame, and no more
// than four patches change LOD in a frame.
TEST_F(QuadTileDynamicTest, WalkingViewerLeavesNoCracksAndChangesFewLodsAFrame)
{
    const TileWorld world;
    std::map<const QuadPatch*, s32> lods;
    std::map<std::tuple<const QuadPatch*, const QuadPatchBuffer*, s32, s32>, PatchEdges> edges;
    for (int f = 0; f < 120; ++f)
    {
        const std::vector<QuadPatch*> drawn = Frame(300.0f + 4.0f * float(f), 200.0f + 3.0f * float(f), world);
        SCOPED_TRACE(testing::Message() << "frame " << f);
        ASSERT_EQ(drawn.size(), 576u);
        int changes = 0;
        std::map<std::pair<s32, s32>, const QuadPatch*> byKey;
        for (const QuadPatch* patch : drawn)
        {
            auto known = lods.find(patch);
            if (known != lods.end() && known->second != patch->buffer->lod)
                ++changes;
            lods[patch] = patch->buffer->lod;
            byKey[{patch->keyX, patch->keyY}] = patch;
        }
        if (f > 0)
        {
            EXPECT_LE(changes, QuadTileDynamic::kMaxLodChangesPerFrame);
        }
        // Equal LODs inside one tile need only unstitched shared edges; every other pair (a LOD
        // step, a tile border) is compared vertex by vertex.
        // A patch's buffer holds the same vertices until it is rebuilt at another LOD.
        auto edgesOf = [&](const QuadPatch* p) -> const PatchEdges& {
            const auto key = std::tuple{p, p->buffer, p->buffer->lod, p->edgeFlags};
            auto found = edges.find(key);
            return found != edges.end() ? found->second : edges.emplace(key, UsedEdgePoints(*p)).first->second;
        };
        for (const auto& [key, patch] : byKey)
            for (int axis = 0; axis < 2; ++axis)
            {
                auto other = byKey.find({key.first + (axis == 0 ? 64 : 0), key.second + (axis == 1 ? 64 : 0)});
                if (other == byKey.end())
                    continue;
                const QuadPatch* next = other->second;
                const s32 mineEdge = axis == 0 ? 2 : 1, theirEdge = axis == 0 ? 3 : 0;
                ASSERT_LE(std::abs(patch->buffer->lod - next->buffer->lod), 1);
                if (patch->buffer->lod == next->buffer->lod && patch->tile == next->tile)
                {
                    EXPECT_EQ(patch->edgeFlags & (1 << mineEdge), 0);
                    EXPECT_EQ(next->edgeFlags & (1 << theirEdge), 0);
                    continue;
                }
                ASSERT_EQ(edgesOf(patch)[mineEdge], edgesOf(next)[theirEdge])
                    << "patch " << key.first << "," << key.second << " LOD " << patch->buffer->lod << " and "
                    << next->buffer->lod;
            }
    }
}

TEST_F(QuadTileDynamicTest, ADeviceResetRebuildsEveryVisiblePatchInTheNextFrame)
{
    const TileWorld world;
    Frame(700.0f, 700.0f, world);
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
