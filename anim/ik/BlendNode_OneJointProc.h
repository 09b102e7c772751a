#pragma once

#include "anim/blend/BlendNode_Procedural.h"
#include "core/Name.h"

// A procedural node that drives one joint named by a Name. A rig without that joint leaves the node
// with no joint: it claims no weight and is never applied.
class BlendNode_OneJointProc : public BlendNode_Procedural
{
public:
    explicit BlendNode_OneJointProc(const Name& joint);

    void Bind(Skeleton* skeleton) override;

    const Name& GetJointName() const { return m_jointName; }
    // Rig::kNoJoint while unbound or when the rig lacks the joint.
    u8 GetJoint() const { return m_jointCount ? m_joints[0] : u8(255); }

protected:
    Name m_jointName;
};
