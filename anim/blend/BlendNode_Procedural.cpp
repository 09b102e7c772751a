/*
 * Claims a share of each listed joint's weight, then turns the shares into factors for blending
 * one node after another. Update stores the node's weight and registers it with the skeleton,
 * TakeJointWeights fills the shares, and BlendFactor drains the same totals, so the weight pass
 * has to come first.
 */
#include "anim/blend/BlendNode_Procedural.h"

#include "anim/data/JointTransform.h"
#include "anim/pose/Skeleton.h"
#include "core/Memory.h"

#include <cstring>

namespace
{
void FreeProceduralArrays(u8*& joints, float*& weights)
{
    if (joints)
        Memory::Free(joints);
    if (weights)
        Memory::Free(weights);
    joints = nullptr;
    weights = nullptr;
}
} // namespace

BlendNode_Procedural::~BlendNode_Procedural()
{
    if (m_skeleton)
        m_skeleton->ForgetProceduralNode(this);
    FreeProceduralArrays(m_joints, m_jointWeights);
}

bool BlendNode_Procedural::Update(float weight, float)
{
    m_weight = weight;
    if (weight > JointTransform::kWeightEpsilon && m_skeleton)
        m_skeleton->AddActiveNode(this, priority, weight, false);
    return true;
}

void BlendNode_Procedural::Unbind()
{
    if (m_skeleton)
        m_skeleton->ForgetProceduralNode(this);
    FreeProceduralArrays(m_joints, m_jointWeights);
    m_jointCount = 0;
    m_lowestJoint = 254;
    BlendNode::Unbind();
}

void BlendNode_Procedural::SetJoints(const u8* joints, u32 count)
{
    FreeProceduralArrays(m_joints, m_jointWeights);
    m_jointCount = count;
    m_lowestJoint = 254;
    if (count == 0)
        return;
    m_joints = static_cast<u8*>(Memory::AllocAligned(count, 16, MemoryTag::AnimRuntime));
    // The weight array is padded to whole groups of four floats, so 5 joints get 8 floats.
    m_jointWeights = static_cast<float*>(Memory::AllocAligned(((count + 3) & ~3u) * 4, 16, MemoryTag::AnimRuntime));
    std::memcpy(m_joints, joints, count);
    std::memset(m_jointWeights, 0, ((count + 3) & ~3u) * 4);
    for (u32 i = 0; i < count; ++i)
        m_lowestJoint = joints[i] < m_lowestJoint ? joints[i] : m_lowestJoint;
}

bool BlendNode_Procedural::TakeJointWeights(float factor, float* totals, u32 n, const float* remaining)
{
    const float w = m_weight * factor;
    bool any = false;
    for (u32 i = 0; i < m_jointCount; ++i)
    {
        const u32 j = m_joints[i];
        if (j < n)
        {
            // The share is the smallest of the room left below 1, the weight remaining and w:
            // totals 0.75, remaining 1 and w 0.5 give 0.25.
            float take = 1.0f - totals[j];
            take = remaining[j] < take ? remaining[j] : take;
            take = w < take ? w : take;
            m_jointWeights[i] = take;
            totals[j] += take;
            any = true;
        }
        else
            m_jointWeights[i] = 0.0f;
    }
    return any;
}

float BlendNode_Procedural::BlendFactor(u32 i, float* totals) const
{
    const u32 j = m_joints[i];
    const float a = totals[j];
    const float b = m_jointWeights[i];
    // Leaves only the shares of nodes still to be applied. With shares 0.25 and 0.5 the total
    // starts at 0.75; both factors come out as 0.5, and the underlying pose keeps 0.25.
    totals[j] = a - b;
    const float r = 1.0f - a;
    return r >= JointTransform::kWeightEpsilon ? b / (b + r) : 1.0f;
}

u32 BlendNode_Procedural::BlendFactors(float* totals, u32 count, u32 limit, float* out) const
{
    u32 i = 0;
    // Stops at the first joint at or past the limit, so a lower joint listed after it gets no
    // factor.
    for (; i < count && i < m_jointCount && m_joints[i] < limit; ++i)
        out[i] = BlendFactor(i, totals);
    return i;
}
