/*
 * Owns one tile's navigation data: a terrain graph and patch for each stored 32 x 32 square, plus
 * the meshes with their patches. Read builds them from a stream and Write stores them again; a
 * patch identity packs the tile number above a 20-bit index, which ResolvePatch undoes.
 * SetTileOrigin and the neighbour slots have to be set before Connect, which links graphs and
 * border nodes across tiles. Disconnect undoes those links while the graphs still exist. Position
 * queries use the square grid first, then let meshes laid over the ground win by height.
 */
#include "nav/PathTileNavData.h"

#include "core/MathUtil.h"
#include "nav/GroundHeightSource.h"
#include "nav/NavMeshGraph.h"
#include "nav/Navigation.h"
#include "nav/ObstructionManager.h"
#include "nav/Patch.h"
#include "nav/TerrainGraph.h"
#include "nav/TerrainRegionRebuild.h"
#include "world/BinaryCursor.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
std::atomic<s32> s_livePathTiles{0};

// Smallest stored mesh record: version, origin, name length, four counts, bounds, group flag,
// grid header, two value counts and the extra count.
constexpr u32 kMinMeshRecord = 4 + 12 + 4 + 16 + 24 + 4 + 12 + 8 + 4;
// Two u32 grid coordinates plus one byte per cell, as Read takes them and Write stores them.
constexpr u32 kSquareRecord = 8 + TerrainGraph::kNodeCount;

// Indexed by (dx + 1) + 3 * (dz + 1), so the rows run from dz = -1 to dz = 1; the centre entry is
// -1 because a tile is not its own neighbour.
const s32 kNeighbourSlots[9] = {7, 0, 1, 6, -1, 2, 5, 4, 3};
} // namespace

void TerrainPatch::Bounds2D(float out[4]) const
{
    const vec3& origin = static_cast<const TerrainGraph*>(GetGraph())->GetOrigin();
    out[0] = origin.x;
    out[1] = origin.z;
    out[2] = origin.x + 32.0f;
    out[3] = origin.z + 32.0f;
}

void NavMeshPatch::Bounds2D(float out[4]) const
{
    // The mesh bounds are relative to the graph's origin, so both ends are shifted by it; terrain
    // squares have a fixed size and need only their corner.
    const NavMeshGraph* mesh = static_cast<const NavMeshGraph*>(GetGraph());
    const vec3& origin = mesh->GetOrigin();
    const Box3& bounds = mesh->GetBounds();
    out[0] = origin.x + bounds.min.x;
    out[1] = origin.z + bounds.min.z;
    out[2] = origin.x + bounds.max.x;
    out[3] = origin.z + bounds.max.z;
}

PathTileNavData::PathTileNavData(u32 tileNumber, u32 widthCells, u32 heightCells)
    : m_tileNumber(tileNumber), m_gridWidth(widthCells / kSquare), m_gridHeight(heightCells / kSquare)
{
    s_livePathTiles.fetch_add(1, std::memory_order_relaxed);
}

PathTileNavData::~PathTileNavData()
{
    // Disconnect has to run before Clear: it walks the terrain patches and the neighbours' links,
    // and Clear deletes what those point at.
    if (m_connected)
        Disconnect();
    Clear();
    s_livePathTiles.fetch_sub(1, std::memory_order_relaxed);
}

s32 PathTileNavData::LiveCount()
{
    return s_livePathTiles.load(std::memory_order_relaxed);
}

// Deletes everything Read built, so Read can start afresh or back out of bad input. The arrays
// hold raw owning pointers, which is why each element is deleted before its array is freed. m_grid
// only repeats pointers owned by m_terrainPatches and is never deleted through. m_cells goes last
// because the graphs were given pointers into it.
void PathTileNavData::Clear()
{
    ClearHLG();
    for (TerrainPatch* patch : m_terrainPatches)
        delete patch;
    for (TerrainGraph* graph : m_terrainGraphs)
        delete graph;
    for (NavMeshPatch* patch : m_meshPatches)
        delete patch;
    for (NavMeshGraph* graph : m_meshGraphs)
        delete graph;
    m_terrainPatches.Free();
    m_terrainGraphs.Free();
    m_grid.Free();
    m_meshPatches.Free();
    m_meshGraphs.Free();
    m_cells.Free();
}

