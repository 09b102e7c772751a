#include "anim/data/AnimEvent.h"

#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"

QUILL_RTTI_DEFINE(AnimEvent, RTTIObject, MemoryTag::Object, nullptr, &AnimEvent::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(AnimEvent_LoopWindow, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_LoopWindow>, nullptr,
                  nullptr)
QUILL_RECORD_DEFINE(AnimEventKey, &AnimEventKey::DeclareAttributes)

AnimEvent::AnimEvent(const AnimEvent& other)
    : RTTIObject(), JointName(other.JointName), UseTransform(other.UseTransform), Position(other.Position),
      _Orient(other._Orient), SourceAnim(other.SourceAnim)
{
    for (u32 i = 0; i < kCacheSlots; ++i)
        m_jointCache[i].store(other.m_jointCache[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void AnimEvent::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("JointName", false, QUILL_MEMBER_POSITION(AnimEvent, JointName)));
    list.Add(new ReferenceAttribute<bool>("UseTransform", false, QUILL_MEMBER_POSITION(AnimEvent, UseTransform)));
    list.Add(new ReferenceAttribute<vec3>("Position", false, QUILL_MEMBER_POSITION(AnimEvent, Position)));
    list.Add(new ReferenceAttribute<quat>("_Orient", false, QUILL_MEMBER_POSITION(AnimEvent, _Orient)));
    // Read for the editors' sake; _Orient is the written form.
    Attribute* rotation =
        new AccessorAttribute<Euler, AnimEvent>("Rotation", false, &AnimEvent::GetRotation, &AnimEvent::SetRotation);
    rotation->SetDescription("Euler rotation angles to orient AnimEvent");
    rotation->ClearFlags(kAttrWritten);
    list.Add(rotation);
}

Euler AnimEvent::GetRotation() const
{
    return Euler::FromMatrix(quat::ToMatrix(_Orient));
}

void AnimEvent::SetRotation(const Euler& angles)
{
    _Orient = Euler::ToQuat(angles);
}

Transform AnimEvent::GetWorldTransform(Skeleton* skeleton) const
{
    Transform placed = Transform::Set(Position, _Orient);
    u8 joint = 0;
    if (skeleton && ResolveJoint(skeleton->GetRig(), joint))
    {
        Transform model;
        skeleton->GetJointModelTransform(joint, model);
        placed = Transform::Multiply(model, placed);
    }
    Transform entity;
    if (skeleton)
        skeleton->GetEntityTransform(entity);
    return Transform::Multiply(entity, placed);
}

bool AnimEvent::Update(Skeleton*, Entity*, float)
{
    return false;
}

void AnimEvent::Stop(Skeleton*)
{
}

bool AnimEvent::ResolveJoint(const Rig* rig, u8& joint) const
{
    if (JointName == Name() || !rig)
        return false;
    // By the rig's serial, not its address: a rig loaded where a freed one stood has its own joints.
    const u64 key = u64(rig->serial) << 8;
    for (const std::atomic<u64>& slot : m_jointCache)
    {
        const u64 entry = slot.load(std::memory_order_relaxed);
        if ((entry & ~u64(0xFF)) == key)
        {
            joint = u8(entry);
            return true;
        }
    }
    const u8 found = rig->FindJoint(JointName, 0);
    if (found == Rig::kNoJoint || found >= rig->GetLastLevelJointCount())
        return false;
    const u32 at = m_nextSlot.fetch_add(1, std::memory_order_relaxed) % kCacheSlots;
    m_jointCache[at].store(key | found, std::memory_order_relaxed);
    joint = found;
    return true;
}

AnimEvent* AnimEvent_LoopWindow::Clone() const
{
    return new AnimEvent_LoopWindow(*this);
}

void AnimEventKey::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<AnimEvent*>("Event", false, QUILL_MEMBER_POSITION(AnimEventKey, Event)));
    list.Add(new ReferenceAttribute<float>("Time", false, QUILL_MEMBER_POSITION(AnimEventKey, Time)));
    // Another view of Time: reading either sets it, and Time alone is written.
    Attribute* frame =
        new AccessorAttribute<float, AnimEventKey>("Frame", false, &AnimEventKey::GetFrame, &AnimEventKey::SetFrame);
    frame->ClearFlags(kAttrWritten);
    list.Add(frame);
}
