#pragma once

#include "core/Vector.h"

#include <xmmintrin.h>
#include <emmintrin.h>

struct mat4;
struct quat;

// Rotation angles in degrees about X, Y and Z, applied in that order about the fixed world axes:
// the matrix RotationX(x) * RotationY(y) * RotationZ(z), the quaternion qz * qy * qx. For a
// direction, y is the yaw and x the pitch.
struct Euler
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Euler() = default;
    constexpr Euler(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    bool operator==(const Euler&) const = default;

    static quat ToQuat(const Euler& e);
    // Rotation only: zero translation, m33 = 1.
    static mat4 ToMatrix(const Euler& e);
    // Inverse of ToMatrix with z kept in [-90, 90]; x and y take the rest.
    static Euler FromMatrix(const mat4& m);
};

// Unit quaternion (x, y, z, w), vector part first. The product is Hamilton's: a * b applies b
// first, then a. A vector is rotated as q * v * conj(q).
struct quat
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr quat() = default;
    constexpr quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const quat&) const = default;

    static quat Multiply(const quat& a, const quat& b)
    {
        // Per component, in this order (a - b*c taken as a + b*(-c), which rounds the same):
        //   x = aw*bx + ax*bw + ay*bz - az*by   y = aw*by - ax*bz + ay*bw + az*bx
        //   z = aw*bz + ax*by - ay*bx + az*bw   w = aw*bw - ax*bx - ay*by - az*bz
        // One lane per component gives the scalar result bit for bit.
        const __m128 av = _mm_loadu_ps(&a.x);
        const __m128 bv = _mm_loadu_ps(&b.x);
        const __m128 negY = _mm_castsi128_ps(_mm_setr_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
        const __m128 negZ = _mm_castsi128_ps(_mm_setr_epi32(0, 0, int(0x80000000u), int(0x80000000u)));
        const __m128 negX = _mm_castsi128_ps(_mm_setr_epi32(int(0x80000000u), 0, 0, int(0x80000000u)));
        const __m128 t1 = _mm_mul_ps(_mm_shuffle_ps(av, av, _MM_SHUFFLE(3, 3, 3, 3)), bv);
        const __m128 t2 = _mm_mul_ps(_mm_shuffle_ps(av, av, _MM_SHUFFLE(0, 0, 0, 0)),
                                     _mm_xor_ps(_mm_shuffle_ps(bv, bv, _MM_SHUFFLE(0, 1, 2, 3)), negY));
        const __m128 t3 = _mm_mul_ps(_mm_shuffle_ps(av, av, _MM_SHUFFLE(1, 1, 1, 1)),
                                     _mm_xor_ps(_mm_shuffle_ps(bv, bv, _MM_SHUFFLE(1, 0, 3, 2)), negZ));
        const __m128 t4 = _mm_mul_ps(_mm_shuffle_ps(av, av, _MM_SHUFFLE(2, 2, 2, 2)),
                                     _mm_xor_ps(_mm_shuffle_ps(bv, bv, _MM_SHUFFLE(2, 3, 0, 1)), negX));
        quat r;
        _mm_storeu_ps(&r.x, _mm_add_ps(_mm_add_ps(_mm_add_ps(t1, t2), t3), t4));
        return r;
    }
    quat operator*(const quat& b) const { return Multiply(*this, b); }
    quat Conjugate() const { return {-x, -y, -z, w}; }
    static float Dot(const quat& a, const quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

    // q * v * conj(q); a non-unit q scales the result by its squared norm.
    static vec3 Rotate(const quat& q, const vec3& v)
    {
        // p = q * (v, 0), then the vector part of p * conj(q): exact for any q, so a non-unit q
        // scales the result by its squared norm instead of distorting it. Each lane forms the
        // products and sums of one component in the written order (a - b*c as a + (-b)*c, which
        // rounds the same), so the result equals the scalar evaluation bit for bit:
        //   px = qw*vx + qy*vz - qz*vy   py = qw*vy + qz*vx - qx*vz   pz = qw*vz + qx*vy - qy*vx
        //   pw = -qx*vx - qy*vy - qz*vz
        //   rx = -pw*qx + px*qw - py*qz + pz*qy   ry = -pw*qy + px*qz + py*qw - pz*qx
        //   rz = -pw*qz - px*qy + py*qx + pz*qw
        const __m128 qv = _mm_loadu_ps(&q.x);
        const __m128 vv = _mm_setr_ps(v.x, v.y, v.z, 0.0f);
        const __m128 signW = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, int(0x80000000u)));
        const __m128 a = _mm_mul_ps(_mm_xor_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(0, 3, 3, 3)), signW),
                                    _mm_shuffle_ps(vv, vv, _MM_SHUFFLE(0, 2, 1, 0)));
        const __m128 b = _mm_mul_ps(_mm_xor_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(1, 0, 2, 1)), signW),
                                    _mm_shuffle_ps(vv, vv, _MM_SHUFFLE(1, 1, 0, 2)));
        const __m128 c =
            _mm_mul_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(2, 1, 0, 2)), _mm_shuffle_ps(vv, vv, _MM_SHUFFLE(2, 0, 2, 1)));
        const __m128 p = _mm_sub_ps(_mm_add_ps(a, b), c);

        const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));
        const __m128 signX = _mm_castsi128_ps(_mm_setr_epi32(int(0x80000000u), 0, 0, 0));
        const __m128 signY = _mm_castsi128_ps(_mm_setr_epi32(0, int(0x80000000u), 0, 0));
        const __m128 signZ = _mm_castsi128_ps(_mm_setr_epi32(0, 0, int(0x80000000u), 0));
        const __m128 t1 = _mm_mul_ps(_mm_xor_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)), sign), qv);
        const __m128 t2 = _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0)),
                                     _mm_xor_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(3, 1, 2, 3)), signZ));
        const __m128 t3 = _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)),
                                     _mm_xor_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(3, 0, 3, 2)), signX));
        const __m128 t4 = _mm_mul_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)),
                                     _mm_xor_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(3, 3, 0, 1)), signY));
        alignas(16) float r[4];
        _mm_store_ps(r, _mm_add_ps(_mm_add_ps(_mm_add_ps(t1, t2), t3), t4));
        return {r[0], r[1], r[2]};
    }
    static vec3 InverseRotate(const quat& q, const vec3& v) { return Rotate(q.Conjugate(), v); }
    // conj(q) / |q|^2, unguarded: a zero quaternion gives non-finite values.
    static quat Inverse(const quat& q);
    // In place; returns the length. Shorter than 0.00001 gives the identity. w is clamped to [-1, 1].
    static float Normalize(quat& q);
    // For quaternions already near unit length: two Newton steps of 1/sqrt from 1.
    static void FastRenormalize(quat& q);
    // The image of +Z.
    static vec3 GetZAxis(const quat& q);

    // Component blend, then Normalize; no hemisphere correction.
    static quat Lerp(const quat& from, const quat& to, float t);
    // Component blend on the near hemisphere, then Normalize.
    static quat NLerp(const quat& from, const quat& to, float t);
    // Along the shorter arc; a plain Lerp when the cosine is 0.999 or more.
    static quat Slerp(const quat& from, const quat& to, float t);
    // The rotation t of the way from the identity to q.
    static quat SlerpFromIdentity(const quat& q, float t);

    // Identity with the 3x3 part from q (taken to be unit): v * M equals Rotate(q, v).
    static mat4 ToMatrix(const quat& q);
    // From the 3x3 part of a rotation matrix; not normalised.
    static quat FromMatrix(const mat4& m);
    // The axis is taken as given (callers pass unit axes).
    static quat FromAxisAngle(const AxisAngle& aa);
    static quat FromAxisAngle(const vec3& axis, float degrees) { return FromAxisAngle(AxisAngle{axis, degrees}); }
    // Axis (1, 0, 0) and angle 0 for a quaternion without a vector part.
    static AxisAngle ToAxisAngle(const quat& q);
    // Shortest arc turning unit `from` into unit `to`; opposite vectors turn a half turn about
    // `fallback` made perpendicular to `from`.
    static quat FromTwoVectors(const vec3& from, const vec3& to, const vec3& fallback);
    // Shortest arc turning +Z into the unit direction d.
    static quat FromZAxisTo(const vec3& d);
    // +Z onto d, then rolled about d so that +Y comes as close as possible to `up`.
    static quat FromDirection(const vec3& d, const vec3& up);
    // "Smallest three" form from compressed animation: bits 0-1 name the omitted component,
    // bits 2-16, 17-31 and 32-46 hold the other three.
    static quat FromPacked48(u64 bits);
    static Euler ToEuler(const quat& q);
};

// A rigid placement (no scale): local p maps to world as position + Rotate(rotation, p).
struct Transform
{
    vec3 position;
    quat rotation;

    static Transform Set(const vec3& position, const quat& rotation) { return {position, rotation}; }
    static void Assign(Transform& dst, const Transform& src) { dst = src; }
    // child placed in parent's frame; the product rotation is renormalised.
    static Transform Multiply(const Transform& parent, const Transform& child);
    // b expressed in the frame of a; not renormalised.
    static Transform InverseMultiply(const Transform& a, const Transform& b);
    static vec3 InverseTransformPoint(const Transform& a, const vec3& p);
};
