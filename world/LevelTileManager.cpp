/*
 * Binds a level's tile data to the tile manager's records: it loads a tile's resources, builds its
 * terrain, objects and path tile, and takes them down again. CreateTile, ActivateTile,
 * DeactivateTile and ReleaseTile are the steps of one record, whose object pointer holds the live
 * terrain. BeginRecentre and EndRecentre bracket a move of the window, and ShiftOrigin moves the
 * physics world into the new frame. Objects outside the broadphase bounds wait in m_suspended
 * until the bounds reach them again.
 */
#include "world/LevelTileManager.h"

#include "core/Log.h"
#include "core/ThreadPool.h"
#include "physics/CoDummyPhysics.h"
#include "physics/CoPhysics.h"
#include "physics/PhysicalMaterial.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "resources/Clumps.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "sim/SpatialGrid.h"
#include "sim/SimulationManager.h"
#include "world/Level.h"
#include "world/LevelData.h"
#include "world/LevelServices.h"
#include "world/TerrainTile.h"

#include <btBulletDynamicsCommon.h>

#include <cstdio>

namespace
{
// Packs the column into the high and the row into the low 16 bits. The mask stops a negative row
// from spilling its sign bits into the column: (1, -1) gives 0x0001FFFF. Coordinates 65536 apart
// would share a key.
u32 LevelTileKey(s32 column, s32 row)
{
    return (u32(column) << 16) | (u32(row) & 0xFFFFu);
}
} // namespace

// TileSize and OriginOffset are two-dimensional, so their y goes to the world's z; the tile's
// height comes from Scale.y.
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

// Both ends of a range count, hence the + 1: columns -2 to 2 are 5 tiles, which at a tile size of
// 64 make a width of 320 and an origin x of -159.5. The subtraction is done in 64 bits so that a
// wide range cannot overflow.
vec3 LevelTileManager::NavigationGridOrigin(const LevelData& level)
{
    // Half a unit in from the level's corner when the range is centred on tile 0.
    const float width = float(s64(level.XRange.max) - level.XRange.min + 1) * level.TileSize.x;
    const float depth = float(s64(level.ZRange.max) - level.ZRange.min + 1) * level.TileSize.y;
    return vec3(0.5f - width / 2.0f, 0.0f, 0.5f - depth / 2.0f);
}

const TileData* LevelTileManager::FindTileDescription(s32 column, s32 row) const
{
    return FindTileDescription(m_tiles.GetWorldName(), column, row);
}

// The override table of the given world wins. A world without a table, or whose table lacks this
// coordinate, falls back to the base tiles, so an override needs to list only the tiles it
// changes. Null means the level has no such tile at all.
const TileData* LevelTileManager::FindTileDescription(const Name& world, s32 column, s32 row) const
{
    if (!world.IsEmpty())
        if (const LevelData::TileValueTable* table = m_level.AggregateOverrideTiles.Find(world))
            if (const TileData* description = table->Find({column, row}))
                return description;
    return m_level.AggregateTiles.Find({column, row});
}

// Answers active tiles only: a record that exists but is not active gives null, like a missing
// one. The cast holds because CreateTerrain is what fills the object pointer.
TerrainTile* LevelTileManager::FindTerrain(s32 column, s32 row) const
{
    const TileRecord* record = m_tiles.FindRecord(column, row);
    return record != nullptr && record->IsActive() ? static_cast<TerrainTile*>(record->object) : nullptr;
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
    // The position's own tile is asked first, then west, north and north-west. A point 0.2 in from
    // the west border lies before its tile's first post at 0.5, so the western tile answers for
    // it.
    for (const auto& candidate : candidates)
    {
        TerrainTile* tile = FindTerrain(candidate[0], candidate[1]);
        if (tile != nullptr && tile->CoversPosition(worldPosition))
            return tile;
    }
    // No candidate covers the point, for instance because the neighbour is not active: answer the
    // tile by coordinate alone, which may be null.
    return FindTerrain(column, row);
}

// Answers the broadphase limits in world coordinates, drawn in by 0.125 on each side: physics
// limits of -512 to 512 with an offset of 100 give -411.875 to 611.875. Without a physics world,
// or with another kind of broadphase, it answers false and leaves the bounds untouched.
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

