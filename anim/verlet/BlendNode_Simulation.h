#pragma once

#include "anim/blend/BlendNode_Procedural.h"

class CoSimulation;

// The procedural node a simulation component places on its skeleton's layers while it simulates:
// it claims the simulated joints' animation weight and turns the claims into one blend factor per
// listed joint after the pose evaluation. It writes no joints; the skinning path applies the
// particles. The owner is borrowed and cleared by the owner when it lets the node go.
class BlendNode_Simulation final : public BlendNode_Procedural
{
public:
    explicit BlendNode_Simulation(CoSimulation* owner) : m_owner(owner) {}
    ~BlendNode_Simulation() override;

    // Lists every chain's joints after its root, chain after chain (a joint of two chains twice).
    void Bind(Skeleton* skeleton) override;
    void Unbind() override;
    void Apply(float* totals, Skeleton* skeleton) override;

    void SetOwner(CoSimulation* owner) { m_owner = owner; }
    const float* GetFactors() const { return m_factors; }
    u32 GetJointCount() const { return m_jointCount; }
    const u8* GetJoints() const { return m_joints; }

private:
    void FreeFactors();

    CoSimulation* m_owner;
    float* m_factors = nullptr; // one per listed joint, 16-byte aligned
};
