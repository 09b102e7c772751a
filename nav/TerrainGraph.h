#pragma once

#include "nav/NavigationGraph.h"

#include <atomic>

// Terrain heights of a path tile's cells, read at (row, column) of its height field.
class NavHeightSource
{
public:
    virtual ~NavHeightSource() = default;
    virtual float CellHeight(s32 row, s32 column) const = 0;
    // The y of the terrain normal at the cell (1 on flat ground).
    virtual float CellNormalY(s32 row, s32 column) const = 0;
    // The extent of the field in cells; cells beyond it have no ground.
    virtual s32 ColumnCount() const = 0;
    virtual s32 RowCount() const = 0;
};

// The navigation graph of one terrain patch: 32 x 32 cells of one world unit, one byte each
// (clearance in bits 0-4, ground class in bits 5-6, link bit 7), cell index z * 32 + x.
// The cell bytes belong to the path tile's data; the graph reads them and the region rebuild
// rewrites them between searches.
class TerrainGraph final : public NavigationGraph
{
public:
    static constexpr u32 kSide = 32;
    static constexpr u32 kNodeCount = 1024;
    static constexpr u8 kClearanceMask = 0x1f;
    static constexpr u8 kLinkBit = 0x80;
    // Clearances from here on are impassable: 30 blocked by the rebuild, 31 in the stored data.
    static constexpr u32 kBlockedClearance = 30;
    static constexpr u32 kLinkClearance = 29;

    // `origin` is the world corner of cell 0; `heightColumn`/`heightRow` the graph's first cell
    // in the path tile's height field.
    TerrainGraph(const vec3& origin, const vec3& localOrigin, u8* cells, s32 heightColumn = 0, s32 heightRow = 0);

    // The world origin of the navigation system's cell grid, shared by every terrain graph.
    static void SetNavigationOrigin(const vec3& origin);
    static const vec3& GetNavigationOrigin();

    // The world corner of cell 0 (moved when the path tile is placed).
    void SetOrigin(const vec3& origin) { m_origin = origin; }
    // The graph's first cell in the global cell grid (set when the path tile is placed).
    void SetCellOrigin(s16 x, s16 z);
    s16 GetCellOriginX() const { return m_cellOriginX; }
    s16 GetCellOriginZ() const { return m_cellOriginZ; }
    void SetHeightSource(const NavHeightSource* source) { m_heights = source; }
    const NavHeightSource* GetHeightSource() const { return m_heights; }
    s32 GetHeightColumn() const { return m_heightColumn; }
    s32 GetHeightRow() const { return m_heightRow; }
    // The graphs across this one's borders, dx and dz each -1, 0 or +1; null where none.
    void SetNeighbourGraph(s32 dx, s32 dz, const TerrainGraph* graph);
    const TerrainGraph* GetNeighbourGraph(s32 dx, s32 dz) const;

    u8 Cell(u32 node) const { return m_cells[node]; }
    const u8* Cells() const { return m_cells; }
    const vec3& GetOrigin() const { return m_origin; }
    const vec3& GetLocalOrigin() const { return m_localOrigin; }
    // Cells with clearance below 30, counted on first use and kept.
    s32 PassableCount() const;

    // Marks a passable cell without the link bit as blocked (clearance 30, other bits kept).
    void BlockCell(u32 node);
    // Rewrites a cell byte (the region rebuild). Like BlockCell it leaves the passable count as
    // first counted.
    void SetCell(u32 node, u8 value) { m_cells[node] = value; }
    // One colour per cell (red blocked, blue link, grey by cost) into a 32-bit image.
    void PaintCostMap(u32* pixels, u32 pitch, u32 width, u32 height) const;

    u32 NodeCount() const override { return kNodeCount; }
    u32 MaxNeighbours() const override { return 4; }
    bool HasNeighbour(u32 node, u32 dir) const override;
    u32 Neighbour(u32 node, u32 dir) const override;
    s32 EdgeCost(u32 node, u32 dir) const override;
    s32 NodeCost(u32 node) const override;
    bool IsPassable(u32 node) const override;
    u32 GraphKind() const override { return kKindTerrain; }
    Patch* GetPatch() const override { return m_patch; }
    void SetPatch(Patch* patch) override { m_patch = patch; }
    NavGraphSearch* CreateSearch() override;
    void ReleaseSearch(NavGraphSearch* search) override;
    NavGraphCostModifier* CreateCostModifier(float radius, float falloff) const override;
    s32 Clearance(u32 node, const vec3& position) const override;
    bool ObstacleDirection(const vec3& position, u32 node, s32& outClearance, vec2& outDirection) const override;
    u32 NodeAt2D(float x, float z) const override;
    bool FindNode2D(float x, float z, u32& outNode) const override;
    u32 NodeAt(const vec3& position) const override { return NodeAt2D(position.x, position.z); }
    bool FindNode(const vec3& position, u32& outNode) const override
    {
        return FindNode2D(position.x, position.z, outNode);
    }
    bool NodeContains(u32 node, const vec3& position) const override;
    const vec3& NodePosition(vec3& out, u32 node) const override;
    const vec2& NodePosition2D(vec2& out, u32 node) const override;
    const vec3& ProjectOnNode(vec3& out, u32 node, const vec3& position) const override;
    float HeightAt(u32 node, const vec3& position) const override;
    bool FitsOnNode(const vec3& position, float radius, u32 node) const override;
    bool FitsAt(const vec3& position, float radius) const override;
    bool WalkLine(const vec3& from, const vec3& to, const Entity* agent, s32& outCost, vec3& outReached,
                  u32 flag) const override;
    u32 ContentHash() const override;
    String GetName() const override;

private:
    float CellHeight(u32 node) const;
    // The cell (x, z) of this graph or, outside 0..31, of the neighbouring graph; false when
    // there is none.
    bool ResolveCell(s32 x, s32 z, const TerrainGraph*& outGraph, u32& outNode) const;

    Patch* m_patch = nullptr;
    const NavHeightSource* m_heights = nullptr;
    vec3 m_origin;
    vec3 m_localOrigin;
    s16 m_cellOriginX = -1;
    s16 m_cellOriginZ = -1;
    u8* m_cells;
    mutable std::atomic<s32> m_passableCount{-1};
    s32 m_heightColumn;
    s32 m_heightRow;
    const TerrainGraph* m_neighbours[9] = {};
};
