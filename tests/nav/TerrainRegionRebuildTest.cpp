/*
 * Checks how terrain grids are recomputed: ground slope and height, static obstacles, clearance,
 * and the crossings between patches. Some tests call a single stage on one grid or border; others
 * go through Navigation::UpdateRegions, which takes rectangles and brings cells, crossings and
 * links up to date together. Results are read back from the cell bytes and from the tile's nodes
 * and portals. Physics worlds must live between InitCollision and ShutdownCollision, and height
 * sources and rebuild worlds are lent as raw pointers, so they have to be withdrawn before they
 * are destroyed or outlive their user.
 */
#include "core/Memory.h"
#include "nav/GroundHeightSource.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraph.h"
#include "nav/TerrainRegionRebuild.h"
#include "physics/BulletMath.h"
#include "physics/CollisionFilter.h"
#include "physics/HeightfieldShape.h"
#include "physics/PhysicsWorld.h"
#include "tests/nav/NavTestLevel.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
u32 ClearanceAt(NavTestLevel& level, u32 x, u32 z)
{
    // PatchAt takes a world position, so half a unit is added to hit the cell's centre, and the
    // remainder by 32 gives the place within that patch. Cell (40, 16) is in the second patch at
    // 16 * 32 + 8 = 520.
    Patch* patch = level.PatchAt(float(x) + 0.5f, float(z) + 0.5f);
    return static_cast<TerrainGraph*>(patch->GetGraph())->Cell((z % 32) * 32 + x % 32) & TerrainGraph::kClearanceMask;
}

TerrainGraph& GraphAt(NavTestLevel& level, float x, float z)
{
    return *static_cast<TerrainGraph*>(level.PatchAt(x, z)->GetGraph());
}

void RebuildAround(float x, float z)
{
    const GroundRect rectangle{x, z, x + 1.0f, z + 1.0f};
    Navigation::UpdateRegions(&rectangle, 1);
}

// A height field whose every cell has the same slope (in degrees) and height.
class SlopedField final : public NavHeightSource
{
public:
    // The normal's y is the cosine of the slope: 1 on level ground, about 0.866 at 30 degrees.
    // Fewer than 32 columns leave part of the first grid without ground.
    SlopedField(float degrees, float height, s32 columns = 64)
        : m_normalY(std::cos(degrees * 3.14159265f / 180.0f)), m_height(height), m_columns(columns)
    {
    }
    float CellHeight(s32, s32) const override { return m_height; }
    float CellNormalY(s32, s32) const override { return m_normalY; }
    s32 ColumnCount() const override { return m_columns; }
    s32 RowCount() const override { return 64; }

private:
    float m_normalY;
    float m_height;
    s32 m_columns;
};
} // namespace

TEST(TerrainRegionRebuild, ClearanceSpreadsFromAStoredBlockAcrossPatches)
{
    NavTestLevel level([](u32 x, u32 z) { return x == 16 && z == 16; });
    ASSERT_TRUE(level.IsReady());
    RebuildAround(2.0f, 2.0f);
    EXPECT_EQ(ClearanceAt(level, 16, 16), 31u);
    for (s32 dz = -1; dz <= 1; ++dz)
        for (s32 dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dz != 0)
            {
                EXPECT_EQ(ClearanceAt(level, u32(16 + dx), u32(16 + dz)), 0u) << dx << "," << dz;
            }
    // Clearance is the distance to the nearest block less one: column 18 is two cells away and
    // gets 1, column 26 is ten away and gets 9. Diagonal neighbours count as distance one, which
    // is why the whole ring around the block has 0.
    EXPECT_EQ(ClearanceAt(level, 18, 16), 1u);
    EXPECT_EQ(ClearanceAt(level, 16, 14), 1u);
    EXPECT_EQ(ClearanceAt(level, 26, 16), 9u);
    // Spread into the neighbouring patch, and capped where the distance reaches 29 cells.
    EXPECT_EQ(ClearanceAt(level, 40, 16), 23u);
    EXPECT_EQ(ClearanceAt(level, 46, 16), 29u);
    EXPECT_EQ(ClearanceAt(level, 60, 50), 29u);
}

