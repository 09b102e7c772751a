/*
 * Blends the root movement of several clips into one offset and one delta for a frame. Each
 * request has its root track decoded at the previous and current times, the movement between them
 * is built, in pieces when a loop was crossed, and both results are masked before they enter the
 * weighted sums. The sums start at zero and must be resolved before they are copied out and tested
 * for the flags.
 */
#include "anim/pose/RootMotion.h"

#include "anim/data/JointTransform.h"
#include "anim/data/SkeletalAnimation.h"
#include "anim/pose/SampleRequest.h"

#include <cmath>

namespace
{
float RootSinePoly(float u)
{
    const float u2 = u * u;
    return u * (1.0f + u2 * (-0.16666667f + u2 * (0.008333332f + u2 * (-0.000198409f + u2 * 0.0000027526f))));
}

void KeepPart(JointTransform& t, const RootMotionRequest& r)
{
    t.position = vec4(t.position.x * r.translationMask.x, t.position.y * r.translationMask.y,
                      t.position.z * r.translationMask.z, t.position.w * r.rotationFraction);
    t.rotation = PartialRotation(t.rotation, r.rotationFraction);
}
} // namespace

quat PartialRotation(const quat& q, float f)
{
    const float c = q.w * q.w;
    float k0 = 1.0f - f;
    float k1 = f;
    // When c is near 1 both sines go to zero and their quotient loses its meaning, so the plain
    // weights 1 - f and f stay.
    if (c < 0.999f)
    {
        const float a = std::sqrt(1.0f - c) * (1.5707963f - 0.2145988f * c + 0.08897899f * c * c - 0.050174303f * c * c * c);
        const float s = RootSinePoly(a);
        k0 = RootSinePoly((1.0f - f) * a) / s;
        k1 = RootSinePoly(f * a) / s;
    }
    JointTransform t;
    t.rotation = quat(k1 * q.x, k1 * q.y, k1 * q.z, k0 + k1 * q.w);
    const quat& r = t.rotation;
    // A zero sum has no direction to normalise: a zero q at f = 1 gives k0 = 0 and comes back as
    // zero.
    if (r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w == 0.0f)
        return quat(0.0f, 0.0f, 0.0f, 0.0f);
    JointTransform::NormalizeRotation(t);
    return t.rotation;
}

u8 ExtractRootMotion(Transform& offset, Transform& delta, const RootMotionRequest* requests, u32 count)
{
    JointTransform accOffset, accDelta;
    accOffset.SetZero();
    accDelta.SetZero();
    float remaining = 1.0f;
    for (u32 i = 0; i < count; ++i)
    {
        const RootMotionRequest& r = requests[i];
        // Weights 0.7 and 0.6 enter as 0.7 and 0.3; taking exactly what is left makes the
        // remainder 0, which ends the loop.
        const float w = r.weight < remaining ? r.weight : remaining;
        remaining -= w;
        JointTransform P, C, D;
        SampleCompressedRoot(r.rootData, P, r.previousTime, nullptr);
        SampleCompressedRoot(r.rootData, C, r.time, nullptr);
        if (r.loopsCrossed == 0)
            JointTransform::RelativeTo(C, P, D);
        else
        {
            // From 0.9 to 0.1 in a loop over 0 to 1 the movement is 0.9 to 1, then 0 to 0.1; each
            // further crossing adds one whole loop in between.
            JointTransform S, E;
            SampleCompressedRoot(r.rootData, S, r.loopStart, nullptr);
            SampleCompressedRoot(r.rootData, E, r.loopEnd, nullptr);
            JointTransform::RelativeTo(E, P, D);
            if (r.loopsCrossed > 1)
            {
                JointTransform Q;
                JointTransform::RelativeTo(E, S, Q);
                for (s32 k = 1; k < r.loopsCrossed; ++k)
                    JointTransform::Compose(Q, D, D);
            }
            JointTransform tail;
            JointTransform::RelativeTo(C, S, tail);
            JointTransform::Compose(tail, D, D);
        }
        KeepPart(C, r);
        KeepPart(D, r);
        JointTransform::Accumulate(accOffset, C, w, w, w, w);
        JointTransform::Accumulate(accDelta, D, w, w, w, w);
        if (!(remaining > 0.0f))
            break;
    }
    JointTransform::ResolveWeighted(accOffset, 1.0f, 1.0f, 1.0f, 1.0f);
    JointTransform::ResolveWeighted(accDelta, 1.0f, 1.0f, 1.0f, 1.0f);
    accOffset.position.w = 0.0f;
    accDelta.position.w = 0.0f;
    JointTransform::Assign(offset, accOffset);
    JointTransform::Assign(delta, accDelta);
    u8 flags = 0;
    const vec4& p = accDelta.position;
    if (std::fabs(p.x) >= 0.00001f || std::fabs(p.y) >= 0.00001f || std::fabs(p.z) >= 0.00001f)
        flags |= 2;
    const quat& q = accDelta.rotation;
    // For a unit quaternion this is the squared sine of half the angle, so turns under about 0.36
    // degrees count as none.
    if (q.x * q.x + q.y * q.y + q.z * q.z >= 0.00001f)
        flags |= 1;
    return flags;
}
