#pragma once

#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/AttributeCurve.h"

#include <cmath>

// Emitter shapes of a particle system.
enum EmitterType : s32
{
    kEMITTER_Point = 0,
    kEMITTER_Box = 1,
    kEMITTER_Sphere = 2,
    kEMITTER_Spline = 3,
    kEMITTER_Cylinder = 4,
    kEMITTER_Skeleton = 5,
    kEMITTER_Ragdoll = 6,
    kEMITTER_Skydome = 7,
    kEMITTER_Weather = 8,
};

// How a particle system's emission runs over time.
enum EmitterDuration : s32
{
    kDURATION_Limited = 0,
    kDURATION_Infinite = 1,
    kDURATION_Burst = 2,
};

// One particle of a system drawn as camera-facing quads. Position is relative to the instance's
// emitter position.
struct alignas(16) Particle
{
    vec3 position;
    float age;
    vec3 velocity;
    float rotation;
    float size;
    float aspect;
    u32 randomKey;
    float invLifetime;
};
static_assert(sizeof(Particle) == 48);

// One particle of a system drawn as strips: a Particle followed by its orientation axis.
struct alignas(16) RibbonParticle
{
    Particle p;
    vec3 axis;
    u32 reserved;
};
static_assert(sizeof(RibbonParticle) == 64);

// A task's position in the manager's table of uniform floats in [0, 1); the table size is a
// power of two.
struct ParticleRandomCursor
{
    const float* table = nullptr;
    u32 size = 0;
    u32 index = 0;

    // The entry at the cursor; the cursor moves on by one.
    float Next()
    {
        const float v = table[index];
        index = (index + 1) & (size - 1);
        return v;
    }
    float Range(float a, float b) { return a + Next() * (b - a); }
};

// Baked curve evaluation: the segment chosen by the two breakpoints, the quartic base polynomial
// plus r times the quartic variance polynomial. The 4-wide kernels use the same operations lane
// by lane, so their results equal this one bit for bit.
inline float EvaluateParticleCurve(const AttributeCurve& curve, float t, float r)
{
    const int g = t <= curve.GetBreak1() ? 0 : (t <= curve.GetBreak2() ? 1 : 2);
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float t4 = t2 * t2;
    const float base = curve.GetValueRow(0)[g] + curve.GetValueRow(1)[g] * t + curve.GetValueRow(2)[g] * t2 +
                       curve.GetValueRow(3)[g] * t3 + curve.GetValueRow(4)[g] * t4;
    const float variance = curve.GetVarianceRow(0)[g] + curve.GetVarianceRow(1)[g] * t +
                           curve.GetVarianceRow(2)[g] * t2 + curve.GetVarianceRow(3)[g] * t3 +
                           curve.GetVarianceRow(g)[3] * t4;
    return base + r * variance;
}

// The same with t clamped to [0, 1] (emitter curves, spawning and the forces).
inline float EvaluateParticleCurveClamped(const AttributeCurve& curve, float t, float r)
{
    const float c = t > 0.0f ? t : 0.0f;
    return EvaluateParticleCurve(curve, c < 1.0f ? c : 1.0f, r);
}

// True when the larger of the curve's upper bound and its negated lower bound exceeds 0.00001.
inline bool CurveCanBeNonZero(const AttributeCurve& curve)
{
    const float upper = curve.GetUpperBound();
    const float lower = -curve.GetLowerBound();
    return (upper > lower ? upper : lower) > 0.00001f;
}

// The fast inverse square root normalisation of particle code: two Newton steps from the bit
// estimate; a zero vector stays zero.
inline void FastNormalize(vec3& v)
{
    const float d = v.x * v.x + v.y * v.y + v.z * v.z;
    s32 bits;
    __builtin_memcpy(&bits, &d, 4);
    bits = 1597463174 - (bits >> 1);
    float y;
    __builtin_memcpy(&y, &bits, 4);
    y = y * (1.5f - 0.5f * d * y * y);
    y = y * (1.5f - 0.5f * d * y * y);
    v = v * y;
}
