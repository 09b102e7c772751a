#pragma once

#include "anim/blend/BlendNode.h"

// Base of the nodes that change joints of the blended pose instead of sampling a clip. In the weight
// pass each claims part of its joints' weight on top of what the playback nodes took (the remaining
// weights are read, not reduced); the per-joint totals keep the procedural shares at or below 1.
class BlendNode_Procedural : public BlendNode
{
public:
    explicit BlendNode_Procedural(Kind k = kProcedural) : BlendNode(k) {}
    ~BlendNode_Procedural() override;

    bool Update(float weight, float dt) override;
    bool UpdateEvents(u8*) override { return false; }
    void Unbind() override;
    // Changes the pose after sampling; `totals` are the weight pass's procedural totals.
    virtual void Apply(float* totals, Skeleton* skeleton) = 0;

    // 255 stands for a joint the rig lacks.
    void SetJoints(const u8* joints, u32 count);
    // True when any joint lies below the level's joint count n.
    bool TakeJointWeights(float factor, float* totals, u32 n, const float* remaining);
    float BlendFactor(u32 i, float* totals) const;
    u32 BlendFactors(float* totals, u32 count, u32 limit, float* out) const;

    u8 GetLowestJoint() const { return m_lowestJoint; }
    const float* GetJointWeights() const { return m_jointWeights; }

protected:
    u8* m_joints = nullptr;
    float* m_jointWeights = nullptr;
    u32 m_jointCount = 0;
    u8 m_lowestJoint = 254;
    float m_weight = 0.0f;
};
