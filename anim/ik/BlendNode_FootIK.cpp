/*
 * Adjusts the legs of a pose to the ground under them and tracks when each foot plants. Bind
 * resolves every leg's joints and derives its heights and probe lengths from the bind pose; Apply
 * then visits the bound legs, and either solves them against the ground or only tests the ankle
 * height. ProbeAndSolve finds the ground point and SolveLeg moves and tilts the ankle. The solve
 * weight, height offset and foot tilt live in the leg state from one Apply to the next, so
 * corrections ease in and out instead of jumping.
 */
#include "anim/ik/BlendNode_FootIK.h"

#include "anim/data/Rig.h"
#include "anim/ik/FootGround.h"
#include "anim/ik/TwoBoneSolver.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "core/Memory.h"
#include "sim/CoTransform.h"

#include <algorithm>
#include <new>

namespace
{
constexpr float kWeightRise = 0.4f;
constexpr float kWeightKeep = 0.6f;
constexpr float kWeightCutoff = 0.01f;
constexpr float kFootBlend = 0.5f;
constexpr float kResidualTolerance = 0.1f;
constexpr float kStrictResidualTolerance = 0.00001f;
constexpr float kFullWeight = 0.99999f;
// Bound for the product of two signed distances to the ground plane. It must be clearly negative,
// so the probe's ends lie on opposite sides and the later division by their difference is not by
// zero.
constexpr float kPlaneCrossing = -0.00001f;

// 1 at the planted height, 0 at the raised height. A leg whose two heights coincide is planted at or
// below them rather than dividing by zero.
float PlantedFactor(const BlendNode_FootIK::LegState& state, float height)
{
    // The result is not clamped. With planted 0.1 and raised 0.3, a height of 0.2 gives 0.5, 0.05
    // gives 1.25 and 0.4 gives -0.5; callers test for 1 or more.
    const float span = state.raisedHeight - state.plantedHeight;
    if (span == 0.0f)
        return height <= state.plantedHeight ? 1.0f : 0.0f;
    return 1.0f - (height - state.plantedHeight) / span;
}

float FadedWeight(float previous)
{
    // The cutoff ends the decay: from 1 the weight runs 0.6, 0.36, 0.216 and so on, and becomes
    // exactly 0 on the tenth step, where 0.00605 falls below 0.01.
    const float w = kWeightKeep * previous;
    return w < kWeightCutoff ? 0.0f : w;
}
} // namespace

// Gathered once in Apply and shared by all legs of that call. Without an entity transform the
// entity stays at its default and there is no character.
struct BlendNode_FootIK::Context
{
    Transform entity;
    Entity* self = nullptr;
    bool hasCharacter = false;
    FootGround::Character character;
    float tolerance = kResidualTolerance;
};

BlendNode_FootIK::BlendNode_FootIK(const Array<LegSetup>& legSetups, bool useRayCasts, bool alignAnkles)
    : BlendNode_Procedural(kFootIK), m_useRayCasts(useRayCasts ? 1 : 0), m_alignAnkles(alignAnkles ? 1 : 0)
{
    priority = 2;
    id = TakeNextId();
    m_legSetups.Reserve(kMaxLegs);
    for (const LegSetup& setup : legSetups)
        m_legSetups.Add(setup);
}

BlendNode_FootIK::~BlendNode_FootIK() { FreeLegStates(); }

void BlendNode_FootIK::FreeLegStates()
{
    // The states are built with placement new in Memory::Alloc storage, so they need an explicit
    // destructor call and Memory::Free, not delete. The pointer is cleared because Bind, Unbind
    // and the destructor can each come here in turn.
    for (Leg& leg : m_legs)
    {
        if (leg.state)
        {
            leg.state->~LegState();
            Memory::Free(leg.state);
        }
        leg.state = nullptr;
    }
}

bool BlendNode_FootIK::Update(float weight, float dt)
{
    // A justPlanted flag set by Apply therefore lasts until the next Update.
    for (Leg& leg : m_legs)
        leg.justPlanted = 0;
    return BlendNode_Procedural::Update(weight, dt);
}

