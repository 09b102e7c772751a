#include "nav/PathTileData.h"
#include "nav/Patch.h"
#include "nav/PathTileContainer.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraph.h"
#include "tools/PathTileText.h"
#include "world/BinaryCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string PathTileSource(const char* extra = "")
{
    std::string text = "tile 2 -1\nunique 7\ncells 64 32\n";
    text += extra;
    text += "map\n";
    for (int z = 0; z < 32; ++z)
    {
        std::string row(64, '.');
        if (z == 5)
            row.replace(0, 40, 40, '#');
        if (z == 20)
            row[50] = 'C';
        text += row + "\n";
    }
    return text;
}

TEST(PathTileDataTest, TheTextToolsFileLoadsAndWritesBackByteForByte)
{
    Array<u8> bytes;
    std::string error;
    ASSERT_TRUE(PathTileText::Write(PathTileSource("terrain Worlds/T/a.StObj\n"), bytes, error)) << error;
    ASSERT_GE(bytes.Count(), 8u);
    EXPECT_EQ(std::memcmp(bytes.Data(), "rdHp\xFF\xFF\xFF\xFF", 8), 0);

    PathTileData* tile = PathTileData::Load(bytes.Data(), bytes.Count(), "a.PathTileData");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->header.tileX, 2);
    EXPECT_EQ(tile->header.tileZ, -1);
    EXPECT_STREQ(tile->header.terrainShape, "Worlds/T/a.StObj");
    ASSERT_NE(tile->navigation, nullptr);
    EXPECT_EQ(tile->navigation->GetTerrainCount(), 2u);
    // Clearance is the free cells to the nearest wall; class C is ground class 2.
    const TerrainGraph* left = tile->navigation->GetTerrainGraph(0);
    EXPECT_EQ(left->Cell(5 * 32 + 3), 31);
    EXPECT_EQ(left->Cell(8 * 32 + 3) & TerrainGraph::kClearanceMask, 2);
    EXPECT_EQ(tile->navigation->GetTerrainGraph(1)->Cell(20 * 32 + 18) >> 5, 2);

    Array<u8> again;
    tile->WriteStream(again);
    ASSERT_EQ(again.Count(), bytes.Count());
    EXPECT_EQ(std::memcmp(again.Data(), bytes.Data(), bytes.Count()), 0);
    delete tile;
}

TEST(PathTileDataTest, ACutFileLoadsAsNothingAndKeepsNothing)
{
    Array<u8> bytes;
    std::string error;
    ASSERT_TRUE(PathTileText::Write(PathTileSource(), bytes, error)) << error;
    const s32 before = PathTileNavData::LiveCount();
    // Without "pEnd", and cut anywhere before.
    for (u32 size : {bytes.Count() - 4, bytes.Count() / 2, 40u, 3u, 0u})
    {
        EXPECT_EQ(PathTileData::Load(bytes.Data(), size, "cut.PathTileData"), nullptr) << size;
        EXPECT_EQ(PathTileNavData::LiveCount(), before);
    }
}

// Cell coordinates are 16-bit: a tile wider than they can index is refused, even when its one
// stored square fits (1,000 squares in).
TEST(PathTileDataTest, ATileWiderThanItsCellCoordinatesIsRefused)
{
    Array<u8> chunk;
    BinaryWriteCursor chunkOut(chunk, false);
    chunkOut.U32(1);
    chunkOut.U32(1000);
    chunkOut.U32(0);
    const std::vector<u8> cells(TerrainGraph::kNodeCount, u8(5));
    chunkOut.Bytes(cells.data(), cells.size());
    chunkOut.U32(0); // no meshes
    PathTileHeader header;
    header.uniqueId = 7;
    header.cellsX = 65536;
    header.cellsZ = 32;
    PathTileNavData data(header.uniqueId, header.cellsX, header.cellsZ);
    BinaryReadCursor chunkIn(chunk.Data(), chunk.Count(), false);
    ASSERT_TRUE(data.Read(chunkIn));
    Array<u8> bytes;
    BinaryWriteCursor out(bytes, false);
    PathTileContainer::Write(out, header, data);
    EXPECT_EQ(PathTileData::Load(bytes.Data(), bytes.Count(), "wide.PathTileData"), nullptr);
}

