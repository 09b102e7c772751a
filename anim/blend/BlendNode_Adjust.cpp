/*
 * Looks up named joints at Bind and, once the pose is evaluated, shifts and turns them in place.
 * For each joint Apply picks whether the local or the world transform leads, marks the other one
 * stale and edits the leading one. SetJointAdjustment moves a joint to the local path for good,
 * since nothing here clears active again.
 */
#include "anim/blend/BlendNode_Adjust.h"

#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"

namespace
{
// A rotation this short has no direction to normalise to: the adjustment then turns nothing.
bool TurnsNothing(const quat& q)
{
    // The limit is squared too, so no square root is needed: lengths below 0.00001 count as none.
    const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return lengthSquared < 0.00001f * 0.00001f;
}
} // namespace

BlendNode_Adjust::BlendNode_Adjust(u32 maximum, const Name* names, u32 count) : BlendNode_Procedural(kProcedural)
{
    const u32 kept = count < maximum ? count : maximum;
    m_adjustments.Resize(kept);
    for (u32 i = 0; i < kept; ++i)
        m_adjustments[i].jointName = names[i];
}

void BlendNode_Adjust::Bind(Skeleton* skeleton)
{
    BlendNode::Bind(skeleton);
    const Rig* rig = skeleton ? skeleton->GetRig() : nullptr;
    u8 joints[Skeleton::kMaxJoints + 1];
    u32 count = 0;
    for (JointAdjustment& adjustment : m_adjustments)
    {
        adjustment.joint = rig ? rig->FindJoint(adjustment.jointName, 0) : Rig::kNoJoint;
        // Adjustments past the buffer's size are left out of the joint list only; Apply still
        // handles them.
        if (count < Skeleton::kMaxJoints + 1)
            joints[count++] = adjustment.joint;
    }
    SetJoints(joints, count);
}

void BlendNode_Adjust::SetJointAdjustment(const Transform& transform, const Name& joint)
{
    for (JointAdjustment& adjustment : m_adjustments)
        if (adjustment.jointName == joint)
        {
            adjustment.translation = transform.position;
            adjustment.rotation = transform.rotation;
            adjustment.active = 1;
            return;
        }
}

void BlendNode_Adjust::Apply(float*, Skeleton* skeleton)
{
    Pose* pose = skeleton->GetPose();
    if (pose == nullptr || pose->Locals() == nullptr)
        return;
    const u32 n = skeleton->GetRig()->GetLevelJointCount(skeleton->GetCurrentLod());
    u8* flags = pose->Flags();
    for (const JointAdjustment& adjustment : m_adjustments)
    {
        const u32 j = adjustment.joint;
        // Skips joints finer than the current level and, through index 255, those the rig lacks.
        if (j >= n)
            continue;
        // The joints below j keep their locals and follow whatever j becomes.
        pose->PrepareSubtreeEdit(j);
        JointTransform* target;
        if (adjustment.active)
        {
            // The local value must be current before it is edited, as the mark set next makes it
            // the source of the world one.
            pose->UpdateLocalTransform(j);
            flags[j] = Pose::kWorldStale; // the local transform rules
            if (pose->GetFirstStale() > j)
                pose->SetFirstStale(j);
            target = &pose->Locals()[j];
        }
        else
        {
            if (flags[j] & Pose::kWorldStale)
                pose->UpdateWorldTransform(j);
            flags[j] = Pose::kLocalStale; // the world transform rules
            if (pose->GetFirstLocalStale() > j)
                pose->SetFirstLocalStale(j);
            target = &pose->Worlds()[j];
        }
        // Uses the rotation before it changes, so the offset follows the joint's unadjusted axes.
        const vec3 offset = quat::Rotate(target->rotation, adjustment.translation);
        target->position.x += offset.x;
        target->position.y += offset.y;
        target->position.z += offset.z;
        if (!TurnsNothing(adjustment.rotation))
            target->rotation = quat::Multiply(target->rotation, adjustment.rotation);
        quat::Normalize(target->rotation);
    }
}
