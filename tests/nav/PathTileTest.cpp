/*
 * Builds path tiles byte by byte and checks that they are read, written, refused, registered and
 * searched as expected. TileChunk makes the low-level squares, TileWithBorder adds the high-level
 * crossings, and ContainerBytes wraps both with a header. Round trips compare the rewritten bytes,
 * while damaged inputs must leave no partial tile behind. The later tests place tiles in
 * Navigation's shared grid, which receives raw pointers, so tiles must be released from it before
 * their owners are destroyed.
 */
#include "nav/NavGraphSearch.h"
#include "nav/Navigation.h"
#include "nav/Patch.h"
#include "nav/PathTileContainer.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraph.h"
#include "tests/nav/MeshStrip.h"
#include "tests/nav/NavTestLevel.h"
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
    // Layout: the number of squares, then x, z and 1024 cells for each, then the number of meshes.
    // Two squares therefore take 4 + 2 * 1032 + 4 = 2072 bytes.
    Array<u8> bytes;
    BinaryWriteCursor out(bytes, swap);
    out.U32(u32(squares.size()));
    for (const auto& [x, z] : squares)
    {
        out.U32(x);
        out.U32(z);
        u8 cells[1024];
        std::memset(cells, 29, sizeof(cells));
        // Cells are stored row by row, 32 to a row, and 31 marks a blocked cell. Columns 21 to 31
        // of row 10 stay open, which leaves a way round the wall inside the square.
        for (u32 c = 0; c <= 20; ++c)
            cells[10 * 32 + c] = 31;
        out.Bytes(cells, sizeof(cells));
    }
    out.U32(0); // no meshes
    return bytes;
}

