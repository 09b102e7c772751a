/*
 * Turns a joint towards a target by blending its animated rotation with one that faces the target.
 * Bind records the joint's rest facing in model space; Apply measures the target's pitch and yaw
 * against that fixed facing, moves the fade weight, limits the turn from the last direction and
 * writes the result through SetWorldTransform, so child joints follow. The weight and last
 * direction carry over between calls, so the motion depends on how often Apply runs.
 */
#include "anim/ik/BlendNode_LookAt.h"

#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "core/Matrix.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kLookDegreesPerRadian = 57.29578f;
constexpr float kLookMinDirection = 0.00002f;
constexpr float kLookMinBlendTime = 0.00001f;
constexpr float kLookUnhidden = 0.99999f;
constexpr float kLookParallel = 0.00001f;
constexpr float kLookStepsPerSecond = 30.0f;

// The joint's model transform composed from the pose's local transforms, whatever its stale flags.
JointTransform ModelFromLocals(const Pose& pose, u32 joint)
{
    // Collects the joints from this one up to the root, then composes back down, because each step
    // needs the parent's finished model transform.
    u32 chain[256];
    u32 count = 0;
    for (s32 j = s32(joint); j >= 0 && count < 256; j = pose.GetParents()[j])
        chain[count++] = u32(j);
    JointTransform model = pose.Locals()[chain[count - 1]];
    for (u32 i = count - 1; i-- > 0;)
    {
        JointTransform child;
        JointTransform::ComposeWithParent(pose.Locals()[chain[i]], child, model);
        model = child;
    }
    return model;
}
} // namespace

// m_weightStep reads m_blendTime, which is declared earlier and so already holds 0.3: 1 / (0.3 *
// 30) is about 0.111, a full fade in about nine steps.
BlendNode_LookAt::BlendNode_LookAt(const Name& joint, const vec3& forward, const vec3& up)
    : BlendNode_OneJointProc(joint), m_forward(forward), m_weightStep(1.0f / (m_blendTime * kLookStepsPerSecond)),
      m_hasAxes(forward.LengthSquared() > 0.0f && up.LengthSquared() > 0.0f ? 1 : 0)
{
    if (m_hasAxes)
        m_restRotation = quat::FromDirection(forward, up);
}

void BlendNode_LookAt::SetTiming(float blendTime, float maxTurnRadians)
{
    // The floor keeps the division below finite: at 0.00001 s the step is about 3333, so one
    // application completes a fade.
    m_blendTime = std::max(blendTime, kLookMinBlendTime);
    m_weightStep = 1.0f / (m_blendTime * kLookStepsPerSecond);
    m_maxTurn = maxTurnRadians;
}

// Leaves the mode flags alone: Apply reads the followed position as a world point only while
// targetInWorld is set and targetIsDirection is clear.
void BlendNode_LookAt::FollowEntity(Entity* entity, const vec3& offset)
{
    if (entity)
        EntityRef::FromObject(entity, m_followed);
    else
        m_followed.Release();
    m_followOffset = offset;
}

void BlendNode_LookAt::Bind(Skeleton* skeleton)
{
    BlendNode_OneJointProc::Bind(skeleton);
    if (!m_hasAxes)
        SetJoints(nullptr, 0);
    const Pose* pose = skeleton ? skeleton->GetPose() : nullptr;
    if (m_jointCount == 0 || !pose || !pose->Locals())
        return;
    m_restInModel = ModelFromLocals(*pose, m_joints[0]).rotation * m_restRotation;
    m_modelUp = quat::Rotate(m_restInModel, vec3(0.0f, 1.0f, 0.0f));
}

vec3 BlendNode_LookAt::LimitTurn(const vec3& last, const vec3& d, float maxTurn, const vec3& modelUp)
{
    const float cosine = Dot(last, d);
    if (cosine >= std::cos(maxTurn))
        return d;
    vec3 axis;
    // Nearly parallel or opposite vectors have no usable cross product, so any axis perpendicular
    // to last serves; the fallbacks cover a modelUp that itself lies along last.
    if (std::fabs(cosine) >= 1.0f - kLookParallel)
    {
        if (!vec3::OrthonormalPart(last, modelUp, axis) && !vec3::OrthonormalPart(last, vec3(0.0f, 1.0f, 0.0f), axis))
            vec3::OrthonormalPart(last, vec3(-1.0f, 0.0f, 0.0f), axis);
    }
    else
        axis = vec3::GetNormalized(vec3::Cross(d, last));
    // The axis d x last carries d towards last, so d is turned back by the excess. With the
    // default limit of 4.5 degrees and vectors 10 degrees apart, back is 5.5.
    const float back = vec3::AngleBetweenUnit(last, d) - maxTurn * kLookDegreesPerRadian;
    return quat::Rotate(quat::FromAxisAngle(axis, back), d);
}

