/*
 * Keeps the joint list and the factor buffer of a simulation in step. Bind collects the joints and
 * makes a zeroed buffer of matching size, Apply refills it after each weight pass, and Unbind or
 * the destructor frees it. Without an owner the list is empty, no buffer is made and Apply returns
 * at once.
 */
#include "anim/verlet/BlendNode_Simulation.h"

#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/CoSimulation.h"
#include "core/Memory.h"

#include <cstring>

BlendNode_Simulation::~BlendNode_Simulation()
{
    FreeFactors();
}

void BlendNode_Simulation::FreeFactors()
{
    Memory::SafeFree(m_factors);
    m_factors = nullptr;
}

void BlendNode_Simulation::Bind(Skeleton* skeleton)
{
    BlendNode::Bind(skeleton);
    u8 storage[128] = {};
    Array<u8> joints(storage, 128, MemoryTag::Container);
    if (m_owner)
        for (const CoSimulation::Instance& instance : m_owner->GetInstances())
            for (u32 i = 1; i < instance.joints.Count(); ++i)
                joints.Add(instance.joints[i]);
    SetJoints(joints.Data(), joints.Count());
    FreeFactors();
    if (m_jointCount > 0)
    {
        m_factors =
            static_cast<float*>(Memory::AllocAligned(m_jointCount * sizeof(float), 16, MemoryTag::PhysicsRuntime));
        if (m_factors)
            std::memset(m_factors, 0, m_jointCount * sizeof(float));
    }
    joints.Free();
}

void BlendNode_Simulation::Unbind()
{
    FreeFactors();
    BlendNode_Procedural::Unbind();
}

void BlendNode_Simulation::Apply(float* totals, Skeleton* skeleton)
{
    if (!m_factors || !skeleton || !skeleton->GetRig())
        return;
    const u32 limit = skeleton->GetRig()->GetLevelJointCount(skeleton->GetCurrentLod());
    // Cleared on each call, so that an entry BlendFactors leaves unwritten reads 0 and not the
    // previous factor.
    std::memset(m_factors, 0, m_jointCount * sizeof(float));
    BlendFactors(totals, m_jointCount, limit, m_factors);
}