s32 PathTileNavData::NeighbourSlot(s32 dx, s32 dz)
{
    if (dx < -1 || dx > 1 || dz < -1 || dz > 1)
        return -1;
    // For example (1, 0) gives index 2 + 3 = 5 and so slot 2, and (-1, -1) gives index 0 and slot
    // 7.
    return kNeighbourSlots[(dx + 1) + 3 * (dz + 1)];
}

bool PathTileNavData::Read(BinaryReadCursor& in)
{
    Clear();
    const u32 squares = m_gridWidth * m_gridHeight;
    const u32 terrainCount = in.Count(kSquareRecord);
    // Each square may be stored once at most, so a count above the number of squares cannot be
    // valid and is refused before anything is sized by it.
    if (!in.Ok() || terrainCount > squares)
    {
        in.Fail();
        return false;
    }
    m_grid.Resize(squares, true);
    // Sized once for all squares before the loop: each graph gets a pointer into this block, and a
    // later resize could move it from under them.
    m_cells.Resize(terrainCount * TerrainGraph::kNodeCount, true);
    m_terrainGraphs.Reserve(terrainCount);
    m_terrainPatches.Reserve(terrainCount);
    for (u32 i = 0; i < terrainCount; ++i)
    {
        const u32 x = in.U32();
        const u32 z = in.U32();
        // A non-null grid entry means this square was already read. Accepting it twice would give
        // two patches the same identity.
        if (!in.Ok() || x >= m_gridWidth || z >= m_gridHeight || m_grid[z * m_gridWidth + x] != nullptr)
        {
            in.Fail();
            Clear();
            return false;
        }
        u8* cells = m_cells.Data() + i * TerrainGraph::kNodeCount;
        const vec3 local(float(x * kSquare), 0.0f, float(z * kSquare));
        TerrainGraph* graph = new TerrainGraph(local + m_origin, local, cells, s32(x * kSquare), s32(z * kSquare));
        graph->SetCellOrigin(-1, -1);
        // The low 20 bits hold the square's index and the bits above them the tile number. In a
        // grid 4 wide, square (1, 2) of tile 3 has index 2 * 4 + 1 = 9 and identity 0x300009.
        TerrainPatch* patch = new TerrainPatch((z * m_gridWidth + x) | (m_tileNumber << 20), this, graph, s32(x), s32(z));
        graph->SetPatch(patch);
        m_terrainGraphs.Add(graph);
        m_terrainPatches.Add(patch);
        m_grid[z * m_gridWidth + x] = patch;
        // The bytes land in the block the graph already points at. A read that fails here is
        // picked up by the next Ok test, which clears the tile.
        in.Bytes(cells, TerrainGraph::kNodeCount);
    }

    const u32 meshCount = in.Count(kMinMeshRecord);
    if (!in.Ok())
    {
        Clear();
        return false;
    }
    m_meshGraphs.Reserve(meshCount);
    m_meshPatches.Reserve(meshCount);
    for (u32 i = 0; i < meshCount; ++i)
    {
        NavMeshGraph* graph = new NavMeshGraph;
        // Added before it is read, so that Clear frees it when the record turns out to be bad.
        m_meshGraphs.Add(graph);
        if (!graph->Read(in, m_origin))
        {
            Clear();
            return false;
        }
        // Mesh indices follow those of all grid squares, stored or not: with 16 squares, mesh 2
        // has index 18. The numbering therefore doesn't depend on how many squares were stored.
        NavMeshPatch* patch = new NavMeshPatch((squares + i) | (m_tileNumber << 20), this, graph);
        graph->SetPatch(patch);
        m_meshPatches.Add(patch);
    }
    return in.Ok();
}

