#pragma once

#include "anim/blend/BlendNode.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "sim/Component.h"

class BlendNode_Adjust;
class Skeleton;
class VerletSim;

// Swings a hanging cage prop: the segment from the skeleton's "Cage" joint to its "Cage_Prop" joint
// is a two-particle Verlet simulation pinned at the cage's top, and the simulated direction turns
// the "Cage" joint through an adjust node on the simulation layer. Set up when attached to an entity
// whose skeleton has both joints (nothing otherwise); runs on the main thread in the world's tick.
class CoSimulation_D23_Tall final : public Component, public BlendNode::DeleteListener
{
    QUILL_RTTI(CoSimulation_D23_Tall)
public:
    CoSimulation_D23_Tall() = default;
    ~CoSimulation_D23_Tall() override;

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    bool OnNodeDeleted(BlendNode* node) override;

    const VerletSim* GetSimulation() const { return m_simulation; }
    BlendNode_Adjust* GetAdjustNode() const { return m_adjustNode; }
    const quat& GetSwing() const { return m_swing; }

private:
    Skeleton* FindRootPose() const;
    // The entity's world transform as a matrix for row vectors.
    mat4 EntityMatrix() const;

    VerletSim* m_simulation = nullptr;       // owned
    BlendNode_Adjust* m_adjustNode = nullptr; // the skeleton's layers own it
    u8 m_cage = 255;
    u8 m_prop = 255;
    Transform m_parentTransform;
    mat4 m_previousMatrix;
    quat m_swing;
    mat4 m_slotMatrix; // the simulation's one joint slot: model space
};
