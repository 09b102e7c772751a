/*
 * Pins down the scalar math helpers at the places where implementations tend to differ: ties, NaN,
 * signed zero, range limits and cancellation. Most tests walk a table of inputs with expected
 * results, while the roots, half floats and spring are also run over random values, the full
 * 16-bit range or many time steps. Random engines have fixed seeds, so the runs repeat.
 */
#include "core/MathUtil.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(MathUtilTest, RoundingAndSelectionFollowTheirTieAndNaNRules)
{
    struct Case
    {
        float x;
        int expected;
    };
    // Ties go away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN and values beyond int, such as
    // 3e9, give INT_MIN.
    const Case cases[] = {{0.5f, 1}, {-0.5f, -1}, {2.5f, 3}, {-2.5f, -3}, {2.49f, 2}, {-0.0f, 0}, {kNaN, INT_MIN},
                          {3e9f, INT_MIN}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(RoundToInt(c.x), c.expected);
    }
    EXPECT_EQ(Clamp(5.0f, 3.0f, 1.0f), 1.0f); // min > max: the upper bound wins
    // A comparison with NaN is false and the second argument is then returned, so the argument
    // order decides whether a NaN survives.
    EXPECT_EQ(Max(kNaN, 2.0f), 2.0f);
    EXPECT_TRUE(std::isnan(Max(2.0f, kNaN)));
    EXPECT_EQ(Min(kNaN, 2.0f), 2.0f);
    // Both results match a test for x >= 0: NaN fails it and gives -1, while -0 passes and gives
    // 1.
    EXPECT_EQ(Sign(kNaN), -1.0f);
    EXPECT_EQ(Sign(-0.0f), 1.0f);
    EXPECT_EQ(FloatSelect(kNaN, 1.0f, 2.0f), 2.0f);
    EXPECT_FALSE(NearlyEqual(kNaN, kNaN, 1.0f));
    // The tolerance is inclusive: the difference here is exactly 0.5.
    EXPECT_TRUE(NearlyEqual(1.0f, 1.5f, 0.5f));
}

// The conversion of outside numbers: every input defined, truncation inside the range, the limits outside.
TEST(MathUtilTest, SaturatingCastTruncatesAndClampsEveryInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double x;
        // s64 can hold the expected result of all four target types, so one row serves them all.
        s64 asS32, asU32, asS16, asS64;
    };
    // Truncation comes before the range check: -32768.9 becomes -32768 and still fits s16, while
    // -32769.0 is clamped. The values just below and at 2^31, 2^32 and 2^63 catch limits that were
    // rounded when converted to double.
    const Case cases[] = {
        {nan, 0, 0, 0, 0},
        {-nan, 0, 0, 0, 0},
        {inf, INT_MAX, UINT_MAX, 32767, LLONG_MAX},
        {-inf, INT_MIN, 0, -32768, LLONG_MIN},
        {1e300, INT_MAX, UINT_MAX, 32767, LLONG_MAX},
        {-1e300, INT_MIN, 0, -32768, LLONG_MIN},
        {2.9, 2, 2, 2, 2},
        {-2.9, -2, 0, -2, -2},
        {-0.9, 0, 0, 0, 0}, // truncates to 0, inside every range
        {-1.0, -1, 0, -1, -1},
        {32767.9, 32767, 32767, 32767, 32767},
        {32768.0, 32768, 32768, 32767, 32768},
        {-32768.9, -32768, 0, -32768, -32768},
        {-32769.0, -32769, 0, -32768, -32769},
        {2147483647.9, INT_MAX, 2147483647, 32767, 2147483647},
        {2147483648.0, INT_MAX, 2147483648, 32767, 2147483648},
        {-2147483648.9, INT_MIN, 0, -32768, -2147483648},
        {-2147483649.0, INT_MIN, 0, -32768, -2147483649},
        {4294967295.9, INT_MAX, UINT_MAX, 32767, 4294967295},
        {4294967296.0, INT_MAX, UINT_MAX, 32767, 4294967296},
        {9223372036854774784.0, INT_MAX, UINT_MAX, 32767, 9223372036854774784}, // the largest double below 2^63
        {9223372036854775808.0, INT_MAX, UINT_MAX, 32767, LLONG_MAX},
        {-9223372036854775808.0, INT_MIN, 0, -32768, LLONG_MIN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(SaturatingCast<s32>(c.x), c.asS32);
        EXPECT_EQ(SaturatingCast<u32>(c.x), c.asU32);
        EXPECT_EQ(SaturatingCast<s16>(c.x), c.asS16);
        EXPECT_EQ(SaturatingCast<s64>(c.x), c.asS64);
    }
    // Floats widen exactly: the largest float below 2^31 still fits, 2^31 itself does not.
    EXPECT_EQ(SaturatingCast<s32>(2147483520.0f), 2147483520);
    EXPECT_EQ(SaturatingCast<s32>(2147483648.0f), INT_MAX);
    EXPECT_EQ(SaturatingCast<s32>(kNaN), 0);
    EXPECT_EQ(SaturatingCast<u16>(-kInf), 0);
    // Being checked at compile time, this also requires the cast to work in constant expressions.
    static_assert(SaturatingCast<u8>(300.0) == 255);
}

