#include "core/Matrix.h"

#include <immintrin.h>

#include <cstring>

namespace
{
const mat4 kIdentityMatrix;
const mat4 kZeroMatrix = {{{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}};
} // namespace

const mat4& mat4::Identity() { return kIdentityMatrix; }

const mat4& mat4::Zero() { return kZeroMatrix; }

bool mat4::operator==(const mat4& o) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c])
                return false;
    return true;
}

mat4 mat4::RotationX(float degrees)
{
    mat4 out;
    if (degrees == 0.0f)
        return out;
    const float radians = DegToRad(degrees);
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    out.m[1][1] = c;
    out.m[1][2] = s;
    out.m[2][1] = -s;
    out.m[2][2] = c;
    return out;
}

mat4 mat4::RotationY(float degrees)
{
    mat4 out;
    if (degrees == 0.0f)
        return out;
    const float radians = DegToRad(degrees);
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    out.m[0][0] = c;
    out.m[0][2] = -s;
    out.m[2][0] = s;
    out.m[2][2] = c;
    return out;
}

mat4 mat4::RotationZ(float degrees)
{
    mat4 out;
    if (degrees == 0.0f)
        return out;
    const float radians = DegToRad(degrees);
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
    return out;
}

mat4 mat4::Multiply(const mat4& a, const mat4& b)
{
    // Row i of the product is sum_k a[i][k] * row k of b, added in k order exactly as the scalar
    // formula, so the four lanes round the same way it does.
    const __m128 b0 = _mm_loadu_ps(b.m[0]);
    const __m128 b1 = _mm_loadu_ps(b.m[1]);
    const __m128 b2 = _mm_loadu_ps(b.m[2]);
    const __m128 b3 = _mm_loadu_ps(b.m[3]);
    mat4 out;
    for (int i = 0; i < 4; ++i)
    {
        __m128 row = _mm_mul_ps(_mm_set1_ps(a.m[i][0]), b0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[i][1]), b1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[i][2]), b2));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[i][3]), b3));
        _mm_storeu_ps(out.m[i], row);
    }
    return out;
}

