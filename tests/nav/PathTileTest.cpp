#include "nav/NavGraphSearch.h"
#include "nav/Navigation.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraph.h"
#include "world/BinaryCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A chunk of a 64 x 64-cell tile: the squares listed, each open ground (clearance 29) with a
// wall across row 10 from column 0 to 20.
Array<u8> TileChunk(const std::vector<std::pair<u32, u32>>& squares, bool swap = false)
{
    Array<u8> bytes;
    BinaryWriteCursor out(bytes, swap);
    out.U32(u32(squares.size()));
    for (const auto& [x, z] : squares)
    {
        out.U32(x);
        out.U32(z);
        u8 cells[1024];
        std::memset(cells, 29, sizeof(cells));
        for (u32 c = 0; c <= 20; ++c)
            cells[10 * 32 + c] = 31;
        out.Bytes(cells, sizeof(cells));
    }
    out.U32(0); // no meshes
    return bytes;
}

std::unique_ptr<PathTileNavData> ReadTile(u32 number, const Array<u8>& bytes, bool swap = false)
{
    auto tile = std::make_unique<PathTileNavData>(number, 64, 64);
    BinaryReadCursor in(bytes.Data(), bytes.Count(), swap);
    if (!tile->Read(in))
        return nullptr;
    return tile;
}

TEST(PathTileTest, ChunkRoundTripsAndFillsTheGrid)
{
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        const Array<u8> bytes = TileChunk({{0, 0}, {1, 0}, {1, 1}}, swap);
        std::unique_ptr<PathTileNavData> tile = ReadTile(5, bytes, swap);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->GetTerrainCount(), 3u);
        EXPECT_NE(tile->TerrainPatchAt(1, 1), nullptr);
        EXPECT_EQ(tile->TerrainPatchAt(0, 1), nullptr); // not stored
        EXPECT_EQ(tile->GetTerrainPatch(2)->GetIdentity(), (5u << 20) | 3u);
        EXPECT_EQ(tile->ResolvePatch((5u << 20) | 3u), tile->GetTerrainPatch(2));
        EXPECT_EQ(tile->ResolvePatch((6u << 20) | 3u), nullptr);
        Array<u8> again;
        BinaryWriteCursor out(again, swap);
        tile->Write(out);
        ASSERT_EQ(again.Count(), bytes.Count());
        EXPECT_EQ(std::memcmp(again.Data(), bytes.Data(), bytes.Count()), 0);
    }
    std::unique_ptr<PathTileNavData> empty = ReadTile(0, TileChunk({}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetTerrainCount(), 0u);
    EXPECT_EQ(empty->TerrainPatchAt(0, 0), nullptr);
}

TEST(PathTileTest, BadChunksAreRefused)
{
    EXPECT_EQ(ReadTile(0, TileChunk({{2, 0}})), nullptr);          // outside the 2 x 2 grid
    EXPECT_EQ(ReadTile(0, TileChunk({{1, 1}, {1, 1}})), nullptr);  // the same square twice
    EXPECT_EQ(ReadTile(0, TileChunk({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}})), nullptr); // more than the grid
    const Array<u8> good = TileChunk({{0, 0}, {1, 1}});
    const s32 before = PathTileNavData::LiveCount();
    for (u32 size = 0; size < good.Count(); size += 97)
    {
        auto tile = std::make_unique<PathTileNavData>(0, 64, 64);
        BinaryReadCursor in(good.Data(), size);
        EXPECT_FALSE(tile->Read(in)) << size;
        EXPECT_EQ(tile->GetTerrainCount(), 0u);
    }
    EXPECT_EQ(PathTileNavData::LiveCount(), before);
}

