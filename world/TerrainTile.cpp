#include "world/TerrainTile.h"

#include "core/CriticalSection.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "reflection/RTTIType.h"
#include "core/Name.h"
#include "physics/CoDummyPhysics.h"
#include "physics/CollisionFilter.h"
#include "physics/Heightfield.h"
#include "physics/HeightfieldShape.h"
#include "physics/PhysicalMaterial.h"
#include "physics/PhysicalSurfaceMap.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/CollisionShapeBundle.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/LevelData.h"
#include "world/ObjectData.h"
#include "world/TileData.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <cstdio>

QUILL_RTTI_DEFINE(TileBase, RTTIObject, MemoryTag::Terrain, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(TerrainTile, TileBase, MemoryTag::Terrain, nullptr, nullptr, nullptr)

namespace
{
// The shape flag of a shape the program built (the collision shapes' flags word).
constexpr u32 kTerrainShapeBuiltAtRunTime = 0x20000000;

RsTypeDescriptor* TileHeightfieldType()
{
    return &Rs_BuiltinType(RsBuiltinType::Heightfield);
}

RsTypeDescriptor* TileSurfaceMapType()
{
    return &Rs_BuiltinType(RsBuiltinType::PhysicalSurfaceMap);
}

constexpr float kTerrainCollisionMargin = 0.04f;

// Several tiles may use one bundle's terrain shape; the shape borrows the samples of the height
// field the first of them handed it, which every user holds too (a tile whose height field is
// another one builds its own surface). The last user takes the samples away again, so the shape
// never points into a released height field. Guarded by the process-wide stitching lock.
struct BundleShapeUse
{
    LWSampledHeightFieldShape* shape;
    u32 tiles;
};
constexpr u32 kMaxBundleShapes = 256;
BundleShapeUse s_bundleShapeUses[kMaxBundleShapes] = {};

CriticalSection& TerrainStitchLock()
{
    static CriticalSection s_lock;
    return s_lock;
}

// Serialises the tiles' first surface-map acquisitions.
CriticalSection& SurfaceMapLock()
{
    static CriticalSection s_surfaceMapLock;
    return s_surfaceMapLock;
}

BundleShapeUse* FindBundleShapeUse(const LWSampledHeightFieldShape* shape)
{
    for (BundleShapeUse& use : s_bundleShapeUses)
        if (use.shape == shape)
            return &use;
    return nullptr;
}

s32 RoundHalfAway(float value)
{
    return s32(std::lround(value));
}
} // namespace

TerrainTile::TerrainTile(const LevelData& level, const TileData* data, s32 column, s32 row, const vec3& position)
    : m_data(data), m_groundData(data), m_column(column), m_row(row), m_position(position),
      m_dimensions(level.TileSize.x, level.Scale.y, level.TileSize.y),
      m_scope(data != nullptr ? RsHandle(data->PlacedObjects) : RsHandle())
{
    char name[ObjectScope::kMaxNameLength + 1];
    std::snprintf(name, sizeof(name), "%02ix%02i", column, row);
    m_scope.SetName(name);
    m_scope.SetPosition(position);
    m_scope.SetTileCoord(column, row);
    m_scope.SetOwner(&ObjectScope::TileOwner());
    m_inverseDimensions = vec3(m_dimensions.x != 0.0f ? 1.0f / m_dimensions.x : 0.0f,
                               m_dimensions.y != 0.0f ? 1.0f / m_dimensions.y : 0.0f,
                               m_dimensions.z != 0.0f ? 1.0f / m_dimensions.z : 0.0f);
    m_levelScale = level.Scale;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // A refused load still takes an acquisition: it is given back at once, as nothing holds it.
    if (m_groundData != nullptr && m_groundData->Heightfield_.IsValid() && rows != nullptr)
    {
        m_heightfield = static_cast<const Heightfield*>(
            rows->AcquireBlocking(m_groundData->Heightfield_.GetRow(), TileHeightfieldType()));
        if (m_heightfield == nullptr)
            rows->Release(m_groundData->Heightfield_.GetRow(), TileHeightfieldType());
    }
    if (m_groundData != nullptr && m_groundData->TerrainShape.IsValid() && rows != nullptr)
    {
        m_terrainBundle = static_cast<CollisionShapeBundle*>(
            rows->AcquireBlocking(m_groundData->TerrainShape.GetRow(), CollisionShapeBundle::GetDescriptor()));
        if (m_terrainBundle == nullptr)
            rows->Release(m_groundData->TerrainShape.GetRow(), CollisionShapeBundle::GetDescriptor());
    }
}

TerrainTile::~TerrainTile()
{
    ObjectScope::DestroyStaticOwner(m_entity);
    if (m_body != nullptr)
    {
        if (m_physics != nullptr)
            m_physics->RemoveCollisionObject(m_body);
        delete m_body;
    }
    // Neighbours that borrowed this surface were unlinked by the tile manager; the neighbours this
    // one links to are not owned.
    if (m_ownsShape)
        delete m_shape;
    else
        ReleaseBundleShape();
    m_shape = nullptr;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows != nullptr && m_terrainBundle != nullptr)
        rows->Release(m_groundData->TerrainShape.GetRow(), CollisionShapeBundle::GetDescriptor());
    if (rows != nullptr && m_heightfield != nullptr)
        rows->Release(m_groundData->Heightfield_.GetRow(), TileHeightfieldType());
    if (rows != nullptr && m_surfaceMap != nullptr)
        rows->Release(m_groundData->PhysicsMaterial.GetRow(), TileSurfaceMapType());
}

