#pragma once

#include "core/Types.h"
#include "core/Vector.h"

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

private:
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
    s32 GetGridX() const { return m_gridX; }
    s32 GetGridZ() const { return m_gridZ; }

private:
    s32 m_gridX;
    s32 m_gridZ;
};

class NavMeshPatch final : public Patch
{
public:
    using Patch::Patch;
    void Bounds2D(float out[4]) const override;
};