void BlendNode_FootIK::ResetPlanting(u8 state)
{
    // Only a change of state resets the legs; repeating the current one keeps their planting.
    if (state == m_groundState)
        return;
    m_groundState = state;
    for (Leg& leg : m_legs)
    {
        leg.planted = 0;
        // After a reset a foot already on the ground would look newly planted. This keeps the
        // first planting from being reported through justPlanted, though planted and its position
        // are still set.
        leg.suppressNextPlant = 1;
    }
}

bool BlendNode_FootIK::MakeLegState(const Rig& rig, const Pose& pose, const LegSetup& setup, u8 hip, u8 knee,
                                    u8 ankle, LegState& out) const
{
    const JointTransform* bind = pose.GetBindPose();
    const float thigh = bind[knee].position.xyz().Length();
    const float shin = bind[ankle].position.xyz().Length();
    // A zero-length bone leaves the solver no triangle to bend.
    if (!(thigh > 0.0f) || !(shin > 0.0f))
        return false;
    const float legLength = thigh + shin;
    const float hipHeight = rig.GetJointModelBindTransform(hip).position.y;
    const float kneeHeight = rig.GetJointModelBindTransform(knee).position.y;
    const float ankleHeight = rig.GetJointModelBindTransform(ankle).position.y;
    // The scales run from ankle height at 0 to knee height at 1: with the ankle at 0.1, the knee
    // at 0.5 and a scale of 0.25, the planted height is 0.2.
    out.plantedHeight = ankleHeight + (kneeHeight - ankleHeight) * setup.FootPlantedScale;
    out.raisedHeight = ankleHeight + (kneeHeight - ankleHeight) * setup.FootRaisedScale;
    out.highestAnkleHeight = kneeHeight * 1.5f;
    out.lowestAnkleHeight = hipHeight - setup.MaxExtensionScale * legLength - 0.3f;
    // The 0.9 floor rules for ordinary legs: the leg's length decides the upper reach only beyond
    // 1.8 and the lower one beyond 3.6.
    out.probeAbove = std::max(legLength * 0.5f, 0.9f);
    out.probeBelow = std::max(legLength * 0.25f, 0.9f);
    out.hip = hip;
    out.knee = knee;
    out.ankle = ankle;
    out.kneeAxis = setup.KneeFwd ? vec3(0.0f, 0.0f, 1.0f) : vec3(0.0f, 0.0f, -1.0f);
    out.kneeMinCos = setup.KneeMinCosAngle;
    out.kneeMaxCos = setup.KneeMaxCosAngle;
    return true;
}

void BlendNode_FootIK::Bind(Skeleton* skeleton)
{
    // Must come first, since binding again would overwrite the state pointers and leak them.
    FreeLegStates();
    BlendNode::Bind(skeleton);
    const Rig* rig = skeleton ? skeleton->GetRig() : nullptr;
    const Pose* pose = skeleton ? skeleton->GetPose() : nullptr;
    u8 joints[kMaxLegs * 3];
    u32 count = 0;
    for (u32 i = 0; rig && pose && pose->GetBindPose() && i < GetLegCount(); ++i)
    {
        const LegSetup& setup = m_legSetups[i];
        const u8 hip = rig->FindJoint(setup.HipJoint);
        const u8 knee = rig->FindJoint(setup.KneeJoint);
        const u8 ankle = rig->FindJoint(setup.AnkleJoint);
        if (hip == Rig::kNoJoint || knee == Rig::kNoJoint || ankle == Rig::kNoJoint)
            continue;
        LegState made;
        if (!MakeLegState(*rig, *pose, setup, hip, knee, ankle, made))
            continue;
        m_legs[i].state = new (Memory::Alloc(sizeof(LegState), MemoryTag::AnimRuntime)) LegState(made);
        // Only legs that got a state add joints, three each in leg order. Apply steps through the
        // joint list by the same rule, so the two must change together.
        joints[count++] = hip;
        joints[count++] = knee;
        joints[count++] = ankle;
    }
    SetJoints(joints, count);
}

void BlendNode_FootIK::Unbind()
{
    FreeLegStates();
    BlendNode_Procedural::Unbind();
}