TEST(TerrainRegionRebuild, LinkCellsKeepTheirClearance)
{
    // The cells on both sides of the block at (10, 10) start at 29, but only the right-hand one
    // carries the link bit. The left one drops to 0, which proves that the spread did run here.
    NavTestLevel level({}, [](u32 x, u32 z) {
        if (x == 10 && z == 10)
            return u8(31);
        return u8(x == 11 && z == 10 ? (TerrainGraph::kLinkBit | 29) : 29);
    });
    TerrainGraph& graph = GraphAt(level, 1.0f, 1.0f);
    TerrainRegionRebuild::SpreadClearance(graph, nullptr);
    EXPECT_EQ(graph.Cell(10 * 32 + 11), u8(TerrainGraph::kLinkBit | 29));
    EXPECT_EQ(graph.Cell(10 * 32 + 9) & TerrainGraph::kClearanceMask, 0);
}

TEST(TerrainRegionRebuild, SlopeAndHeightDecideTheGround)
{
    struct Case
    {
        float degrees;
        float height;
        float levelHeight;
        u8 cell;
    };
    // Each entry is slope, ground height, level height and expected byte. Steeper ground raises
    // the class in bits 5 and 6, from 0 at 20 degrees to 3 at 42, and is blocked at 50. Flat
    // ground at -2 is blocked as well, because it lies under the level height of -1.
    const std::vector<Case> cases = {
        {0.0f, 0.0f, -10.0f, 29},         {20.0f, 0.0f, -10.0f, 29},       {30.0f, 0.0f, -10.0f, 0x20 | 29},
        {35.0f, 0.0f, -10.0f, 0x40 | 29}, {42.0f, 0.0f, -10.0f, 0x60 | 29}, {50.0f, 0.0f, -10.0f, 30},
        {0.0f, -2.0f, -1.0f, 30},
    };
    for (const Case& c : cases)
    {
        NavTestLevel level;
        TerrainGraph& graph = GraphAt(level, 1.0f, 1.0f);
        const SlopedField field(c.degrees, c.height);
        graph.SetHeightSource(&field);
        TerrainRegionRebuild::RebuildFromTerrain(graph, c.levelHeight);
        EXPECT_EQ(graph.Cell(5 * 32 + 5), c.cell) << c.degrees << " degrees at height " << c.height;
        // The field is declared after the level and so destroyed before it; the graph must drop
        // its pointer first.
        graph.SetHeightSource(nullptr);
    }
    NavTestLevel level;
    TerrainGraph& graph = GraphAt(level, 1.0f, 1.0f);
    const SlopedField narrow(0.0f, 0.0f, 20);
    graph.SetHeightSource(&narrow);
    TerrainRegionRebuild::RebuildFromTerrain(graph, -10.0f);
    EXPECT_EQ(graph.Cell(19), 29);
    EXPECT_EQ(graph.Cell(20), 30); // beyond the height field
    graph.SetHeightSource(nullptr);
}

TEST(TerrainRegionRebuild, DeadEndsInsideTheGraphAreBlocked)
{
    // Three walls close (5, 5) on all sides but (6, 5). Two more leave (0, 5), on the grid's edge,
    // with (1, 5) as its only open neighbour inside the grid. The sweep blocks the first with 30
    // and spares the second.
    const std::vector<std::pair<u32, u32>> walls = {{5, 4}, {4, 5}, {5, 6}, {0, 4}, {0, 6}};
    NavTestLevel level([&](u32 x, u32 z) {
        for (const auto& [wx, wz] : walls)
            if (x == wx && z == wz)
                return true;
        return false;
    });
    TerrainGraph& graph = GraphAt(level, 1.0f, 1.0f);
    TerrainRegionRebuild::SweepObstacles(graph, nullptr, nullptr, 1.0f);
    EXPECT_EQ(graph.Cell(5 * 32 + 5) & TerrainGraph::kClearanceMask, 30); // one open neighbour, (6, 5)
    EXPECT_EQ(graph.Cell(5 * 32 + 0) & TerrainGraph::kClearanceMask, 29); // the outer ring is kept
    // This stays 29 although (5, 5) beside it is now blocked: the sweep marks cells but does not
    // lower the clearance around them.
    EXPECT_EQ(graph.Cell(5 * 32 + 6) & TerrainGraph::kClearanceMask, 29);
}

