#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "nav/GroundRect.h"

#include <memory>

class BinaryReadCursor;
struct NavRebuildWorld;
class BinaryWriteCursor;
class NavMeshGraph;
class NavMeshPatch;
class Patch;
class TerrainGraph;
class TerrainPatch;
class Entity;
class GroundHeightSource;
class LWSampledHeightFieldShape;

// One side of a crossing between two patches: a border node of the high-level graph.
struct HLGNode
{
    Patch* patch = nullptr;
    u32 identity = 0;
    s32 linked = -1;
    s32 clearance = 0;
    u16 graphNode = 0;
    u8 kind = 0;
};

// The geometry of a border node's crossing, relative to the tile origin.
struct BorderPortal
{
    Patch* patch = nullptr;
    s32 kind = 0;
    u32 otherPatch = 0;
    vec3 start;
    vec3 end;
    float defaultPosition = 0.0f;
    u32 nodeIdentity = 0;
};

// The navigation data of one world tile: a terrain graph per stored 32 x 32 square with its
// patch, the tile's navigation meshes with theirs, and a grid that finds the terrain patch of
// any square. Built from the path tile's low-level chunk, placed in the level's navigation grid
// and linked to its neighbours while the tile is active.
class PathTileNavData
{
public:
    static constexpr u32 kSquare = 32;

    // widthCells and heightCells are multiples of 32 (the rest of a partial square is dropped).
    PathTileNavData(u32 tileNumber, u32 widthCells, u32 heightCells);
    ~PathTileNavData();
    PathTileNavData(const PathTileNavData&) = delete;
    PathTileNavData& operator=(const PathTileNavData&) = delete;

    // The low-level chunk's body: terrain squares (grid x, grid z, 1024 cell bytes) and mesh
    // records. False, with nothing kept, when a count, a grid position (outside the grid or
    // repeated) or a mesh record is bad.
    [[nodiscard]] bool Read(BinaryReadCursor& in);
    // Writes only the squares with a passable cell, in grid row order.
    void Write(BinaryWriteCursor& out) const;
    // The high-level chunk's body: node count, every patch's border node record, then every
    // patch's portals and border cost table. Read after the low-level chunk; false, with no
    // border node kept, when a count, a node index, a graph node or a patch identity is bad.
    [[nodiscard]] bool ReadHLG(BinaryReadCursor& in);
    // Skips the terrain squares without a passable cell, as Write does.
    void WriteHLG(BinaryWriteCursor& out) const;
    u32 GetNodeCount() const { return m_nodes.Count(); }
    const HLGNode& GetNode(u32 i) const { return m_nodes[i]; }
    HLGNode& GetNode(u32 i) { return m_nodes[i]; }
    const BorderPortal& GetPortal(u32 i) const { return m_portals[i]; }
    BorderPortal& GetPortal(u32 i) { return m_portals[i]; }
    // Appends a border node (and its portal) for a graph node of one of this tile's patches,
    // reusing a removed node's index first; returns its index in the tile's arrays.
    u32 AddBorderNode(Patch& patch, u32 graphNode);
    // Removes the patch's border nodes whose portal has this kind (the list's last entry takes
    // each one's place); a twin that pointed back at one is unlinked.
    void RemoveBorderNodes(Patch& patch, s32 portalKind);
    // The portal across the crossing of `portal` (from its own patch, in the patch it leads to;
    // from any other patch, in that one): a border node there whose portal leads back and has the
    // same world start and end. Null when none is loaded.
    const BorderPortal* FindTwin(const Patch& patch, const BorderPortal& portal) const;
    // Links the border nodes leading into `other` (anywhere when null) to their twins in
    // connected tiles; the unlinking form clears the links of those that have a twin.
    void LinkBorderNodes(const PathTileNavData* other);
    void UnlinkBorderNodes(const PathTileNavData* other);
    // Renumbers the patch's border nodes by list position and sets their clearances again.
    void RenumberBorderNodes(Patch& patch);
    // Builds the crossings of the border between a terrain square and its x + 1 (alongX) or
    // z + 1 neighbour, after removing the old ones of that border from both.
    static void BuildTerrainBorder(TerrainPatch& a, TerrainPatch& b, bool alongX);

    // Identities of the terrain patches whose square overlaps the union of the rectangles and one
    // of them (touching counts); nothing for a frozen tile.
    void CollectChangedPatches(const GroundRect* rectangles, u32 count, Array<u32>& outIdentities) const;
    // Rebuilds the cells and borders of the listed patches of this tile.
    void RebuildPatches(const Array<u32>& identities, const NavRebuildWorld& world);
    // The patches that carry obstacle records, in the order they got their first obstacle.
    void AddObstructedPatch(Patch* patch) { m_obstructed.Add(patch); }
    void RemoveObstructedPatch(Patch* patch);
    const Array<Patch*>& GetObstructedPatches() const { return m_obstructed; }
    void SetFrozen(bool frozen) { m_frozen = frozen; }
    bool IsFrozen() const { return m_frozen; }
    // The entity of the tile's terrain collision object, which the obstacle sweeps ignore.
    void SetTerrainEntity(const Entity* entity) { m_terrainEntity = entity; }
    const Entity* GetTerrainEntity() const { return m_terrainEntity; }

