/*
 * Builds, combines, inverts and applies 4x4 matrices for row vectors: a point multiplies from the
 * left and the translation sits in row 3. The builders start from a default mat4, which is the
 * identity, or from Zero, and fill in only the entries that differ. Rigid transforms have a cheap
 * inverse by transposition, projections have one in closed form, and Invert handles the general
 * case. The view builders look along negative z, which Perspective expects.
 */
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

// Compares exactly, without a tolerance: 0 equals -0, and a matrix holding a NaN does not even
// equal itself.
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
    // Skips the trigonometry and returns the exact identity, without the negative zero that -s
    // would leave.
    if (degrees == 0.0f)
        return out;
    const float radians = DegToRad(degrees);
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // At 90 degrees row 1 becomes (0, 0, 1), so the y axis turns to z.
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
    // The signs are mirrored compared with X and Z, so that at 90 degrees z turns to x and x to
    // -z.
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
    // At 90 degrees row 0 becomes (0, 1, 0), so the x axis turns to y.
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
    return out;
}

// With row vectors the product applies a first and then b. The loads and stores are unaligned, so
// the matrices need no 16-byte alignment.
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

// Takes w as 1 and ignores the fourth column, so it suits affine matrices; a projection needs
// TransformPointProjective.
vec3 mat4::TransformPoint(const vec3& p, const mat4& m)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Row 3 is left out, so a translation has no effect on a direction. Any scale in the matrix still
// changes its length.
vec3 mat4::TransformVector(const vec3& d, const mat4& m)
{
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

vec3 mat4::TransformPointProjective(const vec3& p, const mat4& m)
{
    const vec4 q = TransformVec4(vec4(p, 1.0f), m);
    // Near w = 0 the point has no finite image. It is then placed very far away in the direction
    // of q instead of being divided by almost nothing.
    if (std::fabs(q.w) >= kFloatEpsilon)
        return q.xyz() / q.w;
    return q.xyz() * 1e9f;
}

bool mat4::Invert(const mat4& m, mat4& out, float* determinant)
{
    // Cofactors from the 2x2 minors of rows 0-1 (s) and rows 2-3 (t): the determinant is the
    // Laplace expansion over those row pairs, and an all-zero row makes every term of it vanish.
    // With a, b, c, d the rows, minor k of the column pair (i, j) is s_k = a_i b_j - b_i a_j and
    // t_k = c_i d_j - d_i c_j; each lane computes one of them exactly as a scalar would, so the
    // result is the same to the bit as the term-by-term form.
    const __m128 a = _mm_loadu_ps(m.m[0]);
    const __m128 b = _mm_loadu_ps(m.m[1]);
    const __m128 c = _mm_loadu_ps(m.m[2]);
    const __m128 d = _mm_loadu_ps(m.m[3]);
    // Lanes (c_i, c_i, a_i, a_i) and (d_i, d_i, b_i, b_i).
    const __m128 u[4] = {_mm_shuffle_ps(c, a, 0x00), _mm_shuffle_ps(c, a, 0x55), _mm_shuffle_ps(c, a, 0xAA),
                         _mm_shuffle_ps(c, a, 0xFF)};
    const __m128 w[4] = {_mm_shuffle_ps(d, b, 0x00), _mm_shuffle_ps(d, b, 0x55), _mm_shuffle_ps(d, b, 0xAA),
                         _mm_shuffle_ps(d, b, 0xFF)};
    // v[k] = (t_k, t_k, s_k, s_k) for the pairs (0,1) (0,2) (0,3) (1,2) (1,3) (2,3).
    auto minor = [&](int i, int j) { return _mm_sub_ps(_mm_mul_ps(u[i], w[j]), _mm_mul_ps(w[i], u[j])); };
    const __m128 v[6] = {minor(0, 1), minor(0, 2), minor(0, 3), minor(1, 2), minor(1, 3), minor(2, 3)};
    float st[6][4];
    for (int k = 0; k < 6; ++k)
        _mm_storeu_ps(st[k], v[k]);
    auto sk = [&](int k) { return st[k][2]; };
    auto tk = [&](int k) { return st[k][0]; };
    const float det = sk(0) * tk(5) - sk(1) * tk(4) + sk(2) * tk(3) + sk(3) * tk(2) - sk(4) * tk(1) + sk(5) * tk(0);
    // Only an exact zero counts as singular, so a nearly singular matrix passes and yields very
    // large entries. On failure neither out nor determinant is written.
    if (det == 0.0f)
        return false;
    if (determinant)
        *determinant = det;
    const __m128 k = _mm_set1_ps(1.0f / det);
    // Column j of the rows' entries in the order the result's columns take them: (b_j, a_j, d_j, c_j),
    // from (b_j, b_j, a_j, a_j) and (d_j, d_j, c_j, c_j).
    auto column = [](__m128 ba, __m128 dc) { return _mm_shuffle_ps(ba, dc, 0x88); };
    const __m128 x[4] = {column(_mm_shuffle_ps(b, a, 0x00), _mm_shuffle_ps(d, c, 0x00)),
                         column(_mm_shuffle_ps(b, a, 0x55), _mm_shuffle_ps(d, c, 0x55)),
                         column(_mm_shuffle_ps(b, a, 0xAA), _mm_shuffle_ps(d, c, 0xAA)),
                         column(_mm_shuffle_ps(b, a, 0xFF), _mm_shuffle_ps(d, c, 0xFF))};
    // Each row alternates its signs, (+ - + -) for rows 0 and 2 and (- + - +) for rows 1 and 3.
    const __m128 even = _mm_castsi128_ps(_mm_setr_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
    const __m128 odd = _mm_castsi128_ps(_mm_setr_epi32(int(0x80000000u), 0, int(0x80000000u), 0));
    // Computes one row of the inverse: three products expand the 3x3 cofactors, k divides by the
    // determinant and the xor flips the sign bit in alternate lanes.
    auto row = [&](__m128 p, __m128 vp, __m128 q, __m128 vq, __m128 r, __m128 vr, __m128 sign) {
        const __m128 e = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(p, vp), _mm_mul_ps(q, vq)), _mm_mul_ps(r, vr));
        return _mm_xor_ps(_mm_mul_ps(e, k), sign);
    };
    mat4 r;
    // Result row i uses the entries of every column except i, paired with the minors of the
    // remaining two columns. Row 0 takes column 1 with pair (2,3), column 2 with (1,3) and column
    // 3 with (1,2).
    _mm_storeu_ps(r.m[0], row(x[1], v[5], x[2], v[4], x[3], v[3], even));
    _mm_storeu_ps(r.m[1], row(x[0], v[5], x[2], v[2], x[3], v[1], odd));
    _mm_storeu_ps(r.m[2], row(x[0], v[4], x[1], v[2], x[3], v[0], even));
    _mm_storeu_ps(r.m[3], row(x[0], v[3], x[1], v[1], x[2], v[0], odd));
    // The result is assembled in r and copied last, so out may be the same object as m.
    out = r;
    return true;
}