// Without known bounds every box counts as inside, so a world with no limits turns nothing away.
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

// Unknown bounds answer false here, unlike in IsInsideWorldBounds: nothing is brought back without
// limits to test against.
bool LevelTileManager::ReactivatePhysicsInBounds(btCollisionObject* object)
{
    Box3 bounds;
    return GetWorldBounds(bounds) && m_suspended.ReactivateInBounds(object, bounds, PhysicsToWorld());
}

void LevelTileManager::ForgetCollisionObject(btCollisionObject* object)
{
    (void)m_suspended.Resume(object);
}

bool LevelTileManager::ResumeSuspendedObject(Entity* entity)
{
    return m_suspended.Resume(entity);
}

// Adds the wanted offset to everything that stores a physics position, then sorts out what the
// move left outside or brought inside the bounds. The answer is the wanted offset itself, also
// when there is no physics world to move.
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
        // Bullet works out motion-state poses from the interpolation transform; left alone, it
        // would still give a pose in the old frame.
        objects[i]->setInterpolationWorldTransform(objects[i]->getWorldTransform());
    }
    // Cached contact points store world positions too, and have to move with the bodies they lie
    // on.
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
    // Suspended objects take the same shift, so that the bounds test at the end compares positions
    // of one frame.
    m_suspended.Shift(wanted);

    // In the new frame, the broadphase reports what the move left outside its bounds; the physics
    // world suspends (persistent entities, bare objects) or destroys it through this manager.
    m_shifting = true;
    // The offset changes by the opposite of the move, which keeps world positions: an object at 5
    // with offset 100 is at world 105; after a shift of -64 it is at -59 with offset 164, still
    // 105.
    m_shiftedOffset = m_tiles.GetOriginOffset() - wanted;
    // `objects` refers to the world's own array, which changes when an update takes an object out,
    // so the loop below walks a copy.
    Array<btCollisionObject*> moved(MemoryTag::PhysicsRuntime);
    moved.Reserve(u32(objects.size()));
    for (int i = 0; i < objects.size(); ++i)
        moved.Add(objects[i]);
    for (btCollisionObject* object : moved)
        if (object->getBroadphaseHandle() != nullptr)
            world->updateSingleAabb(object);
    // Resuming comes last, once both passes have settled what leaves, so that it works on the
    // final set of suspended objects.
    SuspendCharactersLeftBehind(moved);
    Box3 bounds;
    if (GetWorldBounds(bounds))
        (void)m_suspended.ResumeInBounds(bounds);
    m_shifting = false;
    return wanted;
}

// Handles character ghosts, testing their shape's box against the broadphase limits directly.
// Ghosts flagged to stay outside the broadphase are left alone, as are those without a broadphase
// handle or a shape.
void LevelTileManager::SuspendCharactersLeftBehind(const Array<btCollisionObject*>& objects)
{
    btDiscreteDynamicsWorld* world = m_physics != nullptr ? m_physics->GetDynamicsWorld() : nullptr;
    auto* broadphase = world != nullptr ? dynamic_cast<btBoundedDbvtBroadphase*>(world->getBroadphase()) : nullptr;
    if (broadphase == nullptr)
        return;
    const vec3 toWorld = PhysicsToWorld();
    for (btCollisionObject* object : objects)
    {
        if (!Physics::IsGhost(object) || !Physics::HasExtraFlag(object, PhysicsFlags::kCharacterGhost) ||
            Physics::HasExtraFlag(object, PhysicsFlags::kAllowOutsideBroadphase) ||
            object->getBroadphaseHandle() == nullptr || object->getCollisionShape() == nullptr)
            continue;
        btVector3 lo;
        btVector3 hi;
        object->getCollisionShape()->getAabb(object->getWorldTransform(), lo, hi);
        const btVector3& min = broadphase->boundsMin;
        const btVector3& max = broadphase->boundsMax;
        // The limits themselves count as inside, but crossing one on a single axis is enough to
        // leave: with a maximum x of 512, a box reaching 512.3 is out.
        if (lo.x() >= min.x() && lo.y() >= min.y() && lo.z() >= min.z() && hi.x() <= max.x() && hi.y() <= max.y() &&
            hi.z() <= max.z())
            continue;
        Entity* entity = Physics::GetOwnerEntity(object);
        // Entities already being destroyed need nothing more, and those with a CoDummyPhysics
        // component are passed over.
        if (entity == nullptr || entity->IsDestroyPending() || entity->GetComponent<CoDummyPhysics>() != nullptr)
            continue;
        // Only persistent entities are kept for later; others are destroyed, so they do not come
        // back with the bounds.
        if (!entity->IsPersistent())
        {
            entity->Destroy();
            continue;
        }
        // The box was measured in the physics frame, while suspended objects are recorded with a
        // world box.
        const Box3 box(vec3(lo.x(), lo.y(), lo.z()) + toWorld, vec3(hi.x(), hi.y(), hi.z()) + toWorld);
        DeactivateEntityPhysics(entity, object, box, m_physics);
    }
}

