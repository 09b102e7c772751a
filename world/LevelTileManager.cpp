#include "world/LevelTileManager.h"

#include "physics/PhysicalMaterial.h"
#include "physics/PhysicsWorld.h"
#include "world/Level.h"
#include "world/LevelData.h"
#include "world/LevelServices.h"
#include "world/TerrainTile.h"

#include <btBulletDynamicsCommon.h>

#include <cstdio>

namespace
{
u32 LevelTileKey(s32 column, s32 row)
{
    return (u32(column) << 16) | (u32(row) & 0xFFFFu);
}
} // namespace

LevelTileManager::LevelTileManager(const LevelData& level, s32 activeRadius, s32 outerRadius, PhysicsWorld* physics)
    : m_level(level), m_physics(physics), m_tiles(this, vec3(level.TileSize.x, level.Scale.y, level.TileSize.y),
                                                  vec3(level.OriginOffset.x, 0.0f, level.OriginOffset.y),
                                                  activeRadius > 0 ? 1u : 0u, activeRadius, outerRadius)
{
}

LevelTileManager::~LevelTileManager()
{
    delete m_farScope;
    m_farScope = nullptr;
    m_suspended.Clear();
    // The tile manager's destructor releases the cached tiles through this object: do it while
    // the path-tile table still exists.
    m_tiles.EmptyTileCache();
}

vec3 LevelTileManager::NavigationGridOrigin(const LevelData& level)
{
    // Half a unit in from the level's corner when the range is centred on tile 0.
    const float width = float(s64(level.XRange.max) - level.XRange.min + 1) * level.TileSize.x;
    const float depth = float(s64(level.ZRange.max) - level.ZRange.min + 1) * level.TileSize.y;
    return vec3(0.5f - width / 2.0f, 0.0f, 0.5f - depth / 2.0f);
}

const TileData* LevelTileManager::FindTileDescription(s32 column, s32 row) const
{
    return m_level.AggregateTiles.Find({column, row});
}

TerrainTile* LevelTileManager::FindTerrain(s32 column, s32 row) const
{
    const TileRecord* record = m_tiles.FindRecord(column, row);
    return record != nullptr && record->active ? static_cast<TerrainTile*>(record->object) : nullptr;
}

TerrainTile* LevelTileManager::FindTerrainAt(const vec3& worldPosition) const
{
    s32 column = 0;
    s32 row = 0;
    m_tiles.GetTileCoord(worldPosition, column, row);
    // A tile's posts start half a unit in from its corner and end on its east and south
    // neighbours' first posts, so the strip along a tile's west and north borders is covered by
    // the neighbour's stitched cells.
    const s32 candidates[4][2] = {{column, row}, {column - 1, row}, {column, row - 1}, {column - 1, row - 1}};
    for (const auto& candidate : candidates)
    {
        TerrainTile* tile = FindTerrain(candidate[0], candidate[1]);
        if (tile != nullptr && tile->CoversPosition(worldPosition))
            return tile;
    }
    return FindTerrain(column, row);
}

bool LevelTileManager::GetWorldBounds(Box3& bounds) const
{
    btDiscreteDynamicsWorld* world = m_physics != nullptr ? m_physics->GetDynamicsWorld() : nullptr;
    auto* broadphase = world != nullptr ? dynamic_cast<btBoundedDbvtBroadphase*>(world->getBroadphase()) : nullptr;
    if (broadphase == nullptr)
        return false;
    const vec3 toWorld = PhysicsToWorld();
    const vec3 margin(0.125f, 0.125f, 0.125f);
    bounds =
        Box3(vec3(broadphase->boundsMin.x(), broadphase->boundsMin.y(), broadphase->boundsMin.z()) + toWorld + margin,
             vec3(broadphase->boundsMax.x(), broadphase->boundsMax.y(), broadphase->boundsMax.z()) + toWorld - margin);
    return true;
}

bool LevelTileManager::IsInsideWorldBounds(const Box3& worldBox)
{
    Box3 bounds;
    return !GetWorldBounds(bounds) || SuspendedPhysics::Inside(worldBox, bounds);
}

void LevelTileManager::DeactivateEntityPhysics(Entity* entity, btCollisionObject* object, const Box3& worldBox,
                                               PhysicsWorld* world)
{
    m_suspended.SuspendEntity(entity, object, worldBox, world, PhysicsToWorld());
}

void LevelTileManager::DeactivateCollisionObject(btCollisionObject* object, const Box3& worldBox, PhysicsWorld* world)
{
    m_suspended.SuspendObject(object, worldBox, world, PhysicsToWorld());
}

