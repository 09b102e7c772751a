#pragma once

#include "anim/blend/BlendNode_Procedural.h"
#include "core/Array.h"
#include "core/Name.h"
#include "core/Quat.h"

// A procedural node that moves named joints after the pose is evaluated: each adjustment composes
// a translation and rotation in the joint's own frame, on top of what the playback nodes produced,
// and the joint's children follow. Game code sets the adjustments; an adjustment never set leaves
// its joint's values as they were.
class BlendNode_Adjust final : public BlendNode_Procedural
{
public:
    struct JointAdjustment
    {
        Name jointName;
        vec3 translation{0.0f, 0.0f, 0.0f};
        quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
        u8 joint = 255; // set by Bind; 255 when the rig lacks the joint
        u8 active = 0;
    };

    // One adjustment for each of the first min(count, maximum) names, at identity and inactive.
    BlendNode_Adjust(u32 maximum, const Name* names, u32 count);

    // Looks the adjustments' joints up in the skeleton's rig, in adjustment order.
    void Bind(Skeleton* skeleton) override;
    // Applies every adjustment whose joint lies within the current level of detail, in full.
    void Apply(float* totals, Skeleton* skeleton) override;

    // Sets and activates the adjustment of that joint (the same interned Name); nothing when no
    // adjustment has it.
    void SetJointAdjustment(const Transform& transform, const Name& joint);
    const Array<JointAdjustment>& GetAdjustments() const { return m_adjustments; }

private:
    Array<JointAdjustment> m_adjustments{MemoryTag::AnimRuntime};
};
