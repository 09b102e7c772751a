/*
 * Places an animation event on a rig's joint and declares the data stored with it.
 * GetWorldTransform asks ResolveJoint for the joint, then carries the event's own offset through
 * the joint and the entity into the world. ResolveJoint remembers its answers in a few atomic
 * slots that const calls fill from several threads, and the copy constructor hands those slots on
 * to clones. ReportPastRig is for callers that got kPastRig and therefore do not start the event.
 */
#include "anim/data/AnimEvent.h"

#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "core/Log.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"

#include <algorithm>

QUILL_RTTI_DEFINE(AnimEvent, RTTIObject, MemoryTag::Object, nullptr, &AnimEvent::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(AnimEvent_LoopWindow, AnimEvent, MemoryTag::Object, RTTICreate<AnimEvent_LoopWindow>, nullptr,
                  nullptr)
QUILL_RECORD_DEFINE(AnimEventKey, &AnimEventKey::DeclareAttributes)

AnimEvent::AnimEvent(const AnimEvent& other)
    : RTTIObject(), JointName(other.JointName), UseTransform(other.UseTransform), Position(other.Position),
      _Orient(other._Orient), SourceAnim(other.SourceAnim)
{
    // Atomics cannot be copied as a whole, hence the loop. A clone has the same JointName, so it
    // can use the joints already resolved. m_nextSlot and m_reportedPastRig start afresh, so a
    // clone can log its own warning.
    for (u32 i = 0; i < kCacheSlots; ++i)
        m_jointCache[i].store(other.m_jointCache[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void AnimEvent::DeclareAttributes(AttributeArray& list)
{
    // Flag 0x2 is cleared on the joint and both rotation forms; _Orient, the written rotation, is
    // hidden (0x1) behind Rotation.
    Attribute* joint = new ReferenceAttribute<Name>("JointName", false, QUILL_MEMBER_POSITION(AnimEvent, JointName));
    joint->ClearFlags(0x2);
    list.Add(joint);
    auto* useTransform =
        new ReferenceAttribute<bool>("UseTransform", false, QUILL_MEMBER_POSITION(AnimEvent, UseTransform));
    useTransform->SetDescription("Use the transform from Maya");
    useTransform->SetDefault(false);
    list.Add(useTransform);
    auto* position = new ReferenceAttribute<vec3>("Position", false, QUILL_MEMBER_POSITION(AnimEvent, Position));
    position->SetDescription("Position of AnimEvent");
    position->SetDefault(vec3(0.0f, 0.0f, 0.0f));
    list.Add(position);
    auto* orient = new ReferenceAttribute<quat>("_Orient", true, QUILL_MEMBER_POSITION(AnimEvent, _Orient));
    orient->SetDefault(quat());
    orient->ClearFlags(0x2);
    list.Add(orient);
    // Read for the editors' sake; _Orient is the written form.
    Attribute* rotation =
        new AccessorAttribute<Euler, AnimEvent>("Rotation", false, &AnimEvent::GetRotation, &AnimEvent::SetRotation);
    rotation->SetDescription("Euler rotation angles to orient AnimEvent");
    rotation->ClearFlags(0x2 | kAttrWritten);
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
    // kEntity and kPastRig both skip this step, which leaves the event in the entity's frame.
    if (skeleton && ResolveJoint(skeleton->GetRig(), joint) == JointPlace::kJoint)
    {
        Transform model;
        skeleton->GetJointModelTransform(joint, model);
        // The parent goes on the left. Without rotation or scale, Position (0,1,0) on a joint at
        // (0,2,0) of an entity at (10,0,0) ends at (10,3,0).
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

AnimEvent::JointPlace AnimEvent::ResolveJoint(const Rig* rig, u8& joint) const
{
    if (JointName == Name() || !rig)
        return JointPlace::kEntity;
    // A pose of the rig holds the joints of its finest level; a rig built with levels that claim
    // more at a coarser one would send the event past them.
    const auto inPose = [rig](u8 index) { return index < rig->jointCount && index < rig->levelJointCounts[0]; };
    // By the rig's serial, not its address: a rig loaded where a freed one stood has its own joints.
    const u64 key = u64(rig->serial) << 8;
    // Rig and joint share one word, so a relaxed load never pairs one rig with another's joint.
    // Serial 5 and joint 12 are stored as 0x50C: the mask gives the key 0x500, the low byte gives
    // 12.
    for (const std::atomic<u64>& slot : m_jointCache)
    {
        const u64 entry = slot.load(std::memory_order_relaxed);
        if ((entry & ~u64(0xFF)) == key)
        {
            joint = u8(entry); // only joints within the pose are cached
            return JointPlace::kJoint;
        }
    }
    const u8 found = rig->FindJoint(JointName, 0);
    // The level in use plays no part, so the answer can be cached per rig. With 40 joints at the
    // coarsest level, joint 55 counts as missing.
    if (found == Rig::kNoJoint || found >= rig->GetLastLevelJointCount())
        return JointPlace::kEntity;
    // Set before the check, so that a kPastRig caller has the number to pass to ReportPastRig.
    joint = found;
    if (!inPose(found))
        return JointPlace::kPastRig;
    // Slots are reused in turn: a fifth rig replaces the first.
    const u32 at = m_nextSlot.fetch_add(1, std::memory_order_relaxed) % kCacheSlots;
    m_jointCache[at].store(key | found, std::memory_order_relaxed);
    return JointPlace::kJoint;
}

void AnimEvent::ReportPastRig(const Rig* rig, u8 joint) const
{
    // The exchange lets one thread through, even when several arrive together.
    if (m_reportedPastRig.exchange(true, std::memory_order_relaxed))
        return;
    const RTTIType* type = GetType();
    Log::Get().Printf(kLogAnim, kLogWarning,
                      "%s on joint '%s': joint %u lies past the %u joints of the rig's pose; the event is not started",
                      type ? type->GetNameText() : "AnimEvent", JointName.Text(), u32(joint),
                      rig ? std::min(rig->jointCount, u32(rig->levelJointCounts[0])) : 0u);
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
    // Frame 16 sets Time to (16 - 1) / 30 = 0.5 seconds.
    frame->ClearFlags(kAttrWritten);
    list.Add(frame);
}