bool TerrainTile::CreateTerrain(PhysicsWorld* physics)
{
    const s32 n = RoundHalfAway(m_dimensions.x);
    m_sampleCountX = n;
    m_sampleCountZ = n;
    m_cellSizeX = n > 0 ? m_dimensions.x / float(n) : 0.0f;
    m_cellSizeZ = n > 0 ? m_dimensions.z / float(n) : 0.0f;
    m_physics = physics;
    if (!AdoptBundleShape() && !BuildShape())
        return false;
    if (physics != nullptr)
        CreateBody(physics);
    return true;
}

bool TerrainTile::BuildShape()
{
    const float size2 =
        m_dimensions.x * m_dimensions.x + m_dimensions.y * m_dimensions.y + m_dimensions.z * m_dimensions.z;
    if (m_heightfield == nullptr || m_heightfield->samples == nullptr || size2 < 0.00001f)
        return false;
    const s32 n = m_sampleCountX;
    // The field must hold the tile's n x n samples; a smaller one would be read past its end.
    if (n <= 0 || n > 4096 || s32(m_heightfield->side) < n)
    {
        Log::Get().Printf(kLogPhys, kLogError, "Tile %03dx%03d: height field of side %u cannot cover %d samples",
                          m_column, m_row, u32(m_heightfield->side), n);
        return false;
    }
    const u32 side = m_heightfield->side;
    auto* samples = static_cast<u16*>(Memory::Alloc(size_t(n) * size_t(n) * 2, MemoryTag::Terrain));
    u16 smallest = 65535;
    u16 largest = 0;
    for (s32 z = 0; z < n; ++z)
    {
        for (s32 x = 0; x < n; ++x)
        {
            const u16 sample = m_heightfield->samples[size_t(z) * side + size_t(x)];
            samples[size_t(z) * size_t(n) + size_t(x)] = sample;
            smallest = sample < smallest ? sample : smallest;
            largest = sample > largest ? sample : largest;
        }
    }
    m_minHeight = float(smallest) / 65535.0f * m_dimensions.y;
    m_maxHeight = float(largest) / 65535.0f * m_dimensions.y;
    m_shape = new LWSampledHeightFieldShape(n + 1, n + 1, samples, m_dimensions.y, m_minHeight, m_maxHeight);
    // The shape's flags word (its user index) marks it as built at run time, owned by this tile.
    m_shape->setUserIndex(int(kTerrainShapeBuiltAtRunTime));
    // The ground keeps the usual convex margin: sweeps against its triangles may sink that far
    // (the allowed penetration of a character's step down), and without it a character came to
    // rest inside the surface, where the recovery pushed it sideways along the triangles' edges.
    m_shape->setMargin(kTerrainCollisionMargin);
    return true;
}