TEST(TerrainRegionRebuild, StaticObjectsBlockTheCellsTheyStandOnOrEnclose)
{
    // The braces below end the lives of the world, the objects and the shapes before
    // ShutdownCollision runs.
    Physics::InitCollision(nullptr);
    {
        auto physics = std::make_unique<PhysicsWorld>(vec3(-600.0f, -600.0f, -600.0f), vec3(600.0f, 600.0f, 600.0f), false);
        struct Box
        {
            vec3 centre;
            vec3 half;
            bool blocks;
        };
        // Cells (x, 5): a crate on the ground, a block whose top and bottom are both far from the
        // ground that encloses it, and a platform too high above to matter.
        const std::vector<Box> boxes = {
            {vec3(5.5f, 0.5f, 5.5f), vec3(0.4f, 0.5f, 0.4f), true},
            {vec3(10.5f, 0.0f, 5.5f), vec3(0.4f, 20.0f, 0.4f), true},
            {vec3(15.5f, 20.5f, 5.5f), vec3(0.4f, 0.5f, 0.4f), false},
        };
        std::vector<std::unique_ptr<btBoxShape>> shapes;
        std::vector<std::unique_ptr<btCollisionObject>> objects;
        for (const Box& b : boxes)
        {
            shapes.push_back(std::make_unique<btBoxShape>(ToBt(b.half)));
            objects.push_back(std::make_unique<btCollisionObject>());
            objects.back()->setCollisionShape(shapes.back().get());
            btTransform at;
            at.setIdentity();
            at.setOrigin(ToBt(b.centre));
            objects.back()->setWorldTransform(at);
            physics->AddCollisionObject(objects.back().get(), kLAYER_Fixed);
        }
        {
            NavTestLevel level;
            TerrainGraph& graph = GraphAt(level, 1.0f, 1.0f);
            TerrainRegionRebuild::SweepObstacles(graph, physics.get(), nullptr, 1.0f);
            for (const Box& b : boxes)
            {
                // The box's x, cut to an integer, is its column in row 5: 10.5 gives node 5 * 32 +
                // 10 = 170. Half extents of 0.4 keep each box within that one cell.
                const u32 node = 5 * 32 + u32(b.centre.x);
                EXPECT_EQ((graph.Cell(node) & TerrainGraph::kClearanceMask) >= 30, b.blocks) << b.centre.x;
            }
            EXPECT_EQ(graph.Cell(20 * 32 + 20) & TerrainGraph::kClearanceMask, 29);
        }
        // The objects are declared after the world and so destroyed first; they must leave it
        // while they still exist.
        for (auto& object : objects)
            physics->RemoveCollisionObject(object.get());
    }
    Physics::ShutdownCollision();
}