mat4 mat4::InverseOrIdentity(const mat4& m)
{
    mat4 out;
    // A singular matrix gives the identity, so the caller cannot tell this case from a true
    // identity result.
    if (!Invert(m, out))
        return Identity();
    return out;
}

// Valid only when the upper 3x3 rows are orthonormal, since it uses the transpose as the inverse.
// A scale of 2 would stay 2 instead of becoming 0.5.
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
    // The translation is negated and rotated back by the transpose, which comes down to dot
    // products with the original rows. Without rotation, (1, 2, 3) becomes (-1, -2, -3).
    out.m[3][0] = -Dot(t, m.Row(0));
    out.m[3][1] = -Dot(t, m.Row(1));
    out.m[3][2] = -Dot(t, m.Row(2));
    out.m[3][3] = m.m[3][3];
    return out;
}

// Builds the world-to-camera matrix. The axes fill the columns, so that multiplying a point takes
// its dot product with each axis; LookAtWorld puts its axes in rows for the opposite direction.
mat4 mat4::LookAt(const vec3& eye, const vec3& target, const vec3& up)
{
    // z points from the target back to the eye, which leaves the target on the negative z side.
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
    // These terms bring the eye to the origin. With the eye at (0, 0, 5) looking at the origin
    // with y up, the last one is -5, so the target lands at (0, 0, -5).
    out.m[3][0] = -Dot(x, eye);
    out.m[3][1] = -Dot(u, eye);
    out.m[3][2] = -Dot(z, eye);
    return out;
}