// The position comes in the physics frame and tiles are found by world position, so the offset is
// added first. False when no tile is found or the tile has no height there.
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

// Takes the tile by coordinate alone, without the neighbour search of the height queries: in the
// border strip the point's own tile answers. Where no tile is active the material is dirt.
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
        // The walk covers the base tiles, but the description is looked up again so that the
        // current world's override wins. The lookup cannot answer null, since the key comes from
        // the base table it falls back to.
        services.addTerrainTile(position, id, *FindTileDescription(c, r));
    }
}

// Spawning follows the focus change because it walks the window as the new focus leaves it, and
// unloading comes after spawning.
void LevelTileManager::FocusAfterTeleport(const vec3& target)
{
    m_tiles.ReplacePendingFocus(target);
    m_tiles.SetFocus(target, true);
    SpawnPendingTileObjects();
    if (m_tiles.GetMode() == 0)
        UnloadUnusedTileObjects();
}

// Visits the (2r + 1) squared slots of the active window, 9 for a radius of 1. Clearing the flag
// makes a second call skip the tile; a record still without terrain keeps its flag for a later
// call.
void LevelTileManager::SpawnPendingTileObjects()
{
    const s32 radius = m_tiles.GetActiveRadius();
    for (s32 i = -radius; i <= radius; ++i)
    {
        for (s32 j = -radius; j <= radius; ++j)
        {
            TileRecord* record = m_tiles.GetGridRecord(i, j);
            if (record == nullptr || record->object == nullptr || (record->flags & TileRecord::kObjectsPending) == 0)
                continue;
            static_cast<TerrainTile*>(record->object)->SpawnObjects();
            record->flags &= ~TileRecord::kObjectsPending;
        }
    }
}

