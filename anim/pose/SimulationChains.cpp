/*
 * Bends skinning's copy of the world transforms towards simulated particles, one chain after
 * another. ApplySimulationChains drops the chains it can't apply and sends each other one to a
 * single walk: moving positions, turning joints from rest to simulated directions, or rebuilding
 * rotations from the bind pose. The walks write joints in chain order and blend by the chain's
 * weight. The bind pose walk reads the parent it has just written, so its elements must run from
 * parent to child.
 */
#include "anim/pose/SimulationChains.h"

#include "anim/data/JointTransform.h"
#include "anim/pose/Pose.h"

#include <cmath>

namespace
{
vec3 Unit(const vec3& v)
{
    const float lengthSq = v.LengthSquared();
    return lengthSq > 0.0f ? v * (1.0f / std::sqrt(lengthSq)) : vec3();
}

// The shortest-arc rotation turning unit u into unit v; nearly opposite directions turn half way
// round an axis perpendicular to u.
quat ArcBetween(const vec3& u, const vec3& v)
{
    const float d = Dot(u, v);
    if (d < -0.99925f)
        return quat::FromTwoVectors(u, v, vec3(1.0f, 0.0f, 0.0f));
    // s is the square of twice the cosine of half the angle: at a right angle s = 2 and the w part
    // is 1.414 * 0.5 = 0.707. This holds only for inputs of unit length.
    const float s = 2.0f + 2.0f * d;
    float r = 1.0f / std::sqrt(s);
    r = r + (r * 0.5f) * (1.0f - s * r * r);
    const float k = std::sqrt(s);
    const vec3 c = vec3::Cross(u, v) * r;
    return {c.x, c.y, c.z, k * 0.5f};
}

void Blend(JointTransform& w, const JointTransform& target, float weight)
{
    if (weight < 0.99999f)
        JointTransform::LerpPerComponent(w, target, w, weight, weight, weight, weight);
    else
        w = target;
}
} // namespace

void MoveJointsToParticles(const SimulationChain& chain, JointTransform* W, float weight, u32 n)
{
    for (u32 i = chain.includeRoot ? 0 : 1; i < chain.jointCount; ++i)
    {
        const u32 j = chain.joints[i];
        if (j >= n)
            return;
        W[j].position = W[j].position + (chain.positions[i] - W[j].position) * weight;
    }
}

void AimJointsToSegments(const SimulationChain& chain, float weight, u32 n, JointTransform* W)
{
    quat q0;
    if (chain.includeRoot && chain.jointCount > 1 && chain.joints[1] < n && chain.joints[0] < n)
    {
        // q0 has to be worked out before the loop, which overwrites the two positions it reads.
        // The small share of the rest direction leaves a usable direction when both joints lie at
        // the same point.
        const vec3 rest0 = chain.restDirections[0].xyz();
        const vec3 v = Unit(W[chain.joints[1]].position.xyz() - W[chain.joints[0]].position.xyz() + rest0 * 0.001f);
        q0 = ArcBetween(v, rest0);
    }
    for (u32 i = chain.includeRoot ? 0 : 1; i < chain.jointCount; ++i)
    {
        const u32 j = chain.joints[i];
        if (j >= n)
            return;
        const quat qi = ArcBetween(chain.restDirections[i].xyz(), chain.directions[i].xyz());
        JointTransform target = W[j];
        target.rotation = quat::Multiply(quat::Multiply(q0, qi), W[j].rotation);
        target.position = vec4(chain.positions[i].xyz(), W[j].position.w);
        Blend(W[j], target, weight);
    }
}

void AimChainToParticles(const Pose& pose, const SimulationChain& chain, float weight, u32 n, JointTransform* W,
                         u32 start, u32 groupCount, const s32* segmentCounts)
{
    if (weight < 0.00001f)
        return;
    const Rig* rig = pose.GetRig();
    if (!rig)
        return;
    const JointTransform identity;
    const JointTransform* bind = pose.GetBindPose();
    const s16* parents = pose.GetParents();
    u32 s = start;
    // Groups follow one another: from start 1, counts 3 and 2 cover elements 1 to 3 and 4 to 5.
    for (u32 g = 0; g < groupCount; ++g)
    {
        const u32 count = segmentCounts[g] > 0 ? u32(segmentCounts[g]) : 0u;
        if (s >= chain.jointCount)
            return;
        // A group starts from the rig's parent of its first joint; inside the group each element
        // counts as the child of the one before it.
        s32 prev = parents[chain.joints[s]];
        quat q;
        if (prev >= 0)
        {
            JointTransform bindModel;
            pose.GetBindModelTransform(bindModel, u32(prev));
            q = bindModel.rotation;
        }
        for (u32 i = s; i < s + count && i < chain.jointCount; ++i)
        {
            const u32 j = chain.joints[i];
            if (j >= n)
                return;
            const JointTransform& parent = prev >= 0 && u32(prev) < n ? W[prev] : identity;
            // Both directions are brought into the parent's frame, the rest one through the bind
            // rotation and the simulated one through the parent's current rotation, so the arc
            // holds only the bend that the simulation adds to the bind pose.
            const vec3 a = Unit(quat::Rotate(q.Conjugate(), chain.restDirections[i].xyz()));
            const vec3 b = Unit(quat::Rotate(parent.rotation.Conjugate(), chain.directions[i].xyz()));
            JointTransform target;
            target.position = chain.positions[i];
            target.rotation = quat::Multiply(quat::Multiply(parent.rotation, ArcBetween(a, b)), bind[j].rotation);
            target.scale = vec4(1.0f, 1.0f, 1.0f, 1.0f);
            JointTransform::LerpPerComponent(W[j], target, W[j], weight, weight, weight, weight);
            W[j].scale = vec4(1.0f, 1.0f, 1.0f, 1.0f);
            // q moves on with prev, so it is again the bind rotation of the next element's parent.
            q = quat::Multiply(q, bind[j].rotation);
            prev = s32(j);
        }
        s += count;
    }
}

void ApplySimulationChains(u32 count, const SimulationChain* chains, const Pose& pose, u32 n, JointTransform* W)
{
    for (u32 c = 0; c < count; ++c)
    {
        const SimulationChain& chain = chains[c];
        if (chain.rootJoint >= n || chain.jointCount == 0 || !chain.positions)
            continue;
        const vec4& scale = W[chain.rootJoint].scale;
        if (scale.x == 0.0f && scale.y == 0.0f && scale.z == 0.0f && scale.w == 0.0f)
            continue;
        if (chain.segmentGroupCount != 0)
            AimChainToParticles(pose, chain, chain.weight, n, W, 1, chain.segmentGroupCount, chain.segmentCounts);
        else if (chain.positionsOnly)
            MoveJointsToParticles(chain, W, chain.weight, n);
        else if (chain.aimWithReference)
        {
            // jointCount is at least 1 here, so the subtraction cannot wrap: five elements without
            // the root give four segments, starting at element 1.
            const s32 segments = s32(chain.includeRoot ? chain.jointCount : chain.jointCount - 1);
            AimChainToParticles(pose, chain, chain.weight, n, W, chain.includeRoot ? 0 : 1, 1, &segments);
        }
        else
            AimJointsToSegments(chain, chain.weight, n, W);
    }
}