// Four tiles of 64 x 64 cells from tile (-1, -1) to (0, 0), the grid's corner at (-64, 0, -64).
class NavigationRegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Navigation::SetGrid(vec3(-64.0f, 0.0f, -64.0f), vec3(64.0f, 0.0f, 64.0f), -1, 0, -1, 0);
        const s32 coords[4][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};
        for (u32 i = 0; i < 4; ++i)
        {
            m_tiles[i] = ReadTile(i, TileChunk({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
            ASSERT_NE(m_tiles[i], nullptr);
            const vec3 corner(float(coords[i][0]) * 64.0f, 0.0f, float(coords[i][1]) * 64.0f);
            ASSERT_TRUE(Navigation::AddPathTile(m_tiles[i].get(), coords[i][0], coords[i][1], corner));
        }
    }
    void TearDown() override { Navigation::ReleaseAll(); }

    std::unique_ptr<PathTileNavData> m_tiles[4];
};

TEST_F(NavigationRegistryTest, PointsFindTheirTileNodeAndPath)
{
    EXPECT_EQ(Navigation::GetRegisteredCount(), 4u);
    EXPECT_EQ(Navigation::FindPathTileAt(vec3(-64.0f, 0.0f, -64.0f)), m_tiles[0].get());
    EXPECT_EQ(Navigation::FindPathTileAt(vec3(-64.5f, 0.0f, -60.0f)), nullptr);
    EXPECT_EQ(Navigation::FindPathTileAt(vec3(63.9f, 0.0f, 63.9f)), m_tiles[3].get());
    EXPECT_EQ(Navigation::FindPathTileAt(vec3(64.0f, 0.0f, 0.0f)), nullptr);
    EXPECT_FALSE(Navigation::AddPathTile(m_tiles[0].get(), 0, 0, vec3())); // slot taken

    Patch* patch = nullptr;
    u32 node = 0;
    const vec3 start(37.5f, 0.0f, 5.5f); // tile (0, 0), square (1, 0), cell (5, 5)
    ASSERT_TRUE(Navigation::FindNodeAt(patch, node, start));
    EXPECT_EQ(patch, m_tiles[3]->TerrainPatchAt(1, 0));
    EXPECT_EQ(node, 5u * 32 + 5);
    u32 goal = 0;
    ASSERT_TRUE(patch->GetGraph()->FindNode(vec3(38.5f, 0.0f, 20.5f), goal));
    NavGraphSearch* search = patch->GetGraph()->CreateSearch();
    std::unique_ptr<PathPoints> path(search->FindPath(node, goal, nullptr));
    patch->GetGraph()->ReleaseSearch(search);
    ASSERT_NE(path, nullptr);
    EXPECT_GT(path->count, 16u); // around the wall, not through it
    EXPECT_FALSE(Navigation::IsPositionNavigable(vec3(36.5f, 0.0f, 10.5f), 0.0f)); // on the wall
    EXPECT_TRUE(Navigation::IsPositionNavigable(vec3(36.5f, 0.0f, 12.5f), 0.0f));
}

TEST_F(NavigationRegistryTest, WalksCrossTileBordersUntilATileLeaves)
{
    s32 cost = -1;
    vec3 reached;
    // From tile (-1, 0) into tile (0, 0) along z = 20.5: two cells, the crossing adds nothing.
    ASSERT_TRUE(Navigation::WalkStraight(vec3(1.5f, 0.0f, 20.5f), vec3(-1.5f, 0.0f, 20.5f), nullptr, cost, reached));
    EXPECT_EQ(cost, 2 * NavigationGraph::kStepCost);

    Navigation::RemovePathTile(m_tiles[3].get());
    for (u32 slot = 0; slot < 8; ++slot)
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NE(m_tiles[i]->GetNeighbour(slot), m_tiles[3].get());
    EXPECT_FALSE(Navigation::WalkStraight(vec3(1.5f, 0.0f, 20.5f), vec3(-1.5f, 0.0f, 20.5f), nullptr, cost, reached));
    EXPECT_EQ(Navigation::GetRegisteredCount(), 3u);
}

TEST(NavigationGridTest, ALevelWithoutTilesHasNoGrid)
{
    // The ranges a level without tiles keeps: first above last, as far apart as they go.
    Navigation::SetGrid(vec3(), vec3(64.0f, 0.0f, 64.0f), 2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1);
    std::unique_ptr<PathTileNavData> tile = ReadTile(0, TileChunk({{0, 0}}));
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(Navigation::AddPathTile(tile.get(), 0, 0, vec3()));
    EXPECT_EQ(Navigation::FindPathTileAt(vec3(1.0f, 0.0f, 1.0f)), nullptr);
    Patch* patch = nullptr;
    u32 node = 0;
    EXPECT_FALSE(Navigation::FindNodeAt(patch, node, vec3(1.0f, 0.0f, 1.0f)));
    Navigation::ReleaseAll();
}
} // namespace
