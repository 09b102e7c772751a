/*
 * Keeps the nearest hit of a Bullet ray test or convex sweep and turns it into a PhysicsHitResult.
 * SetWord chooses the filter before the query; needsCollision then applies it to each proxy, and
 * addSingleResult stores a hit through Take, which copies what is needed out of Bullet's callback
 * data. FillResult reads record 0, so it must be called only after the query has found something.
 * The value stored with a hit comes from the shape or the mesh part, and its upper 16 bits go to
 * the material lookup.
 */
#include "physics/HitCollectors.h"

#include "physics/BulletMath.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicalMaterial.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "physics/TriangleMesh.h"
#include "sim/Entity.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

namespace
{
void Take(RayHitRecord& record, const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info,
          const btVector3& normal, bool normalInWorldSpace, float fraction)
{
    record.object = object;
    record.part = info != nullptr ? info->m_shapePart : -1;
    record.triangle = info != nullptr ? info->m_triangleIndex : -1;
    // A local normal is turned by the object's rotation, so the record holds a world-space one
    // either way.
    record.normal = FromBt(normalInWorldSpace ? normal : object->getWorldTransform().getBasis() * normal);
    record.fraction = fraction;
    record.value = Physics::GetHitValue(object, info);
    // A record is filled again when a nearer hit arrives, so the old reference is released before
    // the new one is made.
    record.entity.Release();
    EntityRef::FromObject(Physics::GetOwnerEntity(object), record.entity);
}

// The entity's level id wins. If the reference gives no entity, or its id is -1, the collision
// object's id is used, and without an object the result is -1.
s32 EntityIdOr(const EntityRef& reference, const btCollisionObject* object)
{
    EntityRef copy = reference;
    if (Entity* entity = copy.Get())
        if (entity->GetLevelObjectId() != -1)
            return entity->GetLevelObjectId();
    return object != nullptr ? Physics::GetObjectId(object) : -1;
}
} // namespace

namespace Physics
{
u32 GetShapeFlags(const btCollisionShape* shape)
{
    // Bullet starts a shape's user index at -1. Read as u32 that would set every flag, so it
    // counts as no flags.
    const s32 flags = shape->getUserIndex();
    return flags == -1 ? 0u : u32(flags);
}

// Looks one level into a compound; a part index outside its children leaves the compound itself,
// whose flags are then returned. A mesh whose interface passes the Cast answers with its part's
// value, and other shapes with their flags.
u32 GetHitValue(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info)
{
    const btCollisionShape* shape = object->getCollisionShape();
    if (shape == nullptr)
        return 0;
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE && info != nullptr)
    {
        const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
        if (info->m_shapePart >= 0 && info->m_shapePart < compound->getNumChildShapes())
            shape = compound->getChildShape(info->m_shapePart);
    }
    if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE && info != nullptr)
    {
        const btTriangleMeshShape* mesh = static_cast<const btTriangleMeshShape*>(shape);
        if (const LWTriangleIndexVertexArray* parts = LWTriangleIndexVertexArray::Cast(mesh->getMeshInterface()))
            return parts->GetPartValue(info->m_shapePart);
    }
    return GetShapeFlags(shape);
}

bool QueryAccepts(const btBroadphaseProxy* proxy, s32 group, s32 mask)
{
    // A ghost object is decided by its flag alone; group and mask play no part.
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object != nullptr && IsGhost(object))
        return HasExtraFlag(object, PhysicsFlags::kQueryableGhost);
    return FilterAccepts(proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask, group, mask);
}
} // namespace Physics

RayHitCollector::RayHitCollector(const btVector3& from, const btVector3& to)
    : m_from(from), m_to(to), m_records(reinterpret_cast<RayHitRecord*>(m_inline), 8, MemoryTag::Container)
{
    // The height-field accelerator walks cells of the stock shape; the project's height fields
    // enumerate their own triangles, so every ray goes through processAllTriangles.
    m_flags |= btTriangleRaycastCallback::kF_DisableHeightfieldAccelerator;
}

bool RayHitCollector::needsCollision(btBroadphaseProxy* proxy) const
{
    return Physics::QueryAccepts(proxy, m_collisionFilterGroup, m_collisionFilterMask);
}

void RayHitCollector::SetWord(u32 word)
{
    m_collisionFilterGroup = CollisionWord::FilterGroup(word);
    m_collisionFilterMask = CollisionWord::FilterMask(word);
}