// The size is fixed at 64 x 64 cells, a grid of 2 x 2 squares. A null result means the chunk was
// refused; the half-read tile is destroyed on the way out.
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
        // The tile number sits from bit 20 up. The same low bits under number 6 must resolve to
        // nothing in tile 5, as the next checks show.
        EXPECT_EQ(tile->GetTerrainPatch(2)->GetIdentity(), (5u << 20) | 3u);
        EXPECT_EQ(tile->ResolvePatch((5u << 20) | 3u), tile->GetTerrainPatch(2));
        EXPECT_EQ(tile->ResolvePatch((6u << 20) | 3u), nullptr);
        Array<u8> again;
        BinaryWriteCursor out(again, swap);
        tile->Write(out);
        // Writing the tile again must reproduce the input exactly, so nothing read from the chunk
        // is lost or reordered.
        ASSERT_EQ(again.Count(), bytes.Count());
        EXPECT_EQ(std::memcmp(again.Data(), bytes.Data(), bytes.Count()), 0);
    }
    // A chunk with no squares is valid: it gives a tile whose grid is empty, not a refusal.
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
    // Cuts fall at 0, 97, 194 and so on up to 2037 of the 2072 bytes, so they land in different
    // parts of the squares. A refused read must also drop squares that were complete before the
    // cut.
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
        // The four numbers are the first and last tile in x, then in z. Two tiles of 64 units per
        // axis fill the span from -64 to 64.
        Navigation::SetGrid(vec3(-64.0f, 0.0f, -64.0f), vec3(64.0f, 0.0f, 64.0f), -1, 0, -1, 0);
        const s32 coords[4][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};
        for (u32 i = 0; i < 4; ++i)
        {
            // The index in m_tiles doubles as the tile number, so 0 is tile (-1, -1), 1 is (0,
            // -1), 2 is (-1, 0) and 3 is (0, 0).
            m_tiles[i] = ReadTile(i, TileChunk({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
            ASSERT_NE(m_tiles[i], nullptr);
            const vec3 corner(float(coords[i][0]) * 64.0f, 0.0f, float(coords[i][1]) * 64.0f);
            ASSERT_TRUE(Navigation::AddPathTile(m_tiles[i].get(), coords[i][0], coords[i][1], corner));
        }
    }
    // Must run while m_tiles still owns the tiles, because the registry was given bare pointers to
    // them. Members are destroyed only after TearDown.
    void TearDown() override { Navigation::ReleaseAll(); }

    std::unique_ptr<PathTileNavData> m_tiles[4];
};

TEST_F(NavigationRegistryTest, PointsFindTheirTileNodeAndPath)
{
    EXPECT_EQ(Navigation::GetRegisteredCount(), 4u);
    // The low edge of the grid belongs to it and the high edge does not: -64 finds a tile, 64
    // finds none.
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
    // Within the square x is 37.5 - 32 = 5.5 and z is 5.5, so row 5 and column 5 give node 5 * 32
    // + 5 = 165.
    EXPECT_EQ(node, 5u * 32 + 5);
    u32 goal = 0;
    ASSERT_TRUE(patch->GetGraph()->FindNode(vec3(38.5f, 0.0f, 20.5f), goal));
    NavGraphSearch* search = patch->GetGraph()->CreateSearch();
    std::unique_ptr<PathPoints> path(search->FindPath(node, goal, nullptr));
    // The search is handed back to its graph as soon as the path is made; the path is owned
    // separately and is used afterwards.
    patch->GetGraph()->ReleaseSearch(search);
    ASSERT_NE(path, nullptr);
    // Rows 5 to 20 make 16 cells for a straight walk. The wall covers columns 0 to 20 of row 10,
    // so the real path has to go out to column 21 and back, which takes more.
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
    // The walk visits columns -2, -1, 0 and 1. The steps from -2 to -1 and from 0 to 1 are paid
    // for; the one over the border at x = 0 is free.
    EXPECT_EQ(cost, 2 * NavigationGraph::kStepCost);

    Navigation::RemovePathTile(m_tiles[3].get());
    // A neighbour pointer left in any of the eight slots would go on leading walks into the
    // removed tile.
    for (u32 slot = 0; slot < 8; ++slot)
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NE(m_tiles[i]->GetNeighbour(slot), m_tiles[3].get());
    // The same walk now fails, because its destination no longer has a tile.
    EXPECT_FALSE(Navigation::WalkStraight(vec3(1.5f, 0.0f, 20.5f), vec3(-1.5f, 0.0f, 20.5f), nullptr, cost, reached));
    EXPECT_EQ(Navigation::GetRegisteredCount(), 3u);
}

// A crossing between squares of two tiles is linked from both sides when the second tile comes,
// unlinked on the side that stays when it goes, and linked again when it comes back.
TEST_F(NavigationRegistryTest, CrossingsBetweenTilesLinkAndUnlinkWithTheTiles)
{
    // The west square covers x -32 to 0 and the east one x 0 to 32, both over the same z range, so
    // they share the edge at x = 0.
    TerrainPatch* west = m_tiles[2]->TerrainPatchAt(1, 0); // tile (-1, 0), next to tile (0, 0)
    TerrainPatch* east = m_tiles[3]->TerrainPatchAt(0, 0);
    PathTileNavData::BuildTerrainBorder(*west, *east, true);
    // Only the east square has its wall at this edge: its column 0 is blocked in row 10, while the
    // west square's column 31 is open there. One blocked side is enough to split the edge into
    // rows 0 to 9 and 11 to 31.
    ASSERT_EQ(west->BorderNodes().Count(), 2u); // the rows above and below the wall of row 10
    ASSERT_EQ(east->BorderNodes().Count(), 2u);
    // linked holds the identity of the node across the border, or -1 when there is none. It is
    // read afresh on every call, since the links change as tiles leave and return.
    auto linkedTo = [&](u32 k) {
        const HLGNode& node = m_tiles[2]->GetNode(west->BorderNodes()[k] & 0xFFFFFu);
        return node.linked;
    };
    auto eastLinked = [&](u32 k) { return m_tiles[3]->GetNode(east->BorderNodes()[k] & 0xFFFFFu).linked; };

    // The border nodes themselves stay in the remaining tile; only their links are undone, so they
    // can be joined again later.
    Navigation::RemovePathTile(m_tiles[3].get());
    for (u32 k = 0; k < 2; ++k)
        EXPECT_EQ(linkedTo(k), -1) << k;

    const vec3 corner(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(Navigation::AddPathTile(m_tiles[3].get(), 0, 0, corner));
    for (u32 k = 0; k < 2; ++k)
    {
        const BorderPortal* twin = m_tiles[2]->FindTwin(*west, m_tiles[2]->GetPortal(west->BorderNodes()[k] & 0xFFFFFu));
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(linkedTo(k), s32(twin->nodeIdentity)) << k;
        // The twin is looked up by identity, so the test does not depend on both squares listing
        // their crossings in the same order. Both directions are checked, because a link set on
        // one side only would break the way back.
        EXPECT_EQ(eastLinked(u32(east->BorderNodes().Find(twin->nodeIdentity))),
                  s32(west->BorderNodes()[k]))
            << k;
    }
}

// The span from the first tile to the last does not fit in 32 bits here, so a size taken by plain
// subtraction would overflow. Such a grid must take no tile, not even (0, 0), and answer lookups
// with nothing.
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

namespace
{
// Two squares sharing a crossing: one border node on each side, twinned portals, a cost table
// per patch and one overlay identity on the first square.
std::unique_ptr<PathTileNavData> TileWithBorder(u32 number, bool swap)
{
    // Starts from a low-level tile, because border nodes, costs and overlays all belong to patches
    // that must exist first.
    std::unique_ptr<PathTileNavData> tile = ReadTile(number, TileChunk({{0, 0}, {1, 0}}, swap), swap);
    TerrainPatch* a = tile->GetTerrainPatch(0);
    TerrainPatch* b = tile->GetTerrainPatch(1);
    // Row 5, column 31 of the first square and row 5, column 0 of the second are neighbours across
    // x = 32. The third node lies on the first square's same edge at row 20.
    const u32 first = tile->AddBorderNode(*a, 5 * 32 + 31);
    const u32 second = tile->AddBorderNode(*b, 5 * 32);
    const u32 third = tile->AddBorderNode(*a, 20 * 32 + 31);
    // The portal references are taken only after all three nodes have been added, so growth of the
    // tile's storage cannot leave them pointing at old memory.
    BorderPortal& p0 = tile->GetPortal(first);
    p0.kind = 2;
    p0.otherPatch = b->GetIdentity();
    p0.start = vec3(32.0f, 1.0f, 4.0f);
    p0.end = vec3(32.0f, 1.0f, 8.0f);
    BorderPortal& p1 = tile->GetPortal(second);
    p1.kind = 6;
    p1.otherPatch = a->GetIdentity();
    // Twins name each other's patch and share the same end points. The third portal has no twin.
    p1.start = p0.start;
    p1.end = p0.end;
    tile->GetPortal(third).kind = 2;
    // The cost table depends on the number of border nodes: two nodes need three entries, one node
    // needs one. The odd 17 in the middle is easy to recognise after a round trip.
    a->CostTable().AppendRange(std::vector<s32>{32768, 17, 32768}.data(), 3);
    b->CostTable().Add(32768);
    // An overlay identity carries the tile number from bit 20 up, like the identities of patches
    // and nodes.
    a->Overlays().Add((number << 20) | 7u);
    return tile;
}

// A good file with one 32-bit word replaced, or cut short when truncateTo is set.
struct CorruptCase
{
    const char* name;
    u32 offset;
    u32 value;
    // Length to keep. When it is not 0 it takes precedence, and offset and value are ignored; 0
    // means a word is replaced.
    u32 truncateTo;
};

// Works on a copy, so one good file serves all cases. The word is written in the machine's own
// byte order, which matches only files made with swap off.
Array<u8> Corrupted(const Array<u8>& good, const CorruptCase& c)
{
    Array<u8> bytes = good;
    if (c.truncateTo != 0)
        bytes.Resize(c.truncateTo);
    else
        std::memcpy(bytes.Data() + c.offset, &c.value, 4);
    return bytes;
}

Array<u8> HighLevelBytes(const PathTileNavData& tile, bool swap)
{
    Array<u8> bytes;
    BinaryWriteCursor out(bytes, swap);
    tile.WriteHLG(out);
    return bytes;
}
} // namespace

// The high-level chunk stores nothing about the ground, so it is read into a fresh tile that
// already has the same two squares.
TEST(PathTileTest, HighLevelChunkRoundTripsInBothByteOrders)
{
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        std::unique_ptr<PathTileNavData> source = TileWithBorder(3, swap);
        const Array<u8> bytes = HighLevelBytes(*source, swap);
        std::unique_ptr<PathTileNavData> tile = ReadTile(3, TileChunk({{0, 0}, {1, 0}}, swap), swap);
        BinaryReadCursor in(bytes.Data(), bytes.Count(), swap);
        ASSERT_TRUE(tile->ReadHLG(in));
        EXPECT_TRUE(in.AtEnd());
        ASSERT_EQ(tile->GetNodeCount(), 3u);
        const TerrainPatch* a = tile->GetTerrainPatch(0);
        const TerrainPatch* b = tile->GetTerrainPatch(1);
        ASSERT_EQ(a->BorderNodes().Count(), 2u);
        // The second square's node was added between the two of the first square, so the first
        // square holds indices 0 and 2 and not 0 and 1.
        EXPECT_EQ(a->BorderNodes()[1], (3u << 20) | 2u);
        const HLGNode& node = tile->GetNode(2);
        EXPECT_EQ(node.patch, a);
        EXPECT_EQ(node.graphNode, 20 * 32 + 31);
        EXPECT_EQ(node.kind, 1);
        // Reading the chunk alone links nothing; -1 is the unlinked state.
        EXPECT_EQ(node.linked, -1);
        // The clearance comes from the cell under the node and is scaled: 29 shifted by 14 bits is
        // 475136.
        EXPECT_EQ(node.clearance, 29 << 14);
        const BorderPortal& portal = tile->GetPortal(0);
        EXPECT_EQ(portal.kind, 2);
        EXPECT_EQ(portal.otherPatch, b->GetIdentity());
        EXPECT_EQ(portal.end.z, 8.0f);
        // Node (31, 5) lies at z 5.5, 1.5 of the 4 units from start to end.
        EXPECT_NEAR(portal.defaultPosition, 0.375f, 1e-4f);
        EXPECT_EQ(a->CostTable().Count(), 3u);
        EXPECT_EQ(a->CostTable()[1], 17);
        ASSERT_EQ(a->Overlays().Count(), 1u);
        EXPECT_EQ(a->Overlays()[0], (3u << 20) | 7u);
        const Array<u8> again = HighLevelBytes(*tile, swap);
        ASSERT_EQ(again.Count(), bytes.Count());
        EXPECT_EQ(std::memcmp(again.Data(), bytes.Data(), bytes.Count()), 0);
        // A node on a blocked cell (the wall across row 10) has no clearance.
        const u32 blocked = tile->AddBorderNode(*tile->GetTerrainPatch(1), 10 * 32 + 3);
        // A cell value of 31 stands for blocked and is not taken as a large clearance. This node
        // is added only after the byte comparison, since it would have changed the output.
        EXPECT_EQ(tile->GetNode(blocked).clearance, 0);
        EXPECT_EQ(tile->GetNode(blocked).kind, 1);
    }
}

TEST(PathTileTest, CorruptHighLevelChunksAreRefusedAndKeepNothing)
{
    std::unique_ptr<PathTileNavData> source = TileWithBorder(3, false);
    const Array<u8> good = HighLevelBytes(*source, false);
    // Offsets: 0 node count, 4 first patch identity, 8 its border count, 12 first node index,
    // 16 its graph node, 20 second node index; after the records come the portals.
    const u32 firstPortal = 4 + 8 + 16 + 8 + 4 + 8 + 8;
    // The tile has three nodes, so index 3 is just out of range and a node count of 2 is too small
    // for index 2. A graph has 1024 cells, 0 to 1023, so 1024 is the first bad one. firstPortal
    // comes to 56, which puts the portal case at byte 88 and the cost table cases at 128. Two
    // border nodes need three costs, so a table of 2 is refused.
    const CorruptCase cases[] = {
        {"node count beyond the bytes", 0, 0x10000000u, 0},
        {"node count too small for the indices", 0, 2, 0},
        {"patch of another square", 4, (3u << 20) | 2u, 0},
        {"border count beyond the bytes", 8, 0x01000000u, 0},
        {"border count over 254", 8, 255, 0},
        {"node index out of range", 12, 3, 0},
        {"node used twice", 20, 0, 0},
        {"graph node outside the graph", 16, 1024, 0},
        {"portal names another patch", firstPortal + 32, (3u << 20) | 1u, 0},
        {"cost table of the wrong size", firstPortal + 72, 2, 0},
        {"cost table beyond the bytes", firstPortal + 72, 0x40000000u, 0},
        {"truncated in the records", 0, 0, 14},
        {"truncated in the portals", 0, 0, firstPortal + 20},
        {"truncated in the last table", 0, 0, good.Count() - 2},
    };
    for (const CorruptCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Array<u8> bytes = Corrupted(good, c);
        // A new tile for each case, so nothing left by one refusal can hide or cause another.
        std::unique_ptr<PathTileNavData> tile = ReadTile(3, TileChunk({{0, 0}, {1, 0}}));
        BinaryReadCursor in(bytes.Data(), bytes.Count());
        EXPECT_FALSE(tile->ReadHLG(in));
        // Reading is all or nothing. When the last table is cut, the nodes and earlier records
        // have already been seen, yet none of them may remain in the tile.
        EXPECT_EQ(tile->GetNodeCount(), 0u);
        EXPECT_EQ(tile->GetTerrainPatch(0)->BorderNodes().Count(), 0u);
        EXPECT_EQ(tile->GetTerrainPatch(0)->CostTable().Count(), 0u);
        EXPECT_EQ(tile->GetTerrainPatch(0)->Overlays().Count(), 0u);
    }
}

namespace
{
PathTileHeader SampleHeader()
{
    PathTileHeader header;
    // Must agree with the number given to TileWithBorder, whose patch, node and overlay identities
    // all contain it.
    header.uniqueId = 3;
    header.tileX = -2;
    header.tileZ = 5;
    header.interior = true;
    header.values[0] = 1.5f;
    header.values[2] = -4.0f;
    header.cellsX = 64;
    header.cellsZ = 64;
    // Only this name is filled in. The terrain shape stays empty, so one header covers both a
    // written name and an empty one.
    std::strcpy(header.heightField, "tiles/t_m2_5.hgt");
    return header;
}

Array<u8> ContainerBytes(bool swap)
{
    std::unique_ptr<PathTileNavData> tile = TileWithBorder(3, swap);
    Array<u8> bytes;
    BinaryWriteCursor out(bytes, swap);
    PathTileContainer::Write(out, SampleHeader(), *tile);
    return bytes;
}

// Looks at every byte position, because the names in the header have varying lengths and the tags
// after them need not be aligned. The tag is compared in the machine's own byte order, so this
// suits files written without swapping. It returns the first match, or all bits set when there is
// none.
u32 FindTag(const Array<u8>& bytes, u32 tag)
{
    for (u32 i = 0; i + 4 <= bytes.Count(); ++i)
        if (std::memcmp(bytes.Data() + i, &tag, 4) == 0)
            return i;
    return ~0u;
}
} // namespace

TEST(PathTileTest, ContainerRoundTripsHeaderAndBothChunks)
{
    // A header that was never filled in has INT_MIN for both coordinates, which cannot be mistaken
    // for a real tile such as (-2, 5).
    PathTileHeader fresh;
    EXPECT_EQ(fresh.tileX, INT_MIN);
    EXPECT_EQ(fresh.tileZ, INT_MIN);
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        const Array<u8> bytes = ContainerBytes(swap);
        // Swapping reverses the four letters of the tag, while the word after it is all 0xFF and
        // looks the same in both orders.
        const u8 start[8] = {'r', 'd', 'H', 'p', 0xFF, 0xFF, 0xFF, 0xFF};
        const u8 startSwapped[8] = {'p', 'H', 'd', 'r', 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(std::memcmp(bytes.Data(), swap ? startSwapped : start, 8), 0);
        PathTileHeader header;
        BinaryReadCursor in(bytes.Data(), bytes.Count(), swap);
        std::unique_ptr<PathTileNavData> tile = PathTileContainer::Read(in, header);
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(in.AtEnd());
        EXPECT_EQ(header.uniqueId, 3u);
        EXPECT_EQ(header.tileX, -2);
        EXPECT_EQ(header.tileZ, 5);
        EXPECT_TRUE(header.interior);
        EXPECT_EQ(header.values[0], 1.5f);
        EXPECT_EQ(header.values[2], -4.0f);
        EXPECT_STREQ(header.terrainShape, "");
        EXPECT_STREQ(header.heightField, "tiles/t_m2_5.hgt");
        // The number is not passed in here, as it was in ReadTile: it comes from the header that
        // was just read.
        EXPECT_EQ(tile->GetTileNumber(), 3u);
        EXPECT_EQ(tile->GetTerrainCount(), 2u);
        EXPECT_EQ(tile->GetNodeCount(), 3u);
        Array<u8> again;
        BinaryWriteCursor out(again, swap);
        PathTileContainer::Write(out, header, *tile);
        ASSERT_EQ(again.Count(), bytes.Count());
        EXPECT_EQ(std::memcmp(again.Data(), bytes.Data(), bytes.Count()), 0);
    }
}

TEST(PathTileTest, HeaderWordsAreReadLeniently)
{
    Array<u8> bytes = ContainerBytes(false);
    const u32 interior = 7;
    // The word at byte 20 is the interior flag. Any value other than 0 reads as true, so 7 is
    // accepted.
    std::memcpy(bytes.Data() + 20, &interior, 4);
    // An empty name is its terminator alone: length 1, one zero byte.
    const u8 emptyName[5] = {1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.Data() + 44, emptyName, 5), 0);
    PathTileHeader header;
    BinaryReadCursor in(bytes.Data(), bytes.Count());
    std::unique_ptr<PathTileNavData> tile = PathTileContainer::Read(in, header);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(header.interior);
    Array<u8> again;
    BinaryWriteCursor out(again);
    PathTileContainer::Write(out, header, *tile);
    u32 written = 0;
    std::memcpy(&written, again.Data() + 20, 4);
    // The flag is written as 1 whatever was read, so a file with an odd value is normalised and
    // not copied back byte for byte.
    EXPECT_EQ(written, 1u);
}

