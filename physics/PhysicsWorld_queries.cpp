/*
 * Answers spatial questions about a physics world: what a ray or a moving shape hits first, which
 * objects overlap a shape, and where the ground lies. Casts and contact tests turn world positions
 * into physics space and run the Bullet query under the world's lock, with a collector that
 * carries the collision filter. The sphere overlap goes through the contact test, and the ground
 * queries refine the tile manager's height with a ray. The helpers in the Physics namespace take
 * no lock themselves; regions use them too, to test and fill their own overlap lists.
 */
#include "physics/PhysicsWorld.h"

#include "physics/BulletMath.h"
#include "physics/CoPhysics.h"
#include "physics/CollisionFilter.h"
#include "physics/HitCollectors.h"
#include "physics/IPhysicsTileManager.h"
#include "physics/PhysicalMaterial.h"
#include "physics/PhysicsObjects.h"
#include "sim/Entity.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

namespace
{
// The overlap collector: the collision filter first, then one result per touching object.
class OverlapCollector final : public btCollisionWorld::ContactResultCallback
{
public:
    OverlapCollector(const btCollisionObject* probe, u32 word, Array<OverlapHit>& results)
        : m_probe(probe), m_results(results)
    {
        m_collisionFilterGroup = CollisionWord::FilterGroup(word);
        m_collisionFilterMask = CollisionWord::FilterMask(word);
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        // Replaces Bullet's own group and mask test, so that contact tests follow the filter rule
        // of Physics::FilterAccepts.
        return Physics::FilterAccepts(proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask,
                                      m_collisionFilterGroup, m_collisionFilterMask);
    }

    // Bullet calls this per contact point, so an object with several points adds several entries;
    // ContactTest folds them together afterwards. The return value is not used by Bullet.
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* first, int, int,
                             const btCollisionObjectWrapper* second, int, int) override
    {
        // Points within the contact threshold but apart do not touch.
        if (point.getDistance() > m_closestDistanceThreshold)
            return 0.0f;
        // Bullet may hand over the pair in either order, so the probe has to be recognised before
        // the other object can be picked.
        const btCollisionObject* other =
            first->getCollisionObject() == m_probe ? second->getCollisionObject() : first->getCollisionObject();
        // Constructing the record in its new slot gives each field its default, which matters
        // because FillOverlapHit leaves some fields alone.
        Physics::FillOverlapHit(other, *new (m_results.AddEmpty()) OverlapHit());
        return 0.0f;
    }

private:
    const btCollisionObject* m_probe;
    Array<OverlapHit>& m_results;
};
} // namespace

bool PhysicsWorld::RayCast(const vec3& start, const vec3& end, PhysicsHitResult& result, u32 word, Entity* ignore)
{
    if (m_bullet == nullptr)
        return false;
    // An entity without a physics component has nothing the ray could hit, so the collector is
    // spared the comparison.
    if (ignore != nullptr && CoPhysics::FindOnEntity(ignore) == nullptr)
        ignore = nullptr;
    const btVector3 from = ToBt(ToPhysicsSpace(start));
    const btVector3 to = ToBt(ToPhysicsSpace(end));
    FilteredClosestRayHitCollector collector(from, to, ignore, -1);
    collector.SetWord(word);
    {
        ScopedLock lock(m_lock);
        m_bullet->dynamicsWorld->rayTest(from, to, collector);
    }
    // A miss leaves result as the caller passed it in.
    if (collector.GetRecords().IsEmpty() || collector.GetRecords()[0].object == nullptr)
        return false;
    collector.FillResult(*this, start, end, result);
    return true;
}

void Physics::FillOverlapHit(const btCollisionObject* object, OverlapHit& result)
{
    EntityRef::FromObject(Physics::GetOwnerEntity(object), result.entity);
    // Asking a handle for its entity can clear it, so the lookup runs on a copy and the handle in
    // the result stays as it was stored.
    EntityRef copy = result.entity;
    Entity* entity = copy.Get();
    result.id = entity != nullptr ? entity->GetLevelObjectId() : Physics::GetObjectId(object);
    // An object outside the broadphase has no filter to read, so the word keeps its earlier value.
    if (const btBroadphaseProxy* proxy = object->getBroadphaseHandle())
        result.word = CollisionWord::FromFilter(proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask);
    if (const btRigidBody* body = btRigidBody::upcast(object))
    {
        result.velocity = FromBt(body->getLinearVelocity());
        // Bullet stores the inverse mass, and static and kinematic bodies have 0 there. An inverse
        // mass of 0.5 gives 2; anything up to 0.00001 is reported as mass 0 instead of a huge
        // number or a division by zero.
        result.mass = body->getInvMass() > 0.00001f ? 1.0f / body->getInvMass() : 0.0f;
    }
}

void Physics::RemoveDuplicateEntities(Array<OverlapHit>& results, u32 first)
{
    // Walks from the back, so the entry moved into a gap has already been compared with all
    // entries before it, and the first entry of each entity survives. With first = 0, A B A C
    // becomes A B C: C matches nothing, then the second A is overwritten by C. Lists with fewer
    // than two entries from first on never enter the loop.
    for (u32 i = results.Count(); i-- > first + 1;)
    {
        for (u32 j = first; j < i; ++j)
        {
            if (results[j].entity == results[i].entity)
            {
                results[i] = results.Last();
                results.Resize(results.Count() - 1);
                break;
            }
        }
    }
}