void RayHitCollector::Record(const btCollisionWorld::LocalRayResult& hit, bool normalInWorldSpace)
{
    m_records.Resize(1);
    Take(m_records[0], hit.m_collisionObject, hit.m_localShapeInfo, hit.m_hitNormalLocal, normalInWorldSpace,
         hit.m_hitFraction);
    // Lowering the closest fraction lets Bullet skip what lies farther along the ray.
    m_closestHitFraction = hit.m_hitFraction;
    m_collisionObject = hit.m_collisionObject;
}

void RayHitCollector::FillResult(PhysicsWorld& world, const vec3& from, const vec3& to, PhysicsHitResult& result) const
{
    const RayHitRecord& record = m_records[0];
    result.fraction = record.fraction;
    // With from.y = 10, to.y = 0 and a fraction of 0.25 the hit is at y = 7.5. The direction below
    // is the whole ray, not a unit vector.
    result.position = from + (to - from) * record.fraction;
    result.normal = record.normal;
    result.direction = to - from;
    result.material = Physics::GetHitMaterial(record.object, record.value >> 16, result.position, &world);
    result.entity = record.entity;
    result.id = EntityIdOr(record.entity, record.object);
}

ClosestRayHitCollector::ClosestRayHitCollector(const btVector3& from, const btVector3& to)
    : RayHitCollector(from, to)
{
    m_records.AddDefault();
}

btScalar ClosestRayHitCollector::addSingleResult(btCollisionWorld::LocalRayResult& hit, bool normalInWorldSpace)
{
    // The comparison is strict, so of two hits at the same fraction the first stays.
    if (m_records.IsEmpty() || hit.m_hitFraction < m_records[0].fraction)
        Record(hit, normalInWorldSpace);
    return hit.m_hitFraction;
}

FilteredClosestRayHitCollector::FilteredClosestRayHitCollector(const btVector3& from, const btVector3& to,
                                                               Entity* ignoredEntity, s32 ignoredId)
    : ClosestRayHitCollector(from, to), m_ignoredEntity(ignoredEntity), m_ignoredId(ignoredId)
{
}

// An ignored hit returns before Record, so the closest fraction is unchanged and objects behind it
// can still be found. An id of -1 or a null entity turns its test off.
btScalar FilteredClosestRayHitCollector::addSingleResult(btCollisionWorld::LocalRayResult& hit,
                                                         bool normalInWorldSpace)
{
    if (m_ignoredId != -1 && Physics::GetObjectId(hit.m_collisionObject) == m_ignoredId)
        return hit.m_hitFraction;
    if (m_ignoredEntity != nullptr && Physics::GetOwnerEntity(hit.m_collisionObject) == m_ignoredEntity)
        return hit.m_hitFraction;
    return ClosestRayHitCollector::addSingleResult(hit, normalInWorldSpace);
}

LinearHitCollector::LinearHitCollector() : m_records(reinterpret_cast<LinearHitRecord*>(m_inline), 8, MemoryTag::Container)
{
}

bool LinearHitCollector::needsCollision(btBroadphaseProxy* proxy) const
{
    return Physics::QueryAccepts(proxy, m_collisionFilterGroup, m_collisionFilterMask);
}

void LinearHitCollector::SetWord(u32 word)
{
    m_collisionFilterGroup = CollisionWord::FilterGroup(word);
    m_collisionFilterMask = CollisionWord::FilterMask(word);
}

void LinearHitCollector::FillResult(PhysicsWorld& world, PhysicsHitResult& result) const
{
    const LinearHitRecord& record = m_records[0];
    result.fraction = record.fraction;
    // The ray version interpolates the caller's end points; this one converts the stored contact
    // point. With no end points passed in, direction gets the normal.
    result.position = world.ToWorldSpace(record.point);
    result.normal = record.normal;
    result.direction = record.normal;
    result.material = Physics::GetHitMaterial(record.object, record.value >> 16, result.position, &world);
    result.entity = record.entity;
    result.id = EntityIdOr(record.entity, record.object);
}

// Takes a hit without comparing it, because Bullet reports a convex hit only when it is no farther
// than m_closestHitFraction. That is why the fraction must be lowered here on each call.
btScalar ClosestLinearHitCollector::addSingleResult(btCollisionWorld::LocalConvexResult& hit, bool normalInWorldSpace)
{
    m_closestHitFraction = hit.m_hitFraction;
    m_records.Resize(1);
    LinearHitRecord& record = m_records[0];
    Take(record, hit.m_hitCollisionObject, hit.m_localShapeInfo, hit.m_hitNormalLocal, normalInWorldSpace,
         hit.m_hitFraction);
    record.point = FromBt(hit.m_hitPointLocal);
    return hit.m_hitFraction;
}
