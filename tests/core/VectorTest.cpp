/*
 * Fixes the numeric conventions of the vector, colour and spring helpers, above all what they
 * answer when the input has no proper result. Zero-length, parallel and opposite vectors have
 * defined fall-backs that callers can lean on. Values that come out exact are compared with
 * equality, while rotated or normalised ones get a small tolerance.
 */
#include "core/Vector.h"

#include "tests/core/MathTestUtil.h"

namespace
{

TEST(VectorTest, NormalisationFallBacks)
{
    // A zero vector has no direction, so -Z is answered instead.
    EXPECT_EQ(vec3::GetNormalized(vec3()), vec3(0, 0, -1));
    // Normalize returns the length from before the change. A length this small is still returned,
    // but the vector is left as it was rather than divided by it.
    vec3 tiny(0, 0, 0.000001f);
    EXPECT_EQ(vec3::Normalize(tiny), 0.000001f);
    EXPECT_EQ(tiny, vec3(0, 0, 0.000001f));
    vec3 v(3, 0, 4);
    EXPECT_EQ(vec3::Normalize(v), 5.0f);
    EXPECT_TRUE(Near3(v, vec3(0.6f, 0, 0.8f), 1e-6f));
}

TEST(VectorTest, DistancesAndBlends)
{
    const vec3 a(1, 2, 3), b(4, 6, 3);
    EXPECT_EQ(vec3::DistanceSquared(a, b), 25.0f);
    EXPECT_EQ(vec3::Distance(a, b), 5.0f);
    // Height is ignored: 3 * 3 + 4 * 4 = 25, although the points are 107 apart in Y.
    EXPECT_EQ(vec3::DistanceSquaredXZ(vec3(0, 100, 0), vec3(3, -7, 4)), 25.0f);
    EXPECT_EQ(vec3::Lerp(a, b, 0), a);
    EXPECT_EQ(vec3::Lerp(a, b, 1), b);
    EXPECT_EQ(vec3::Lerp(a, b, 2), vec3(7, 10, 3)); // t is not clamped
    EXPECT_FALSE(vec3::NotEqual(a, a));
    EXPECT_TRUE(vec3::NotEqual(a, vec3(1, 2, 3.0000005f)));
}

TEST(VectorTest, DirectionsFollowTheYawConvention)
{
    EXPECT_TRUE(Near3(vec3::RotateY(kZ, 90), kX, 1e-6f));
    EXPECT_TRUE(Near3(vec3::RotateY(kX, 90), -kZ, 1e-6f));

    struct Case
    {
        vec3 d;
        Euler expected; // pitch, yaw, 0
    };
    // Yaw is measured from +Z towards +X, and positive pitch looks down, so (1, -1, 0) gives pitch
    // 45 and yaw 90.
    const Case cases[] = {{kX, {0, 90, 0}},          {vec3(0, -1, 0), {90, 0, 0}}, {vec3(0, 1, 0), {-90, 0, 0}},
                          {kZ, {0, 0, 0}},           {vec3(0, 0, -1), {0, 180, 0}},           {vec3(1, -1, 0), {45, 90, 0}},
                          {vec3(-1, 0, 1), {0, -45, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.d.x << ", " << c.d.y << ", " << c.d.z);
        const Euler e = vec3::ToYawPitch(c.d);
        EXPECT_NEAR(e.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(e.y, c.expected.y, 1e-3f);
        EXPECT_EQ(e.z, 0.0f);
    }
}

TEST(VectorTest, OrthogonalisationAndSafeCross)
{
    // The sevens show that out is not written when the second vector is parallel to the first and
    // nothing remains.
    vec3 out(7, 7, 7);
    EXPECT_FALSE(vec3::OrthonormalPart(kX, -kX, out));
    EXPECT_EQ(out, vec3(7, 7, 7));
    ASSERT_TRUE(vec3::OrthonormalPart(kX, vec3(0.6f, 0.8f, 0), out));
    EXPECT_TRUE(Near3(out, kY, 1e-6f));

    EXPECT_TRUE(Near3(vec3::OrthonormalPartOrAxis(kY, kY), kX, 1e-6f));
    EXPECT_TRUE(Near3(vec3::OrthonormalPartOrAxis(kX, kX), kY, 1e-6f));
    // No fall-back here: taking away the 0.8 along Z leaves 0.6 along Y, which is scaled to unit
    // length.
    EXPECT_TRUE(Near3(vec3::OrthonormalPartOrAxis(kZ, vec3(0, 0.6f, 0.8f)), kY, 1e-6f));

    // Parallel inputs have no cross product; the answer equals -X crossed with Y.
    EXPECT_EQ(vec3::UnitCross(vec3(-1, 0, 0), vec3(-2, 0, 0)), vec3(0, 0, -1));
    EXPECT_TRUE(Near3(vec3::UnitCross(kY, vec3(0, 2, 0)), -kZ, 1e-6f)); // fall-back X for b mostly along Y
    EXPECT_TRUE(Near3(vec3::UnitCross(vec3(2, 0, 0), vec3(0, 3, 0)), kZ, 1e-6f));
}

TEST(VectorTest, AnglesBetweenDirections)
{
    struct Case
    {
        vec3 a, b;
        float degrees;
    };
    const Case between[] = {{kX, -kX, 180}, {kX, kY, 90}, {kX, vec3(3, 0, 0), 0}, {kX, vec3(1, 1, 0), 45},
                            {kX, vec3(-1, 1, 0), 135}};
    for (const Case& c : between)
    {
        SCOPED_TRACE(c.degrees);
        EXPECT_NEAR(vec3::AngleBetween(c.a, c.b), c.degrees, 2e-3f);
    }

    // The angle runs from the third argument to the first around the second, signed. A vector
    // along the axis has no angle and gives 0.
    EXPECT_NEAR(vec3::AngleAroundAxis(kX, kY, kZ), 90.0f, 1e-4f);
    EXPECT_NEAR(vec3::AngleAroundAxis(kZ, kY, kX), -90.0f, 1e-4f);
    EXPECT_NEAR(vec3::AngleAroundAxis(-kZ, kY, kZ), 180.0f, 1e-4f);
    EXPECT_NEAR(vec3::AngleAroundAxis(vec3(-1, 0, -1), kY, kZ), -135.0f, 1e-3f);
    EXPECT_EQ(vec3::AngleAroundAxis(kY, kY, kZ), 0.0f);

    const AxisAngle quarter = vec3::AxisAngleTo(kZ, kX);
    EXPECT_TRUE(Near3(quarter.axis, kY, 1e-6f));
    EXPECT_NEAR(quarter.degrees, 90.0f, 1e-4f);
    const AxisAngle half = vec3::AxisAngleTo(kX, -kX);
    EXPECT_EQ(half.degrees, 180.0f);
    // Opposite vectors leave the axis open, so it need only be perpendicular and of unit length.
    EXPECT_NEAR(Dot(half.axis, kX), 0.0f, 1e-6f);
    EXPECT_NEAR(half.axis.Length(), 1.0f, 1e-6f);
    EXPECT_EQ(vec3::AxisAngleTo(kY, kY).degrees, 0.0f);
}

TEST(VectorTest, ColourPackingRoundsHalfAwayFromZero)
{
    EXPECT_EQ(Color::ToARGB32(Color(1, 0, 0, 1)), 0xFFFF0000u);
    // 0.5 * 255 = 127.5 rounds up to 0x80; below, 0.0019 * 255 is about 0.48 and rounds to 0.
    EXPECT_EQ(Color::ToARGB32(Color(0.5f, 0.5f, 0.5f, 0)), 0x00808080u);
    EXPECT_EQ(Color::ToARGB32(Color(0, 0.2f, 1, 0.0019f)), 0x000033FFu);
}

TEST(VectorTest, SpringsStartAtRestAndConverge)
{
    Spring3 s;
    EXPECT_EQ(s.position, vec3());
    EXPECT_EQ(s.velocity, vec3());
    EXPECT_EQ(s.stiffness, 10.0f);
    EXPECT_EQ(s.damping, 1.0f);
    s.target = vec3(1, 2, 3);
    // 600 steps of 1/60 s give the spring ten seconds to settle.
    for (int i = 0; i < 600; ++i)
        Spring3::Step(s, 1.0f / 60.0f);
    EXPECT_TRUE(Near3(s.position, s.target, 1e-3f));

    Spring f{5.0f, 1.0f, 0.0f, 10.0f, 1.0f};
    for (int i = 0; i < 600; ++i)
        Spring::Step(f, 1.0f / 60.0f);
    EXPECT_NEAR(f.value, 1.0f, 1e-3f);
}
} // namespace
