#pragma once

#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"

class Entity;
class LevelData;
class LWSampledHeightFieldShape;
class PathTileData;
class TileManager;
struct EffectPlacement;
struct LightPlacement;
struct SoundPlacement;
struct TileData;

// What a level asks of the subsystems that come after the world layer in the build order: the
// navigation registry, the scene graph's per-level state and the game rules. Each subsystem fills
// its members at start-up; a member left null is skipped, so a level loads without them.
struct LevelServices
{
    // The navigation tile grid over the level's tile range (an empty range: no grid), and its
    // tear-down, which also forgets every registered path tile.
    void (*setNavigationGrid)(const vec3& origin, const vec3& tileSize, s32 firstX, s32 lastX, s32 firstZ,
                              s32 lastZ) = nullptr;
    void (*clearNavigationGrid)() = nullptr;
    // The navigation system's per-level state.
    void (*beginNavigation)() = nullptr;
    void (*endNavigation)() = nullptr;
    // The scene graph's per-level state (reads the tile manager), its first per-level switches and
    // the water plane height, and the render-mesh table's reset.
    void (*beginScene)(TileManager* tiles) = nullptr;
    void (*endScene)() = nullptr;
    void (*prepareScene)(float waterPlaneHeight) = nullptr;
    // The level's terrain scene, made from the level data once the scene's state exists and gone
    // before it ends; the level data stays loaded in between.
    void (*beginTerrain)(const LevelData& level) = nullptr;
    void (*endTerrain)() = nullptr;
    // The rules object's notice after a batch of placed entities.
    void (*onLevelObjectsCreated)() = nullptr;
    // Whether the main world's placement of that id went for good in this level (a collected
    // candy, a broken crate): such a placement makes no entity when its objects are created again.
    bool (*isPlacementGone)(s32 placementId) = nullptr;
    // A tile's path-tile resource entered into the navigation grid at the tile's coordinate with
    // its world corner, its terrain's collision height field (null when it has none), whose
    // heights the navigation follows while the tile stays, and the entity of the terrain's
    // collision body, which the rebuilds' obstacle sweeps pass through; answers what
    // RemovePathTile needs, or null when nothing was added.
    void* (*addPathTile)(RsHandle pathTile, s32 column, s32 row, const vec3& corner,
                         const LWSampledHeightFieldShape* ground, const Entity* terrainEntity) = nullptr;
    void (*removePathTile)(void* added) = nullptr;
    // The navigation lock around a batch of path-tile changes: suspending waits until no search
    // runs and holds searches off; resuming restarts them on the new tiles. Taken only while
    // navigation is not suspended already.
    void (*suspendNavigation)() = nullptr;
    void (*resumeNavigation)() = nullptr;
    bool (*isNavigationSuspended)() = nullptr;
    // A tile of the level handed to the scene graph's terrain tiles at a world position, identified
    // by its column and row (SceneGraph::AddTerrainTile with category 0).
    void (*addTerrainTile)(const vec3& position, const u32 id[2], const TileData& description) = nullptr;
    // An active tile's ambient meshes enter the scene's ambient window under the tile's id and
    // leave it when the tile is deactivated (SceneGraph::AttachTileAmbient, DetachTileAmbient).
    void (*attachTileAmbient)(const u32 id[2]) = nullptr;
    void (*detachTileAmbient)(const u32 id[2]) = nullptr;
    // An object scope's static meshes and foliage entered into the scene graph of its simulation
    // world at a world position under an id (SceneGraph::AddStaticMeshAt), and taken out again
    // (SceneGraph::RemoveStaticMesh).
    void (*addStaticMeshes)(RsHandle objectData, const u32 id[2], const vec3& position, u32 world) = nullptr;
    void (*removeStaticMeshes)(const u32 id[2], u32 world) = nullptr;
    // The far tile's visual objects entered as the scene graph's far static mesh
    // (SceneGraph::AddStaticMesh); the none handle when the far tile has none.
    void (*setFarStaticMesh)(RsHandle objectData) = nullptr;
    // A placed effect's or light's entity, named, placed and in its domain, receives the component
    // that plays the effect or casts the light.
    void (*attachPlacedEffect)(Entity* entity, const EffectPlacement& placement) = nullptr;
    void (*attachPlacedLight)(Entity* entity, const LightPlacement& placement) = nullptr;
    // A placed sound's cue played at a world position; answers what stopPlacedSound takes, or null.
    void* (*playPlacedSound)(const SoundPlacement& placement, const vec3& position) = nullptr;
    void (*stopPlacedSound)(void* sound) = nullptr;
};

namespace LevelServicesRegistry
{
// Members of `services` that are set replace the registered ones; null members keep them.
void Register(const LevelServices& services);
// Forgets every registered member (tests, shut-down).
void Reset();
const LevelServices& Get();
} // namespace LevelServicesRegistry
