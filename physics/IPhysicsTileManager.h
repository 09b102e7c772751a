#pragma once

#include "core/Shapes.h"
#include "core/Types.h"
#include "core/Vector.h"

class btCollisionObject;
class Entity;
class PhysicsWorld;

// What the physics world asks of the tile manager that streams a level's tiles around the player.
// The world layer implements it and attaches it to the main physics world; without one, positions
// in Bullet equal world positions, bodies that leave the bounds are not kept, and the ground under
// a point comes from rays alone. Positions handed in are in physics space unless named world.
class IPhysicsTileManager
{
public:
    virtual ~IPhysicsTileManager() = default;

    // Physics positions are world positions minus the origin in origin modes 0 and 1.
    virtual u32 GetOriginMode() const = 0;
    virtual vec3 GetOrigin() const = 0;

    // The broadphase bounds in world space shrunk by 0.125: true when the box lies inside them.
    virtual bool IsInsideWorldBounds(const Box3& worldBox) = 0;
    // Takes an entity's physics (or a bare object) out of the world and keeps it until it is back
    // inside the bounds.
    virtual void DeactivateEntityPhysics(Entity* entity, btCollisionObject* object, const Box3& worldBox,
                                         PhysicsWorld* world) = 0;
    virtual void DeactivateCollisionObject(btCollisionObject* object, const Box3& worldBox, PhysicsWorld* world) = 0;
    // True when the object was suspended and is back in the world now.
    virtual bool ReactivatePhysicsInBounds(btCollisionObject* object) = 0;
    // A suspended bare object leaves the table without going back into the world (its owner
    // switches it off or deletes it); nothing when the table does not hold it.
    virtual void ForgetCollisionObject(btCollisionObject* object) = 0;
    // True when the entity was suspended; it is active again.
    virtual bool ResumeSuspendedObject(Entity* entity) = 0;

    // The terrain of the loaded tile under a physics position: false when no tile lies there.
    virtual bool GetTileGroundHeight(const vec3& position, float& height) = 0;
    virtual bool GetTileGroundPoint(const vec3& position, float& height, vec3& normal) = 0;
    // The tile's surface material at the position; kPMT_Dirt when no tile lies there.
    virtual u32 GetSurfaceMaterial(const vec3& position) = 0;

    // Streaming around the focus, once per tick.
    virtual void SetFocus(const vec3& worldPosition, bool forced) = 0;
    virtual void SpawnPendingTileObjects() = 0;
    // In the locked mode, after the forced focus: the cached tiles' objects nothing uses go.
    virtual void UnloadUnusedTileObjects() = 0;
};
