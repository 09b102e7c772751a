/*
 * Combines, inverts, blends and converts joint transforms made of a position, a rotation and a
 * scale, where the fourth position and scale lanes are carried as separate scalars. Functions that
 * build a new JointTransform from others fill a local and copy it last, so out may be one of the
 * inputs. A weighted blend runs in steps: start from zero, call Accumulate per source, then
 * ResolveWeighted with the summed weights.
 */
#include "anim/data/JointTransform.h"

#include <cmath>
#include <cstring>

namespace
{
vec4 RotateLanes(const quat& q, const vec4& v, float fourth)
{
    const vec3 r = quat::Rotate(q, vec3(v.x, v.y, v.z));
    return {r.x, r.y, r.z, fourth};
}

bool SignBitSet(float f) { return std::signbit(f); }

// r' = r + (r/2)(1 - n r^2) with r = 1/sqrt(n).
float RefinedInverseSqrt(float n)
{
    // n must not be zero: r would be infinite and the correction NaN, so callers branch on zero
    // first.
    const float r = 1.0f / std::sqrt(n);
    return r + (r * 0.5f) * (1.0f - n * r * r);
}
} // namespace

// Clears scale and rotation as well, so the result is an empty sum and not an identity transform.
void JointTransform::SetZero() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

JointTransform JointTransform::MakeUnitScale(const vec4& position, const quat& rotation)
{
    JointTransform t;
    t.position = position;
    t.rotation = rotation;
    return t;
}

void JointTransform::Assign(Transform& out, const JointTransform& in)
{
    out.position = vec3(in.position.x, in.position.y, in.position.z);
    out.rotation = in.rotation;
}

// Applies a, then b. Scales multiply, but b's scale does not stretch a's position: with no
// rotation, a at x 1 and b at x 5 with scale 2 give x 6, where ComposeWithParent gives 7.
void JointTransform::Compose(const JointTransform& a, JointTransform& out, const JointTransform& b)
{
    JointTransform r;
    r.position = b.position + RotateLanes(b.rotation, a.position, 0.0f);
    r.position.w = b.position.w + a.position.w;
    r.rotation = quat::Multiply(b.rotation, a.rotation);
    r.scale = {a.scale.x * b.scale.x, a.scale.y * b.scale.y, a.scale.z * b.scale.z, a.scale.w * b.scale.w};
    out = r;
}

// The parent's scale stretches the local position only; the result keeps the local scale, so scale
// is not passed down a chain.
void JointTransform::ComposeWithParent(const JointTransform& local, JointTransform& out, const JointTransform& parent)
{
    JointTransform r;
    const vec4 scaled{parent.scale.x * local.position.x, parent.scale.y * local.position.y,
                      parent.scale.z * local.position.z, parent.scale.w * local.position.w};
    r.position = parent.position + RotateLanes(parent.rotation, scaled, 0.0f);
    r.position.w = parent.position.w + scaled.w;
    r.rotation = quat::Multiply(parent.rotation, local.rotation);
    r.scale = local.scale;
    out = r;
}

float JointTransform::RefinedReciprocal(float s)
{
    if (s == 0.0f)
        return 0.0f;
    const float r = 1.0f / s;
    const float refined = r + r * (1.0f - s * r);
    // The correction is NaN when s is infinite or so small that 1 / s overflows; the plain
    // quotient, 0 or infinity, is then kept.
    return std::isnan(refined) ? r : refined;
}

// Undoes Compose, so the position is not divided by scale. The conjugate is the inverse only for a
// unit rotation, and a zero scale lane stays zero.
void JointTransform::Inverse(const JointTransform& in, JointTransform& out)
{
    JointTransform r;
    r.scale = {RefinedReciprocal(in.scale.x), RefinedReciprocal(in.scale.y), RefinedReciprocal(in.scale.z),
               RefinedReciprocal(in.scale.w)};
    r.rotation = in.rotation.Conjugate();
    const vec3 p = quat::Rotate(r.rotation, vec3(in.position.x, in.position.y, in.position.z));
    r.position = {-p.x, -p.y, -p.z, -in.position.w};
    out = r;
}

// Gives the transform that Compose with b turns back into a, for a unit b.rotation and nonzero b
// scale lanes.
void JointTransform::RelativeTo(const JointTransform& a, const JointTransform& b, JointTransform& out)
{
    JointTransform r;
    const quat conj = b.rotation.Conjugate();
    const vec3 d = quat::Rotate(conj, vec3(a.position.x - b.position.x, a.position.y - b.position.y,
                                           a.position.z - b.position.z));
    r.position = {d.x, d.y, d.z, a.position.w - b.position.w};
    r.rotation = quat::Multiply(conj, a.rotation);
    r.scale = {a.scale.x * RefinedReciprocal(b.scale.x), a.scale.y * RefinedReciprocal(b.scale.y),
               a.scale.z * RefinedReciprocal(b.scale.z), a.scale.w * RefinedReciprocal(b.scale.w)};
    out = r;
}

