/*
 * Starts the program's Bullet objects with no extra flags and object id -1, makes ghosts with the
 * global overlap filter installed, and resolves an object to its entity.
 */
#include "physics/PhysicsObjects.h"

#include "physics/CollisionFilter.h"
#include "sim/Component.h"

Entity* Physics::GetOwnerEntity(const btCollisionObject* object)
{
    // HasExtraFlag is true when any bit of the mask is set, so either flag alone lets a ghost
    // through.
    if (IsGhost(object) && !HasExtraFlag(object, PhysicsFlags::kQueryableGhost | PhysicsFlags::kCharacterGhost))
        return nullptr;
    Component* owner = GetOwnerComponent(object);
    return owner != nullptr ? owner->GetOwner() : nullptr;
}

LWCollisionObject::LWCollisionObject()
{
    // Bullet starts this index at -1, which as a flag word would read as every flag set.
    setUserIndex2(0);
    setUserIndex3(-1);
}

LWRigidBody::LWRigidBody(const btRigidBodyConstructionInfo& info) : btRigidBody(info)
{
    setUserIndex2(0);
    setUserIndex3(-1);
}

LWGhostObject::LWGhostObject()
{
    setUserIndex2(0);
    setUserIndex3(-1);
}

LWGhostObject* LWGhostObject::Create()
{
    LWGhostObject* ghost = new LWGhostObject();
    InstallOverlapFilter(ghost);
    return ghost;
}

void LWGhostObject::InstallOverlapFilter(LWGhostObject* ghost)
{
    if (LWbtOverlapFilterCallback* filter = Physics::GetGlobalOverlapFilter())
        ghost->getOverlappingPairCache()->setOverlapFilterCallback(filter);
}