TEST(MathUtilTest, FastRootsAreCloseAndHonourTheCutOff)
{
    EXPECT_NEAR(FastInvSqrt(4.0f), 0.5f, 0.0001f);
    // Inputs below the cut-off give exactly 0. The cut-off lies above 0.000009 and no higher than
    // 0.00001, which is still computed.
    EXPECT_EQ(FastSqrt(0.000009f), 0.0f);
    EXPECT_NEAR(FastSqrt(0.00001f), std::sqrt(0.00001f), 1e-7f);
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i)
    {
        // The exponential spreads x evenly over magnitudes, from about 4.5e-5 to 4.9e8, so every
        // draw stays above the cut-off of FastSqrt.
        const float x = std::exp(std::uniform_real_distribution<float>(-10.0f, 20.0f)(rng));
        // Multiplying by the true root turns this into a relative error, so one tolerance fits
        // large and small x.
        EXPECT_NEAR(FastInvSqrt(x) * std::sqrt(x), 1.0f, 1e-5f) << x;
        EXPECT_NEAR(FastSqrt(x) / std::sqrt(x), 1.0f, 1e-5f) << x;
    }
}

TEST(MathUtilTest, IntSqrtIsTheFloorRootOverTheWholeRange)
{
    struct Case
    {
        u32 a;
        u32 root;
    };
    // 0xFFFE0001 is 65535 squared, the last point where the root steps up; one less must still
    // give 65534.
    const Case cases[] = {{0, 0},          {1, 1},          {3, 1},          {4, 2},          {255, 15},
                          {256, 16},       {0xFFFE0000, 65534}, {0xFFFE0001, 65535}, {0xFFFFFFFF, 65535}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(IntSqrt(c.a), c.root);
    }
    std::mt19937 rng(3);
    for (int i = 0; i < 10000; ++i)
    {
        // The shift by 0 to 31 bits brings in small values, which plain 32-bit draws would almost
        // never produce.
        const u32 a = rng() >> (rng() % 32);
        // Widened to 64 bits because (m + 1) squared reaches 2^32 when m is 65535.
        const u64 m = IntSqrt(a);
        ASSERT_TRUE(m * m <= a && (m + 1) * (m + 1) > a) << a;
    }
}

TEST(MathUtilTest, AngleHelpersInDegrees)
{
    struct Case
    {
        float value;
        float expected;
    };
    // Inputs outside [-1, 1] act as the nearer limit, so 1.5 gives 0 degrees instead of NaN. A NaN
    // input gives the same 180 as -1.
    const Case acos[] = {{1.5f, 0.0f}, {-1.0f, 180.0f}, {kNaN, 180.0f}, {0.0f, 90.0f}};
    for (const Case& c : acos)
        EXPECT_NEAR(AcosDegrees(c.value), c.expected, 1e-4f) << c.value;
    EXPECT_NEAR(AsinDegrees(-2.0f), -90.0f, 1e-4f);

    // The result range is (-180, 180]: both -180 and -540 come out as 180, and 190 becomes 190 -
    // 360 = -170.
    const Case wrap[] = {{180.0f, 180.0f}, {-180.0f, 180.0f}, {190.0f, -170.0f}, {360.0f, 0.0f},
                         {-540.0f, 180.0f}, {725.0f, 5.0f},   {-10.0f, -10.0f}};
    for (const Case& c : wrap)
        EXPECT_NEAR(AngleWrap(c.value), c.expected, 1e-4f) << c.value;

    struct ArcCase
    {
        float a, from, to, expected;
    };
    // An angle outside the arc goes to the end that is nearer around the circle. 170 is 140
    // degrees from 30 but 160 from -30, so it becomes 30; 10 is 160 from 170 and 180 from -170, so
    // it becomes 170.
    const ArcCase arcs[] = {
        {10, -30, 30, 10}, {40, -30, 30, 30}, {170, -30, 30, 30}, {-170, -30, 30, -30}, {-40, -30, 30, -30},
        {180, 170, -170, 180}, // an arc across the wrap point keeps values on it
        {10, 170, -170, 170},
    };
    for (const ArcCase& c : arcs)
    {
        SCOPED_TRACE(testing::Message() << c.a << " in [" << c.from << ", " << c.to << "]");
        EXPECT_EQ(ClampAngleToArc(c.a, c.from, c.to), c.expected);
    }
}

TEST(MathUtilTest, GainToDecibelsClampsToItsRange)
{
    struct Case
    {
        float gain;
        float decibels;
    };
    // The scale is 20 * log10(gain), held between -60 and 0: 0.1 gives -20, and 4 is cut to 0.
    // Zero, negative and NaN gains give the floor.
    const Case cases[] = {{1.0f, 0.0f},      {0.1f, -20.0f},  {4.0f, 0.0f}, {0.000009f, -60.0f},
                          {0.0f, -60.0f},    {-1.0f, -60.0f}, {kNaN, -60.0f}, {0.001f, -60.0f},
                          {0.5f, -6.0206f}};
    for (const Case& c : cases)
        EXPECT_NEAR(GainToDecibels(c.gain), c.decibels, 1e-4f) << c.gain;
}