// Rows hold the rotated axes times their scale, with translation in the last row. The rotation
// must be unit length; the fourth position and scale lanes are dropped.
void JointTransform::ToMatrix(const JointTransform& in, mat4& out)
{
    const float x = in.rotation.x, y = in.rotation.y, z = in.rotation.z, w = in.rotation.w;
    const vec4& s = in.scale;
    out.m[0][0] = s.x * (1.0f - 2.0f * y * y - 2.0f * z * z);
    out.m[0][1] = s.x * (2.0f * x * y + 2.0f * z * w);
    out.m[0][2] = s.x * (2.0f * x * z - 2.0f * y * w);
    out.m[0][3] = 0.0f;
    out.m[1][0] = s.y * (2.0f * x * y - 2.0f * z * w);
    out.m[1][1] = s.y * (1.0f - 2.0f * x * x - 2.0f * z * z);
    out.m[1][2] = s.y * (2.0f * y * z + 2.0f * x * w);
    out.m[1][3] = 0.0f;
    out.m[2][0] = s.z * (2.0f * x * z + 2.0f * y * w);
    out.m[2][1] = s.z * (2.0f * y * z - 2.0f * x * w);
    out.m[2][2] = s.z * (1.0f - 2.0f * x * x - 2.0f * y * y);
    out.m[2][3] = 0.0f;
    out.m[3][0] = in.position.x;
    out.m[3][1] = in.position.y;
    out.m[3][2] = in.position.z;
    out.m[3][3] = 1.0f;
}

void JointTransform::LerpPerComponent(const JointTransform& a, const JointTransform& b, JointTransform& out, float w0,
                                      float w1, float w2, float w3)
{
    const float w[4] = {w0, w1, w2, w3};
    JointTransform r;
    for (int i = 0; i < 4; ++i)
    {
        r.position[i] = a.position[i] + w[i] * (b.position[i] - a.position[i]);
        r.scale[i] = a.scale[i] + w[i] * (b.scale[i] - a.scale[i]);
        (&r.rotation.x)[i] = (&a.rotation.x)[i] + w[i] * ((&b.rotation.x)[i] - (&a.rotation.x)[i]);
    }
    // The lerp above aligns no signs, so q and -q at weight 0.5 cancel to length zero and give the
    // zero quaternion.
    const quat& q = r.rotation;
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n == 0.0f)
        r.rotation = quat(0.0f, 0.0f, 0.0f, 0.0f);
    else
    {
        const float f = RefinedInverseSqrt(n);
        r.rotation = quat(q.x * f, q.y * f, q.z * f, q.w * f);
    }
    out = r;
}

void JointTransform::Accumulate(JointTransform& acc, const JointTransform& src, float w0, float w1, float w2, float w3)
{
    const float w[4] = {w0, w1, w2, w3};
    const quat& a = acc.rotation;
    const quat& s = src.rotation;
    const float d = a.x * s.x + a.y * s.y + a.z * s.z + a.w * s.w;
    // Taken before the loop changes acc. Since q and -q are the same rotation, a source on the
    // opposite side is added negated and does not cancel the sum.
    const bool negate = SignBitSet(d);
    for (int i = 0; i < 4; ++i)
    {
        acc.position[i] += w[i] * src.position[i];
        acc.scale[i] += w[i] * src.scale[i];
        const float term = w[i] * (&src.rotation.x)[i];
        (&acc.rotation.x)[i] += negate ? -term : term;
    }
}

void JointTransform::NormalizeRotation(JointTransform& t)
{
    quat& q = t.rotation;
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n == 0.0f)
    {
        q = quat();
        return;
    }
    const float f = RefinedInverseSqrt(n);
    q = quat(q.x * f, q.y * f, q.z * f, q.w * f);
}

// Each weight is its lane's total: x values 4 and 8 at weights 0.5 and 1.5 sum to 14, and 14 / 2
// gives 7. Lanes at or below the epsilon become zero.
void JointTransform::ResolveWeighted(JointTransform& t, float w0, float w1, float w2, float w3)
{
    const float w[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i)
    {
        float inv = 0.0f;
        if (w[i] > kWeightEpsilon)
        {
            const float r = 1.0f / w[i];
            inv = r + r * (1.0f - w[i] * r);
        }
        t.position[i] *= inv;
        t.scale[i] *= inv;
    }
    quat& q = t.rotation;
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n == 0.0f)
        q = quat(0.0f, 0.0f, 0.0f, 0.0f);
    else
    {
        const float f = RefinedInverseSqrt(n);
        q = quat(q.x * f, q.y * f, q.z * f, q.w * f);
    }
    // n is the squared length before normalising, so a nearly cancelled sum gets the default
    // rotation whichever branch ran.
    if (n < kWeightEpsilon)
        q = quat();
    const vec4& s = t.scale;
    // Tested after the division; a vanishing xyz scale resets the fourth lane to one too.
    if (s.x * s.x + s.y * s.y + s.z * s.z < kWeightEpsilon)
        t.scale = {1.0f, 1.0f, 1.0f, 1.0f};
}