    // Places the tile: world origin of its corner and its first cell in the global cell grid.
    void SetTileOrigin(const vec3& origin, s32 cellX, s32 cellZ);
    // The collision height field of the tile's terrain, which Connect hands to the terrain graphs
    // as their heights (borrowed; kept until Disconnect). Without one the graphs lie flat.
    void SetGround(const LWSampledHeightFieldShape* field);
    const GroundHeightSource* GetGround() const { return m_ground.get(); }
    // Links the terrain graphs to those of the connected neighbours (and theirs to these); graphs
    // without heights take the ground's.
    void Connect();
    // Also lets the ground go: the terrain tile behind it may go with this registration.
    void Disconnect();
    bool IsConnected() const { return m_connected; }
    // Slot d: 0 (0,-1), 1 (1,-1), 2 (1,0), 3 (1,1), 4 (0,1), 5 (-1,1), 6 (-1,0), 7 (-1,-1).
    void SetNeighbour(u32 slot, PathTileNavData* tile) { m_neighbours[slot & 7] = tile; }
    PathTileNavData* GetNeighbour(u32 slot) const { return m_neighbours[slot & 7]; }
    static s32 NeighbourSlot(s32 dx, s32 dz);

    // The terrain patch of the square (x, z) in grid steps, crossing into neighbours.
    TerrainPatch* TerrainPatchAt(s32 x, s32 z) const;
    // The terrain patch whose square holds the position; null outside the tile.
    TerrainPatch* TerrainPatchAtCell(const vec3& position) const;
    // The patch under a position given as a global cell: in a stored square, the mesh laid over it
    // there (MeshPatchAbove) or else the square's patch; elsewhere the top mesh of any tile.
    Patch* PatchAt(s32 cellX, s32 cellZ, const vec3& position) const;
    bool FindNodeAt(s32 cellX, s32 cellZ, const vec3& position, Patch*& outPatch, u32& outNode) const;
    // The highest of this tile's mesh patches under the position whose surface there lies above
    // `height`, which then becomes that surface's height; null (height kept) for none.
    NavMeshPatch* HighestMeshAt(const vec3& position, float& height) const;
    // The highest of the meshes laid over the terrain square (its overlays, in any loaded tile)
    // under the position, raised to the ground when below it, whose surface there lies above the
    // ground less one unit; null for none.
    static NavMeshPatch* MeshPatchAbove(const TerrainPatch& terrain, const vec3& position);
    // Patch identity -> patch of this tile; null when out of range.
    Patch* ResolvePatch(u32 identity) const;

    u32 GetTileNumber() const { return m_tileNumber; }
    s32 GetCellOriginX() const { return m_cellOriginX; }
    s32 GetCellOriginZ() const { return m_cellOriginZ; }
    const vec3& GetOrigin() const { return m_origin; }
    u32 GetGridWidth() const { return m_gridWidth; }
    u32 GetGridHeight() const { return m_gridHeight; }
    u32 GetTerrainCount() const { return m_terrainGraphs.Count(); }
    u32 GetMeshCount() const { return m_meshGraphs.Count(); }
    TerrainGraph* GetTerrainGraph(u32 i) const { return m_terrainGraphs[i]; }
    NavMeshGraph* GetMeshGraph(u32 i) const { return m_meshGraphs[i]; }
    TerrainPatch* GetTerrainPatch(u32 i) const { return m_terrainPatches[i]; }
    NavMeshPatch* GetMeshPatch(u32 i) const { return m_meshPatches[i]; }
    // Path tiles alive in the process.
    static s32 LiveCount();

private:
    void Clear();
    void ClearHLG();
    void LinkTerrainGraphs(bool link);

    bool m_connected = false;
    bool m_frozen = false;
    u32 m_tileNumber;
    const Entity* m_terrainEntity = nullptr;
    s32 m_cellOriginX = -1;
    s32 m_cellOriginZ = -1;
    vec3 m_origin;
    PathTileNavData* m_neighbours[8] = {};
    u32 m_gridWidth;
    u32 m_gridHeight;
    Array<TerrainPatch*> m_terrainPatches{MemoryTag::HLG};
    Array<TerrainGraph*> m_terrainGraphs{MemoryTag::TerrainGraph};
    Array<TerrainPatch*> m_grid{MemoryTag::HLG};
    Array<NavMeshPatch*> m_meshPatches{MemoryTag::HLG};
    Array<NavMeshGraph*> m_meshGraphs{MemoryTag::HLG};
    Array<u8> m_cells{MemoryTag::TerrainGraph};
    Array<HLGNode> m_nodes{MemoryTag::HLG};
    Array<BorderPortal> m_portals{MemoryTag::HLG};
    Array<u32> m_freeNodes{MemoryTag::HLG};
    Array<Patch*> m_obstructed{MemoryTag::Navigation};
    std::unique_ptr<GroundHeightSource> m_ground;
};
