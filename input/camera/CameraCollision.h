#pragma once

#include "core/Vector.h"

class btCollisionWorld;

// The physics queries the game camera makes: a sphere's overlap and a swept sphere's first hit.
class ICameraCollision
{
public:
    virtual ~ICameraCollision() = default;
    virtual bool OverlapSphere(const vec3& centre, float radius) = 0;
    // The fraction of the way from `from` to `to` at which the sphere first touches something;
    // false when nothing is in the way.
    virtual bool SweepSphere(const vec3& from, const vec3& to, float radius, float& fraction) = 0;
    // The ground below the point: its height and normal; false when there is none within reach.
    virtual bool GroundPoint(const vec3& from, vec3& normal, float& height) = 0;
};

// The queries over a Bullet collision world (the physics world's, or a test's own).
class BulletCameraCollision final : public ICameraCollision
{
public:
    explicit BulletCameraCollision(btCollisionWorld* world) : m_world(world) {}
    bool OverlapSphere(const vec3& centre, float radius) override;
    bool SweepSphere(const vec3& from, const vec3& to, float radius, float& fraction) override;
    // A ray 24 units down: the slope sampling weighs nothing further than 12 below its start.
    bool GroundPoint(const vec3& from, vec3& normal, float& height) override;

private:
    btCollisionWorld* m_world;
};