// The region update sweeps the world it was given: a static crate blocks its cell, and blocks it
// again at every later rebuild; ground below the level height is blocked; without a world the
// cells are the terrain's alone.
TEST(TerrainRegionRebuild, RegionUpdatesSweepTheRebuildWorld)
{
    Physics::InitCollision(nullptr);
    {
        auto physics = std::make_unique<PhysicsWorld>(vec3(-600.0f, -600.0f, -600.0f), vec3(600.0f, 600.0f, 600.0f), false);
        EXPECT_EQ(physics->GetLevelHeight(), -600.0f);
        btBoxShape shape(btVector3(0.4f, 0.5f, 0.4f));
        btCollisionObject crate;
        crate.setCollisionShape(&shape);
        btTransform at;
        at.setIdentity();
        at.setOrigin(btVector3(5.5f, 0.5f, 5.5f));
        crate.setWorldTransform(at);
        physics->AddCollisionObject(&crate, kLAYER_Fixed);
        {
            NavTestLevel level;
            Navigation::SetRebuildWorld(physics.get(), physics->GetLevelHeight());
            // The second pass starts from cells the first one already changed, so equal results
            // show that repeated rebuilds do not wear the clearance down.
            for (int pass = 0; pass < 2; ++pass)
            {
                RebuildAround(5.0f, 5.0f);
                EXPECT_GE(ClearanceAt(level, 5, 5), 30u) << pass;
                EXPECT_EQ(ClearanceAt(level, 7, 5), 1u) << pass; // one free cell from the crate
                EXPECT_EQ(ClearanceAt(level, 60, 60), 29u) << pass;
            }
            // With the level height above the ground, even (20, 20), far from the crate, is
            // blocked.
            Navigation::SetRebuildWorld(physics.get(), 0.5f); // the flat ground lies at 0
            RebuildAround(5.0f, 5.0f);
            EXPECT_GE(ClearanceAt(level, 20, 20), 30u);
            // The world stays set from one update to the next, so it is cleared before it is
            // destroyed. With no world and a level height far below the ground, the crate's cell
            // returns to 29.
            Navigation::SetRebuildWorld(nullptr, -1.0e30f);
            RebuildAround(5.0f, 5.0f);
            EXPECT_EQ(ClearanceAt(level, 5, 5), 29u);
        }
        physics->RemoveCollisionObject(&crate);
    }
    Physics::ShutdownCollision();
}

TEST(TerrainRegionRebuild, OneCrossingPerOpenRunAtItsCheapestRow)
{
    struct Case
    {
        u32 first;
        u32 last;
        s32 cheapRow; // a row of class 0 among class-1 rows, -1 for none
        s32 expectedRow; // -1: no crossing
    };
    // Among equal rows the crossing sits in the middle, rounded down: rows 4 to 9 give (4 + 9) / 2
    // = 6. A cheaper row 8 or 4 draws it there, but a cheap row 9, the last of the run, does not.
    // The single open row 31 gives no crossing, while rows 30 to 31 give one at 30.
    const std::vector<Case> cases = {
        {4, 9, -1, 6}, {4, 9, 8, 8}, {4, 9, 4, 4}, {4, 9, 9, 6}, {31, 31, -1, -1}, {30, 31, -1, 30},
    };
    for (const Case& c : cases)
    {
        NavTestLevel level({}, [&](u32 x, u32 z) {
            if (x == 31 && (z < c.first || z > c.last))
                return u8(31);
            // Both border columns, 31 and 32, get class 1 except in the cheap row; with cheapRow
            // -1 no row matches, so none stands out. Outside the run column 31 is blocked, which
            // closes the border there.
            return u8(x >= 31 && x <= 32 && s32(z) != c.cheapRow ? (0x20 | 29) : 29);
        });
        PathTileNavData& tile = level.Tile();
        TerrainPatch* a = static_cast<TerrainPatch*>(level.PatchAt(1.0f, 1.0f));
        TerrainPatch* b = static_cast<TerrainPatch*>(level.PatchAt(33.0f, 1.0f));
        PathTileNavData::BuildTerrainBorder(*a, *b, true);
        if (c.expectedRow < 0)
        {
            EXPECT_EQ(a->BorderNodes().Count(), 0u) << c.first;
            EXPECT_EQ(b->BorderNodes().Count(), 0u);
            continue;
        }
        ASSERT_EQ(a->BorderNodes().Count(), 1u) << c.first << " " << c.cheapRow;
        ASSERT_EQ(b->BorderNodes().Count(), 1u);
        // The low 20 bits of an identity index the tile's nodes, and the same index finds the
        // node's portal.
        const HLGNode& na = tile.GetNode(a->BorderNodes()[0] & 0xFFFFFu);
        const HLGNode& nb = tile.GetNode(b->BorderNodes()[0] & 0xFFFFFu);
        EXPECT_EQ(na.graphNode, u32(c.expectedRow) * 32 + 31) << c.first << " " << c.cheapRow;
        EXPECT_EQ(nb.graphNode, u32(c.expectedRow) * 32);
        const BorderPortal& pa = tile.GetPortal(na.identity & 0xFFFFFu);
        EXPECT_EQ(pa.kind, 2);
        EXPECT_EQ(tile.GetPortal(nb.identity & 0xFFFFFu).kind, 6);
        EXPECT_EQ(pa.otherPatch, b->GetIdentity());
        EXPECT_FLOAT_EQ(pa.start.x, 32.0f);
        // The portal covers the whole run and not just the chosen row: rows 4 to 9 span z 4 to 10,
        // hence the + 1 for the last row's far edge.
        EXPECT_FLOAT_EQ(pa.start.z, float(c.first));
        EXPECT_FLOAT_EQ(pa.end.z, float(c.last) + 1.0f);
    }
}