void PathTileNavData::Write(BinaryWriteCursor& out) const
{
    // The squares are gathered first because their count goes ahead of the records. A square left
    // out here is simply a null grid entry after the next Read.
    Array<const TerrainPatch*> stored(MemoryTag::HLG);
    for (u32 z = 0; z < m_gridHeight; ++z)
    {
        for (u32 x = 0; x < m_gridWidth; ++x)
        {
            const TerrainPatch* patch = m_grid.Count() != 0 ? m_grid[z * m_gridWidth + x] : nullptr;
            if (patch && static_cast<const TerrainGraph*>(patch->GetGraph())->PassableCount() > 0)
                stored.Add(patch);
        }
    }
    out.U32(stored.Count());
    for (const TerrainPatch* patch : stored)
    {
        out.U32(u32(patch->GetGridX()));
        out.U32(u32(patch->GetGridZ()));
        out.Bytes(static_cast<const TerrainGraph*>(patch->GetGraph())->Cells(), TerrainGraph::kNodeCount);
    }
    out.U32(m_meshGraphs.Count());
    for (const NavMeshGraph* mesh : m_meshGraphs)
        mesh->Write(out);
}

void PathTileNavData::SetTileOrigin(const vec3& origin, s32 cellX, s32 cellZ)
{
    m_origin = origin;
    m_cellOriginX = cellX;
    m_cellOriginZ = cellZ;
    for (NavMeshGraph* mesh : m_meshGraphs)
        mesh->SetTileOrigin(origin);
    // Relies on m_terrainGraphs and m_terrainPatches running in parallel, as Read fills them. Each
    // graph keeps its local offset, so the tile can be placed again without errors adding up. A
    // square at grid x 2 in a tile whose first cell is 100 starts at cell 2 * 32 + 100 = 164.
    for (u32 i = 0; i < m_terrainGraphs.Count(); ++i)
    {
        TerrainGraph* graph = m_terrainGraphs[i];
        const TerrainPatch* patch = m_terrainPatches[i];
        graph->SetOrigin(origin + graph->GetLocalOrigin());
        graph->SetCellOrigin(s16(patch->GetGridX() * s32(kSquare) + cellX), s16(patch->GetGridZ() * s32(kSquare) + cellZ));
    }
}

TerrainPatch* PathTileNavData::TerrainPatchAt(s32 x, s32 z) const
{
    const PathTileNavData* tile = this;
    // Bounded by the eight neighbours: a step that leaves the tile never needs more than one hop
    // per axis for the squares next to it.
    for (u32 hops = 0; hops < 4 && tile; ++hops)
    {
        s32 dx = 0;
        s32 dz = 0;
        if (x < 0)
        {
            x += s32(tile->m_gridWidth);
            dx = -1;
        }
        else if (x >= s32(tile->m_gridWidth))
        {
            x -= s32(tile->m_gridWidth);
            dx = 1;
        }
        if (z < 0)
        {
            z += s32(tile->m_gridHeight);
            dz = -1;
        }
        else if (z >= s32(tile->m_gridHeight))
        {
            z -= s32(tile->m_gridHeight);
            dz = 1;
        }
        if (dx == 0 && dz == 0)
        {
            if (tile->m_grid.Count() == 0 || x < 0 || z < 0 || x >= s32(tile->m_gridWidth) || z >= s32(tile->m_gridHeight))
                return nullptr;
            return tile->m_grid[u32(z) * tile->m_gridWidth + u32(x)];
        }
        tile = tile->m_neighbours[NeighbourSlot(dx, dz)];
    }
    return nullptr;
}

