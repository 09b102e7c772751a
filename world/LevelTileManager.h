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
    // The level's own description of the tile, or null.
    const TileData* FindTileDescription(s32 column, s32 row) const;
    // The active tile's terrain, or null.
    TerrainTile* FindTerrain(s32 column, s32 row) const;
    // The active terrain whose surface lies under a world position: the tile there, or the one west
    // or north of it whose stitched edge reaches over the position; null for none.
    TerrainTile* FindTerrainAt(const vec3& worldPosition) const;
    // Hands every tile of the level's own table to the scene graph's terrain tiles at its place,
    // identified by its column and row.
    void RegisterTerrainTiles() const;
    // The far view's tile (2147483647 each before the first recentre) and its scope.
    s32 GetFarColumn() const { return m_farColumn; }
    s32 GetFarRow() const { return m_farRow; }
    ObjectScope* GetFarScope() const { return m_farScope; }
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
    bool ResumeSuspendedObject(Entity* entity) override;
    bool GetTileGroundHeight(const vec3& position, float& height) override;
    bool GetTileGroundPoint(const vec3& position, float& height, vec3& normal) override;
    u32 GetSurfaceMaterial(const vec3& position) override;
    void SetFocus(const vec3& worldPosition, bool forced) override { m_tiles.SetFocus(worldPosition, forced); }
    // Creates the objects of every active tile still waiting for them, columns then rows.
    void SpawnPendingTileObjects() override;
    // The physics world's bounds in world space, shrunk by 0.125 on every side; false without a
    // bounded physics world.
    bool GetWorldBounds(Box3& bounds) const;
    const SuspendedPhysics& GetSuspended() const { return m_suspended; }
    void PrecacheTiles() override {}

private:
    void CreateTile(TileRecord& record) override;
    void ActivateTile(TileRecord& record) override;
    void DeactivateTile(TileRecord& record) override;
    void CreateTerrain(TileRecord& record, const TileData& data);
    void ReleaseTile(TileRecord& record) override;
    // The centre tile's visual objects become the far view: effects and lights named
    // "%02dx%02d_FAR" without offset, those both tiles place carried over, and the far static mesh.
    void UpdateFarTile(s32 column, s32 row) override;
    // Moves every object of the physics world (and every suspended one) by the wanted shift, hands
    // what now lies outside the bounds to the physics world's out-of-bounds handling and puts back
    // what lies inside again.
    vec3 ShiftOrigin(const vec3& wanted) override;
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
    s32 m_farColumn = 2147483647;
    s32 m_farRow = 2147483647;
    ObjectScope* m_farScope = nullptr;
};
