/*
 * Stateless scalar functions for rounding, fast roots, angles in degrees, quadratics,
 * half-precision conversion and a spring step. Several tests are written so that a NaN takes a
 * defined branch. ClampUnit guards both inverse trigonometric functions, and AngleWrap supplies
 * the signed differences that ClampAngleToArc compares.
 */
#include "core/MathUtil.h"

#include <bit>
#include <climits>

int RoundToInt(float x)
{
    const float sum = x >= 0.0f ? x + 0.5f : x - 0.5f;
    // The lower bound is the next float below -2^31, so -2^31 itself still converts. The negated
    // test also catches a NaN, whose cast would be undefined.
    if (!(sum > -2147483904.0f && sum < 2147483648.0f))
        return INT_MIN;
    return int(sum);
}

float FastInvSqrt(float x)
{
    const s32 bits = std::bit_cast<s32>(x);
    // Shifting the bits halves the exponent and the subtraction negates it, giving a first
    // estimate for positive x that the two Newton steps sharpen.
    float y = std::bit_cast<float>(0x5F375A86 - (bits >> 1));
    const float half = 0.5f * x;
    y = y * (1.5f - half * y * y);
    y = y * (1.5f - half * y * y);
    return y;
}

float FastSqrt(float x)
{
    if (x < kMathEpsilon)
        return 0.0f;
    const s32 bits = std::bit_cast<s32>(x);
    // For x = 2 the estimate is 1.5; the steps below give 1.41667 and then about 1.414216.
    float b = std::bit_cast<float>((bits >> 1) + 0x1FC00000);
    b = (b * b + x) / (2.0f * b);
    b = (b * b + x) / (2.0f * b);
    return b;
}

