/*
 * Builds, blends and converts rotations among quaternions, matrices, axis-angle pairs, Euler
 * angles and a packed form, and composes rigid placements from them. The blends finish in
 * Normalize, which also turns a vanishing sum into the identity; Transform::Multiply uses the
 * cheaper FastRenormalize. Since q and -q are the same rotation, several functions flip signs
 * freely. Matrices act on row vectors, so row i is the image of axis i.
 */
#include "core/Quat.h"

#include "core/Matrix.h"

quat quat::Inverse(const quat& q)
{
    const float n = Dot(q, q);
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

float quat::Normalize(quat& q)
{
    const float length = std::sqrt(Dot(q, q));
    if (length - kMathEpsilon < 0.0f)
    {
        q.x *= 0.0f;
        q.y *= 0.0f;
        q.z *= 0.0f;
        q.w = 1.0f;
    }
    else
    {
        q.x /= length;
        q.y /= length;
        q.z /= length;
        q.w /= length;
    }
    // Rounding can leave w just past 1, where the acos in SlerpFromIdentity would give NaN.
    q.w = Clamp(q.w, -1.0f, 1.0f);
    return length;
}

// Each step is f * (1.5 - e * f * f), without root or division. At length 1.1, e is 0.605 and f
// goes to 0.895, then 0.9088, against the exact 0.9091.
void quat::FastRenormalize(quat& q)
{
    const float e = Dot(q, q) / 2.0f;
    float f = 1.5f - e;
    f = 1.5f * f - e * f * f * f;
    q.x *= f;
    q.y *= f;
    q.z *= f;
    q.w = Clamp(q.w * f, -1.0f, 1.0f);
}

vec3 quat::GetZAxis(const quat& q)
{
    return {2.0f * (q.x * q.z + q.y * q.w), 2.0f * (q.y * q.z - q.x * q.w), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
}

quat quat::Lerp(const quat& from, const quat& to, float t)
{
    quat out(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t,
             from.w + (to.w - from.w) * t);
    Normalize(out);
    return out;
}

quat quat::NLerp(const quat& from, const quat& to, float t)
{
    // A negative dot flips `from`, so t = 0 then gives -from while t = 1 still gives `to`; Slerp
    // flips `to` instead.
    const float s = Dot(from, to) >= 0.0f ? 1.0f - t : t - 1.0f;
    quat out(from.x * s + to.x * t, from.y * s + to.y * t, from.z * s + to.z * t, from.w * s + to.w * t);
    Normalize(out);
    return out;
}

quat quat::Slerp(const quat& from, const quat& to, float t)
{
    quat target = to;
    float d = Dot(from, to);
    if (d < 0.0f)
    {
        target = quat(-to.x, -to.y, -to.z, -to.w);
        d = -d;
    }
    // Near 1 both sine weights shrink towards zero, and a d rounded above 1 has no arc cosine.
    if (d >= 0.999f)
        return Lerp(from, target, t);
    // Dividing by sin(angle) only rescales; the normalisation does that instead.
    const float angle = AcosDegrees(d);
    // For d = 0.5 the angle is 60 degrees; t = 0.25 gives weights 0.7071 and 0.2588, and the blend
    // has length 0.866, the sine of 60.
    const float a = std::sin(DegToRad((1.0f - t) * angle));
    const float b = std::sin(DegToRad(t * angle));
    quat out(from.x * a + target.x * b, from.y * a + target.y * b, from.z * a + target.z * b,
             from.w * a + target.w * b);
    Normalize(out);
    return out;
}

quat quat::SlerpFromIdentity(const quat& q, float t)
{
    float p = t;
    float r = 1.0f - t;
    if (std::fabs(q.w) < 0.999f && t > kMathEpsilon)
    {
        const float angle = std::acos(q.w);
        p = std::sin(t * angle);
        r = std::sin((1.0f - t) * angle);
    }
    // The identity adds to w alone; for a negative w it enters as -1, the same rotation on q's
    // side.
    quat out(q.x * p, q.y * p, q.z * p, q.w * p + (q.w >= 0.0f ? r : -r));
    Normalize(out);
    return out;
}

mat4 quat::ToMatrix(const quat& q)
{
    mat4 m;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m.m[0][1] = 2.0f * (x * y + w * z);
    m.m[0][2] = 2.0f * (x * z - w * y);
    m.m[1][0] = 2.0f * (x * y - w * z);
    m.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m.m[1][2] = 2.0f * (y * z + w * x);
    m.m[2][0] = 2.0f * (x * z + w * y);
    m.m[2][1] = 2.0f * (y * z - w * x);
    m.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return m;
}

quat quat::FromMatrix(const mat4& mat)
{
    const auto& m = mat.m;
    // For a rotation this is four times w squared, so above 1 means |w| exceeds 0.5 and is large
    // enough to divide by.
    const float trace = m[0][0] + m[1][1] + m[2][2] + 1.0f;
    if (trace > 1.0f)
    {
        const float s = std::sqrt(trace);
        const float s2 = 2.0f * s;
        return {(m[1][2] - m[2][1]) / s2, (m[2][0] - m[0][2]) / s2, (m[0][1] - m[1][0]) / s2, s / 2.0f};
    }
    // Here |w| is at most 0.5, so the largest vector component is at least 0.5 and s, four times
    // it, at least 2. A half turn about X has diagonal 1, -1, -1, giving s = 4 and x = 1.
    int index = 0;
    if (m[0][0] < m[1][1])
        index = 1;
    if (m[index][index] < m[2][2])
        index = 2;
    if (index == 0)
    {
        const float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        return {s / 4.0f, (m[1][0] + m[0][1]) / s, (m[2][0] + m[0][2]) / s, (m[1][2] - m[2][1]) / s};
    }
    if (index == 1)
    {
        const float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
        return {(m[1][0] + m[0][1]) / s, s / 4.0f, (m[2][1] + m[1][2]) / s, (m[2][0] - m[0][2]) / s};
    }
    const float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
    return {(m[2][0] + m[0][2]) / s, (m[2][1] + m[1][2]) / s, s / 4.0f, (m[0][1] - m[1][0]) / s};
}

quat quat::FromAxisAngle(const AxisAngle& aa)
{
    float half = aa.degrees * 0.5f;
    // Adding 180 to the half angle negates the quaternion and keeps the rotation: -90 degrees
    // gives half 135 and w = -0.7071, which ToAxisAngle reads back as 270.
    if (half < 0.0f)
        half += 180.0f;
    const float radians = DegToRad(half);
    const float s = std::sin(radians);
    return {aa.axis.x * s, aa.axis.y * s, aa.axis.z * s, std::cos(radians)};
}

AxisAngle quat::ToAxisAngle(const quat& q)
{
    const vec3 v(q.x, q.y, q.z);
    const float length = v.Length();
    if (length > 0.0f)
        return {v / length, 2.0f * AcosDegrees(q.w)};
    return {vec3(1.0f, 0.0f, 0.0f), 0.0f};
}

quat quat::FromTwoVectors(const vec3& from, const vec3& to, const vec3& fallback)
{
    const vec3 c = vec3::Cross(from, to);
    const float d = Clamp(::Dot(from, to), -1.0f, 1.0f);
    if (d < -0.99925f)
        return FromAxisAngle(vec3::OrthonormalPartOrAxis(from, fallback), 180.0f);
    // For an angle A between the vectors, s is 2 * cos(A / 2) and c has length sin(A), so c / s
    // has length sin(A / 2). s nears zero for opposite vectors, hence the branch above. X to Y
    // gives (0, 0, 0.7071, 0.7071).
    const float s = std::sqrt((d + 1.0f) * 2.0f);
    quat out(c.x / s, c.y / s, c.z / s, s / 2.0f);
    Normalize(out);
    return out;
}

quat quat::FromZAxisTo(const vec3& d)
{
    // The half-angle form of FromTwoVectors with `from` fixed at +Z, whose cross product with d is
    // (-d.y, d.x, 0).
    const float z = Clamp(d.z, -1.0f, 1.0f);
    const float m = std::sqrt(2.0f * z + 2.0f);
    quat q(0.0f, 1.0f, 0.0f, 0.0f); // d almost -Z: a half turn about +Y
    if (z + 0.99925f >= 0.0f)
        q = quat(-d.y / m, d.x / m, 0.0f, m / 2.0f);
    Normalize(q);
    return q;
}

quat quat::FromDirection(const vec3& d, const vec3& up)
{
    const quat r = FromZAxisTo(d);
    const vec3 s = Rotate(r, vec3(0.0f, 1.0f, 0.0f));
    const float roll = vec3::AngleAroundAxis(up, d, s);
    // The roll stands on the left to act after r; turning about d leaves +Z on d.
    return FromAxisAngle(d, roll) * r;
}

// The omitted component is rebuilt as non-negative. No field decodes to exactly zero: 16383 and
// 16384 give about -0.00002 and +0.00002.
quat quat::FromPacked48(u64 bits)
{
    // (n - 16383.5) * sqrt(2) / 32767: the stored components lie within +-1/sqrt(2).
    const auto field = [bits](int shift) { return (float((bits >> shift) & 0x7FFF) - 16383.5f) * 4.3159689e-05f; };
    const float a = field(32);
    const float b = field(17);
    const float c = field(2);
    // Rounding can push the sum of squares a hair past 1; the omitted component is then 0.
    const float r = std::sqrt(Max(1.0f - a * a - b * b - c * c, 0.0f));
    switch (bits & 3)
    {
    case 0:
        return {r, a, b, c};
    case 1:
        return {a, r, b, c};
    case 2:
        return {a, b, r, c};
    default:
        return {a, b, c, r};
    }
}

Euler quat::ToEuler(const quat& q) { return Euler::FromMatrix(ToMatrix(q)); }

quat Euler::ToQuat(const Euler& e)
{
    const float hx = DegToRad(e.x * 0.5f);
    const float hy = DegToRad(e.y * 0.5f);
    const float hz = DegToRad(e.z * 0.5f);
    const float cx = std::cos(hx), sx = std::sin(hx);
    const float cy = std::cos(hy), sy = std::sin(hy);
    const float cz = std::cos(hz), sz = std::sin(hz);
    return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
            cx * cy * cz + sx * sy * sz};
}

mat4 Euler::ToMatrix(const Euler& e)
{
    const float rx = DegToRad(e.x), ry = DegToRad(e.y), rz = DegToRad(e.z);
    const float cx = std::cos(rx), sx = std::sin(rx);
    const float cy = std::cos(ry), sy = std::sin(ry);
    const float cz = std::cos(rz), sz = std::sin(rz);
    mat4 m;
    m.SetRow(0, vec3(cy * cz, cy * sz, -sy), 0.0f);
    m.SetRow(1, vec3(sx * sy * cz - cx * sz, cx * cz + sx * sy * sz, sx * cy), 0.0f);
    m.SetRow(2, vec3(cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy), 0.0f);
    return m;
}

// Peels the turns off from the right: z from the first row, y once z is undone, then x. With y at
// 90 or -90 that row has no x or y part, so z is set to 0 and x takes the whole turn. Folding z
// moves a half turn into x and y: (0, 0, 120) comes back with z = -60.
Euler Euler::FromMatrix(const mat4& m)
{
    float z = 0.0f;
    if (!(std::fabs(m.m[0][0]) < kMathEpsilon && std::fabs(m.m[0][1]) < kMathEpsilon))
        z = std::atan2(m.m[0][1], m.m[0][0]) * kRadToDeg;
    if (z < -90.0f)
        z += 180.0f;
    if (z > 90.0f)
        z -= 180.0f;
    const mat4 m1 = m * mat4::RotationZ(-z);
    const float y = std::atan2(-m1.m[0][2], m1.m[0][0]) * kRadToDeg;
    const mat4 m2 = m1 * mat4::RotationY(-y);
    const float x = std::atan2(m2.m[1][2], m2.m[1][1]) * kRadToDeg;
    return {x, y, z};
}

Transform Transform::Multiply(const Transform& parent, const Transform& child)
{
    Transform out;
    out.position = parent.position + quat::Rotate(parent.rotation, child.position);
    out.rotation = parent.rotation * child.rotation;
    // Rounding would otherwise build up along a chain of parents.
    quat::FastRenormalize(out.rotation);
    return out;
}

Transform Transform::InverseMultiply(const Transform& a, const Transform& b)
{
    const quat inverse = a.rotation.Conjugate();
    return {quat::Rotate(inverse, b.position - a.position), inverse * b.rotation};
}

vec3 Transform::InverseTransformPoint(const Transform& a, const vec3& p)
{
    return quat::Rotate(a.rotation.Conjugate(), p - a.position);
}
