#pragma once

#include "effects/particles/ParticleTypes.h"

#include <xmmintrin.h>

// Four-wide helpers of the particle kernel and vertex builders: a baked curve broadcast for
// lane-wise evaluation with the same operations as EvaluateParticleCurve, and a lane select.

inline __m128 ParticleSelect(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

struct ParticleCurve4
{
    __m128 c[5][3]; // value coefficients of t^j for segments 0-2, broadcast
    __m128 v[5][3]; // variance coefficients of t^j (j = 4 from lane 3 of row g)
    __m128 b1, b2;

    explicit ParticleCurve4(const AttributeCurve& curve)
    {
        for (u32 j = 0; j < 5; ++j)
            for (int g = 0; g < 3; ++g)
            {
                c[j][g] = _mm_set1_ps(curve.GetValueRow(j)[g]);
                v[j][g] = _mm_set1_ps(j < 4 ? curve.GetVarianceRow(j)[g] : curve.GetVarianceRow(u32(g))[3]);
            }
        b1 = _mm_set1_ps(curve.GetBreak1());
        b2 = _mm_set1_ps(curve.GetBreak2());
    }

    // base + r * variance at t, lane by lane; t2 to t4 are the powers of t. The three segments
    // are evaluated side by side and the lane's segment chosen at the end, which costs fewer
    // operations than selecting ten coefficients first.
    __m128 Evaluate(__m128 t, __m128 t2, __m128 t3, __m128 t4, __m128 r) const
    {
        __m128 result[3];
        for (int g = 0; g < 3; ++g)
        {
            __m128 base = _mm_add_ps(c[0][g], _mm_mul_ps(c[1][g], t));
            base = _mm_add_ps(base, _mm_mul_ps(c[2][g], t2));
            base = _mm_add_ps(base, _mm_mul_ps(c[3][g], t3));
            base = _mm_add_ps(base, _mm_mul_ps(c[4][g], t4));
            __m128 variance = _mm_add_ps(v[0][g], _mm_mul_ps(v[1][g], t));
            variance = _mm_add_ps(variance, _mm_mul_ps(v[2][g], t2));
            variance = _mm_add_ps(variance, _mm_mul_ps(v[3][g], t3));
            variance = _mm_add_ps(variance, _mm_mul_ps(v[4][g], t4));
            result[g] = _mm_add_ps(base, _mm_mul_ps(r, variance));
        }
        const __m128 in0 = _mm_cmple_ps(t, b1);
        const __m128 in1 = _mm_cmple_ps(t, b2);
        return ParticleSelect(in0, result[0], ParticleSelect(in1, result[1], result[2]));
    }
};

// The four particle random values r(k) of four records whose keys are the lanes of `keys`.
inline __m128 ParticleRandom4(const float* table, const u32 (&keys)[4], u32 k)
{
    return _mm_setr_ps(table[(keys[0] & 127u) + k], table[(keys[1] & 127u) + k], table[(keys[2] & 127u) + k],
                       table[(keys[3] & 127u) + k]);
}