bool TerrainTile::AdoptBundleShape()
{
    if (m_terrainBundle == nullptr || m_groundData == nullptr)
        return false;
    auto* shape = dynamic_cast<LWSampledHeightFieldShape*>(m_terrainBundle->terrainShape);
    const s32 n = m_sampleCountX;
    // The level's scale exactly; the shape's grid must be the tile's n x n block, which is also how
    // the borrowed samples are laid out.
    if (shape == nullptr || !(m_groundData->Scale.x == m_levelScale.x && m_groundData->Scale.y == m_levelScale.y &&
                              m_groundData->Scale.z == m_levelScale.z) ||
        shape->GetBlockWidth() != n || shape->GetBlockLength() != n)
        return false;
    ScopedLock lock(TerrainStitchLock());
    BundleShapeUse* use = FindBundleShapeUse(shape);
    if (shape->GetHeightData() == nullptr)
    {
        if (m_heightfield == nullptr || m_heightfield->samples == nullptr || s32(m_heightfield->side) != n)
            return false;
        shape->SetHeightfield(m_heightfield);
    }
    else if (shape->GetHeightfield() != m_heightfield || use == nullptr)
    {
        // Samples of another height field, or the shape's own: this tile builds its surface.
        return false;
    }
    if (use == nullptr)
        use = FindBundleShapeUse(nullptr);
    if (use == nullptr)
    {
        shape->SetHeightfield(nullptr);
        return false;
    }
    use->shape = shape;
    ++use->tiles;
    m_shape = shape;
    m_ownsShape = false;
    m_minHeight = shape->GetMinHeight();
    m_maxHeight = shape->GetMaxHeight();
    return true;
}

void TerrainTile::ReleaseBundleShape()
{
    if (m_shape == nullptr)
        return;
    ScopedLock lock(TerrainStitchLock());
    BundleShapeUse* use = FindBundleShapeUse(m_shape);
    if (use == nullptr || --use->tiles != 0)
        return;
    m_shape->SetHeightfield(nullptr);
    *use = BundleShapeUse{};
}

void TerrainTile::CreateBody(PhysicsWorld* physics)
{
    const vec3 origin(m_position.x + 0.5f, m_position.y + (m_maxHeight + m_minHeight) / 2.0f, m_position.z + 0.5f);
    const vec3 local = physics->ToPhysicsSpace(origin);
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, m_shape, btVector3(0.0f, 0.0f, 0.0f));
    info.m_startWorldTransform.setIdentity();
    info.m_startWorldTransform.setOrigin(btVector3(local.x, local.y, local.z));
    m_body = new LWRigidBody(info);
    m_body->setCollisionFlags(m_body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    Physics::AddExtraFlags(m_body, PhysicsFlags::kAllowOutsideBroadphase);
    physics->AddRigidBody(m_body, CollisionWord::Make(kLAYER_Fixed));

    char name[64];
    std::snprintf(name, sizeof(name), "Terrain_%03dx%03d", m_column, m_row);
    btCollisionObject* body = m_body;
    ObjectScope::CreateStaticOwner(name, m_position, &body, 1, m_entity);
}

vec3 TerrainTile::GetFirstCellCentre() const
{
    return vec3(m_position.x - m_dimensions.x / 2.0f + m_cellSizeX / 2.0f, m_position.y,
                m_position.z - m_dimensions.z / 2.0f + m_cellSizeZ / 2.0f);
}

bool TerrainTile::UpdatePositionFromBody()
{
    if (m_body == nullptr || m_physics == nullptr)
        return false;
    const btVector3& local = m_body->getWorldTransform().getOrigin();
    const vec3 origin = m_physics->ToWorldSpace(vec3(local.x(), local.y(), local.z()));
    // The same offsets CreateBody placed the body with: half a unit in on x and z (not half a
    // cell, which differs for a tile size that is not a whole number) and halfway up the posts.
    m_position = vec3(origin.x - 0.5f, origin.y - (m_maxHeight + m_minHeight) / 2.0f, origin.z - 0.5f);
    return true;
}

bool TerrainTile::CreateObjects()
{
    const bool collision = m_scope.CreateStaticCollision(m_physics);
    (void)m_scope.CreateVisualObjects();
    return collision;
}

void TerrainTile::SpawnObjects()
{
    m_objectsPending = false;
    (void)m_scope.CreateEntities();
}

void TerrainTile::GridCoordinate(const vec3& position, float& x, float& z) const
{
    // Post 0 sits half a unit in from the tile's corner, as the body's origin is placed.
    x = position.x - (m_position.x + 0.5f) + float(m_sampleCountX) * 0.5f;
    z = position.z - (m_position.z + 0.5f) + float(m_sampleCountZ) * 0.5f;
}

