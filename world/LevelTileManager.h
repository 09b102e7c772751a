#pragma once

#include "core/HashTable.h"
#include "physics/IPhysicsTileManager.h"
#include "world/ObjectScope.h"
#include "world/SuspendedPhysics.h"
#include "world/TileManager.h"

class LevelData;
class PhysicsWorld;
class TerrainTile;
struct TileData;

// The level's tile streaming as the main physics world holds it: the window of tiles around the
// focus over the level's tile descriptions. A tile entering the active window gets its terrain
// (surface, static body, "Terrain_" entity) stitched to its active neighbours and has its path tile
// entered into the navigation grid; leaving the window drops the terrain, leaving the cache takes
// the path tile out again. The physics world deletes it with itself. Main thread only.
class LevelTileManager final : public IPhysicsTileManager, private ITileSource
{
public:
    // The tile extent is (TileSize.x, Scale.y, TileSize.y), the tile origin (OriginOffset.x, 0,
    // OriginOffset.y); the window follows the focus when the active radius is above 0.
    // The terrain bodies go into `physics` (none without one).
    LevelTileManager(const LevelData& level, s32 activeRadius, s32 outerRadius, PhysicsWorld* physics = nullptr);
    ~LevelTileManager() override;

    // The navigation grid's origin: (0.5 - W / 2, 0, 0.5 - D / 2) for a level W by D units.
    static vec3 NavigationGridOrigin(const LevelData& level);

    TileManager& GetTiles() { return m_tiles; }
    const TileManager& GetTiles() const { return m_tiles; }
    const LevelData& GetLevelData() const { return m_level; }
    // The description in effect for the tile: the current world state's override, else the
    // level's own; null for none.
    const TileData* FindTileDescription(s32 column, s32 row) const;
    // The same in the named world state (the empty name: the level's own only).
    const TileData* FindTileDescription(const Name& world, s32 column, s32 row) const;
    // The active tile's terrain, or null.
    TerrainTile* FindTerrain(s32 column, s32 row) const;
    // The active terrain whose surface lies under a world position: the tile there, or the one west
    // or north of it whose stitched edge reaches over the position; null for none.
    TerrainTile* FindTerrainAt(const vec3& worldPosition) const;
    // Hands every tile of the level's own table to the scene graph's terrain tiles at its place,
    // identified by its column and row, with the description in effect (the current world
    // state's override first).
    void RegisterTerrainTiles() const;

    // Switches the tiles to another world state's descriptions: tiles whose description changes
    // get new clumps, active ones their path data re-linked and their objects rebuilt, and the
    // world-state objects follow. A name the level has no tiles for keeps the level's own
    // descriptions (logged). Nothing for the state in effect.
    void SetWorld(const Name& world);
    // Flags every active tile with a tile object for reload; ReloadFlaggedTiles then rebuilds
    // the flagged tiles' domains (and the scope triggers' scopes) and clears every flag.
    void FlagTilesForReload();
    void ReloadFlaggedTiles();
    // Unloads the unused path data and terrain shapes of descriptions of other world states or
    // of tiles beyond the outer radius (all, with force); at most once every 31 steps of the
    // main world.
    void SweepStaleTileResources(bool force) override;
    // The placed and visual objects of every cached tile (and the level's global objects):
    // requested at priority 500, or unloaded when nothing references them.
    void RequestCachedTileObjects() override;
    void UnloadUnusedTileObjects() override;
    // The "debug" library's tile functions, acting on the current level's main-world tiles.
    static void RegisterScriptFunctions();
    // The far view's tile (2147483647 each before the first recentre) and its scope.
    s32 GetFarColumn() const { return m_farColumn; }
    s32 GetFarRow() const { return m_farRow; }
    ObjectScope* GetFarScope() const { return m_farScope; }
    // Enters the active tile's path tile into navigation again at the centre of its first cell:
    // one in the grid leaves it inside a rebuild bracket and comes back inside another, one not
    // in it is only entered. Nothing while path finding is disabled.
    void RefreshNavigation(s32 column, s32 row);
    // Tiles whose path tile is in the navigation grid.
    u32 GetPathTileCount() const { return m_pathTiles.Count(); }