bool LevelTileManager::ReactivatePhysicsInBounds(btCollisionObject* object)
{
    Box3 bounds;
    return GetWorldBounds(bounds) && m_suspended.ReactivateInBounds(object, bounds, PhysicsToWorld());
}

bool LevelTileManager::ResumeSuspendedObject(Entity* entity)
{
    return m_suspended.Resume(entity);
}

vec3 LevelTileManager::ShiftOrigin(const vec3& wanted)
{
    btDiscreteDynamicsWorld* world = m_physics != nullptr ? m_physics->GetDynamicsWorld() : nullptr;
    if (world == nullptr)
        return wanted;
    const btVector3 by(wanted.x, wanted.y, wanted.z);
    btCollisionObjectArray& objects = world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i)
    {
        objects[i]->getWorldTransform().getOrigin() += by;
        objects[i]->setInterpolationWorldTransform(objects[i]->getWorldTransform());
    }
    btDispatcher* dispatcher = world->getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        for (int k = 0; k < manifold->getNumContacts(); ++k)
        {
            btManifoldPoint& point = manifold->getContactPoint(k);
            point.m_positionWorldOnA += by;
            point.m_positionWorldOnB += by;
        }
    }
    m_suspended.Shift(wanted);

    // In the new frame, the broadphase reports what the move left outside its bounds; the physics
    // world suspends (persistent entities, bare objects) or destroys it through this manager.
    m_shifting = true;
    m_shiftedOffset = m_tiles.GetOriginOffset() - wanted;
    Array<btCollisionObject*> moved(MemoryTag::PhysicsRuntime);
    moved.Reserve(u32(objects.size()));
    for (int i = 0; i < objects.size(); ++i)
        moved.Add(objects[i]);
    for (btCollisionObject* object : moved)
        if (object->getBroadphaseHandle() != nullptr)
            world->updateSingleAabb(object);
    Box3 bounds;
    if (GetWorldBounds(bounds))
        (void)m_suspended.ResumeInBounds(bounds);
    m_shifting = false;
    return wanted;
}

bool LevelTileManager::GetTileGroundHeight(const vec3& position, float& height)
{
    const vec3 world = position + PhysicsToWorld();
    const TerrainTile* tile = FindTerrainAt(world);
    return tile != nullptr && tile->GetGroundHeight(world, height);
}

bool LevelTileManager::GetTileGroundPoint(const vec3& position, float& height, vec3& normal)
{
    const vec3 world = position + PhysicsToWorld();
    const TerrainTile* tile = FindTerrainAt(world);
    return tile != nullptr && tile->GetGroundPoint(world, height, normal);
}

u32 LevelTileManager::GetSurfaceMaterial(const vec3& position)
{
    const vec3 world = position + PhysicsToWorld();
    s32 column = 0;
    s32 row = 0;
    m_tiles.GetTileCoord(world, column, row);
    const TerrainTile* tile = FindTerrain(column, row);
    return tile != nullptr ? tile->GetSurfaceMaterial(world) : u32(kPMT_Dirt);
}

void LevelTileManager::RegisterTerrainTiles() const
{
    const LevelServices& services = LevelServicesRegistry::Get();
    if (services.addTerrainTile == nullptr)
        return;
    for (const auto& entry : m_level.AggregateTiles)
    {
        const s32 c = entry.key.first;
        const s32 r = entry.key.second;
        const vec3 position(m_level.OriginOffset.x + float(c) * m_level.TileSize.x, 0.0f,
                            m_level.OriginOffset.y + float(r) * m_level.TileSize.y);
        const u32 id[2] = {u32(c), u32(r)};
        services.addTerrainTile(position, id, entry.value);
    }
}

void LevelTileManager::SpawnPendingTileObjects()
{
    const s32 radius = m_tiles.GetActiveRadius();
    for (s32 i = -radius; i <= radius; ++i)
    {
        for (s32 j = -radius; j <= radius; ++j)
        {
            TerrainTile* tile = FindTerrain(m_tiles.GetCentreColumn() + i, m_tiles.GetCentreRow() + j);
            if (tile != nullptr && tile->HasObjectsPending())
                tile->SpawnObjects();
        }
    }
}

