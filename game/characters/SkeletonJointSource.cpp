/*
 * Answers joint queries from the owner's CoSkeleton, which RootPoseOf looks up anew on each call.
 * FindJoint turns a name into a rig index, and GetJointModelPose turns such an index into a
 * position and rotation; both report failure while the skeleton, its rig or its pose is absent.
 */
#include "game/characters/SkeletonJointSource.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "reflection/RTTIType.h"
#include "sim/Entity.h"

namespace
{
Skeleton* RootPoseOf(Entity& owner)
{
    CoSkeleton* component = owner.GetComponent<CoSkeleton>();
    Skeleton* skeleton = component != nullptr ? component->GetRootPose() : nullptr;
    return skeleton != nullptr && skeleton->GetRig() != nullptr && skeleton->GetPose() != nullptr ? skeleton : nullptr;
}
} // namespace

IJointPoseSource* SkeletonJointSource::ForAddedComponent(Component& added)
{
    Entity* owner = added.GetOwner();
    if (owner == nullptr || DynamicCast<CoSkeleton>(&added) == nullptr)
        return nullptr;
    return new SkeletonJointSource(*owner);
}

u16 SkeletonJointSource::FindJoint(const Name& joint) const
{
    const Skeleton* skeleton = RootPoseOf(m_owner);
    if (skeleton == nullptr || joint.IsEmpty())
        return Rig::kNoJoint;
    return skeleton->GetRig()->FindJoint(joint);
}

bool SkeletonJointSource::GetJointModelPose(u16 joint, vec3& position, quat& rotation) const
{
    Skeleton* skeleton = RootPoseOf(m_owner);
    // The index may come from an earlier skeleton, so it is checked against the current pose: with
    // 20 joints, 19 passes and 20 fails. On failure the outputs stay untouched.
    if (skeleton == nullptr || joint == Rig::kNoJoint || s32(joint) >= skeleton->GetPose()->GetJointCount())
        return false;
    const JointTransform& model = skeleton->GetPose()->UpdateWorldTransform(joint);
    position = model.position.xyz();
    rotation = model.rotation;
    return true;
}