TEST(PathTileTest, CorruptContainersLoadAsNothing)
{
    const Array<u8> good = ContainerBytes(false);
    // Tag positions are searched for and not written as numbers, since they move with the lengths
    // of the names and chunks.
    const u32 lowLevel = FindTag(good, PathTileContainer::kLowLevelTag);
    const u32 highLevel = FindTag(good, PathTileContainer::kHighLevelTag);
    const u32 end = good.Count() - 4;
    ASSERT_EQ(FindTag(good, PathTileContainer::kEndTag), end);
    // Identities keep 12 bits for the tile number, 0 to 4095, so 4096 is the first refused. The
    // wrong tags are real ones from other places in the file, which shows that a tag must also
    // stand where it belongs.
    const CorruptCase cases[] = {
        {"wrong header tag", 0, PathTileContainer::kEndTag, 0},
        {"tile number beyond identities", 8, 4096, 0},
        {"grid beyond identities", 36, 0x40000000u, 0},
        {"name longer than the file", 44, 0x7FFFFFFFu, 0},
        {"wrong low-level tag", lowLevel, PathTileContainer::kHighLevelTag, 0},
        {"wrong high-level tag", highLevel, PathTileContainer::kLowLevelTag, 0},
        {"wrong end tag", end, PathTileContainer::kHeaderTag, 0},
        {"truncated in the header", 0, 0, 30},
        {"truncated in the low-level chunk", 0, 0, lowLevel + 100},
        {"truncated in the high-level chunk", 0, 0, highLevel + 30},
        {"no end tag", 0, 0, end},
    };
    const s32 live = PathTileNavData::LiveCount();
    for (const CorruptCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Array<u8> bytes = Corrupted(good, c);
        PathTileHeader header;
        BinaryReadCursor in(bytes.Data(), bytes.Count());
        EXPECT_EQ(PathTileContainer::Read(in, header), nullptr);
        // Several cases fail only after a tile has been created. The live count must return to its
        // starting value, or a refused file would leak the part already read.
        EXPECT_EQ(PathTileNavData::LiveCount(), live);
    }
    // The longest name that fits reads whole; one more character is refused rather than cut
    // into another resource's name.
    PathTileHeader header = SampleHeader();
    // Leaves the last byte for the terminator, so the name fills its buffer exactly.
    std::memset(header.terrainShape, 'a', sizeof(header.terrainShape) - 1);
    std::unique_ptr<PathTileNavData> tile = TileWithBorder(3, false);
    Array<u8> bytes;
    BinaryWriteCursor out(bytes);
    PathTileContainer::Write(out, header, *tile);
    PathTileHeader back;
    BinaryReadCursor whole(bytes.Data(), bytes.Count());
    EXPECT_NE(PathTileContainer::Read(whole, back), nullptr);
    EXPECT_EQ(std::strlen(back.terrainShape), sizeof(back.terrainShape) - 1);
    // The stored length counts the terminator. The full name needs sizeof bytes, so one more
    // character makes sizeof + 1.
    const u32 longer = sizeof(header.terrainShape) + 1;
    std::memcpy(bytes.Data() + 44, &longer, 4);
    // The extra character goes in right after the length word at 44, so the rest of the file still
    // lines up and the refusal comes from the length alone.
    bytes.InsertAt(48, 'a');
    BinaryReadCursor in(bytes.Data(), bytes.Count());
    EXPECT_EQ(PathTileContainer::Read(in, back), nullptr);
}

