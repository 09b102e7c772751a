#pragma once

#include "core/Array.h"
#include "core/Vector.h"

class btCollisionWorld;
class Entity;
class NavMeshPatch;
class PathTileNavData;
class PhysicsWorld;
class TerrainGraph;
class TerrainPatch;

// What a region rebuild reads of the physics side: the world whose static objects are swept
// (none: no sweeps) and the level height below which terrain is blocked.
struct NavRebuildWorld
{
    PhysicsWorld* physics = nullptr;
    float levelHeight = -1.0e30f;
};

// Recomputes the cells of terrain graphs from the terrain, the links of nearby meshes and the
// static collision world, spreads clearance across graph and tile borders, and rebuilds the
// border crossings and costs of the patches it touched. Simulation thread only, while no search
// runs.
class TerrainRegionRebuild final
{
public:
    // Slope class of a terrain normal's y: 0 to 3, 4 too steep.
    static u32 SlopeClass(float normalY);

    // Rebuilds the listed terrain patches of one tile (they must belong to it).
    static void Run(PathTileNavData& tile, const Array<TerrainPatch*>& patches, const NavRebuildWorld& world);

    // The steps of Run, one graph at a time.
    static void RebuildFromTerrain(TerrainGraph& graph, float levelHeight);
    static void StampMeshLinks(PathTileNavData& tile, const NavMeshPatch& patch);
    // Without a physics world only the last pass runs: an inner cell with fewer than two open
    // neighbours is blocked.
    static void SweepObstacles(TerrainGraph& graph, PhysicsWorld* physics, const Entity* ignored, float size);
    static void ResetClearance(TerrainGraph& graph);
    // `filter`, when given, holds the patch identities the spreading may enter.
    static void SpreadClearance(TerrainGraph& graph, const Array<u32>* filter);

private:
    static void SweepCells(TerrainGraph& graph, btCollisionWorld& world, PhysicsWorld& physics, const Entity* ignored,
                           float size);
    static void BlockDeadEnds(TerrainGraph& graph);
};
