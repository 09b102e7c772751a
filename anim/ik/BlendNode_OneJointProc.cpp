/*
 * Looks the joint name up again on each bind, so the index matches the bound rig; a missing
 * skeleton, rig or joint registers zero joints.
 */
#include "anim/ik/BlendNode_OneJointProc.h"

#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"

BlendNode_OneJointProc::BlendNode_OneJointProc(const Name& joint) : BlendNode_Procedural(kProcedural), m_jointName(joint)
{
    priority = 2;
    id = TakeNextId();
}

void BlendNode_OneJointProc::Bind(Skeleton* skeleton)
{
    BlendNode::Bind(skeleton);
    const u8 joint = skeleton && skeleton->GetRig() ? skeleton->GetRig()->FindJoint(m_jointName) : Rig::kNoJoint;
    SetJoints(&joint, joint == Rig::kNoJoint ? 0 : 1);
}