u32 IntSqrt(u32 a)
{
    // a / 32 + 8 is never below the root, and 65535 * 65535 still fits in 32 bits.
    u32 lo = 1;
    u32 hi = a / 32 + 8;
    if (hi > 65535)
        hi = 65535;
    // lo - 1 is always a value whose square fits, and everything above hi is too large. For a =
    // 10, mid runs 4, 2, 3 and the loop ends with lo = 4, giving 3.
    while (hi >= lo)
    {
        const u32 mid = (lo + hi) / 2;
        if (mid * mid > a)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return lo - 1;
}

namespace
{
float ClampUnit(float x)
{
    // Rounding can push a cosine just past 1, where acos would return a NaN. The negated test
    // sends a NaN to -1.
    if (!(x > -1.0f))
        return -1.0f;
    if (x >= 1.0f)
        return 1.0f;
    return x;
}
} // namespace

float AcosDegrees(float x) { return std::acos(ClampUnit(x)) * kRadToDeg; }

float AsinDegrees(float x) { return std::asin(ClampUnit(x)) * kRadToDeg; }

float AngleWrap(float degrees)
{
    // Afterwards the angle is within one turn of zero, so a single shift by 360 is enough: 540
    // becomes 180, and -190 becomes 170.
    if (std::fabs(degrees) > 360.0f)
        degrees = std::fmod(degrees, 360.0f);
    if (degrees > 180.0f)
        degrees -= 360.0f;
    if (degrees <= -180.0f)
        degrees += 360.0f;
    return degrees;
}

float ClampAngleToArc(float a, float from, float to)
{
    const float pastFrom = AngleWrap(a - from);
    const float pastTo = AngleWrap(a - to);
    if (pastFrom >= 0.0f && pastTo <= 0.0f)
        return a;
    // With the arc -30 to 30 and a = 50 the differences are 80 and 20, so `to` is nearer. A tie
    // also gives `to`.
    return std::fabs(pastTo) > std::fabs(pastFrom) ? from : to;
}

float GainToDecibels(float gain)
{
    if (gain - kMathEpsilon < 0.0f)
        return -60.0f;
    const float decibels = 20.0f * std::log10(gain);
    return Clamp(decibels, -60.0f, 0.0f);
}

int SolveQuadratic(float a, float b, float c, float& root1, float& root2)
{
    if (std::fabs(a) < kMathEpsilon)
    {
        // Neither a quadratic nor a linear term is left; the roots stay unwritten.
        if (std::fabs(b) < kMathEpsilon)
            return 0;
        root1 = root2 = -c / b;
        return 2;
    }
    const float d = b * b - 4.0f * a * c;
    if (d < 0.0f)
        return 0;
    const float s = std::sqrt(d);
    // Gives b and s the same sign so they never cancel. For 1, -5, 6: s = 1, q = 3, and the roots
    // are 3 and 6 / 3 = 2.
    const float q = b >= 0.0f ? -0.5f * (b + s) : -0.5f * (b - s);
    root1 = std::fabs(a) >= kFloatEpsilon ? q / a : -c / b;
    root2 = std::fabs(q) >= kFloatEpsilon ? c / q : root1;
    return 2;
}

float HalfToFloat(u16 h)
{
    const u32 sign = u32(h >> 15) << 31;
    const u32 exponent = (h >> 10) & 0x1F;
    const u32 mantissa = h & 0x3FF;
    if (exponent == 0)
    {
        if (mantissa == 0)
            return 0.0f;
        const float magnitude = float(mantissa) * (1.0f / 16777216.0f); // m * 2^-24, exact
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 31)
        return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    // The exponent bias goes from 15 to 127, hence 112: 0x3C00 has exponent 15, becomes 127 and
    // reads as 1.0.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

u16 FloatToHalf(float f)
{
    const u32 bits = std::bit_cast<u32>(f);
    const u32 sign = (bits >> 16) & 0x8000;
    int exponent = int((bits >> 23) & 0xFF) - 127;
    const u32 mantissa = bits & 0x7FFFFF;

    // A NaN keeps one mantissa bit set, or it would turn into infinity.
    if (exponent == 128)
        return u16(sign | 0x7C00 | (mantissa != 0 ? 1 : 0));
    if (exponent > -15)
    {
        // Bit 12 is the highest of the 13 dropped bits. A carry out of the mantissa moves to the
        // next exponent, which is how 65520 ends as infinity.
        u32 rounded = mantissa + ((mantissa & 0x1000) ? 0x2000 : 0);
        if (rounded >= 0x800000)
        {
            rounded = 0;
            ++exponent;
        }
        if (exponent > 15)
            return u16(sign | 0x7C00);
        return u16(sign | (u32(exponent + 15) << 10) | (rounded >> 13));
    }
    if (exponent >= -25)
    {
        // Subnormal results have no implied leading one, so it is made explicit and shifted into
        // place. 2^-25 shifts to 0x1000 and rounds up to the smallest half.
        u32 rounded = (mantissa | 0x800000) >> (-14 - exponent);
        if (rounded & 0x1000)
            rounded += 0x2000;
        if (rounded >= 0x800000)
            return u16(sign | (u32(exponent + 16) << 10));
        return u16(sign | (rounded >> 13));
    }
    return 0;
}

float DampedSpringStep(float velocity, float displacement, float dt, float stiffness, float damping)
{
    const float k = stiffness;
    const float c = 2.0f * damping * std::sqrt(k);
    const float d = displacement;
    const float v = velocity;
    // Each stage is a velocity change already multiplied by dt. The result is their weighted mean,
    // which the caller adds to velocity.
    const float a1 = dt * (-k * d - c * v);
    const float u2 = v + a1 / 2.0f;
    const float a2 = dt * (-k * (d + dt * u2 / 2.0f) - c * u2);
    const float u3 = v + a2 / 2.0f;
    const float a3 = dt * (-k * (d + dt * u3 / 2.0f) - c * u3);
    const float u4 = v + a3;
    const float a4 = dt * (-k * (d + dt * u4) - c * u4);
    return (a1 + a4) * 0.16666667f + (a2 + a3) * 0.33333334f;
}