TerrainPatch* PathTileNavData::TerrainPatchAtCell(const vec3& position) const
{
    const vec3& navOrigin = TerrainGraph::GetNavigationOrigin();
    // The floor is clamped to the s32 range and the subtraction done in 64 bits, so a position far
    // outside the world yields an out-of-range column instead of an overflow.
    const s64 column = s64(SaturatingCast<s32>(std::floor(position.x - navOrigin.x))) - m_cellOriginX;
    const s64 row = s64(SaturatingCast<s32>(std::floor(position.z - navOrigin.z))) - m_cellOriginZ;
    if (column < 0 || row < 0 || column >= s32(m_gridWidth * kSquare) || row >= s32(m_gridHeight * kSquare) ||
        m_grid.Count() == 0)
        return nullptr;
    // The division must come before the multiplication, to drop the cell's offset within its
    // square. Row 40 and column 70 in a grid 4 wide give 1 * 4 + 2 = 6.
    return m_grid[u32(row) / kSquare * m_gridWidth + u32(column) / kSquare];
}

namespace
{
// When the mesh has a triangle under the position whose surface there lies above `height`, that
// surface's height becomes `height` (true).
bool RaiseToMesh(const Patch& patch, const vec3& position, float& height)
{
    const NavMeshGraph* mesh = static_cast<const NavMeshGraph*>(patch.GetGraph());
    u32 node = 0;
    if (!mesh->FindNode(position, node))
        return false;
    vec3 onMesh;
    mesh->ProjectOnNode(onMesh, node, position);
    // Strictly higher only: callers pass the same height through several meshes, so it works as a
    // running maximum, and among equal surfaces the first one found stays.
    if (onMesh.y <= height)
        return false;
    height = onMesh.y;
    return true;
}
} // namespace

Patch* PathTileNavData::PatchAt(s32 cellX, s32 cellZ, const vec3& position) const
{
    const s32 column = cellX - m_cellOriginX;
    const s32 row = cellZ - m_cellOriginZ;
    if (column >= 0 && row >= 0 && column < s32(m_gridWidth * kSquare) && row < s32(m_gridHeight * kSquare) &&
        m_grid.Count() != 0)
    {
        // A mesh laid over the square above the point wins over the ground under it (a bridge).
        if (TerrainPatch* terrain = m_grid[u32(row) / kSquare * m_gridWidth + u32(column) / kSquare])
        {
            if (NavMeshPatch* mesh = MeshPatchAbove(*terrain, position))
                return mesh;
            return terrain;
        }
    }
    // Where this tile stores no ground, a mesh of any tile may reach over it.
    return Navigation::FindTopMeshPatch(position);
}

NavMeshPatch* PathTileNavData::MeshPatchAbove(const TerrainPatch& terrain, const vec3& position)
{
    const TerrainGraph* graph = static_cast<const TerrainGraph*>(terrain.GetGraph());
    float ground = 0.0f;
    // Without a height source the ground counts as height 0.
    if (graph->GetHeightSource())
        ground = graph->GetOrigin().y + graph->HeightAt(graph->NodeAt2D(position.x, position.z), position);
    const vec3 raised(position.x, std::fmax(position.y, ground), position.z);
    NavMeshPatch* best = nullptr;
    // The one unit of slack lets a mesh that dips slightly into the ground still count. With
    // ground at 10, a mesh at 9.5 qualifies, one at 8.5 does not, and another at 14 beats the
    // first.
    float bestHeight = ground - 1.0f;
    for (u32 identity : terrain.Overlays())
    {
        Patch* patch = Navigation::ResolvePatch(identity);
        // An overlay is kept as an identity, not a pointer, because its tile can come and go; one
        // that doesn't resolve is skipped. The kind test is what makes the casts to mesh types
        // valid.
        if (!patch || patch->GetGraph()->GraphKind() != NavigationGraph::kKindMesh)
            continue;
        if (RaiseToMesh(*patch, raised, bestHeight))
            best = static_cast<NavMeshPatch*>(patch);
    }
    return best;
}

// The height passed in is the bar to beat and rises with each better mesh. A caller can thus carry
// one height through several tiles and end up with the highest mesh of them all.
NavMeshPatch* PathTileNavData::HighestMeshAt(const vec3& position, float& height) const
{
    NavMeshPatch* best = nullptr;
    for (NavMeshPatch* patch : m_meshPatches)
        if (RaiseToMesh(*patch, position, height))
            best = patch;
    return best;
}