void LevelTileManager::UpdateFarTile(s32 column, s32 row)
{
    if (column == m_farColumn && row == m_farRow)
        return;
    // The far tile needs active terrain. Returning before the coordinates are stored lets a later
    // call with the same tile try again.
    const TileData* data = FindTerrain(column, row) != nullptr ? FindTileDescription(column, row) : nullptr;
    if (data == nullptr)
        return;
    auto* scope = new ObjectScope(data->VisualObjects);
    char name[ObjectScope::kMaxNameLength + 1];
    std::snprintf(name, sizeof(name), "%02dx%02d_FAR", column, row);
    scope->SetName(name);
    scope->SetOwner(&ObjectScope::TileOwner());
    // The old scope must still be alive here, because the new one is built from it. It is deleted
    // only afterwards.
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

// Old clumps go first, so calling this again on a record replaces them. The data clump is named
// after the coordinate, as in "_Tile (3,-2)", and gathers the tile's resources; the placed objects
// also get a clump of their own.
void LevelTileManager::MakeTileClumps(TileRecord& record)
{
    DestroyTileClumps(record);
    char name[64];
    std::snprintf(name, sizeof(name), "_Tile (%d,%d)", record.column, record.row);
    record.dataClump = ClumpRef::InitNamed(name);
    const TileData* description = record.description;
    if (description != nullptr && record.dataClump != nullptr)
    {
        const RsHandle handles[] = {description->Heightfield_,   description->TerrainShape,
                                    description->StaticShape,    description->PlacedObjects,
                                    description->VisualObjects,  description->PhysicsMaterial};
        for (const RsHandle& handle : handles)
            (void)record.dataClump->AddResource(handle.GetWord());
        // With path finding disabled the path tile stays out of the clump and is not loaded with
        // it; ReleaseTile makes the same test.
        if (!Level::IsPathFindingDisabled())
            (void)record.dataClump->AddResource(description->PathTileData_.GetWord());
    }
    if (description != nullptr && description->PlacedObjects.IsValid())
        record.objectsClump = ClumpRef::Create(description->PlacedObjects.GetWord());
    // Reached when the tile has no placed objects or their clump could not be made: a named clump
    // without resources stands in.
    if (record.objectsClump == nullptr)
    {
        std::snprintf(name, sizeof(name), "_Tile (%d,%d)/np", record.column, record.row);
        record.objectsClump = ClumpRef::InitNamed(name);
    }
    if (record.dataClump != nullptr)
        (void)record.dataClump->AddRef(1);
    if (record.objectsClump != nullptr)
        (void)record.objectsClump->AddRef(1);
}

void LevelTileManager::RequestTileClumps(TileRecord& record, u32 level)
{
    if (record.dataClump != nullptr)
        record.dataClump->Load(level);
    if (record.objectsClump != nullptr)
        record.objectsClump->Preload(level);
}

// The pointers are cleared so that a second call does nothing; MakeTileClumps and ReleaseTile both
// call this without checking first.
void LevelTileManager::DestroyTileClumps(TileRecord& record)
{
    if (record.dataClump != nullptr)
        record.dataClump->Destroy();
    if (record.objectsClump != nullptr)
        record.objectsClump->Destroy();
    record.dataClump = nullptr;
    record.objectsClump = nullptr;
}

// The order is fixed: the clumps are filled from the description, and only existing clumps can be
// requested. The world is a parameter, so a tile can be prepared for a game state other than the
// current one.
void LevelTileManager::CreateTile(TileRecord& record, const Name& world, u32 level)
{
    record.description = FindTileDescription(world, record.column, record.row);
    MakeTileClumps(record);
    RequestTileClumps(record, level);
}

void LevelTileManager::ActivateTile(TileRecord& record)
{
    // An existing terrain is kept, so activating twice does not build it twice. A tile without a
    // description gets no terrain and the method ends at the null test below.
    if (record.object == nullptr && record.description != nullptr)
    {
        // The level load makes its first window at once; later a tile should have arrived by
        // the time the window reaches it.
        if (m_tiles.GetRecentreCount() != 0 && record.dataClump != nullptr && !record.dataClump->AllLoaded())
            Log::Get().Printf(kLogTile, kLogWarning, "tile (%d,%d): blocking load on the main thread", record.column,
                              record.row);
        CreateTerrain(record, *record.description);
    }
    // The flag keeps this request to the first activation; later ones find it set.
    if (record.visualRequested == 0)
    {
        RequestTileClumps(record, 2);
        record.visualRequested = 1;
    }
    auto* terrain = static_cast<TerrainTile*>(record.object);
    if (terrain == nullptr)
        return;
    (void)terrain->CreateObjects();
    // Must follow CreateTerrain, whose shape and entity are handed to the navigation.
    AttachPathTile(record);
    if (const auto attach = LevelServicesRegistry::Get().attachTileAmbient)
    {
        const u32 id[2] = {u32(record.column), u32(record.row)};
        attach(id);
    }
}

// m_pathTiles records what was added, one entry for each coordinate, and an existing entry makes
// this a no-op. When the service answers null nothing is stored, so a later call tries again.
void LevelTileManager::AttachPathTile(const TileRecord& record)
{
    const u32 key = LevelTileKey(record.column, record.row);
    const TileData* tile = record.description;
    const auto* terrain = static_cast<const TerrainTile*>(record.object);
    const LevelServices& services = LevelServicesRegistry::Get();
    if (tile == nullptr || terrain == nullptr || m_pathTiles.Find(key) != nullptr ||
        services.addPathTile == nullptr || Level::IsPathFindingDisabled() || !tile->PathTileData_.IsValid())
        return;
    // The grid places a path tile by the centre of its first cell.
    if (void* added = services.addPathTile(tile->PathTileData_, record.column, record.row,
                                           terrain->GetFirstCellCentre(), terrain->GetShape(),
                                           static_cast<TerrainTile*>(record.object)->GetEntity().Get()))
        m_pathTiles.Set(key, added);
}

void LevelTileManager::RefreshNavigation(s32 column, s32 row)
{
    TileRecord* record = m_tiles.FindRecord(column, row);
    if (record == nullptr || record->object == nullptr || Level::IsPathFindingDisabled())
        return;
    const bool live = m_pathTiles.Find(LevelTileKey(column, row)) != nullptr;
    // The lock is released between removal and addition. If this lock is what suspended
    // navigation, it resumes once without the tile before the tile returns; under an outer lock
    // the count stays above zero and nothing resumes.
    if (live)
    {
        LockNavigation(true);
        DetachPathTile(*record);
        LockNavigation(false);
        LockNavigation(true);
    }
    AttachPathTile(*record);
    if (live)
        LockNavigation(false);
}

// Does nothing for a tile without an entry, so DeactivateTile and ReleaseTile can both call it.
// The stored pointer is passed on before the entry that holds it is removed.
void LevelTileManager::DetachPathTile(const TileRecord& record)
{
    const u32 key = LevelTileKey(record.column, record.row);
    void** added = m_pathTiles.Find(key);
    if (added == nullptr)
        return;
    if (LevelServicesRegistry::Get().removePathTile != nullptr)
        LevelServicesRegistry::Get().removePathTile(*added);
    m_pathTiles.Remove(key);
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
    // north and north-west reach this one. The anti-diagonal neighbours share no edge.
    terrain->StitchEast(FindTerrain(c + 1, r));
    terrain->StitchSouth(FindTerrain(c, r + 1));
    terrain->StitchSouthEast(FindTerrain(c + 1, r + 1));
    // Tiles arrive in any order, so joins are made from both sides. If (3,4) was active before
    // (4,4), its east side had no neighbour until now; whichever tile comes second closes the
    // seam.
    if (TerrainTile* west = FindTerrain(c - 1, r))
        west->StitchEast(terrain);
    if (TerrainTile* north = FindTerrain(c, r - 1))
        north->StitchSouth(terrain);
    if (TerrainTile* northWest = FindTerrain(c - 1, r - 1))
        northWest->StitchSouthEast(terrain);
}

// Only these three neighbours were given this terrain to stitch to, and they must drop it before
// it is deleted. The tiles to the east and south hold no reference from their stitching.
void LevelTileManager::UnstitchTerrain(const TileRecord& record)
{
    const s32 c = record.column;
    const s32 r = record.row;
    if (TerrainTile* west = FindTerrain(c - 1, r))
        west->StitchEast(nullptr);
    if (TerrainTile* north = FindTerrain(c, r - 1))
        north->StitchSouth(nullptr);
    if (TerrainTile* northWest = FindTerrain(c - 1, r - 1))
        northWest->StitchSouthEast(nullptr);
}

// The path tile goes first, while the terrain shape and entity it was registered with still exist.
// Clearing the record's object next keeps FindTerrain from answering a terrain that is about to be
// deleted.
void LevelTileManager::DeactivateTile(TileRecord& record)
{
    auto* terrain = static_cast<TerrainTile*>(record.object);
    DetachPathTile(record);
    record.object = nullptr;
    // Ambient meshes are attached only to tiles with terrain, so without one there is nothing to
    // detach.
    if (terrain == nullptr)
        return;
    if (const auto detach = LevelServicesRegistry::Get().detachTileAmbient)
    {
        const u32 id[2] = {u32(record.column), u32(record.row)};
        detach(id);
    }
    UnstitchTerrain(record);
    delete terrain;
}

void LevelTileManager::ReleaseTile(TileRecord& record)
{
    if (record.IsActive() || record.object != nullptr)
        DeactivateTile(record);
    DetachPathTile(record);
    // The clumps are given up before the unload tests below, so that this tile's own hold on its
    // resources does not count as use.
    DestroyTileClumps(record);
    const TileData* description = record.description;
    if (description == nullptr)
        return;
    // What the clumps held may still be wanted by another tile or description: only what nothing
    // references goes.
    RsHandleWord::UnloadIfUnused(description->Heightfield_.GetWord(),
                                 RsHandleWord::GetDescriptor(description->Heightfield_.GetWord()));
    // With path finding disabled the first entry is an empty handle, which the validity test in
    // the loop passes over.
    const RsHandle released[] = {Level::IsPathFindingDisabled() ? RsHandle() : RsHandle(description->PathTileData_),
                                 description->Heightfield_,  description->PlacedObjects,
                                 description->TerrainShape,  description->VisualObjects,
                                 description->StaticShape};
    for (const RsHandle& handle : released)
        if (handle.IsValid() && RsHandleWord::IsLoaded(handle.GetWord()))
            RsHandleWord::UnloadIfUnreferenced(handle.GetWord());
}

// Locks nest by counting: two locks and two unlocks count 1, 2, 1, 0, suspending at the first and
// resuming at the last. m_navigationSuspended remembers whether this object did the suspending, so
// navigation that was already suspended is not resumed here.
void LevelTileManager::LockNavigation(bool locked)
{
    const LevelServices& services = LevelServicesRegistry::Get();
    if (locked)
    {
        if (m_navigationLocks++ == 0 && services.suspendNavigation != nullptr &&
            (services.isNavigationSuspended == nullptr || !services.isNavigationSuspended()))
        {
            services.suspendNavigation();
            m_navigationSuspended = true;
        }
        return;
    }
    // An unlock without a lock stops at the first test, before the decrement could wrap the count
    // below zero.
    if (m_navigationLocks == 0 || --m_navigationLocks != 0 || !m_navigationSuspended)
        return;
    m_navigationSuspended = false;
    if (services.resumeNavigation != nullptr)
        services.resumeNavigation();
}

void LevelTileManager::FinishPendingTasks()
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* main = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (ThreadPool* pool = main != nullptr ? main->GetPool() : nullptr)
        pool->WaitForPriority(0, 0);
}

