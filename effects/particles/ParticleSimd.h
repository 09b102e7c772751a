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

    // base + r * variance at t, lane by lane; t2 to t4 are the powers of t.
    __m128 Evaluate(__m128 t, __m128 t2, __m128 t3, __m128 t4, __m128 r) const
    {
        const __m128 in0 = _mm_cmple_ps(t, b1);
        const __m128 in1 = _mm_cmple_ps(t, b2);
        __m128 coeff[5];
        __m128 var[5];
        for (int j = 0; j < 5; ++j)
        {
            coeff[j] = ParticleSelect(in0, c[j][0], ParticleSelect(in1, c[j][1], c[j][2]));
            var[j] = ParticleSelect(in0, v[j][0], ParticleSelect(in1, v[j][1], v[j][2]));
        }
        __m128 base = _mm_add_ps(coeff[0], _mm_mul_ps(coeff[1], t));
        base = _mm_add_ps(base, _mm_mul_ps(coeff[2], t2));
        base = _mm_add_ps(base, _mm_mul_ps(coeff[3], t3));
        base = _mm_add_ps(base, _mm_mul_ps(coeff[4], t4));
        __m128 variance = _mm_add_ps(var[0], _mm_mul_ps(var[1], t));
        variance = _mm_add_ps(variance, _mm_mul_ps(var[2], t2));
        variance = _mm_add_ps(variance, _mm_mul_ps(var[3], t3));
        variance = _mm_add_ps(variance, _mm_mul_ps(var[4], t4));
        return _mm_add_ps(base, _mm_mul_ps(r, variance));
    }
};

// The four particle random values r(k) of four records whose keys are the lanes of `keys`.
inline __m128 ParticleRandom4(const float* table, const u32 (&keys)[4], u32 k)
{
    return _mm_setr_ps(table[(keys[0] & 127u) + k], table[(keys[1] & 127u) + k], table[(keys[2] & 127u) + k],
                       table[(keys[3] & 127u) + k]);
}