bool PathTileNavData::FindNodeAt(s32 cellX, s32 cellZ, const vec3& position, Patch*& outPatch, u32& outNode) const
{
    Patch* patch = PatchAt(cellX, cellZ, position);
    if (!patch)
        return false;
    // Set before the node is looked up, so on a false return outPatch may already hold a patch
    // while outNode is not to be used.
    outPatch = patch;
    if (patch->GetGraph()->GraphKind() == NavigationGraph::kKindMesh)
        return patch->GetGraph()->FindNode(position, outNode);
    const TerrainGraph* graph = static_cast<const TerrainGraph*>(patch->GetGraph());
    const s32 dx = cellX - graph->GetCellOriginX();
    const s32 dz = cellZ - graph->GetCellOriginZ();
    if (dx < 0 || dx > 31 || dz < 0 || dz > 31)
        return false;
    // Terrain nodes are numbered row by row: cell (5, 2) of the square is node 2 * 32 + 5 = 69.
    outNode = u32(dz * 32 + dx);
    return true;
}

Patch* PathTileNavData::ResolvePatch(u32 identity) const
{
    // The all-ones value means no patch; without its own test it would pass as belonging to tile
    // 0xFFF.
    if (identity == 0xFFFFFFFFu || (identity >> 20) != m_tileNumber)
        return nullptr;
    const u32 index = identity & 0xFFFFFu;
    const u32 squares = m_gridWidth * m_gridHeight;
    if (index < squares)
        return m_grid.Count() != 0 ? m_grid[index] : nullptr;
    return index - squares < m_meshPatches.Count() ? m_meshPatches[index - squares] : nullptr;
}

// Sets or clears the links of every terrain graph to its eight surrounding squares. Both
// directions are written because squares of other tiles are not visited by this loop; pairs inside
// the tile are just written twice. Clearing finds the far graphs through m_neighbours, so those
// slots must still be filled.
void PathTileNavData::LinkTerrainGraphs(bool link)
{
    for (TerrainPatch* patch : m_terrainPatches)
    {
        TerrainGraph* graph = static_cast<TerrainGraph*>(patch->GetGraph());
        for (s32 dz = -1; dz <= 1; ++dz)
        {
            for (s32 dx = -1; dx <= 1; ++dx)
            {
                if (dx == 0 && dz == 0)
                    continue;
                TerrainPatch* other = TerrainPatchAt(patch->GetGridX() + dx, patch->GetGridZ() + dz);
                if (!other)
                    continue;
                TerrainGraph* otherGraph = static_cast<TerrainGraph*>(other->GetGraph());
                graph->SetNeighbourGraph(dx, dz, link ? otherGraph : nullptr);
                otherGraph->SetNeighbourGraph(-dx, -dz, link ? graph : nullptr);
            }
        }
    }
}

void PathTileNavData::SetGround(const LWSampledHeightFieldShape* field)
{
    // Graphs must let go of the old source before reset destroys it. Those using some other source
    // keep it. The new source is not handed out here but in Connect, so a ground set later reaches
    // no graph until then.
    for (TerrainGraph* graph : m_terrainGraphs)
        if (m_ground && graph->GetHeightSource() == m_ground.get())
            graph->SetHeightSource(nullptr);
    m_ground.reset(field ? new GroundHeightSource(*field) : nullptr);
}

// Needs the neighbour slots filled beforehand, since every cross-tile link below is found through
// them.
void PathTileNavData::Connect()
{
    m_connected = true;
    if (m_ground)
        for (TerrainGraph* graph : m_terrainGraphs)
            if (!graph->GetHeightSource())
                graph->SetHeightSource(m_ground.get());
    LinkTerrainGraphs(true);
    // Crossings are linked from both sides: this tile's border nodes to their twins, then each
    // connected neighbour's border nodes that lead in here.
    LinkBorderNodes(nullptr);
    for (PathTileNavData* neighbour : m_neighbours)
        if (neighbour && neighbour->m_connected)
            neighbour->LinkBorderNodes(this);
    ObstructionManager::Get().RegisterTile(*this);
}

