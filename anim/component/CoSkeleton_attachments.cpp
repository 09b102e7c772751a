/*
 * Hands out the named points at which other entities can be fixed to a skeleton, and records who
 * occupies each one. The table describes the points and is only read; the occupants live in a
 * parallel array with one slot per table point, so a single index serves both. Acquiring sizes the
 * slots, picks a free index and returns it with the skeleton's entity. The reference resolves that
 * entity again on each use, then reads the point, parents an entity to it or frees the slot.
 */
#include "anim/component/CoSkeleton.h"

#include "anim/pose/Skeleton.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

namespace
{
CoSkeleton* SkeletonOfRef(EntityRef& ref)
{
    Entity* entity = ref.Get();
    return entity ? entity->GetComponent<CoSkeleton>() : nullptr;
}
} // namespace

const AttachmentPointTable* CoSkeleton::GetAttachmentTable()
{
    return m_attachmentTable ? m_attachmentTable : AttachmentPointTable::Get(m_attachmentTableRef);
}

void CoSkeleton::SizeAttachmentSlots()
{
    // The flag is set only once a table was found, so a call made without one leaves the slots
    // unsized and a later call tries again.
    if (m_attachmentSlotsSized)
        return;
    const AttachmentPointTable* table = GetAttachmentTable();
    if (!table)
        return;
    const u32 count = table->AttachmentPoints.Count();
    if (m_attachmentSlots.Count() != count)
    {
        m_attachmentSlots.Resize(0);
        m_attachmentSlots.Resize(count);
    }
    m_attachmentSlotsSized = 1;
}

EntityRef* CoSkeleton::GetAttachmentSlot(s32 index)
{
    return m_attachmentSlotsSized && index >= 0 && u32(index) < m_attachmentSlots.Count()
               ? &m_attachmentSlots[u32(index)]
               : nullptr;
}

bool CoSkeleton::HasFreeAttachmentPoint(const Name& group)
{
    const AttachmentPointTable* table = GetAttachmentTable();
    const Array<int>* points = table ? table->FindGroup(group) : nullptr;
    if (!points)
        return false;
    // Acquiring sizes the slots before it takes one, so unsized slots hold no occupant yet and any
    // point in the group counts as free.
    if (!m_attachmentSlotsSized)
        return points->Count() != 0;
    for (int index : *points)
        if (EntityRef* slot = GetAttachmentSlot(index); slot && !slot->IsValid())
            return true;
    return false;
}

AttachmentPointRef CoSkeleton::AcquireAttachmentPoint(const Name& group, Entity* attachee, const vec3& near)
{
    AttachmentPointRef result;
    const AttachmentPointTable* table = GetAttachmentTable();
    const Array<int>* points = table ? table->FindGroup(group) : nullptr;
    if (!points)
        return result;
    SizeAttachmentSlots();
    // An exact zero vector means no preference: the first free point in group order wins and no
    // joint is looked up.
    const bool nearest = !(near.x == 0.0f && near.y == 0.0f && near.z == 0.0f);
    CoSkeleton* owner = SkeletonOfRef(m_ownEntity);
    Skeleton* pose = owner ? owner->GetRootPose() : nullptr;
    s32 chosen = -1;
    // Compared with squared distances, so a point further than about 31,623 units from `near` is
    // not chosen.
    float best = 1e9f;
    for (int index : *points)
    {
        EntityRef* slot = GetAttachmentSlot(index);
        const AttachmentPoint* point = table->GetPoint(index);
        // An index outside the table names no slot and no point: never chosen.
        if (!slot || !point || slot->IsValid())
            continue;
        if (!nearest)
        {
            chosen = index;
            break;
        }
        Transform joint;
        // The nearest search needs a joint transform, so a point whose joint isn't found is
        // skipped, and without a pose the result is none.
        if (!pose || !pose->GetJointTransformByName(point->first, joint))
            continue;
        // The point's offset is in joint space: a joint at (10, 0, 0) without rotation and an
        // offset of (0, 2, 0) give (10, 2, 0).
        const vec3 at = joint.position + quat::Rotate(joint.rotation, point->second);
        const vec3 d = at - near;
        const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
        if (distance < best)
        {
            best = distance;
            chosen = index;
        }
    }
    if (chosen < 0)
        return result;
    // With a null attachee the slot is emptied, so the returned point still counts as free.
    if (attachee)
        EntityRef::FromObject(attachee, *GetAttachmentSlot(chosen));
    else
        GetAttachmentSlot(chosen)->Release();
    result.skeleton = m_ownEntity;
    result.index = chosen;
    return result;
}

bool CoSkeleton::AttachTransformToJoint(CoTransform* transform, const Name& joint, const Transform& local)
{
    Skeleton* pose = GetRootPose();
    return pose && pose->AttachToJointByName(joint, transform, &local);
}

const AttachmentPoint* AttachmentPointRef::GetPoint()
{
    CoSkeleton* owner = SkeletonOfRef(skeleton);
    if (!owner)
        return nullptr;
    const AttachmentPointTable* table = owner->GetAttachmentTable();
    return table ? table->GetPoint(index) : nullptr;
}

bool AttachmentPointRef::GetOffset(vec3& position, quat& rotation)
{
    const AttachmentPoint* point = GetPoint();
    if (!point)
        return false;
    position = point->second;
    rotation = Euler::ToQuat(point->third);
    return true;
}

bool AttachmentPointRef::AttachEntity(Entity* entity)
{
    Entity* owner = skeleton.Get();
    CoTransform* child = entity ? CoTransform::Find(entity) : nullptr;
    if (!owner || !child)
        return false;
    Transform local;
    if (const AttachmentPoint* point = GetPoint())
    {
        local.position = point->second;
        local.rotation = Euler::ToQuat(point->third);
        quat::Normalize(local.rotation);
        if (point->first.IsEmpty())
        {
            child->SetParent(CoTransform::Find(owner), &local);
            return true;
        }
        CoSkeleton* component = owner->GetComponent<CoSkeleton>();
        return component && component->AttachTransformToJoint(child, point->first, local);
    }
    // Reached when the reference yields no point: the entity is parented to the skeleton entity's
    // own transform, with `local` as default-constructed.
    child->SetParent(CoTransform::Find(owner), &local);
    return true;
}

void AttachmentPointRef::Release()
{
    // The index is cleared before the slot is looked up, so a second call on this reference does
    // nothing, even if the skeleton was already gone the first time.
    const s32 was = index;
    index = -1;
    if (was < 0)
        return;
    if (CoSkeleton* owner = SkeletonOfRef(skeleton))
        if (EntityRef* slot = owner->GetAttachmentSlot(was))
            slot->Release();
}