bool TerrainTile::CoversPosition(const vec3& position) const
{
    if (m_shape == nullptr)
        return false;
    float x = 0.0f;
    float z = 0.0f;
    GridCoordinate(position, x, z);
    return x >= 0.0f && z >= 0.0f && x <= float(m_sampleCountX) && z <= float(m_sampleCountZ);
}

bool TerrainTile::GetGroundPoint(const vec3& position, float& height, vec3& normal) const
{
    if (m_shape == nullptr)
        return false;
    btTransform body;
    body.setIdentity();
    body.setOrigin(
        btVector3(m_position.x + 0.5f, m_position.y + (m_maxHeight + m_minHeight) / 2.0f, m_position.z + 0.5f));
    int column = 0;
    int row = 0;
    float fx = 0.0f;
    float fz = 0.0f;
    (void)m_shape->GetCell(body, btVector3(position.x, position.y, position.z), column, row, fx, fz);
    btVector3 n;
    // The surface's raw height sits at the same height above the tile's base as the collision
    // triangles: the body's origin lies halfway between the lowest and highest post.
    height = m_position.y + m_shape->GetHeightAndNormal(row, column, fx, fz, n);
    normal = vec3(n.x(), n.y(), n.z());
    return true;
}

bool TerrainTile::GetGroundHeight(const vec3& position, float& height) const
{
    vec3 normal;
    return GetGroundPoint(position, height, normal);
}

bool TerrainTile::GetSampleIndex(const vec3& position, s32& column, s32& row) const
{
    const float cornerX = m_position.x - m_dimensions.x / 2.0f + m_cellSizeX / 2.0f;
    const float cornerZ = m_position.z - m_dimensions.z / 2.0f + m_cellSizeZ / 2.0f;
    column = RoundHalfAway(float(m_sampleCountX) * ((position.x - cornerX) * m_inverseDimensions.x));
    row = RoundHalfAway(float(m_sampleCountZ) * ((position.z - cornerZ) * m_inverseDimensions.z));
    return u32(column) < u32(m_sampleCountX) && u32(row) < u32(m_sampleCountZ);
}

u32 TerrainTile::GetSurfaceMaterial(const vec3& position) const
{
    if (!m_surfaceMapTried.load(std::memory_order_acquire))
    {
        ScopedLock lock(SurfaceMapLock());
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        if (!m_surfaceMapTried.load(std::memory_order_relaxed) && m_groundData != nullptr &&
            m_groundData->PhysicsMaterial.IsValid() && rows != nullptr)
        {
            m_surfaceMap = static_cast<const PhysicalSurfaceMap*>(
                rows->AcquireBlocking(m_groundData->PhysicsMaterial.GetRow(), TileSurfaceMapType()));
            if (m_surfaceMap == nullptr)
                rows->Release(m_groundData->PhysicsMaterial.GetRow(), TileSurfaceMapType());
        }
        m_surfaceMapTried.store(true, std::memory_order_release);
    }
    if (m_surfaceMap == nullptr)
        return kPMT_Dirt;
    s32 column = 0;
    s32 row = 0;
    (void)GetSampleIndex(position, column, row);
    return m_surfaceMap->GetMaterial(u32(column), u32(row));
}

float TerrainTile::GetMaxHeight() const
{
    float highest = 0.0f;
    if (m_shape == nullptr)
        return highest;
    for (s32 z = 0; z <= m_sampleCountZ; ++z)
        for (s32 x = 0; x <= m_sampleCountX; ++x)
            highest = std::fmax(highest, m_shape->getRawHeightFieldValue(x, z));
    return highest;
}

void TerrainTile::StitchEast(TerrainTile* tile)
{
    if (m_shape != nullptr)
        m_shape->SetEastNeighbor(tile != nullptr ? tile->m_shape : nullptr, false);
}

void TerrainTile::StitchSouth(TerrainTile* tile)
{
    if (m_shape != nullptr)
        m_shape->SetSouthNeighbor(tile != nullptr ? tile->m_shape : nullptr, false);
}

void TerrainTile::StitchSouthEast(TerrainTile* tile)
{
    if (m_shape != nullptr)
        m_shape->SetSouthEastNeighbor(tile != nullptr ? tile->m_shape : nullptr, false);
}

void TerrainTile::SetDescription(const TileData* data)
{
    const RsHandle placed = data != nullptr ? RsHandle(data->PlacedObjects) : RsHandle();
    if (!(placed == m_scope.GetObjectDataHandle()))
        m_scope.SetObjectData(placed);
    m_data = data;
}