void LevelTileManager::UpdateFarTile(s32 column, s32 row)
{
    if (column == m_farColumn && row == m_farRow)
        return;
    const TileData* data = FindTerrain(column, row) != nullptr ? FindTileDescription(column, row) : nullptr;
    if (data == nullptr)
        return;
    auto* scope = new ObjectScope(data->VisualObjects);
    char name[ObjectScope::kMaxNameLength + 1];
    std::snprintf(name, sizeof(name), "%02dx%02d_FAR", column, row);
    scope->SetName(name);
    scope->SetOwner(&ObjectScope::TileOwner());
    if (scope->GetObjectData() != nullptr)
    {
        (void)scope->CreateVisualObjects(m_farScope, true);
        // Without loaded visual objects the scene graph keeps the previous far mesh.
        if (LevelServicesRegistry::Get().setFarStaticMesh != nullptr)
            LevelServicesRegistry::Get().setFarStaticMesh(data->VisualObjects);
    }
    // What the new view did not carry over goes with the old scope.
    delete m_farScope;
    m_farScope = scope;
    m_farColumn = column;
    m_farRow = row;
}

void LevelTileManager::CreateTile(TileRecord& record)
{
    (void)record;
}

void LevelTileManager::ActivateTile(TileRecord& record)
{
    const u32 key = LevelTileKey(record.column, record.row);
    const TileData* tile = FindTileDescription(record.column, record.row);
    if (tile != nullptr && record.object == nullptr)
        CreateTerrain(record, *tile);
    if (auto* terrain = static_cast<TerrainTile*>(record.object))
        (void)terrain->CreateObjects();
    const LevelServices& services = LevelServicesRegistry::Get();
    if (tile == nullptr || m_pathTiles.Find(key) != nullptr || services.addPathTile == nullptr ||
        Level::IsPathFindingDisabled())
        return;
    if (!tile->PathTileData_.IsValid())
        return;
    // The grid places a path tile by its corner, counted in whole tiles from the grid's origin.
    const vec3 origin = NavigationGridOrigin(m_level);
    const vec3 corner(origin.x + float(record.column - m_level.XRange.min) * m_level.TileSize.x, origin.y,
                      origin.z + float(record.row - m_level.ZRange.min) * m_level.TileSize.y);
    if (void* added = services.addPathTile(tile->PathTileData_, record.column, record.row, corner))
        m_pathTiles.Set(key, added);
}

void LevelTileManager::CreateTerrain(TileRecord& record, const TileData& data)
{
    const s32 c = record.column;
    const s32 r = record.row;
    const vec3 position(m_level.OriginOffset.x + float(c) * m_level.TileSize.x, 0.0f,
                        m_level.OriginOffset.y + float(r) * m_level.TileSize.y);
    auto* terrain = new TerrainTile(m_level, &data, c, r, position);
    (void)terrain->CreateTerrain(m_physics);
    record.object = terrain;
    // This surface's far edges reach the tiles east, south and south-east of it; the tiles west,
    // north and north-west reach this one.
    terrain->StitchEast(FindTerrain(c + 1, r));
    terrain->StitchSouth(FindTerrain(c, r + 1));
    terrain->StitchSouthEast(FindTerrain(c + 1, r + 1));
    if (TerrainTile* west = FindTerrain(c - 1, r))
        west->StitchEast(terrain);
    if (TerrainTile* north = FindTerrain(c, r - 1))
        north->StitchSouth(terrain);
    if (TerrainTile* northWest = FindTerrain(c - 1, r - 1))
        northWest->StitchSouthEast(terrain);
}

void LevelTileManager::DeactivateTile(TileRecord& record)
{
    auto* terrain = static_cast<TerrainTile*>(record.object);
    record.object = nullptr;
    if (terrain == nullptr)
        return;
    const s32 c = record.column;
    const s32 r = record.row;
    if (TerrainTile* west = FindTerrain(c - 1, r))
        west->StitchEast(nullptr);
    if (TerrainTile* north = FindTerrain(c, r - 1))
        north->StitchSouth(nullptr);
    if (TerrainTile* northWest = FindTerrain(c - 1, r - 1))
        northWest->StitchSouthEast(nullptr);
    delete terrain;
}

void LevelTileManager::ReleaseTile(TileRecord& record)
{
    if (record.object != nullptr)
        DeactivateTile(record);
    const u32 key = LevelTileKey(record.column, record.row);
    void** added = m_pathTiles.Find(key);
    if (added == nullptr)
        return;
    if (LevelServicesRegistry::Get().removePathTile != nullptr)
        LevelServicesRegistry::Get().removePathTile(*added);
    m_pathTiles.Remove(key);
}
