#include "world/LevelTileManager.h"

#include "world/LevelData.h"
#include "world/LevelServices.h"

namespace
{
u32 LevelTileKey(s32 column, s32 row)
{
    return (u32(column) << 16) | (u32(row) & 0xFFFFu);
}
} // namespace

LevelTileManager::LevelTileManager(const LevelData& level, s32 activeRadius, s32 outerRadius)
    : m_level(level),
      m_tiles(this, vec3(level.TileSize.x, level.Scale.y, level.TileSize.y),
              vec3(level.OriginOffset.x, 0.0f, level.OriginOffset.y), activeRadius > 0 ? 1u : 0u, activeRadius,
              outerRadius)
{
}

LevelTileManager::~LevelTileManager()
{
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

bool LevelTileManager::IsInsideWorldBounds(const Box3& worldBox)
{
    (void)worldBox;
    return true;
}

void LevelTileManager::DeactivateEntityPhysics(Entity* entity, btCollisionObject* object, const Box3& worldBox,
                                               PhysicsWorld* world)
{
    (void)entity, (void)object, (void)worldBox, (void)world;
}

void LevelTileManager::DeactivateCollisionObject(btCollisionObject* object, const Box3& worldBox, PhysicsWorld* world)
{
    (void)object, (void)worldBox, (void)world;
}

bool LevelTileManager::ReactivatePhysicsInBounds(btCollisionObject* object)
{
    (void)object;
    return false;
}

bool LevelTileManager::ResumeSuspendedObject(Entity* entity)
{
    (void)entity;
    return false;
}

bool LevelTileManager::GetTileGroundHeight(const vec3& position, float& height)
{
    (void)position, (void)height;
    return false;
}

bool LevelTileManager::GetTileGroundPoint(const vec3& position, float& height, vec3& normal)
{
    (void)position, (void)height, (void)normal;
    return false;
}

u32 LevelTileManager::GetSurfaceMaterial(const vec3& position)
{
    (void)position;
    return 0;
}

void LevelTileManager::CreateTile(TileRecord& record)
{
    (void)record;
}

void LevelTileManager::ActivateTile(TileRecord& record)
{
    const u32 key = LevelTileKey(record.column, record.row);
    const TileData* tile = FindTileDescription(record.column, record.row);
    const LevelServices& services = LevelServicesRegistry::Get();
    if (tile == nullptr || m_pathTiles.Find(key) != nullptr || services.addPathTile == nullptr)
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

void LevelTileManager::DeactivateTile(TileRecord& record)
{
    (void)record;
}

void LevelTileManager::ReleaseTile(TileRecord& record)
{
    const u32 key = LevelTileKey(record.column, record.row);
    void** added = m_pathTiles.Find(key);
    if (added == nullptr)
        return;
    if (LevelServicesRegistry::Get().removePathTile != nullptr)
        LevelServicesRegistry::Get().removePathTile(*added);
    m_pathTiles.Remove(key);
}
