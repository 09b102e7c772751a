/*
 * Gathers the contacts of a Bullet convex sweep. Bullet first offers each broadphase proxy to
 * needsCollision; the contacts of accepted objects come back through addSingleResult, which
 * appends them in the order reported, not sorted by fraction. The list grows across sweeps until
 * Clear empties it.
 */
#include "nav/LWAllPathingSweepHitCollector.h"

#include "physics/BulletMath.h"
#include "physics/CollisionFilter.h"
#include "physics/HitCollectors.h"
#include "physics/PhysicsObjects.h"

LWAllPathingSweepHitCollector::LWAllPathingSweepHitCollector(const Entity* ignored) : m_ignored(ignored)
{
    // needsCollision tests with this pair, so both halves come from the same static query word.
    m_collisionFilterGroup = CollisionWord::FilterGroup(CollisionWord::Make(kQUERY_Static));
    m_collisionFilterMask = CollisionWord::FilterMask(CollisionWord::Make(kQUERY_Static));
}

LWAllPathingSweepHitCollector::~LWAllPathingSweepHitCollector() = default;

bool LWAllPathingSweepHitCollector::needsCollision(btBroadphaseProxy* proxy) const
{
    if (proxy->m_collisionFilterGroup < 0)
        return false;
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (object != nullptr && Physics::IsGhost(object))
        return false;
    return Physics::QueryAccepts(proxy, m_collisionFilterGroup, m_collisionFilterMask);
}

btScalar LWAllPathingSweepHitCollector::addSingleResult(btCollisionWorld::LocalConvexResult& result,
                                                        bool normalInWorldSpace)
{
    const btCollisionObject* object = result.m_hitCollisionObject;
    const Entity* entity = Physics::GetOwnerEntity(object);
    if (m_ignored != nullptr && entity == m_ignored)
        return 1.0f;
    Hit& hit = m_hits[m_hits.AddDefault()];
    hit.object = object;
    hit.entity = entity;
    // Bullet may report the normal in the object's own space; the object's rotation then brings it
    // into world space.
    hit.normal = FromBt(normalInWorldSpace ? result.m_hitNormalLocal
                                           : object->getWorldTransform().getBasis() * result.m_hitNormalLocal);
    hit.fraction = result.m_hitFraction;
    // Without shape info, part and triangle keep their -1.
    if (result.m_localShapeInfo != nullptr)
    {
        hit.part = result.m_localShapeInfo->m_shapePart;
        hit.triangle = result.m_localShapeInfo->m_triangleIndex;
    }
    // Answering 1.0 instead of the hit's fraction leaves the sweep at full length, so a contact at
    // 0.2 does not hide one at 0.7.
    return 1.0f;
}

void LWAllPathingSweepHitCollector::Clear()
{
    m_hits.Resize(0);
}
