#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "world/ObjectScope.h"

#include <atomic>

class btCollisionObject;
class CollisionShapeBundle;
class LevelData;
class LWSampledHeightFieldShape;
class PhysicsWorld;
class btRigidBody;
struct Heightfield;
class PhysicalSurfaceMap;
struct TileData;

// One active tile's ground: the collision surface built from the tile's height field (one post per
// unit, the last row and column stitched to the neighbours), the static body that carries it in
// the main physics world under the "Terrain_" entity, and the ground and surface queries; and the
// object scope of the tile's placed objects, named "%02ix%02i" after the column and row, at the
// tile's position. Positions are world positions. Main thread only.
class TileBase : public RTTIObject
{
    QUILL_RTTI(TileBase)
};

class TerrainTile final : public TileBase
{
    QUILL_RTTI(TerrainTile)
public:
    // position: the tile's centre, the tiling origin plus column and row times the tile size.
    TerrainTile(const LevelData& level, const TileData* data, s32 column, s32 row, const vec3& position);
    ~TerrainTile();
    TerrainTile(const TerrainTile&) = delete;
    TerrainTile& operator=(const TerrainTile&) = delete;

    // Builds the surface and, with a physics world, its body and entity; false when the tile has
    // no usable height field (logged), and the tile then answers no ground.
    bool CreateTerrain(PhysicsWorld* physics);

    // Creates, once, the placed objects' static collision (the "StaticObjs_%02ix%02i" entity of the
    // Terrain domain) and their visual objects (effects, lights, sounds, static meshes); false when
    // the tile places no collision.
    bool CreateObjects();
    // Creates, once, the scope's domain with the placed entities and occluders in it, and clears
    // the objects-pending mark.
    void SpawnObjects();
    bool HasObjectsPending() const { return m_objectsPending; }
    // Another world state's description of the tile: the scope takes its placed objects (its
    // static collision and visual objects are taken down, to be made again by CreateObjects); the
    // ground stays the one the tile was made with.
    void SetDescription(const TileData* data);
    const TileData* GetDescription() const { return m_data; }
    ObjectScope& GetScope() { return m_scope; }
    EntityRef& GetStaticEntity() { return m_scope.GetStaticEntity(); }
    const Array<btCollisionObject*>& GetStaticObjects() const { return m_scope.GetStaticObjects(); }

    // The ground under a position (true), or false for a tile without a surface; positions
    // beyond the samples take the edge cell's plane.
    bool GetGroundHeight(const vec3& position, float& height) const;
    bool GetGroundPoint(const vec3& position, float& height, vec3& normal) const;
    // The sample cell of a position; true when it lies inside the tile.
    bool GetSampleIndex(const vec3& position, s32& column, s32& row) const;
    // The surface map's material at the position's sample, kPMT_Dirt without a surface map.
    u32 GetSurfaceMaterial(const vec3& position) const;
    // The largest raw height of the surface's posts, never below 0.
    float GetMaxHeight() const;
    // True when the position lies over this tile's posts (from its first sample to the stitched
    // edge).
    bool CoversPosition(const vec3& position) const;

    // The centre of the tile's first cell, where its path tile enters the navigation grid.
    vec3 GetFirstCellCentre() const;
    // Takes the tile's world position back from its body, which an origin shift moves: what
    // CreateTerrain added to the position is taken off again. False without a body.
    bool UpdatePositionFromBody();

    s32 GetColumn() const { return m_column; }
    s32 GetRow() const { return m_row; }
    const vec3& GetPosition() const { return m_position; }
    // The spacing of the surface's posts on x and z (0 before CreateTerrain).
    float GetCellSizeX() const { return m_cellSizeX; }
    float GetCellSizeZ() const { return m_cellSizeZ; }
    LWSampledHeightFieldShape* GetShape() const { return m_shape; }
    // True when the surface is the terrain shape of the tile's collision bundle, which borrows the
    // tile's height field, rather than one the tile built.
    bool UsesBundleShape() const { return m_shape != nullptr && !m_ownsShape; }
    btRigidBody* GetBody() const { return m_body; }
    EntityRef& GetEntity() { return m_entity; }

    // Links the surface's far edges to the tiles east (column + 1), south (row + 1) and
    // south-east of it; null forgets a neighbour.
    void StitchEast(TerrainTile* tile);
    void StitchSouth(TerrainTile* tile);
    void StitchSouthEast(TerrainTile* tile);

private:
    bool BuildShape();
    // Takes the terrain shape of the tile's collision bundle when its scale is the level's, its
    // grid is the tile's and it has or can borrow the tile's height field.
    bool AdoptBundleShape();
    // Lets go of a bundle shape: the last tile to use it takes its borrowed samples away again.
    void ReleaseBundleShape();
    void CreateBody(PhysicsWorld* physics);
    // The surface's grid coordinate of a world position (post 0 at the first sample's centre).
    void GridCoordinate(const vec3& position, float& x, float& z) const;

    const TileData* m_data;
    // The description whose height field and terrain shape the tile acquired.
    const TileData* m_groundData;
    s32 m_column;
    s32 m_row;
    vec3 m_position;
    vec3 m_dimensions;
    vec3 m_inverseDimensions;
    s32 m_sampleCountX = 0;
    s32 m_sampleCountZ = 0;
    float m_cellSizeX = 0.0f;
    float m_cellSizeZ = 0.0f;
    float m_minHeight = 0.0f;
    float m_maxHeight = 0.0f;
    const Heightfield* m_heightfield = nullptr;
    vec3 m_levelScale;
    CollisionShapeBundle* m_terrainBundle = nullptr;
    bool m_ownsShape = true;
    // Taken on the first material query, which may come from any thread casting rays: published
    // by the flag, under the surface-map lock.
    mutable const PhysicalSurfaceMap* m_surfaceMap = nullptr;
    mutable std::atomic<bool> m_surfaceMapTried{false};
    LWSampledHeightFieldShape* m_shape = nullptr;
    btRigidBody* m_body = nullptr;
    PhysicsWorld* m_physics = nullptr;
    EntityRef m_entity;
    ObjectScope m_scope;
    bool m_objectsPending = true;
};
