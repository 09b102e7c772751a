#pragma once

#include "core/Types.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

class Component;
class Entity;

// The program's own collision flags. Bullet 3.24 uses the bits from 0x80 up itself, so these live
// in an extra-flags word of the program's objects (Bullet's user index 2), never in Bullet's flags;
// Bullet's own bits (static 1, kinematic 2, no contact response 4, character object 0x10) stay in
// Bullet's word. The object id (-1 when none) is Bullet's user index 3 and the owning component
// the user pointer.
namespace PhysicsFlags
{
constexpr u32 kCastGhost = 0x80;
constexpr u32 kQueryableGhost = 0x100; // a ghost that queries hit and that has an owner entity
constexpr u32 kCharacterGhost = 0x200;
constexpr u32 kRegionGhost = 0x800;
constexpr u32 kCastShape = 0x1000;
constexpr u32 kNotPushed = 0x4000;
constexpr u32 kAllowOutsideBroadphase = 0x8000;
constexpr u32 kSuspendBare = 0x20000;
} // namespace PhysicsFlags

namespace Physics
{
inline u32 GetExtraFlags(const btCollisionObject* object)
{
    return u32(object->getUserIndex2());
}
inline void AddExtraFlags(btCollisionObject* object, u32 flags)
{
    object->setUserIndex2(s32(GetExtraFlags(object) | flags));
}
inline void ClearExtraFlags(btCollisionObject* object, u32 flags)
{
    object->setUserIndex2(s32(GetExtraFlags(object) & ~flags));
}
inline bool HasExtraFlag(const btCollisionObject* object, u32 flag)
{
    return (GetExtraFlags(object) & flag) != 0;
}
inline s32 GetObjectId(const btCollisionObject* object)
{
    return object->getUserIndex3();
}
inline void SetObjectId(btCollisionObject* object, s32 id)
{
    object->setUserIndex3(id);
}
inline bool IsGhost(const btCollisionObject* object)
{
    return object->getInternalType() == btCollisionObject::CO_GHOST_OBJECT;
}
inline Component* GetOwnerComponent(const btCollisionObject* object)
{
    return static_cast<Component*>(object->getUserPointer());
}
// The entity of the object's owning component; none for a ghost without 0x100 or 0x200.
Entity* GetOwnerEntity(const btCollisionObject* object);
} // namespace Physics

// The program's bare collision object: extra flags 0, no object id.
class LWCollisionObject : public btCollisionObject
{
public:
    LWCollisionObject();
};

// The program's rigid body, with the same extras.
class LWRigidBody : public btRigidBody
{
public:
    explicit LWRigidBody(const btRigidBodyConstructionInfo& info);
};

// The program's ghost: its own pair cache uses the global overlap filter, and it keeps the margins
// by which the broadphase widens its box (horizontal, extra downward, extra upward).
class LWGhostObject : public btPairCachingGhostObject
{
public:
    // The one place ghosts are made, so that every ghost's cache filters by collision word.
    static LWGhostObject* Create();

    float horizontalMargin = 0.0f;
    float downMargin = 0.0f;
    float upMargin = 0.0f;

protected:
    LWGhostObject();
    // Every ghost's own pair cache asks the global overlap filter.
    static void InstallOverlapFilter(LWGhostObject* ghost);
};