// Undoes Connect in an order that matters: the graphs drop the ground before it is destroyed,
// obstacles go while their patches exist, and graph links are cleared before the neighbour slots
// that lead to them. It can be repeated, as emptied slots and lists are skipped.
void PathTileNavData::Disconnect()
{
    SetGround(nullptr);
    // The loop ends only because DropObstacles takes its patch off this list.
    while (m_obstructed.Count() != 0)
        m_obstructed.Last()->DropObstacles();
    LinkTerrainGraphs(false);
    for (u32 slot = 0; slot < 8; ++slot)
    {
        PathTileNavData* neighbour = m_neighbours[slot];
        // No crossing of a neighbour may keep leading into a tile that is gone.
        if (neighbour)
            neighbour->UnlinkBorderNodes(this);
        // Opposite directions lie four slots apart: slot 1 (1, -1) faces slot 5 (-1, 1). The
        // comparison spares a slot that already holds a different tile.
        if (neighbour && neighbour->m_neighbours[(slot + 4) & 7] == this)
            neighbour->m_neighbours[(slot + 4) & 7] = nullptr;
        m_neighbours[slot] = nullptr;
    }
    m_connected = false;
}

void PathTileNavData::RemoveObstructedPatch(Patch* patch)
{
    const s32 at = m_obstructed.Find(patch);
    if (at >= 0)
        m_obstructed.RemoveAt(u32(at));
}

void PathTileNavData::CollectChangedPatches(const GroundRect* rectangles, u32 count, Array<u32>& outIdentities) const
{
    if (m_frozen || count == 0)
        return;
    // The union of all rectangles serves as a cheap first test, so most far squares are dismissed
    // with one comparison. It can cover ground no rectangle touches, hence the second test against
    // each one.
    GroundRect all = rectangles[0];
    for (u32 i = 1; i < count; ++i)
    {
        all.minX = std::fmin(all.minX, rectangles[i].minX);
        all.minZ = std::fmin(all.minZ, rectangles[i].minZ);
        all.maxX = std::fmax(all.maxX, rectangles[i].maxX);
        all.maxZ = std::fmax(all.maxZ, rectangles[i].maxZ);
    }
    auto overlaps = [](const float square[4], const GroundRect& r) {
        // Edges are included: a change ending exactly at x = 32 marks the squares on both sides of
        // that line, whose shared border it may affect.
        return square[0] <= r.maxX && r.minX <= square[2] && square[1] <= r.maxZ && r.minZ <= square[3];
    };
    for (const TerrainPatch* patch : m_terrainPatches)
    {
        float square[4];
        patch->Bounds2D(square);
        if (!overlaps(square, all))
            continue;
        bool touched = false;
        for (u32 i = 0; i < count && !touched; ++i)
            touched = overlaps(square, rectangles[i]);
        // The caller's list is added to and not cleared, so the search keeps an identity from
        // appearing twice over repeated calls.
        if (touched && outIdentities.Find(patch->GetIdentity()) < 0)
            outIdentities.Add(patch->GetIdentity());
    }
}

void PathTileNavData::RebuildPatches(const Array<u32>& identities, const NavRebuildWorld& world)
{
    Array<TerrainPatch*> patches{MemoryTag::Navigation};
    for (u32 identity : identities)
    {
        Patch* patch = ResolvePatch(identity);
        const u32 index = identity & 0xFFFFFu;
        // Identities of other tiles resolve to null and drop out. Indices from the square count
        // upwards are meshes, which must not reach the cast to TerrainPatch.
        if (patch && index < m_gridWidth * m_gridHeight)
            patches.Add(static_cast<TerrainPatch*>(patch));
    }
    if (patches.Count() != 0)
        TerrainRegionRebuild::Run(*this, patches, world);
}
