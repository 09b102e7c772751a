#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"

class NavGraphCostModifier;
class NavObstacle;
class NavigationGraph;
class PathTileNavData;

// One region of the navigation data: the area of one low-level graph, a terrain square or a
// navigation mesh. Its identity is the tile number << 20 | an index inside the tile.
class Patch
{
public:
    Patch(u32 identity, PathTileNavData* tile, NavigationGraph* graph) : m_identity(identity), m_tile(tile), m_graph(graph)
    {
    }
    virtual ~Patch() = default;
    Patch(const Patch&) = delete;
    Patch& operator=(const Patch&) = delete;

    // The ground rectangle the patch covers: min x, min z, max x, max z.
    virtual void Bounds2D(float out[4]) const = 0;

    u32 GetIdentity() const { return m_identity; }
    PathTileNavData* GetTile() const { return m_tile; }
    NavigationGraph* GetGraph() const { return m_graph; }

    // Identities of the patch's border nodes; a node's kind is its position here.
    Array<u32>& BorderNodes() { return m_borderNodes; }
    const Array<u32>& BorderNodes() const { return m_borderNodes; }
    // Border costs for n nodes: n(n + 1) / 2 values, pair i <= j at i + j(j + 1) / 2. This is the
    // obstruction-free table, read from the tile's data and rebuilt with the region.
    Array<s32>& CostTable() { return m_costTable; }
    const Array<s32>& CostTable() const { return m_costTable; }
    // The table searches that respect obstructions use: the obstruction-free one raised and
    // blocked by the obstacle records, or that one itself while there are none.
    const Array<s32>& BorderCostTable() const { return m_records.Count() != 0 ? m_obstructedTable : m_costTable; }

    // Registers an obstacle: every border pair (and each node's crossing) whose segment passes
    // closer than 4 to it gets a record, -1 for a complete block and 4 otherwise.
    void AddObstacle(NavObstacle* obstacle);
    void RemoveObstacle(NavObstacle* obstacle);
    // Forgets every obstacle (the tile disconnects), taking this patch off their lists.
    void DropObstacles();
    const Array<NavObstacle*>& GetObstacles() const { return m_obstacles; }
    // 1 without obstacles near the ground segment; -1 when one within 4 blocks completely; else 4
    // when one is within 4.
    s32 ObstacleFactor(const vec2& from, const vec2& to) const;

    // Prices the border node pairs (i ascending, j from i + 1) from the cursor on with one search
    // each under the modifier (null: the search's default), writing the cost or -1. After
    // `budget` pairs (negative: no limit) the cursor is kept and the result is false; when all are
    // done the diagonal gets 32768.
    bool ComputeBorderCosts(const NavGraphCostModifier* modifier, u32& cursorI, u32& cursorJ, s32 budget);
    // A fresh table priced with the patch kind's modifier.
    virtual void RebuildCosts() = 0;

protected:
    // The separate table from the obstruction-free one and the remaining records.
    void ApplyRecords();

private:
    struct OverlayRecord
    {
        NavObstacle* obstacle;
        u8 i;
        u8 j;
        s16 factor;
    };
    // Both ends of the segment of border pair (i, j); false when the twin of a crossing is not loaded.
    bool PairSegment(u32 i, u32 j, vec2& outFrom, vec2& outTo) const;

    Array<u32> m_borderNodes{MemoryTag::HLG};
    Array<s32> m_costTable{MemoryTag::HLG};
    Array<s32> m_obstructedTable{MemoryTag::HLG};
    Array<NavObstacle*> m_obstacles{MemoryTag::HLG};
    Array<OverlayRecord> m_records{MemoryTag::HLG};
    u32 m_identity;
    PathTileNavData* m_tile;
    NavigationGraph* m_graph;
};

class TerrainPatch final : public Patch
{
public:
    TerrainPatch(u32 identity, PathTileNavData* tile, NavigationGraph* graph, s32 gridX, s32 gridZ)
        : Patch(identity, tile, graph), m_gridX(gridX), m_gridZ(gridZ)
    {
    }
    void Bounds2D(float out[4]) const override;
    void RebuildCosts() override;
    s32 GetGridX() const { return m_gridX; }
    s32 GetGridZ() const { return m_gridZ; }
    // Identities of the mesh patches that lie over the square.
    Array<u32>& Overlays() { return m_overlays; }
    const Array<u32>& Overlays() const { return m_overlays; }

private:
    Array<u32> m_overlays{MemoryTag::HLG};
    s32 m_gridX;
    s32 m_gridZ;
};

class NavMeshPatch final : public Patch
{
public:
    using Patch::Patch;
    void Bounds2D(float out[4]) const override;
    void RebuildCosts() override;
};