// Marks the session as inside a tick, waits for running tasks, applies pending physics changes and
// switches the spatial grid off. EndRecentre must follow to undo this. There is one slot for the
// session's former state, so the pair must not be nested.
void LevelTileManager::BeginRecentre()
{
    if (ISimSession* session = SimHooks::GetSession())
    {
        m_sessionWasBusy = session->IsInsideTick();
        session->SetInsideTick(true);
    }
    // The wait comes before the physics components are touched, so that tasks it covers do not run
    // alongside the changes.
    FinishPendingTasks();
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* main = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (main == nullptr)
        return;
    Array<Component*> physics(MemoryTag::Level);
    main->GetComponentsOfClass(CoPhysics::StaticType(), physics);
    for (Component* component : physics)
        static_cast<CoPhysics*>(component)->ApplyPendingChanges();
    if (SpatialGrid* grid = main->GetGrid())
        grid->SetDisabled(true);
}

void LevelTileManager::RecentreSpatialIndex(const vec3& centre, s32 cells, float cellSize)
{
    SimulationManager* manager = SimulationManager::Get();
    if (SimWorld* main = manager != nullptr ? manager->GetWorld(0) : nullptr)
        main->CreateGrid(centre, u32(cells), cellSize);
}

// Undoes BeginRecentre: the grid comes back on and the session gets its former tick state, so a
// recentre made within a tick leaves it marked as such.
void LevelTileManager::EndRecentre()
{
    // The origin shift resumes what it brings back inside; in the locked mode nothing shifts and
    // the bounds decide alone.
    Box3 bounds;
    if (GetWorldBounds(bounds))
        (void)m_suspended.ResumeInBounds(bounds);
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* main = manager != nullptr ? manager->GetWorld(0) : nullptr;
    // The grid is fetched afresh because RecentreSpatialIndex may have made another since
    // BeginRecentre; it is switched on only if found disabled.
    SpatialGrid* grid = main != nullptr ? main->GetGrid() : nullptr;
    if (grid != nullptr && grid->IsDisabled())
        grid->SetDisabled(false);
    if (ISimSession* session = SimHooks::GetSession())
        session->SetInsideTick(m_sessionWasBusy);
    const vec3& offset = m_tiles.GetOriginOffset();
    Log::Get().Printf(kLogAlways, kLogTrace, "tiles recentred on (%d,%d), origin offset (%g, %g, %g)",
                      m_tiles.GetCentreColumn(), m_tiles.GetCentreRow(), double(offset.x), double(offset.y),
                      double(offset.z));
}
