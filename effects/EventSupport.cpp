/*
 * Gives the event kinds one way to make, find, move and destroy the entities that show them. An
 * event resolves its world, creates a placed entity, keeps it through an EntityRef, and later
 * passes that reference to MoveEntity and DestroyEntity. Both accept a reference whose entity has
 * already gone.
 */
#include "effects/EventSupport.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "core/EntityHandleTable.h"
#include "effects/DecalEvent.h"
#include "effects/LightEvent.h"
#include "effects/MaterialEvent.h"
#include "effects/MeshEvent.h"
#include "effects/MetaparticleEvent.h"
#include "effects/RigidBodyEvent.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"

SimWorld* EventSupport::FindWorld(s32 worldIndex, const Name& prototypeName)
{
    return Prototype::ResolveWorld(worldIndex, prototypeName);
}

Entity* EventSupport::CreatePlacedEntity(const Name& prototypeName, SimWorld* world, Domain* domain,
                                         const EffectTransform& at, CoTransform*& placed)
{
    // Cleared first, so the caller sees null on both failure paths.
    placed = nullptr;
    if (!world)
        return nullptr;
    Entity* entity = Entity::Create(prototypeName, world, domain);
    if (!entity)
        return nullptr;
    placed = new CoTransform();
    entity->AddComponent(placed);
    placed->SetWorldTransform(at.position, at.rotation);
    return entity;
}

Entity* EventSupport::FindEntity(s32 handle)
{
    EntityHandleTable* table = EntityHandleTable::Get();
    // The sign is tested before the cast, since -1, the default target of an effect, would turn
    // into a huge unsigned index.
    if (!table || handle < 0 || u32(handle) >= table->Capacity())
        return nullptr;
    Entity* entity = table->GetEntity(handle);
    // An entity already queued for destruction counts as gone, so nothing new is hung on it.
    return entity && !entity->IsDestroyPending() ? entity : nullptr;
}

bool EventSupport::AttachToJoint(Entity* skeletonOwner, CoTransform* transform, const Name& joint,
                                 const Transform& local)
{
    CoSkeleton* skeleton = skeletonOwner ? skeletonOwner->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
    if (!pose || !pose->GetRig() || !transform)
        return false;
    const u8 found = pose->GetRig()->FindJoint(joint, 0);
    // The index is checked against the joint count as well as the not-found value before the pose
    // uses it.
    if (found == Rig::kNoJoint || found >= pose->GetRig()->jointCount)
        return false;
    return pose->AttachToJoint(transform, found, &local);
}

void EventSupport::MoveEntity(EntityRef& entity, const EffectTransform& at)
{
    Entity* live = entity.Get();
    if (CoTransform* placed = live ? CoTransform::Find(live) : nullptr)
        placed->SetWorldTransform(at.position, at.rotation);
}

void EventSupport::DestroyEntity(EntityRef& entity)
{
    if (Entity* live = entity.Get())
        live->Destroy();
    // Released even when the entity is already gone, which makes a second call harmless: Stop
    // followed by the destructor relies on this.
    entity.Release();
}

const void* EventSupport::RequestResource(RsHandle handle, RsBuiltinType type, bool wait)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    return rows->Request(handle.GetRow(), &Rs_BuiltinType(type), 1000, false, wait, false);
}

// Rounding to float can reach the open end of the range; the largest float below it stands in.
float EventSupport::SignedDraw(RandomGenerator& random)
{
    // The division is done in double to keep all 32 bits. Output 0 gives -1, 2147483648 gives 0,
    // and 4294967295 rounds to 1.0f and is replaced below.
    const float v = float(2.0 * double(random.NextUInt32()) / 4294967296.0 - 1.0);
    return v < 1.0f ? v : 0.99999994f;
}

float EventSupport::UnitDraw(RandomGenerator& random)
{
    const float v = float(double(random.NextUInt32()) / 4294967296.0);
    return v < 1.0f ? v : 0.99999994f;
}

void RegisterWorldEvents()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    (void)LightEvent::StaticType();
    (void)ProjectedLightEvent::StaticType();
    (void)DecalEvent::StaticType();
    (void)MaterialEvent::StaticType();
    (void)MeshEvent::StaticType();
    // The mesh and rigid-body events also have data resources of their own, registered next to the
    // event type.
    MeshEventData::RegisterTypes();
    (void)RigidBodyEvent::StaticType();
    RigidBodyEventData::RegisterTypes();
    (void)MetaparticleEvent::StaticType();
}