namespace
{
// Escape candidates at one distance go 0, +30, -30, +60, -60, +90, -90 degrees round the
// direction; only the listed ones are open ground, and the first open one in that order wins.
TEST(NavigationQueryTest, EscapeSweepsAnglesInTurnBeforeGoingFarther)
{
    const vec3 origin(10.5f, 0.0f, 10.5f);
    const vec3 direction(1.0f, 0.0f, 0.0f);
    // Points 3 units from the origin. At angle 0 this is (13.5, 10.5), in cell (13, 10).
    const auto candidate = [&](float angle) { return origin + vec3::RotateY(direction, angle) * 3.0f; };
    const struct
    {
        // Angles whose cells are open. Their order here must not matter: with -60 and 90 open the
        // sweep reaches -60 first, and with 60 and -60 it reaches +60 first.
        std::vector<float> open;
        float expected;
    } cases[] = {{{-60.0f, 90.0f}, -60.0f}, {{60.0f, -60.0f}, 60.0f}, {{-90.0f}, -90.0f}, {{-30.0f, 0.0f}, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        // The callback returns true for a blocked cell. Everything is blocked except the cells
        // holding the listed candidates, so a hit can only come from one of them.
        NavTestLevel level([&](u32 x, u32 z) {
            for (float angle : c.open)
            {
                const vec3 p = candidate(angle);
                if (u32(p.x) == x && u32(p.z) == z)
                    return false;
            }
            return true;
        });
        ASSERT_TRUE(level.IsReady());
        vec3 out;
        // Both distances are 3, so a single ring is swept and the order of the angles alone
        // decides the answer.
        ASSERT_TRUE(Navigation::FindEscapePosition(direction, origin, out, 0.0f, 3.0f, 3.0f, 30.0f, 1.0f, 90.0f));
        const vec3 want = candidate(c.expected);
        EXPECT_FLOAT_EQ(out.x, want.x);
        EXPECT_FLOAT_EQ(out.z, want.z);
    }
    // Nothing open: out stays at the origin.
    NavTestLevel closed([](u32, u32) { return true; });
    // Set to other values beforehand, so the last check proves that a failed call writes the
    // origin and does not merely leave the output alone.
    vec3 out(1.0f, 2.0f, 3.0f);
    EXPECT_FALSE(Navigation::FindEscapePosition(direction, origin, out, 0.0f, 3.0f, 12.0f, 30.0f, 1.0f, 90.0f));
    EXPECT_EQ(out, origin);
}

TEST(NavigationQueryTest, NearbyPositionStepsTowardTheTargetFromANavigableStart)
{
    NavTestLevel level([](u32 x, u32) { return x < 10; });
    ASSERT_TRUE(level.IsReady());
    vec3 out;
    ASSERT_TRUE(Navigation::FindNearbyNavigablePosition(vec3(30.5f, 0, 5.5f), vec3(12.5f, 0, 5.5f), out, 0.0f, 1.0f));
    EXPECT_EQ(out, vec3(12.5f, 0, 5.5f)); // the start itself
    // From the blocked start at 5.5, steps of 2 give 7.5, 9.5 and 11.5. Columns below 10 are
    // blocked, so 11.5 is the first open one.
    ASSERT_TRUE(Navigation::FindNearbyNavigablePosition(vec3(30.5f, 0, 5.5f), vec3(5.5f, 0, 5.5f), out, 0.0f, 2.0f));
    EXPECT_FLOAT_EQ(out.x, 11.5f); // the first step that lands on open ground
    // Here the target lies deeper in the blocked part, so no step between 5.5 and 0.5 can succeed.
    EXPECT_FALSE(Navigation::FindNearbyNavigablePosition(vec3(0.5f, 0, 5.5f), vec3(5.5f, 0, 5.5f), out, 0.0f, 1.0f));
}

// A tile of 64 x 64 cells storing only its first square of open ground, with the given meshes.
std::unique_ptr<PathTileNavData> TileWithMeshes(u32 number, std::initializer_list<const MeshStrip*> meshes)
{
    Array<u8> bytes;
    BinaryWriteCursor out(bytes, false);
    // Same layout as TileChunk, but the mesh count at the end is followed by the mesh records. The
    // one stored square is ground for x and z from 0 to 32; the rest of the tile has none.
    out.U32(1);
    out.U32(0);
    out.U32(0);
    u8 cells[1024];
    std::memset(cells, 29, sizeof(cells));
    out.Bytes(cells, sizeof(cells));
    out.U32(u32(meshes.size()));
    for (const MeshStrip* mesh : meshes)
    {
        const Array<u8> record = WriteMesh(mesh->graph, false);
        out.Bytes(record.Data(), record.Count());
    }
    auto tile = std::make_unique<PathTileNavData>(number, 64, 64);
    BinaryReadCursor in(bytes.Data(), bytes.Count(), false);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_TRUE(tile->Read(in));
    return tile;
}

// A mesh counts over the ground only above it less one unit; where a tile stores no ground, the
// mesh of a neighbouring tile that reaches over it is found.
TEST(NavigationQueryTest, TopMeshIsTheHighestAboveTheGroundOfAnyTile)
{
    const auto strip = [](const vec3& shift) { return std::make_unique<MeshStrip>(4, 2, vec3(), 3.0f, true, shift); };
    const auto bridge = strip(vec3(2.0f, 3.0f, 2.0f));
    const auto sunken = strip(vec3(20.0f, -2.0f, 2.0f));
    const auto reaching = strip(vec3(-20.0f, 0.0f, 2.0f)); // from the east tile into the west one
    std::unique_ptr<PathTileNavData> west = TileWithMeshes(0, {bridge.get(), sunken.get()});
    std::unique_ptr<PathTileNavData> east = TileWithMeshes(1, {reaching.get()});
    Navigation::SetGrid(vec3(), vec3(64.0f, 0.0f, 64.0f), 0, 1, 0, 0);
    ASSERT_TRUE(Navigation::AddPathTile(west.get(), 0, 0, vec3()));
    ASSERT_TRUE(Navigation::AddPathTile(east.get(), 1, 0, vec3(64.0f, 0.0f, 0.0f)));
    // Laying comes after both tiles are registered and their meshes placed at the tiles' corners.
    LayMeshesOverTerrain(*west);
    LayMeshesOverTerrain(*east);

    // Points on each mesh's surface.
    EXPECT_EQ(Navigation::FindTopMeshPatch(vec3(5.0f, 3.0f, 3.0f)), west->GetMeshPatch(0));
    // The ground is at 0, so a mesh must be above -1 to count. This one lies at -2, and
    // FindPatchAt therefore answers with the ground below.
    EXPECT_EQ(Navigation::FindTopMeshPatch(vec3(23.0f, -2.0f, 3.0f)), nullptr);
    EXPECT_EQ(Navigation::FindPatchAt(vec3(5.0f, 3.0f, 3.0f)), static_cast<Patch*>(west->GetMeshPatch(0)));
    EXPECT_EQ(Navigation::FindPatchAt(vec3(23.0f, -2.0f, 3.0f)), static_cast<Patch*>(west->TerrainPatchAt(0, 0)));
    // The east tile starts at x = 64 and its mesh is shifted by -20, so it begins at 44. At x = 47
    // the west tile stores no ground, and the mesh from the other tile is the answer.
    EXPECT_EQ(Navigation::FindPatchAt(vec3(47.0f, 0.0f, 3.0f)), static_cast<Patch*>(east->GetMeshPatch(0)));
    // Still inside the west tile, but beyond the reach of the mesh and without stored ground, so
    // there is no patch at all.
    EXPECT_EQ(Navigation::FindPatchAt(vec3(47.0f, 0.0f, 30.0f)), nullptr);
    Navigation::ReleaseAll();
}
// A mesh laid over a square is the patch there, over the ground; one below the ground is not,
// however deep the point asked about lies.
TEST(NavigationQueryTest, AMeshLaidOverASquareIsThePatchAboveTheGround)
{
    const auto strip = [](const vec3& shift) { return std::make_unique<MeshStrip>(4, 2, vec3(), 3.0f, true, shift); };
    const auto deck = strip(vec3(2.0f, 0.5f, 2.0f));
    const auto deep = strip(vec3(20.0f, -1.5f, 2.0f));
    std::unique_ptr<PathTileNavData> tile = TileWithMeshes(0, {deck.get(), deep.get()});
    Navigation::SetGrid(vec3(), vec3(64.0f, 0.0f, 64.0f), 0, 0, 0, 0);
    ASSERT_TRUE(Navigation::AddPathTile(tile.get(), 0, 0, vec3()));
    TerrainPatch* square = tile->TerrainPatchAt(0, 0);
    // Not laid over the square: the ground's patch.
    EXPECT_EQ(Navigation::FindPatchAt(vec3(5.0f, 0.5f, 3.0f)), static_cast<Patch*>(square));
    // Placing the tile is not enough: the same query gave the ground's patch before this call and
    // gives the mesh's patch after it.
    LayMeshesOverTerrain(*tile);
    EXPECT_EQ(PathTileNavData::MeshPatchAbove(*square, vec3(5.0f, 0.5f, 3.0f)), tile->GetMeshPatch(0));
    EXPECT_EQ(Navigation::FindPatchAt(vec3(5.0f, 0.5f, 3.0f)), static_cast<Patch*>(tile->GetMeshPatch(0)));
    // The point lies right on the deep mesh, but at -1.5 that mesh is under the limit of -1. The
    // ground wins even though the mesh is nearer to the point.
    EXPECT_EQ(PathTileNavData::MeshPatchAbove(*square, vec3(23.0f, -1.5f, 3.0f)), nullptr);
    EXPECT_EQ(Navigation::FindPatchAt(vec3(23.0f, -1.5f, 3.0f)), static_cast<Patch*>(square));
    // Empties the shared registry while the tile still exists; the local owner destroys it when
    // the test returns.
    Navigation::ReleaseAll();
}
} // namespace