mat4 mat4::LookAtWorld(const vec3& eye, const vec3& target, const vec3& up)
{
    const vec3 toEye = eye - target;
    // The eye and target must differ, because their difference is divided by its own length.
    const vec3 z = toEye / toEye.Length();
    const vec3 u = vec3::OrthonormalPartOrAxis(z, up);
    const vec3 x = vec3::Cross(u, z);
    mat4 out;
    out.SetRow(0, x, 0.0f);
    out.SetRow(1, u, 0.0f);
    out.SetRow(2, z, 0.0f);
    // The eye is the translation, so the camera's origin maps to its place in the world.
    out.SetRow(3, eye, 1.0f);
    return out;
}

namespace
{
// Shared by Perspective and PerspectiveInverse so that both apply the same limits and stay inverse
// to each other.
struct ProjectionTerms
{
    float f;
    float aspect;
    float q;
};

ProjectionTerms MakeProjectionTerms(float fovYDegrees, float aspect, float nearZ, float farZ)
{
    // The limits keep the divisors away from zero: aspect is at least kMathEpsilon and nearZ -
    // farZ at most -kMathEpsilon. Near 1 and far 100 give q = 100 / -99, about -1.0101.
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
    // Puts -z into w, so the later division by w shrinks distant points.
    out.m[2][3] = -1.0f;
    // Together with q this maps z = -nearZ to depth 0 and z = -farZ to depth 1 after the division
    // by w.
    out.m[3][2] = nearZ * t.q;
    return out;
}

mat4 mat4::PerspectiveInverse(float fovYDegrees, float aspect, float nearZ, float farZ)
{
    const ProjectionTerms t = MakeProjectionTerms(fovYDegrees, aspect, nearZ, farZ);
    mat4 out = Zero();
    out.m[0][0] = 1.0f / (t.f / t.aspect);
    out.m[1][1] = 1.0f / t.f;
    // The z and w entries form a 2x2 block with determinant nearZ * q. Its inverse is written out
    // directly, so nearZ must not be zero; q cancels in the last entry, leaving 1 / nearZ.
    out.m[2][3] = 1.0f / (nearZ * t.q);
    out.m[3][2] = -1.0f;
    out.m[3][3] = 1.0f / nearZ;
    return out;
}

// The up hint is the first parameter and the direction the second. d goes into row 2 unchanged, so
// it must already have unit length.
mat4 mat4::FromDirectionAndUp(const vec3& a, const vec3& d)
{
    const vec3 c = vec3::Cross(a, d);
    const float lengthSquared = c.LengthSquared();
    vec3 x;
    // The cross product shrinks towards zero as a and d become parallel, and normalising it would
    // then amplify rounding errors.
    if (lengthSquared >= 1.99999e-05f)
    {
        x = c / std::sqrt(lengthSquared);
    }
    else
    {
        // Picks a world axis that cannot be parallel to d: x while d.x is small, otherwise y. For
        // d = (0, 0, 1) this gives x = (0, -1, 0) and then y = (1, 0, 0).
        x = vec3::Cross(std::fabs(d.x) < 0.5f ? vec3(1.0f, 0.0f, 0.0f) : vec3(0.0f, 1.0f, 0.0f), d);
        vec3::Normalize(x);
    }
    // d and x are perpendicular unit vectors here, so y needs no normalising.
    const vec3 y = vec3::Cross(d, x);
    mat4 out;
    out.SetRow(0, x, 0.0f);
    out.SetRow(1, y, 0.0f);
    out.SetRow(2, d, 0.0f);
    return out;
}

// The parameters come in z, y, x order, while the rows are stored as x, y, z. The axes are not
// normalised or checked.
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
    // Row 3 keeps its identity values, which drops the translation. Scale and shear in the three
    // rows are kept.
    for (int r = 0; r < 3; ++r)
        out.SetRow(r, m.Row(r), 0.0f);
    return out;
}
