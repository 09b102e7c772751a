#pragma once

#include "effects/particles/ParticleTypes.h"

#include <cstring>
#include <limits>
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
    // Per segment, the highest power whose coefficient is not +0 (0 when all are).
    u8 valueDegree[3];
    u8 varianceDegree[3];

    explicit ParticleCurve4(const AttributeCurve& curve)
    {
        for (int g = 0; g < 3; ++g)
        {
            valueDegree[g] = 0;
            varianceDegree[g] = 0;
            for (u32 j = 0; j < 5; ++j)
            {
                const float value = curve.GetValueRow(j)[g];
                const float variance = j < 4 ? curve.GetVarianceRow(j)[g] : curve.GetVarianceRow(u32(g))[3];
                c[j][g] = _mm_set1_ps(value);
                v[j][g] = _mm_set1_ps(variance);
                if (!IsPositiveZero(value))
                    valueDegree[g] = u8(j);
                if (!IsPositiveZero(variance))
                    varianceDegree[g] = u8(j);
            }
        }
        b1 = _mm_set1_ps(curve.GetBreak1());
        b2 = _mm_set1_ps(curve.GetBreak2());
    }

    // base + r * variance at t, lane by lane; t2 to t4 are the powers of t. When every lane is
    // finite and in the same segment, only that segment's polynomials are formed, without their
    // trailing +0 terms; otherwise the three segments are evaluated side by side and the lane's
    // segment chosen at the end, which costs fewer operations than selecting ten coefficients.
    __attribute__((always_inline)) __m128 Evaluate(__m128 t, __m128 t2, __m128 t3, __m128 t4, __m128 r) const
    {
        const __m128 in0 = _mm_cmple_ps(t, b1);
        const __m128 in1 = _mm_cmple_ps(t, b2);
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), t);
        if (_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::infinity()))) == 0xF)
        {
            const int first = _mm_movemask_ps(in0), second = _mm_movemask_ps(in1);
            const __m128 powers[5] = {_mm_set1_ps(1.0f), t, t2, t3, t4};
            if (first == 0xF)
                return Segment(0, powers, r);
            if (first == 0 && second == 0xF)
                return Segment(1, powers, r);
            if (second == 0)
                return Segment(2, powers, r);
        }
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
        return ParticleSelect(in0, result[0], ParticleSelect(in1, result[1], result[2]));
    }

private:
    static bool IsPositiveZero(float value)
    {
        u32 bits;
        std::memcpy(&bits, &value, 4);
        return bits == 0;
    }

    // One polynomial without its trailing +0 terms. For finite t each dropped term is +0 or -0 and
    // t^4 >= +0 makes the last one +0, so the full sum differs from the kept terms' sum only by
    // turning -0 into +0: one added +0 does the same, and the result equals the full form bit for bit.
    static __m128 Polynomial(const __m128 (&k)[5][3], int g, u32 degree, const __m128 (&powers)[5])
    {
        // Written out per degree, the terms added in the full form's order: a loop over the
        // degree cost more in its own steps than the terms it leaves out.
        const __m128 zero = _mm_setzero_ps();
        __m128 sum = _mm_add_ps(k[0][g], _mm_mul_ps(k[1][g], powers[1]));
        switch (degree)
        {
        case 0:
            return _mm_add_ps(k[0][g], zero);
        case 1:
            return _mm_add_ps(sum, zero);
        case 2:
            return _mm_add_ps(_mm_add_ps(sum, _mm_mul_ps(k[2][g], powers[2])), zero);
        case 3:
            sum = _mm_add_ps(sum, _mm_mul_ps(k[2][g], powers[2]));
            return _mm_add_ps(_mm_add_ps(sum, _mm_mul_ps(k[3][g], powers[3])), zero);
        default:
            sum = _mm_add_ps(sum, _mm_mul_ps(k[2][g], powers[2]));
            sum = _mm_add_ps(sum, _mm_mul_ps(k[3][g], powers[3]));
            return _mm_add_ps(sum, _mm_mul_ps(k[4][g], powers[4]));
        }
    }

    __m128 Segment(int g, const __m128 (&powers)[5], __m128 r) const
    {
        const __m128 base = Polynomial(c, g, valueDegree[g], powers);
        const __m128 variance = Polynomial(v, g, varianceDegree[g], powers);
        return _mm_add_ps(base, _mm_mul_ps(r, variance));
    }
};

// The four particle random values r(k) of four records whose keys are the lanes of `keys`.
inline __m128 ParticleRandom4(const float* table, const u32 (&keys)[4], u32 k)
{
    return _mm_setr_ps(table[(keys[0] & 127u) + k], table[(keys[1] & 127u) + k], table[(keys[2] & 127u) + k],
                       table[(keys[3] & 127u) + k]);
}
