#pragma once

#include "physics/RegionListener.h"

class btCollisionShape;

// A ghost-backed shape that is swept through the world (the camera keeps itself out of geometry
// with one). Short sweeps go through the ghost's own pairs, gathered along the sweep; long ones
// ask the whole world.
class LinearCastShape final : public RegionListener
{
public:
    // A sphere whose margin is its radius.
    static btCollisionShape* CreateSphere(float radius);
    // A cylinder along y with half extents (radius, half height, radius); an offset away from the
    // origin puts it into a compound as its only child there.
    static btCollisionShape* CreateCylinder(const vec3& offset, float radius, float halfHeight);
    // The cast ghost: no contact response, a cast ghost and a cast shape.
    static NotifyGhost* CreateGhost(btCollisionShape* shape);

    // Owns the shape; the ghost enters the world at the position.
    LinearCastShape(u32 word, btCollisionShape* shape, PhysicsWorld* world, const vec3& position);
    ~LinearCastShape() override;

    // The first hit of the shape moved from `from` to `to` at the region's rotation. A shape that
    // is not convex casts nothing.
    bool Cast(const vec3& from, const vec3& to, PhysicsHitResult& result);
};
