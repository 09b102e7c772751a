/*
 * Answers the camera's overlap, sweep and ground queries against a Bullet world. Each query builds
 * its shape or ray on the stack and adds nothing to the world. Without a world they return false,
 * and output arguments are written only on a hit.
 */
#include "input/camera/CameraCollision.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

namespace
{
btVector3 ToBullet(const vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

// Bullet can also report points whose surfaces are still slightly apart; only a distance of 0 or
// less counts as touching.
struct AnyContact final : btCollisionWorld::ContactResultCallback
{
    bool touched = false;
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        if (point.getDistance() <= 0.0f)
            touched = true;
        return 0;
    }
};
} // namespace

bool BulletCameraCollision::OverlapSphere(const vec3& centre, float radius)
{
    if (!m_world)
        return false;
    // The probe keeps a pointer to this shape, so the shape has to outlive the contact test.
    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(ToBullet(centre));
    probe.setWorldTransform(transform);
    AnyContact contact;
    m_world->contactTest(&probe, contact);
    return contact.touched;
}

bool BulletCameraCollision::SweepSphere(const vec3& from, const vec3& to, float radius, float& fraction)
{
    if (!m_world)
        return false;
    btSphereShape sphere(radius);
    btTransform start, end;
    start.setIdentity();
    end.setIdentity();
    start.setOrigin(ToBullet(from));
    end.setOrigin(ToBullet(to));
    btCollisionWorld::ClosestConvexResultCallback result(start.getOrigin(), end.getOrigin());
    m_world->convexSweepTest(&sphere, start, end, result);
    if (!result.hasHit())
        return false;
    // The share of the path covered at first contact: 0.25 on a path of 10 units stops the centre
    // 2.5 units from the start.
    fraction = result.m_closestHitFraction;
    return true;
}

bool BulletCameraCollision::GroundPoint(const vec3& from, vec3& normal, float& height)
{
    if (!m_world)
        return false;
    const btVector3 start = ToBullet(from);
    // Looks 24 units straight down: from y = 30, ground below y = 6 is not found.
    const btVector3 end = ToBullet(from - vec3(0.0f, 24.0f, 0.0f));
    btCollisionWorld::ClosestRayResultCallback result(start, end);
    m_world->rayTest(start, end, result);
    if (!result.hasHit())
        return false;
    normal = vec3(result.m_hitNormalWorld.x(), result.m_hitNormalWorld.y(), result.m_hitNormalWorld.z());
    // The world y of the hit point, not its distance below the start.
    height = result.m_hitPointWorld.y();
    return true;
}