void BlendNode_LookAt::Apply(float* totals, Skeleton* skeleton)
{
    Pose* pose = skeleton ? skeleton->GetPose() : nullptr;
    if (m_jointCount == 0 || !pose || !pose->Locals())
        return;
    const u32 joint = m_joints[0];
    const JointTransform current = pose->UpdateWorldTransform(joint);
    // A hidden joint is left alone.
    if (current.scale.x < kLookUnhidden)
        return;
    const vec3 jointPosition = current.position.xyz();

    // The offset turns with the followed entity, as the body's turn towards it does.
    if (Entity* followed = m_followed.Get())
        if (CoTransform* at = followed->GetTransform())
            target = at->GetWorldPosition() + quat::Rotate(at->GetWorldRotation(), m_followOffset);
    vec3 d = target;
    if (targetInWorld)
    {
        CoTransform* transform = skeleton->GetEntityTransform();
        const Transform entity = transform ? transform->GetWorldTransform() : Transform();
        d = targetIsDirection ? quat::InverseRotate(entity.rotation, target)
                              : Transform::InverseTransformPoint(entity, target) - jointPosition;
    }
    else if (!targetIsDirection)
        d = target - jointPosition;

    if (vec3::Normalize(d) < kLookMinDirection)
    {
        if (!m_hasLastDirection)
            return;
        d = m_lastDirection;
    }

    const vec3 rest = quat::InverseRotate(m_restInModel, d);
    // Rest space looks along +z, and looking up gives negative pitch: (0, 1, 1) has pitch -45 and
    // yaw 0.
    float pitch = std::atan2(-rest.y, std::sqrt(rest.x * rest.x + rest.z * rest.z)) * kLookDegreesPerRadian;
    float yaw = std::atan2(rest.x, rest.z) * kLookDegreesPerRadian;
    // The unclamped angles decide whether to track. With yawRange 90 and yawLimit 60, a target at
    // yaw 80 is still tracked but held at 60, while one at 100 fades the node out.
    if (std::fabs(pitch) <= pitchRange && std::fabs(yaw) <= yawRange)
    {
        m_lookWeight = std::min(m_lookWeight + m_weightStep, 1.0f);
        pitch = std::clamp(pitch, -pitchLimit, pitchLimit);
        yaw = std::clamp(yaw, -yawLimit, yawLimit);
        d = quat::Rotate(m_restInModel, Euler::ToMatrix(Euler(pitch, yaw, 0.0f)).Row(2));
    }
    else
    {
        m_lookWeight = std::max(m_lookWeight - m_weightStep, 0.0f);
        d = quat::Rotate(current.rotation, m_forward);
    }
    if (m_hasLastDirection)
        d = LimitTurn(m_lastDirection, d, m_maxTurn, m_modelUp);

    // The conjugate undoes the joint's own axis layout, so that its forward axis, not its z axis,
    // lands on d.
    quat goal = quat::FromDirection(d, m_modelUp) * m_restRotation.Conjugate();
    const float m = std::min(m_lookWeight, BlendFactor(0, totals));
    const quat& c = current.rotation;
    // Both signs mean the same rotation; matching them makes the component blend below take the
    // short way round.
    if (quat::Dot(c, goal) < 0.0f)
        goal = quat(-goal.x, -goal.y, -goal.z, -goal.w);
    JointTransform turned = current;
    turned.rotation = quat(c.x + m * (goal.x - c.x), c.y + m * (goal.y - c.y), c.z + m * (goal.z - c.z),
                           c.w + m * (goal.w - c.w));
    JointTransform::NormalizeRotation(turned);
    pose->SetWorldTransform(joint, turned);

    // Stores the limited direction before weighting, so the next turn limit does not depend on the
    // blend weight.
    m_lastDirection = d;
    m_hasLastDirection = 1;
}
