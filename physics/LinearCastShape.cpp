/*
 * Sweeps a convex shape, held by a ghost, from one point to another and gives the closest hit. The
 * static makers build the shape and wrap it in a ghost, which the constructor passes on to
 * RegionListener. Cast then picks a route by the length of the sweep: a long one is a query to the
 * whole physics world, a short one tests only the ghost's own broadphase pairs. The short route
 * needs the ghost in the world, and Cast puts it there if it is not.
 */
#include "physics/LinearCastShape.h"

#include "physics/BulletMath.h"
#include "physics/HitCollectors.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <cmath>

btCollisionShape* LinearCastShape::CreateSphere(float radius)
{
    btSphereShape* sphere = new btSphereShape(radius);
    sphere->setMargin(radius);
    return sphere;
}

btCollisionShape* LinearCastShape::CreateCylinder(const vec3& offset, float radius, float halfHeight)
{
    btCylinderShape* cylinder = new btCylinderShape(btVector3(radius, halfHeight, radius));
    // An offset this small counts as none, so the cylinder comes back bare. That matters to Cast:
    // Bullet does not class a compound as convex, so only the bare cylinder gets past its convex
    // test.
    if (std::fabs(offset.x) <= 0.00001f && std::fabs(offset.y) <= 0.00001f && std::fabs(offset.z) <= 0.00001f)
        return cylinder;
    btCompoundShape* compound = new btCompoundShape();
    compound->addChildShape(btTransform(btQuaternion::getIdentity(), ToBt(offset)), cylinder);
    return compound;
}

NotifyGhost* LinearCastShape::CreateGhost(btCollisionShape* shape)
{
    NotifyGhost* ghost = NotifyGhost::Create();
    ghost->setCollisionShape(shape);
    ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    Physics::AddExtraFlags(ghost, PhysicsFlags::kCastGhost | PhysicsFlags::kCastShape);
    return ghost;
}

LinearCastShape::LinearCastShape(u32 word, btCollisionShape* shape, PhysicsWorld* world, const vec3& position)
    : RegionListener(word, CreateGhost(shape), position, world)
{
}

LinearCastShape::~LinearCastShape()
{
    // This body runs before the base destructor, so the flag is gone before RegionListener is torn
    // down. kCastGhost stays set.
    Physics::ClearExtraFlags(GetGhost(), PhysicsFlags::kCastShape);
}

bool LinearCastShape::Cast(const vec3& from, const vec3& to, PhysicsHitResult& result)
{
    NotifyGhost* ghost = GetGhost();
    const btCollisionShape* shape = ghost->getCollisionShape();
    if (!shape->isConvex() || m_physicsWorld == nullptr)
        return false;
    const btConvexShape* convex = static_cast<const btConvexShape*>(shape);

    btVector3 boxMin;
    btVector3 boxMax;
    shape->getAabb(ghost->getWorldTransform(), boxMin, boxMax);
    const float diagonal2 = (boxMax - boxMin).length2();
    // Both sides are squared, so 25 means five box diagonals. A sphere of radius 0.5 has a box of
    // side 1 and a squared diagonal of 3, giving a limit of 75: a sweep of 8 (64) uses the pairs,
    // one of 9 (81) asks the world.
    if ((to - from).LengthSquared() >= 25.0f * diagonal2)
    {
        SetTransform(from, GetRotation());
        return m_physicsWorld->LinearCast(m_word, convex, from, GetRotation(), to, GetRotation(), result);
    }

    if (!IsInWorld())
    {
        AddToWorld(from);
        SetMoved(true);
        StepUpdate();
        // Checked again because the short route needs the ghost's broadphase handle, which exists
        // only while it is in the world.
        if (!IsInWorld())
            return false;
    }
    SetTransform(from, GetRotation());
    const btTransform start(ToBt(GetRotation()), ToBt(m_physicsWorld->ToPhysicsSpace(from)));
    const btTransform end(ToBt(GetRotation()), ToBt(m_physicsWorld->ToPhysicsSpace(to)));

    ClosestLinearHitCollector collector;
    collector.SetWord(m_word);
    {
        // Held over the box change, the pair search and the sweep, so that the pairs tested are
        // the ones gathered for this sweep.
        ScopedLock lock(m_physicsWorld->GetLock());
        // The ghost's box covers the whole sweep, so its pairs hold everything along the way;
        // the pairs are gathered now rather than at the next step.
        btVector3 sweepMin;
        btVector3 sweepMax;
        btVector3 endMin;
        btVector3 endMax;
        shape->getAabb(start, sweepMin, sweepMax);
        shape->getAabb(end, endMin, endMax);
        // The rotation is the same at both ends, so the union of the two end boxes holds every
        // position between them. With radius 0.5 and x going from 0 to 4, it spans -0.5 to 4.5.
        sweepMin.setMin(endMin);
        sweepMax.setMax(endMax);
        ghost->setWorldTransform(start);
        btDiscreteDynamicsWorld* dynamics = m_physicsWorld->GetDynamicsWorld();
        btBroadphaseInterface* broadphase = dynamics->getBroadphase();
        broadphase->setAabb(ghost->getBroadphaseHandle(), sweepMin, sweepMax, dynamics->getDispatcher());
        broadphase->calculateOverlappingPairs(dynamics->getDispatcher());
        ghost->convexSweepTest(convex, start, end, collector, 0.0f);
    }
    // The fraction stays at 1 when nothing was met; result is then left as the caller passed it.
    if (collector.m_closestHitFraction >= 1.0f || collector.GetRecords().IsEmpty())
        return false;
    collector.FillResult(*m_physicsWorld, result);
    return true;
}
