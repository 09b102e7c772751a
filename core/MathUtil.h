#pragma once

#include "core/Types.h"

#include <cmath>
#include <limits>
#include <type_traits>

// Scalar layer of the math library. Everything is single precision and every intermediate is a
// float, so results round as they would with the processor held at 24-bit precision. Angles that
// cross an interface are in degrees.

inline constexpr float kPi = 3.14159265f;
// The float nearest pi/180 and 180/pi; conversions are one float multiply.
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.29578f;
// General tolerance of the math library.
inline constexpr float kMathEpsilon = 0.00001f;
// Guards divisions by a homogeneous w or a determinant-like denominator.
inline constexpr float kFloatEpsilon = 1.1920929e-7f;

inline float DegToRad(float degrees) { return degrees * kDegToRad; }
inline float RadToDeg(float radians) { return radians * kRadToDeg; }

// The larger (smaller) value; on equality or a NaN the second argument wins.
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Min(float a, float b) { return a < b ? a : b; }
// The lower bound is applied first, so with min > max the result is max.
inline float Clamp(float value, float min, float max) { return Min(Max(value, min), max); }
// 1 for x >= 0, else -1 (a NaN gives -1).
inline float Sign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }
// b when a >= 0, else c (a NaN selects c).
inline float FloatSelect(float a, float b, float c) { return a >= 0.0f ? b : c; }

// Halves go away from zero. A NaN or a value outside the int range gives INT_MIN, the
// processor's "integer indefinite".
int RoundToInt(float x);

// The value truncated toward zero, as a cast does, but defined for every input: beyond the type's range it gives
// the nearer limit, and a NaN gives 0. Numbers read from files and scripts convert through this, never by a cast.
// A float argument widens exactly, so one function serves both.
template <class Int>
constexpr Int SaturatingCast(double value)
{
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 8);
    // 2^digits: one past the largest value, exact in a double for every integer type.
    constexpr double kAbove = 2.0 * double(std::numeric_limits<Int>::max() / 2 + 1);
    // Every value above this truncates to at least the smallest one.
    constexpr double kBelow = std::is_signed_v<Int> ? -kAbove - 1.0 : -1.0;
    if (!(value == value))
        return 0;
    if (value >= kAbove)
        return std::numeric_limits<Int>::max();
    if (value <= kBelow)
        return std::numeric_limits<Int>::min();
    return Int(value);
}

inline float Sqrt(float x) { return std::sqrt(x); }
// Bit-pattern estimate refined by two Newton steps; about 5 correct digits.
float FastInvSqrt(float x);
// 0 below 0.00001; otherwise a halved-exponent estimate refined by two Newton steps.
float FastSqrt(float x);
// The largest m with m * m <= a.
u32 IntSqrt(u32 a);

// True when |a - b| <= tolerance; false when either is a NaN.
inline bool NearlyEqual(float a, float b, float tolerance) { return tolerance >= std::fabs(a - b); }

// The argument is clamped into [-1, 1] first (a NaN counts as -1).
float AcosDegrees(float x);
float AsinDegrees(float x);

// The same angle in (-180, 180].
float AngleWrap(float degrees);
// a when it lies on the arc running positively from `from` to `to`, else the nearer end.
float ClampAngleToArc(float a, float from, float to);

// 20 * log10(gain), clamped to [-60, 0].
float GainToDecibels(float gain);

// Roots of a*x^2 + b*x + c = 0 in cancellation-free form, not ordered. Returns how many root slots
// were written: 0 or 2 (a linear equation writes its one root to both).
int SolveQuadratic(float a, float b, float c, float& root1, float& root2);

// IEEE binary16 conversions. A negative zero widens to +0; narrowing rounds half up in magnitude,
// overflows to infinity from 65520 and flushes magnitudes below 2^-25 to +0.
float HalfToFloat(u16 h);
u16 FloatToHalf(float f);

// Velocity change over dt of a spring with acceleration -k*d - c*v, c = 2 * damping * sqrt(k),
// integrated in four stages. d is value minus target; damping 1 is critical.
float DampedSpringStep(float velocity, float displacement, float dt, float stiffness, float damping);

namespace Math
{
inline float Pow(float x, float y) { return std::pow(x, y); }
} // namespace Math