void BlendNode_FootIK::Apply(float* totals, Skeleton* skeleton)
{
    Pose* pose = skeleton ? skeleton->GetPose() : nullptr;
    if (!pose || !pose->Locals())
        return;
    // Joints at or past this index are not part of the current level of detail.
    const u32 limit = skeleton->GetRig()->GetLevelJointCount(skeleton->GetCurrentLod());
    const vec3 up = quat::Rotate(m_groundRotation, vec3(0.0f, 1.0f, 0.0f));

    Context context;
    CoTransform* transform = skeleton->GetEntityTransform();
    if (transform)
    {
        context.entity = transform->GetWorldTransform();
        context.self = transform->GetOwner();
    }
    FootGround* ground = FootGround::Get();
    if (ground && transform && transform->GetOwner())
        context.hasCharacter = ground->GetCharacter(transform->GetOwner(), context.character);
    // The tolerance drops from 0.1 to 0.00001, so almost any miss of the target fades the leg
    // back.
    if (context.hasCharacter && context.character.rootOnlyOrStatic)
        context.tolerance = kStrictResidualTolerance;

    u32 jointAt = 0;
    for (u32 i = 0; i < GetLegCount(); ++i)
    {
        Leg& leg = m_legs[i];
        if (!leg.state)
            continue;
        LegState& state = *leg.state;

        float sum = 0.0f;
        // This runs before the hidden-ankle test below, so jointAt moves on by three for each
        // bound leg even when the leg is then skipped. Joints outside the level of detail add
        // nothing: two full joints of three average 0.667, which is not full weight.
        for (u32 k = 0; k < 3; ++k, ++jointAt)
        {
            if (!m_fullSolve)
                sum += 1.0f;
            else if (m_joints[jointAt] < limit)
                sum += BlendFactor(jointAt, totals);
        }
        const bool fullWeight = m_fullSolve && m_alignAnkles && sum * 0.33333334f >= kFullWeight;

        const JointTransform& ankle = pose->UpdateWorldTransform(state.ankle);
        // An ankle scaled to zero has no visible foot to place, so the leg counts as lifted and
        // raises no event.
        if (ankle.scale.x == 0.0f && ankle.scale.y == 0.0f && ankle.scale.z == 0.0f)
        {
            leg.planted = 0;
            leg.justPlanted = 0;
            continue;
        }
        state.legUp = up;

        bool planted;
        // The solve also runs below full weight, because the leg then has to ease out of its last
        // correction.
        if (m_fullSolve && m_alignAnkles)
            planted = ProbeAndSolve(leg, *pose, context, fullWeight);
        else
            planted = PlantedFactor(state, ankle.position.y) >= 1.0f;

        if (planted != (leg.planted != 0))
        {
            leg.planted = planted ? 1 : 0;
            leg.justPlanted = planted && !leg.suppressNextPlant ? 1 : 0;
            leg.suppressNextPlant = 0;
            if (planted)
            {
                // Fetched again because the solve may have moved the ankle since the first read.
                // The position is kept in world space, so it does not follow the entity
                // afterwards.
                const vec3 model = pose->UpdateWorldTransform(state.ankle).position.xyz();
                leg.plantedPosition = context.entity.position + quat::Rotate(context.entity.rotation, model);
            }
        }
        else
            leg.justPlanted = 0;
    }
}

bool BlendNode_FootIK::ProbeAndSolve(Leg& leg, Pose& pose, const Context& context, bool fullWeight)
{
    LegState& state = *leg.state;
    // The pose's transform is relative to the entity despite the method's name, so the entity's
    // rotation and position are applied to get the probe's world position.
    const vec3 ankleModel = pose.UpdateWorldTransform(state.ankle).position.xyz();
    const vec3 ankleWorld = context.entity.position + quat::Rotate(context.entity.rotation, ankleModel);
    const vec3 start = ankleWorld + vec3(0.0f, state.probeAbove, 0.0f);
    const vec3 end = ankleWorld - vec3(0.0f, state.probeBelow, 0.0f);

    bool hit = false;
    float fraction = 0.0f;
    vec3 normal(0.0f, 1.0f, 0.0f);
    // A grounded character's own plane replaces the ray cast unless casts are asked for. If the
    // probe does not cross that plane, the result is a miss and no cast is tried.
    if (!m_useRayCasts && context.hasCharacter && context.character.onGround)
    {
        normal = context.character.groundNormal;
        const float d0 = Dot(normal, start - context.character.groundPoint);
        const float d1 = Dot(normal, end - context.character.groundPoint);
        if (d0 * d1 < kPlaneCrossing)
        {
            // With the start 1.0 above the plane and the end 0.8 below it, this is -1.0 / -1.8,
            // about 0.556 of the way down.
            fraction = -d0 / Dot(normal, end - start);
            hit = true;
        }
    }
    else if (FootGround* ground = FootGround::Get())
        hit = ground->CastStaticRay(start, end, context.self, fraction, normal);
    if (!hit)
        normal = vec3(0.0f, 1.0f, 0.0f);

    // On a miss this point has no meaning; SolveLeg uses it only together with hit.
    const vec3 groundPoint = start * (1.0f - fraction) + end * fraction;
    float plantedFactor = 0.0f;
    SolveLeg(state, pose, context, groundPoint, normal, hit, fullWeight, plantedFactor);
    // The factor comes from the ankle's height before the correction, so planting follows the
    // animation and not the solved leg.
    return hit && plantedFactor >= 1.0f;
}