TEST(TerrainRegionRebuild, RemovingOneSideUnlinksTheTwin)
{
    NavTestLevel level;
    PathTileNavData& tile = level.Tile();
    TerrainPatch* a = static_cast<TerrainPatch*>(level.PatchAt(1.0f, 1.0f));
    TerrainPatch* b = static_cast<TerrainPatch*>(level.PatchAt(1.0f, 33.0f));
    PathTileNavData::BuildTerrainBorder(*a, *b, false);
    // Linking comes after the border is built, since it joins nodes that must already exist; each
    // twin then holds the other's full identity.
    tile.LinkBorderNodes(nullptr);
    ASSERT_EQ(a->BorderNodes().Count(), 1u);
    const u32 ia = a->BorderNodes()[0];
    const u32 ib = b->BorderNodes()[0];
    EXPECT_EQ(tile.GetNode(ia & 0xFFFFFu).linked, s32(ib));
    EXPECT_EQ(tile.GetNode(ib & 0xFFFFFu).linked, s32(ia));
    tile.RemoveBorderNodes(*a, 4);
    EXPECT_EQ(a->BorderNodes().Count(), 0u);
    // Removal must reset the partner to -1, or it would still name a slot that the next build
    // reuses for another node.
    EXPECT_EQ(tile.GetNode(ib & 0xFFFFFu).linked, -1);
    // Building the border again reuses the removed nodes' slots.
    PathTileNavData::BuildTerrainBorder(*a, *b, false);
    EXPECT_EQ(tile.GetNodeCount(), 2u);
    EXPECT_NE(a->BorderNodes()[0], b->BorderNodes()[0]);
}

TEST(TerrainRegionRebuild, RegionUpdateRebuildsCrossingsAndTheirCosts)
{
    // A wall along patch 0's last row: patch 0 reaches patch 2 only through patch 1.
    NavTestLevel level([](u32 x, u32 z) { return z == 31 && x < 32; });
    PathTileNavData& tile = level.Tile();
    RebuildAround(1.0f, 1.0f);
    Patch* p0 = level.PatchAt(1.0f, 1.0f);
    Patch* p1 = level.PatchAt(33.0f, 1.0f);
    Patch* p2 = level.PatchAt(1.0f, 33.0f);
    // Patch 0 borders patch 1 (all rows open) but not patch 2 (its last row is a wall).
    ASSERT_EQ(p0->BorderNodes().Count(), 1u);
    EXPECT_EQ(tile.GetPortal(p0->BorderNodes()[0] & 0xFFFFFu).otherPatch, p1->GetIdentity());
    EXPECT_EQ(p2->BorderNodes().Count(), 1u); // to patch 3
    ASSERT_EQ(p1->BorderNodes().Count(), 2u); // to patches 0 and 3
    for (u32 identity : p1->BorderNodes())
        EXPECT_NE(tile.GetNode(identity & 0xFFFFFu).linked, -1);
    // Two nodes give 2 * 3 / 2 = 3 entries, one for each pair when a node is also paired with
    // itself. The middle entry is the way across the patch between the two crossings, hence the
    // much larger cost.
    ASSERT_EQ(p1->CostTable().Count(), 3u);
    EXPECT_EQ(p1->CostTable()[0], 32768);
    EXPECT_GT(p1->CostTable()[1], 16384 * 10);
    EXPECT_EQ(p1->CostTable()[2], 32768);
}

