#pragma once

#include "anim/component/AnimSystems.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "sim/SimHooks.h"

// The small rig and world hooks that tests of animated entities share.
namespace AnimTestRig
{
// root > spine > (head, arm > hand): five joints up the y axis with the arm sideways off the spine;
// with two levels the coarse one keeps root, spine and head.
inline bool BuildFiveJointRig(Rig& rig, bool twoLevels = true)
{
    JointTransform up;
    up.position = vec4(0.0f, 1.0f, 0.0f, 0.0f);
    JointTransform side;
    side.position = vec4(0.5f, 0.0f, 0.0f, 0.0f);
    side.rotation = quat::FromAxisAngle(vec3(0.0f, 0.0f, 1.0f), 90.0f);
    const Rig::JointDesc joints[] = {
        {"Root", -1, JointTransform()}, {"Spine", 0, up}, {"Head", 1, up}, {"Arm", 1, side}, {"Hand", 3, side},
    };
    const u8 levels[] = {5, 3};
    return twoLevels ? rig.Build(joints, 5, levels, 2) : rig.Build(joints, 5);
}

// The world's hooks with the animation passes alone.
class AnimOnlySystems final : public ISimSystems
{
public:
    void AnimateSkeletons(SimWorld& world, const Array<Component*>& list) override
    {
        AnimSystems::AnimateSkeletons(world, list);
    }
    void RunSkinningJobs(SimWorld& world, const Array<Component*>& list) override
    {
        AnimSystems::RunSkinningJobs(world, list);
    }
    void EvaluateSkeletons(SimWorld& world, const Array<Component*>& list) override
    {
        AnimSystems::EvaluateSkeletons(world, list);
    }
};
} // namespace AnimTestRig