void BlendNode_FootIK::SolveLeg(LegState& state, Pose& pose, const Context& context, const vec3& groundPoint,
                                const vec3& groundNormal, bool hit, bool fullWeight, float& plantedFactor)
{
    const vec3 ankleModel = pose.UpdateWorldTransform(state.ankle).position.xyz();
    const float h = Dot(state.legUp, ankleModel);
    plantedFactor = PlantedFactor(state, h);

    vec3 target;
    vec3 targetNormal(0.0f, 1.0f, 0.0f);
    float targetWeight = 0.0f;
    if (fullWeight && hit)
    {
        // The ankle keeps its animated height above the ground it lands on.
        target = quat::InverseRotate(context.entity.rotation, groundPoint - context.entity.position) + state.legUp * h;
        // The target's height is held between the two limits. Too high is lowered to the limit and
        // still solved: a limit of 0.75 and a height of 0.9 move it down by 0.15. Too low is
        // raised to the limit, but the target weight stays 0, so the leg fades out instead of
        // reaching down.
        const float n = Dot(state.legUp, target);
        const float excess = std::max(n - state.highestAnkleHeight, 0.0f);
        const float deficit = std::max(state.lowestAnkleHeight - n, 0.0f);
        target -= state.legUp * excess;
        if (deficit > 0.0f)
            target += state.legUp * deficit;
        else
            targetWeight = 1.0f;
        targetNormal = groundNormal;
    }
    else
        target = ankleModel + state.legUp * state.heightOffset;

    // Moves 40% of the way to the target weight on each call: from 0 towards 1 it goes 0.4, 0.64,
    // 0.784.
    float w = kWeightRise * targetWeight + kWeightKeep * state.solveWeight;
    if (w < kWeightCutoff)
        w = 0.0f;
    // At weight 0 the pose is left alone and the stored tilt is reset, so a later solve does not
    // start from an old slope.
    if (w > 0.0f)
    {
        const TwoBoneSolver::Leg leg{state.hip, state.knee, state.ankle, state.kneeAxis, state.kneeMinCos,
                                     state.kneeMaxCos};
        // An unreachable target fades the leg back to the animation instead of stretching it.
        if (TwoBoneSolver::Solve(pose, leg, target, w) > context.tolerance)
            w = FadedWeight(state.solveWeight);

        // The normal arrives in world space, while legUp and the ankle are in the entity's space.
        const vec3 normalModel = quat::InverseRotate(context.entity.rotation, targetNormal);
        const quat slope = quat::FromTwoVectors(state.legUp, normalModel, vec3(-1.0f, 0.0f, 0.0f));
        // Halfway between the new slope and the last tilt, which smooths abrupt changes of the
        // ground normal.
        state.footRotation = quat::Slerp(slope, state.footRotation, kFootBlend);
        JointTransform ankle = pose.UpdateWorldTransform(state.ankle);
        // Multiplied on the left, the tilt turns the already animated ankle in the entity's space,
        // and its strength follows the same weight as the leg.
        ankle.rotation = quat::SlerpFromIdentity(state.footRotation, w) * ankle.rotation;
        pose.SetWorldTransform(state.ankle, ankle);
    }
    else
        state.footRotation = quat();
    state.solveWeight = w;
    // Kept for calls without a usable ground target, where the target is the animated ankle plus
    // this offset. Recomputing it then gives the same value, so the offset holds while the weight
    // decays.
    state.heightOffset = Dot(state.legUp, target - ankleModel);
}