namespace
{
// The terrain's collision surface under a 64 x 64 cell tile: flat for x below 32, then rising
// along x only, gently (300 samples a cell, about 25 degrees) up to x = 48 and steeply (1000 a
// cell, about 57 degrees) beyond.
std::unique_ptr<LWSampledHeightFieldShape> SlopedGround()
{
    constexpr int n = 64;
    auto* samples = static_cast<u16*>(Memory::Alloc(size_t(n) * n * sizeof(u16), MemoryTag::Terrain));
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
        {
            // The gentle part stops growing at x = 48, just where the steep part starts from 0, so
            // the surface has no jump. The highest sample, at x = 63, is 5000 + 4800 + 15000 =
            // 24800, which fits in 16 bits.
            const int gentle = std::clamp(x - 32, 0, 16);
            const int steep = std::max(x - 48, 0);
            samples[z * n + x] = u16(5000 + 300 * gentle + 1000 * steep);
        }
    return std::make_unique<LWSampledHeightFieldShape>(n + 1, n + 1, samples, 100.0f, 0.0f, 100.0f);
}
} // namespace

TEST(TerrainRegionRebuild, ASlopedPathTileFollowsItsTerrainsHeightField)
{
    // The level is given a raw pointer to the ground, so the ground is declared first and
    // destroyed last.
    const std::unique_ptr<LWSampledHeightFieldShape> ground = SlopedGround();
    auto level = std::make_unique<NavTestLevel>(std::function<bool(u32, u32)>{}, std::function<u8(u32, u32)>{},
                                                std::initializer_list<const NavMeshGraph*>{}, 2u, ground.get());
    ASSERT_TRUE(level->IsReady());
    TerrainGraph& east = GraphAt(*level, 40.5f, 3.5f); // square (1, 0): cells 32..63 along x
    ASSERT_NE(east.GetHeightSource(), nullptr);

    // Node heights are the field's cells at the same place: rising along x, level along z.
    const auto heightOf = [](const TerrainGraph& graph, u32 node)
    {
        vec3 at;
        return graph.NodePosition(at, node).y;
    };
    const u32 node = 3 * 32 + (40 - 32);
    EXPECT_FLOAT_EQ(heightOf(east, node), ground->GetCellAverageHeight(40, 3));
    // One cell along x adds 300 samples, and 300 * 100 / 65535 is about 0.46.
    EXPECT_GT(heightOf(east, node), heightOf(east, node - 1) + 0.4f);
    EXPECT_FLOAT_EQ(heightOf(east, node + 7 * 32), heightOf(east, node));
    EXPECT_FLOAT_EQ(heightOf(GraphAt(*level, 3.5f, 3.5f), 3 * 32 + 3), float(5000 * 100) / 65535.0f);

    // A rebuild classes the cells by the ground's slope: flat, gentle, and too steep to walk.
    const GroundRect all{1.0f, 1.0f, 62.0f, 62.0f};
    Navigation::UpdateRegions(&all, 1);
    const auto classAndClearance = [&](float x, float z)
    {
        TerrainGraph& graph = GraphAt(*level, x, z);
        u32 cell = 0;
        EXPECT_TRUE(graph.FindNode2D(x, z, cell));
        const u8 byte = graph.Cell(cell);
        // Mask 0x60 leaves the class bits in place, so class 1 reads as 0x20 and not as 1.
        return std::make_pair(byte & 0x60, byte & TerrainGraph::kClearanceMask);
    };
    EXPECT_EQ(classAndClearance(10.5f, 20.5f).first, 0);
    EXPECT_EQ(classAndClearance(40.5f, 20.5f).first, 0x20);
    EXPECT_EQ(classAndClearance(55.5f, 20.5f).second, 30u) << "blocked";

    // Taken out of the grid, the tile lets the ground go with its terrain.
    PathTileNavData& tile = level->Tile();
    // Removal takes the tile out of the grid without destroying it, so its pointers can still be
    // checked afterwards.
    Navigation::RemovePathTile(&tile);
    EXPECT_EQ(tile.GetGround(), nullptr);
    EXPECT_EQ(tile.GetTerrainGraph(1)->GetHeightSource(), nullptr);
}