TEST(MathUtilTest, SolveQuadraticFindsBothRootsWithoutCancellation)
{
    struct Case
    {
        float a, b, c;
        int count;
        float r1, r2;
    };
    // Columns are a, b, c, the root count, then the smaller and the larger root. With a = 0 the
    // equation is linear and its one root is reported twice: 2x - 4 gives 2 and 2. In the last row
    // the textbook formula would lose the small root, since sqrt(1e8 - 4) rounds to 1e4 in float
    // and the subtraction leaves 0.
    const Case cases[] = {
        {0, 0, 1, 0, 0, 0},   {0, 2, -4, 2, 2, 2},  {1, 0, 1, 0, 0, 0},      {1, -3, 2, 2, 1, 2},
        {1, 0, -4, 2, -2, 2}, {1, 1e4f, 1, 2, -1e4f, -1e-4f}, // the small root keeps its digits
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << "x^2 + " << c.b << "x + " << c.c);
        // The 99 markers show that the outputs stay untouched when there is no root.
        float r1 = 99.0f, r2 = 99.0f;
        ASSERT_EQ(SolveQuadratic(c.a, c.b, c.c, r1, r2), c.count);
        if (c.count == 0)
        {
            EXPECT_EQ(r1, 99.0f);
            continue;
        }
        // Sorted first, so the test does not depend on which output receives which root.
        const float lo = std::min(r1, r2), hi = std::max(r1, r2);
        EXPECT_NEAR(lo, c.r1, std::fabs(c.r1) * 1e-5f);
        EXPECT_NEAR(hi, c.r2, std::fabs(c.r2) * 1e-5f);
    }
}

TEST(MathUtilTest, HalfConversionEdges)
{
    EXPECT_EQ(HalfToFloat(0x7C00), kInf);
    EXPECT_EQ(HalfToFloat(0xFC00), -kInf);
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
    // 0x0001 is the smallest subnormal half, 2^-24.
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0x8001), -std::ldexp(1.0f, -24));
    EXPECT_EQ(std::bit_cast<u32>(HalfToFloat(0x8000)), 0u); // +0, the sign is dropped
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);

    struct Case
    {
        float f;
        u16 h;
    };
    // 65520 lies halfway between 65504, the largest finite half, and 65536, so it rounds to
    // infinity, while 65519 stays finite. 2^-25 is half the smallest subnormal and rounds up to
    // 0x0001. The value just under 2^-14 rounds up from the subnormals into the first normal half,
    // 0x0400.
    const Case cases[] = {
        {65519.0f, 0x7BFF}, {65520.0f, 0x7C00}, {65520.5f, 0x7C00},      {-1e-9f, 0x0000},
        {std::ldexp(1.0f, -25), 0x0001},        {kInf, 0x7C00},          {-kInf, 0xFC00},
        {kNaN, 0x7C01},     {-2.0f, 0xC000},    {std::ldexp(1.0f, -14) * (1.0f - std::ldexp(1.0f, -12)), 0x0400},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01}, // a halfway mantissa rounds up in magnitude
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(FloatToHalf(c.f), c.h);
    }
}

TEST(MathUtilTest, EveryFiniteHalfSurvivesTheRoundTrip)
{
    // The counter is wider than 16 bits because a u16 would wrap to 0 and never end the loop.
    for (u32 h = 0; h < 0x10000; ++h)
    {
        if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0)
            continue; // NaN payloads are not kept
        // Negative zero is the one non-NaN pattern that changes, because HalfToFloat drops its
        // sign.
        const u16 expected = h == 0x8000 ? 0 : u16(h);
        ASSERT_EQ(FloatToHalf(HalfToFloat(u16(h))), expected) << std::hex << h;
    }
}

TEST(MathUtilTest, CriticallyDampedSpringSettlesWithoutOvershoot)
{
    float value = 10.0f, velocity = 0.0f;
    for (int i = 0; i < 300; ++i)
    {
        // DampedSpringStep returns a change in velocity, so it is added; the updated velocity then
        // moves the value. The 300 steps cover 5 seconds.
        velocity += DampedSpringStep(velocity, value, 1.0f / 60.0f, 10.0f, 1.0f);
        value += velocity / 60.0f;
        ASSERT_GE(value, -1e-3f) << "step " << i;
    }
    EXPECT_NEAR(value, 0.0f, 0.01f);
    // Undamped: energy is kept, so the spring swings through the target.
    value = 1.0f;
    velocity = 0.0f;
    float lowest = value;
    for (int i = 0; i < 120; ++i)
    {
        velocity += DampedSpringStep(velocity, value, 1.0f / 60.0f, 10.0f, 0.0f);
        value += velocity / 60.0f;
        lowest = std::min(lowest, value);
    }
    // A swing from 1 would ideally reach -1; the margin allows for error from the finite time
    // step.
    EXPECT_LT(lowest, -0.9f);
}
} // namespace