bool Physics::ObjectsTouch(btDiscreteDynamicsWorld* world, btCollisionObject* a, btCollisionObject* b)
{
    btDispatcher* dispatcher = world->getDispatcher();
    btCollisionObjectWrapper wrapA(nullptr, a->getCollisionShape(), a, a->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper wrapB(nullptr, b->getCollisionShape(), b, b->getWorldTransform(), -1, -1);
    // The algorithm writes into this manifold: some (sphere against box) make no contact at all
    // without one of their own.
    btPersistentManifold manifold(a, b, 0,
                                  b->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold),
                                  b->getContactProcessingThreshold());
    btCollisionAlgorithm* algorithm = dispatcher->findAlgorithm(&wrapA, &wrapB, &manifold, BT_CLOSEST_POINT_ALGORITHMS);
    if (algorithm == nullptr)
        return false;
    btManifoldResult result(&wrapA, &wrapB);
    result.setPersistentManifold(&manifold);
    algorithm->processCollision(&wrapA, &wrapB, world->getDispatchInfo(), &result);
    // The algorithm lives in memory from the dispatcher's pool, so it is destroyed by hand and the
    // block given back; delete would be wrong here.
    algorithm->~btCollisionAlgorithm();
    dispatcher->freeCollisionAlgorithm(algorithm);
    // Algorithms also record points that are close but still apart, with a positive distance; only
    // 0 or less counts as touching.
    for (int i = 0; i < manifold.getNumContacts(); ++i)
        if (manifold.getContactPoint(i).getDistance() <= 0.0f)
            return true;
    return false;
}

bool PhysicsWorld::LinearCast(u32 word, const btConvexShape* shape, const vec3& start, const quat& startRotation,
                              const vec3& end, const quat& endRotation, PhysicsHitResult& result)
{
    if (m_bullet == nullptr)
        return false;
    ClosestLinearHitCollector collector;
    collector.SetWord(word);
    const btTransform from(ToBt(startRotation), ToBt(ToPhysicsSpace(start)));
    const btTransform to(ToBt(endRotation), ToBt(ToPhysicsSpace(end)));
    {
        ScopedLock lock(m_lock);
        m_bullet->dynamicsWorld->convexSweepTest(shape, from, to, collector);
    }
    // The fraction runs from 0 at the start to 1 at the end and stays 1 without a hit, so a
    // contact exactly at the end counts as a miss.
    if (collector.m_closestHitFraction >= 1.0f || collector.GetRecords().IsEmpty())
        return false;
    collector.FillResult(*this, result);
    return true;
}

// Appends to results and returns the size of the whole list, including entries the caller already
// had there, not the number added.
u32 PhysicsWorld::ContactTest(u32 word, const vec3& position, const btConvexShape* shape, Array<OverlapHit>& results)
{
    if (m_bullet == nullptr)
        return results.Count();
    // The probe is never added to the world; it only lends its shape and transform to the query
    // and is gone on return.
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btConvexShape*>(shape));
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(ToPhysicsSpace(position))));
    // Duplicates are removed only from here on, so the caller's earlier entries are neither
    // compared nor moved.
    const u32 first = results.Count();
    OverlapCollector collector(&probe, word, results);
    {
        ScopedLock lock(m_lock);
        m_bullet->dynamicsWorld->contactTest(&probe, collector);
    }
    Physics::RemoveDuplicateEntities(results, first);
    return results.Count();
}

u32 PhysicsWorld::OverlapSphere(const vec3& centre, float radius, Array<OverlapHit>& results, u32 word)
{
    btSphereShape sphere(radius);
    sphere.setMargin(radius);
    return ContactTest(word, centre, &sphere, results);
}

bool PhysicsWorld::GetGroundHeight(const vec3& position, float& height, bool skipRay, u32 word)
{
    bool fromTile = false;
    height = 0.0f;
    if (m_tileManager != nullptr)
        fromTile = m_tileManager->GetTileGroundHeight(ToPhysicsSpace(position), height);
    if (!fromTile)
        height = 0.0f;
    // The ray starts slightly above the position, so a surface exactly at its height is still hit,
    // and ends at the tile height. With position.y = 5 and a tile height of 2 it runs from 5.01 to
    // 2: a floor at 3 gives 3, a miss leaves 2. Without a tile it runs down to 0, and a miss
    // returns false with height 0.
    if (height < position.y && !skipRay && m_bullet != nullptr)
    {
        PhysicsHitResult hit;
        if (RayCast(vec3(position.x, position.y + 0.01f, position.z), vec3(position.x, height, position.z), hit, word))
        {
            height = hit.position.y;
            return true;
        }
    }
    return fromTile;
}

bool PhysicsWorld::GetGroundPoint(const vec3& position, vec3& normal, float& height)
{
    bool fromTile = false;
    height = 0.0f;
    normal = vec3(0.0f, 1.0f, 0.0f);
    if (m_tileManager != nullptr)
        fromTile = m_tileManager->GetTileGroundPoint(ToPhysicsSpace(position), height, normal);
    if (!fromTile)
        height = 0.0f;
    // Works as in GetGroundHeight, but tests with the static query word and takes the normal from
    // the hit along with the height.
    if (height < position.y && m_bullet != nullptr)
    {
        PhysicsHitResult hit;
        if (RayCast(vec3(position.x, position.y + 0.01f, position.z), vec3(position.x, height, position.z), hit,
                    kQUERY_Static))
        {
            height = hit.position.y;
            normal = hit.normal;
            return true;
        }
    }
    return fromTile;
}

u32 PhysicsWorld::GetTerrainMaterial(const vec3& position)
{
    // Without tiles there is no surface to look up, so dirt is the answer.
    if (m_tileManager == nullptr)
        return kPMT_Dirt;
    return m_tileManager->GetSurfaceMaterial(ToPhysicsSpace(position));
}
