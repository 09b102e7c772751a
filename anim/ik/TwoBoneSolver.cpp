/*
 * Solves a three-joint leg in model space in two steps: the law of cosines gives the knee angle
 * for the target's distance, then the hip turns the bent leg to the target's direction. Everything
 * is computed from the pose as it stood on entry, and both rotations are written at the end.
 */
#include "anim/ik/TwoBoneSolver.h"

#include "anim/pose/Pose.h"
#include "core/Quat.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kSolverDegreesPerRadian = 57.29578f;
constexpr float kSolverMinBoneLength = 0.00001f;

void SolverSetModelRotation(Pose& pose, u32 joint, const quat& rotation)
{
    JointTransform t = pose.UpdateWorldTransform(joint);
    t.rotation = rotation;
    pose.SetWorldTransform(joint, t);
}
} // namespace

float TwoBoneSolver::Solve(Pose& pose, const Leg& leg, const vec3& target, float w)
{
    const vec3 hip = pose.UpdateWorldTransform(leg.hip).position.xyz();
    const vec3 knee = pose.UpdateWorldTransform(leg.knee).position.xyz();
    const vec3 ankle = pose.UpdateWorldTransform(leg.ankle).position.xyz();
    const vec3 thigh = knee - hip;
    const vec3 shin = ankle - knee;
    const vec3 reach = target - hip;
    const float thighLength = thigh.Length();
    const float shinLength = shin.Length();
    // The negated comparisons also refuse a NaN length.
    if (!(thighLength > kSolverMinBoneLength) || !(shinLength > kSolverMinBoneLength))
        return kRefused;

    // Negated because the thigh points into the knee and the shin out of it: a straight leg gives
    // -1, which is 180 degrees.
    const float cosK = -Dot(shin * (1.0f / shinLength), thigh * (1.0f / thighLength));
    const float K = std::acos(std::clamp(cosK, -1.0f, 1.0f));
    // With both bones 1 long, a reach of 1 gives 0.5, a 60 degree knee. A reach of 3 gives -3.5,
    // held to -0.99 by the default limits, with a residual of 2.51.
    const float P = -(reach.LengthSquared() - thighLength * thighLength - shinLength * shinLength) /
                    (2.0f * thighLength * shinLength);
    const float R = std::min(leg.kneeMinCos, std::max(leg.kneeMaxCos, P));
    const float residual = std::fabs(R - P);

    const quat kneeRotation = pose.UpdateWorldTransform(leg.knee).rotation;
    const vec3 kneeAxis = quat::Rotate(kneeRotation, leg.kneeAxis);
    const quat kneeDelta =
        quat::FromAxisAngle(kneeAxis, (std::acos(std::clamp(R, -1.0f, 1.0f)) - K) * w * kSolverDegreesPerRadian);

    quat hipDelta;
    const float reachLength = reach.Length();
    // Measured with the knee already bent by its weighted delta, so the hip swing makes up for the
    // ankle's sideways shift.
    const vec3 ankleDirection = vec3::GetNormalized(thigh + quat::Rotate(kneeDelta, shin));
    // A target on the hip itself gives no direction to swing to: the knee alone bends.
    if (reachLength > kSolverMinBoneLength)
        hipDelta = quat::SlerpFromIdentity(
            quat::FromTwoVectors(ankleDirection, reach * (1.0f / reachLength), vec3(0.0f, 1.0f, 0.0f)), w);

    // The knee goes first: setting the hip carries the knee along, whereas writing this
    // precomputed knee rotation afterwards would cancel the swing there.
    SolverSetModelRotation(pose, leg.knee, kneeDelta * kneeRotation);
    SolverSetModelRotation(pose, leg.hip, hipDelta * pose.UpdateWorldTransform(leg.hip).rotation);
    return residual;
}