    u32 GetOriginMode() const override { return m_tiles.GetMode(); }
    vec3 GetOrigin() const override { return m_tiles.GetOriginOffset(); }
    // Bodies outside the physics world's bounds wait in the suspended table until they are back.
    bool IsInsideWorldBounds(const Box3& worldBox) override;
    void DeactivateEntityPhysics(Entity* entity, btCollisionObject* object, const Box3& worldBox,
                                 PhysicsWorld* world) override;
    void DeactivateCollisionObject(btCollisionObject* object, const Box3& worldBox, PhysicsWorld* world) override;
    bool ReactivatePhysicsInBounds(btCollisionObject* object) override;
    void ForgetCollisionObject(btCollisionObject* object) override;
    bool ResumeSuspendedObject(Entity* entity) override;
    bool GetTileGroundHeight(const vec3& position, float& height) override;
    bool GetTileGroundPoint(const vec3& position, float& height, vec3& normal) override;
    u32 GetSurfaceMaterial(const vec3& position) override;
    void SetFocus(const vec3& worldPosition, bool forced) override { m_tiles.SetFocus(worldPosition, forced); }
    // A teleport of the player: the target replaces a pending focus, the window follows it at
    // once and the new tiles' objects are made (in the locked mode, unused objects then go).
    void FocusAfterTeleport(const vec3& target);
    // Creates the objects of every active tile still waiting for them, columns then rows.
    void SpawnPendingTileObjects() override;
    // The physics world's bounds in world space, shrunk by 0.125 on every side; false without a
    // bounded physics world.
    bool GetWorldBounds(Box3& bounds) const;
    const SuspendedPhysics& GetSuspended() const { return m_suspended; }

private:
    void CreateTile(TileRecord& record, const Name& world, u32 level) override;
    void ActivateTile(TileRecord& record) override;
    void DeactivateTile(TileRecord& record) override;
    void ReleaseTile(TileRecord& record) override;
    void BeginRecentre() override;
    void RecentreSpatialIndex(const vec3& centre, s32 cells, float cellSize) override;
    void EndRecentre() override;
    void LockNavigation(bool locked) override;
    // The data clump "_Tile (c,r)" of the description's resources and the objects clump (the
    // placed objects' clump, else "_Tile (c,r)/np"), each with one reference; the record's
    // previous ones are destroyed first.
    static void MakeTileClumps(TileRecord& record);
    static void RequestTileClumps(TileRecord& record, u32 level);
    static void DestroyTileClumps(TileRecord& record);
    void CreateTerrain(TileRecord& record, const TileData& data);
    void UnstitchTerrain(const TileRecord& record);
    // Enters the tile's path data into navigation when it is not; takes it out again.
    void AttachPathTile(const TileRecord& record);
    void DetachPathTile(const TileRecord& record);
    // The scheduler's outstanding tasks of the main world, finished on this thread.
    static void FinishPendingTasks();
    // The centre tile's visual objects become the far view: effects and lights named
    // "%02dx%02d_FAR" without offset, those both tiles place carried over, and the far static mesh.
    void UpdateFarTile(s32 column, s32 row) override;
    // Moves every object of the physics world (and every suspended one) by the wanted shift, hands
    // what now lies outside the bounds to the physics world's out-of-bounds handling and puts back
    // what lies inside again.
    vec3 ShiftOrigin(const vec3& wanted) override;
    // The broadphase's own handler takes only rigid bodies out; a character's ghost that the shift
    // left outside the bounds is suspended (a persistent entity) or destroyed here.
    void SuspendCharactersLeftBehind(const Array<btCollisionObject*>& objects);
    // What a physics position adds to become a world position (the new frame's during a shift).
    vec3 PhysicsToWorld() const { return m_shifting ? m_shiftedOffset : m_tiles.GetOriginOffset(); }

    const LevelData& m_level;
    PhysicsWorld* m_physics;
    TileManager m_tiles;
    SuspendedPhysics m_suspended;
    bool m_shifting = false;
    vec3 m_shiftedOffset;
    // Per cached tile: what the navigation grid's registration handed back.
    HashTable<u32, void*> m_pathTiles{MemoryTag::Level};
    // Nesting of LockNavigation, and whether the outermost call suspended navigation.
    u32 m_navigationLocks = 0;
    bool m_navigationSuspended = false;
    // The session's busy flag as a recentre found it.
    bool m_sessionWasBusy = false;
    bool m_sweptOnce = false;
    u64 m_lastSweepStep = 0;
    s32 m_farColumn = 2147483647;
    s32 m_farRow = 2147483647;
    ObjectScope* m_farScope = nullptr;
};