// A map of part of a big tile stores only the squares it covers, at their places in the tile's
// grid; its clearances end at the map's edge, as they do at a whole tile's.
TEST(PathTileDataTest, AMapOfPartOfTheTileStoresOnlyItsSquares)
{
    std::string text = "tile 0 0\nunique 3\ncells 512 512\nmap 64 96 64 32\n";
    for (int z = 0; z < 32; ++z)
        text += (z == 10 ? std::string(64, '#') : std::string(64, '.')) + "\n";
    Array<u8> bytes;
    std::string error;
    ASSERT_TRUE(PathTileText::Write(text, bytes, error)) << error;
    PathTileData* tile = PathTileData::Load(bytes.Data(), bytes.Count(), "part.PathTileData");
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->navigation, nullptr);
    ASSERT_EQ(tile->navigation->GetTerrainCount(), 2u);
    const TerrainGraph* first = tile->navigation->GetTerrainGraph(0);
    EXPECT_EQ(first->Cell(10 * 32 + 4), 31);
    EXPECT_EQ(first->Cell(0 * 32 + 4) & TerrainGraph::kClearanceMask, 9);
    EXPECT_EQ(first->Cell(31 * 32 + 4) & TerrainGraph::kClearanceMask, 20);
    EXPECT_EQ(static_cast<Patch*>(tile->navigation->TerrainPatchAt(2, 3)), first->GetPatch());
    EXPECT_NE(tile->navigation->TerrainPatchAt(3, 3), nullptr);
    EXPECT_EQ(tile->navigation->TerrainPatchAt(4, 3), nullptr);
    EXPECT_EQ(tile->navigation->TerrainPatchAt(2, 2), nullptr);
    delete tile;

    // A tile that stores nothing, and maps that do not fall on whole squares inside the tile.
    ASSERT_TRUE(PathTileText::Write("tile 1 0\nunique 4\ncells 512 512\nmap 0 0 0 0\n", bytes, error)) << error;
    // A region cut short or followed by more is refused, not taken for the whole tile (which the
    // rows would fit in the 64 x 32 tile).
    struct BadMap
    {
        const char* cells;
        const char* map;
    };
    for (const BadMap& bad :
         {BadMap{"512 512", "map 16 0 32 32"}, BadMap{"512 512", "map 0 0 48 32"}, BadMap{"512 512", "map 480 0 64 32"},
          BadMap{"512 512", "map -32 0 32 32"}, BadMap{"64 32", "map 0 0 64"}, BadMap{"64 32", "map 0 0 64 32 32"},
          BadMap{"64 32", "map all"}, BadMap{"64 32", "map 4611686018427387904 0 4611686018427387904 32"}})
    {
        std::string tileText = "tile 0 0\nunique 3\ncells " + std::string(bad.cells) + "\n" + bad.map + "\n";
        for (int z = 0; z < 32; ++z)
            tileText += std::string(64, '.') + "\n";
        EXPECT_FALSE(PathTileText::Write(tileText, bytes, error)) << bad.map;
    }
}

TEST(PathTileDataTest, TheTextToolRefusesMalformedDescriptions)
{
    Array<u8> bytes;
    std::string error;
    EXPECT_FALSE(PathTileText::Write("tile 0 0\ncells 30 32\nmap\n", bytes, error));
    EXPECT_FALSE(PathTileText::Write("cells 32 32\nmap\n", bytes, error));
    EXPECT_FALSE(PathTileText::Write("tile 0 0\ncells 32 32\nmap\n....\n", bytes, error));
    EXPECT_FALSE(PathTileText::Write("tile 0 0\nsize 3\n", bytes, error));
    // A tile number the reader refuses (identities keep 12 bits for it), or none that reads.
    std::string big = PathTileSource();
    big.replace(big.find("unique 7"), 8, "unique 5000");
    EXPECT_FALSE(PathTileText::Write(big, bytes, error));
    std::string unread = PathTileSource();
    unread.replace(unread.find("unique 7"), 8, "unique x");
    EXPECT_FALSE(PathTileText::Write(unread, bytes, error));
}
} // namespace
