#pragma once

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vector.h"

// A joint's position, rotation and scale relative to its parent (or to the model). Positions and
// scales are four lanes; the fourth lane is carried along and never read as meaningful. Every
// operation works in single precision in the order written, refinement steps included, so that the
// four-joint kernels of the pose sampler give the same bits as these.
struct alignas(16) JointTransform
{
    vec4 position{0.0f, 0.0f, 0.0f, 0.0f};
    quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    vec4 scale{1.0f, 1.0f, 1.0f, 1.0f};

    static constexpr float kWeightEpsilon = 0.00001f;

    void SetIdentity() { *this = JointTransform(); }
    void SetZero();

    static JointTransform MakeUnitScale(const vec4& position, const quat& rotation);
    // Position and rotation only; the scale is dropped.
    static void Assign(Transform& out, const JointTransform& in);

    // b applied after a: position b.p + rotate(b.q, a.p) (fourth lanes added), rotation b.q * a.q,
    // scale a.s * b.s. Scale does not enter the position.
    static void Compose(const JointTransform& a, JointTransform& out, const JointTransform& b);
    // The world transform of a child: the parent's scale stretches the child's offset but is not
    // passed on to the child's own scale.
    static void ComposeWithParent(const JointTransform& local, JointTransform& out, const JointTransform& parentWorld);
    static void Inverse(const JointTransform& in, JointTransform& out);
    // a in the frame of b; out may alias a or b.
    static void RelativeTo(const JointTransform& a, const JointTransform& b, JointTransform& out);
    static void ToMatrix(const JointTransform& in, mat4& out);
    static void LerpPerComponent(const JointTransform& a, const JointTransform& b, JointTransform& out, float w0,
                                 float w1, float w2, float w3);
    // acc += w * src, the rotation term negated when its dot product with acc has the sign bit set.
    static void Accumulate(JointTransform& acc, const JointTransform& src, float w0, float w1, float w2, float w3);
    // One refined 1/sqrt. A zero rotation becomes the identity (the plain rule divides by zero).
    static void NormalizeRotation(JointTransform& t);
    static void ResolveWeighted(JointTransform& t, float w0, float w1, float w2, float w3);

    // 1/s refined once; 0 for an exact 0, the unrefined value where the refined one is not a number.
    static float RefinedReciprocal(float s);
};