vec4 mat4::TransformVec4(const vec4& v, const mat4& m)
{
    vec4 out;
    for (int j = 0; j < 4; ++j)
        out[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + v.w * m.m[3][j];
    return out;
}

vec3 mat4::TransformPoint(const vec3& p, const mat4& m)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

vec3 mat4::TransformVector(const vec3& d, const mat4& m)
{
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

vec3 mat4::TransformPointProjective(const vec3& p, const mat4& m)
{
    const vec4 q = TransformVec4(vec4(p, 1.0f), m);
    if (std::fabs(q.w) >= kFloatEpsilon)
        return q.xyz() / q.w;
    return q.xyz() * 1e9f;
}

bool mat4::Invert(const mat4& m, mat4& out, float* determinant)
{
    // Cofactors from the 2x2 minors of rows 0-1 (s) and rows 2-3 (t): the determinant is the
    // Laplace expansion over those row pairs, and an all-zero row makes every term of it vanish.
    const float* a = m.m[0];
    const float* b = m.m[1];
    const float* c = m.m[2];
    const float* d = m.m[3];
    const float s0 = a[0] * b[1] - b[0] * a[1];
    const float s1 = a[0] * b[2] - b[0] * a[2];
    const float s2 = a[0] * b[3] - b[0] * a[3];
    const float s3 = a[1] * b[2] - b[1] * a[2];
    const float s4 = a[1] * b[3] - b[1] * a[3];
    const float s5 = a[2] * b[3] - b[2] * a[3];
    const float t5 = c[2] * d[3] - d[2] * c[3];
    const float t4 = c[1] * d[3] - d[1] * c[3];
    const float t3 = c[1] * d[2] - d[1] * c[2];
    const float t2 = c[0] * d[3] - d[0] * c[3];
    const float t1 = c[0] * d[2] - d[0] * c[2];
    const float t0 = c[0] * d[1] - d[0] * c[1];
    const float det = s0 * t5 - s1 * t4 + s2 * t3 + s3 * t2 - s4 * t1 + s5 * t0;
    if (det == 0.0f)
        return false;
    if (determinant)
        *determinant = det;
    const float k = 1.0f / det;
    mat4 r;
    r.m[0][0] = (b[1] * t5 - b[2] * t4 + b[3] * t3) * k;
    r.m[0][1] = (-a[1] * t5 + a[2] * t4 - a[3] * t3) * k;
    r.m[0][2] = (d[1] * s5 - d[2] * s4 + d[3] * s3) * k;
    r.m[0][3] = (-c[1] * s5 + c[2] * s4 - c[3] * s3) * k;
    r.m[1][0] = (-b[0] * t5 + b[2] * t2 - b[3] * t1) * k;
    r.m[1][1] = (a[0] * t5 - a[2] * t2 + a[3] * t1) * k;
    r.m[1][2] = (-d[0] * s5 + d[2] * s2 - d[3] * s1) * k;
    r.m[1][3] = (c[0] * s5 - c[2] * s2 + c[3] * s1) * k;
    r.m[2][0] = (b[0] * t4 - b[1] * t2 + b[3] * t0) * k;
    r.m[2][1] = (-a[0] * t4 + a[1] * t2 - a[3] * t0) * k;
    r.m[2][2] = (d[0] * s4 - d[1] * s2 + d[3] * s0) * k;
    r.m[2][3] = (-c[0] * s4 + c[1] * s2 - c[3] * s0) * k;
    r.m[3][0] = (-b[0] * t3 + b[1] * t1 - b[2] * t0) * k;
    r.m[3][1] = (a[0] * t3 - a[1] * t1 + a[2] * t0) * k;
    r.m[3][2] = (-d[0] * s3 + d[1] * s1 - d[2] * s0) * k;
    r.m[3][3] = (c[0] * s3 - c[1] * s1 + c[2] * s0) * k;
    out = r;
    return true;
}

mat4 mat4::InverseOrIdentity(const mat4& m)
{
    mat4 out;
    if (!Invert(m, out))
        return Identity();
    return out;
}

mat4 mat4::InverseRigid(const mat4& m)
{
    mat4 out;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = m.m[c][r];
        out.m[r][3] = 0.0f;
    }
    const vec3 t = m.Row(3);
    out.m[3][0] = -Dot(t, m.Row(0));
    out.m[3][1] = -Dot(t, m.Row(1));
    out.m[3][2] = -Dot(t, m.Row(2));
    out.m[3][3] = m.m[3][3];
    return out;
}

mat4 mat4::LookAt(const vec3& eye, const vec3& target, const vec3& up)
{
    const vec3 z = vec3::GetNormalized(eye - target);
    const vec3 u = vec3::OrthonormalPartOrAxis(z, vec3::GetNormalized(up));
    const vec3 x = vec3::Cross(u, z);
    mat4 out;
    out.m[0][0] = x.x;
    out.m[0][1] = u.x;
    out.m[0][2] = z.x;
    out.m[1][0] = x.y;
    out.m[1][1] = u.y;
    out.m[1][2] = z.y;
    out.m[2][0] = x.z;
    out.m[2][1] = u.z;
    out.m[2][2] = z.z;
    out.m[3][0] = -Dot(x, eye);
    out.m[3][1] = -Dot(u, eye);
    out.m[3][2] = -Dot(z, eye);
    return out;
}

mat4 mat4::LookAtWorld(const vec3& eye, const vec3& target, const vec3& up)
{
    const vec3 toEye = eye - target;
    const vec3 z = toEye / toEye.Length();
    const vec3 u = vec3::OrthonormalPartOrAxis(z, up);
    const vec3 x = vec3::Cross(u, z);
    mat4 out;
    out.SetRow(0, x, 0.0f);
    out.SetRow(1, u, 0.0f);
    out.SetRow(2, z, 0.0f);
    out.SetRow(3, eye, 1.0f);
    return out;
}

namespace
{
struct ProjectionTerms
{
    float f;
    float aspect;
    float q;
};

ProjectionTerms MakeProjectionTerms(float fovYDegrees, float aspect, float nearZ, float farZ)
{
    return {1.0f / std::tan(DegToRad(fovYDegrees * 0.5f)), Max(aspect, kMathEpsilon),
            farZ / Min(nearZ - farZ, -kMathEpsilon)};
}
} // namespace

mat4 mat4::Perspective(float fovYDegrees, float aspect, float nearZ, float farZ)
{
    const ProjectionTerms t = MakeProjectionTerms(fovYDegrees, aspect, nearZ, farZ);
    mat4 out = Zero();
    out.m[0][0] = t.f / t.aspect;
    out.m[1][1] = t.f;
    out.m[2][2] = t.q;
    out.m[2][3] = -1.0f;
    out.m[3][2] = nearZ * t.q;
    return out;
}

mat4 mat4::PerspectiveInverse(float fovYDegrees, float aspect, float nearZ, float farZ)
{
    const ProjectionTerms t = MakeProjectionTerms(fovYDegrees, aspect, nearZ, farZ);
    mat4 out = Zero();
    out.m[0][0] = 1.0f / (t.f / t.aspect);
    out.m[1][1] = 1.0f / t.f;
    out.m[2][3] = 1.0f / (nearZ * t.q);
    out.m[3][2] = -1.0f;
    out.m[3][3] = 1.0f / nearZ;
    return out;
}

mat4 mat4::FromDirectionAndUp(const vec3& a, const vec3& d)
{
    const vec3 c = vec3::Cross(a, d);
    const float lengthSquared = c.LengthSquared();
    vec3 x;
    if (lengthSquared >= 1.99999e-05f)
    {
        x = c / std::sqrt(lengthSquared);
    }
    else
    {
        x = vec3::Cross(std::fabs(d.x) < 0.5f ? vec3(1.0f, 0.0f, 0.0f) : vec3(0.0f, 1.0f, 0.0f), d);
        vec3::Normalize(x);
    }
    const vec3 y = vec3::Cross(d, x);
    mat4 out;
    out.SetRow(0, x, 0.0f);
    out.SetRow(1, y, 0.0f);
    out.SetRow(2, d, 0.0f);
    return out;
}

mat4 mat4::FromAxes(const vec3& z, const vec3& y, const vec3& x)
{
    mat4 out;
    out.SetRow(0, x, 0.0f);
    out.SetRow(1, y, 0.0f);
    out.SetRow(2, z, 0.0f);
    return out;
}

mat4 mat4::RotationPart(const mat4& m)
{
    mat4 out;
    for (int r = 0; r < 3; ++r)
        out.SetRow(r, m.Row(r), 0.0f);
    return out;
}
