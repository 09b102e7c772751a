/*
 * Checks quaternions, Euler angles and rigid transforms by comparing independent routes to the
 * same rotation: through a matrix, by rotating vectors directly, or by converting there and back.
 * Components are ordered x, y, z, w and angles are in degrees. A quaternion and its negative
 * describe the same rotation, so several checks compare the absolute dot product with 1 instead of
 * comparing components. Random inputs are drawn in bulk, and hand-picked cases cover half turns,
 * zero length and opposite vectors.
 */
#include "core/Quat.h"

#include "core/Matrix.h"
#include "tests/core/MathTestUtil.h"

namespace
{

TEST(QuatTest, NormalizeFallsBackToIdentity)
{
    struct Case
    {
        quat in;
        quat out;
        float length;
    };
    // Normalize returns the length it found before scaling. The zero quaternion becomes the
    // identity, and so does the one of length 0.000001: plain scaling would have given w = -1, not
    // 1. The last row is the ordinary case, length 5 and components 3 / 5 and 4 / 5.
    const Case cases[] = {{{0, 0, 0, 0}, {0, 0, 0, 1}, 0.0f},
                          {{0, 0, 0, 2}, {0, 0, 0, 1}, 2.0f},
                          {{0, 0, 0, -0.000001f}, {0, 0, 0, 1}, 0.000001f},
                          {{0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}, 5.0f}};
    for (const Case& c : cases)
    {
        quat q = c.in;
        EXPECT_FLOAT_EQ(quat::Normalize(q), c.length);
        EXPECT_TRUE(NearQuat(q, c.out, 1e-7f));
    }
}

TEST(QuatTest, ProductAppliesTheRightOperandFirst)
{
    const quat yaw = quat::FromAxisAngle(kY, 90);
    // Fixes the turning direction: +90 degrees about Y carries +Z to +X.
    EXPECT_TRUE(Near3(quat::Rotate(yaw, kZ), kX, 1e-6f));
    EXPECT_TRUE(Near3(quat::GetZAxis(yaw), kX, 1e-6f));
    EXPECT_TRUE(Near3(quat::InverseRotate(yaw, kX), kZ, 1e-6f));

    MathRandom rng;
    for (int i = 0; i < 1000; ++i)
    {
        const quat a = rng.UnitQuat(), b = rng.UnitQuat();
        const vec3 v = rng.Vec3(-10, 10);
        ASSERT_TRUE(Near3(quat::Rotate(a * b, v), quat::Rotate(a, quat::Rotate(b, v)), 1e-4f));
        ASSERT_TRUE(Near3(quat::GetZAxis(a), quat::Rotate(a, kZ), 1e-5f));
        // The matrix route must use the same convention, so that either form of a rotation can
        // replace the other.
        ASSERT_TRUE(Near3(mat4::TransformVector(v, quat::ToMatrix(a)), quat::Rotate(a, v), 1e-4f));
    }
    // A non-unit quaternion scales by its squared norm.
    EXPECT_TRUE(Near3(quat::Rotate(quat(0, 0, 0, 2), kX), vec3(4, 0, 0), 1e-6f));
    // The inverse divides by the squared norm: 2 / 4 = 0.5, and 2 * 0.5 gives the identity again.
    // A plain conjugate would leave w at 2.
    EXPECT_TRUE(NearQuat(quat::Inverse(quat(0, 0, 0, 2)), quat(0, 0, 0, 0.5f), 1e-7f));
}

TEST(QuatTest, AxisAngleRecords)
{
    // Both describe the same turn, though their half angles, -45 and 135 degrees, lie 180 apart,
    // where sine and cosine both change sign.
    EXPECT_TRUE(NearQuat(quat::FromAxisAngle(kZ, -90), quat::FromAxisAngle(kZ, 270), 1e-6f));
    const AxisAngle identity = quat::ToAxisAngle(quat());
    // A zero turn has no axis of its own; +X is the fixed answer, so callers still get a unit
    // vector.
    EXPECT_EQ(identity.axis, kX);
    EXPECT_EQ(identity.degrees, 0.0f);
    const AxisAngle aa = quat::ToAxisAngle(quat::FromAxisAngle(vec3(0, 0.6f, 0.8f), 70));
    EXPECT_TRUE(Near3(aa.axis, vec3(0, 0.6f, 0.8f), 1e-5f));
    EXPECT_NEAR(aa.degrees, 70.0f, 1e-3f);
}

TEST(QuatTest, InterpolationsHitTheirEndpointsOnTheShortArc)
{
    const quat q = quat::FromAxisAngle(vec3(0.6f, 0, 0.8f), 50);
    const quat minusQ(-q.x, -q.y, -q.z, -q.w);
    // The two ends are the same rotation with opposite signs, so the short arc has no length and
    // each t must give q.
    for (float t : {0.0f, 0.3f, 1.0f})
        EXPECT_TRUE(NearQuat(quat::Slerp(q, minusQ, t), q, 1e-6f)) << t;

    MathRandom rng(99);
    for (int i = 0; i < 10000; ++i)
    {
        const quat a = rng.UnitQuat(), b = rng.UnitQuat();
        // The sign of b that lies on a's side. Slerp ends there, which is b itself or its
        // negative.
        const quat nearB = quat::Dot(a, b) < 0 ? quat(-b.x, -b.y, -b.z, -b.w) : b;
        ASSERT_TRUE(NearQuat(quat::Slerp(a, b, 0), a, 1e-5f));
        ASSERT_TRUE(NearQuat(quat::Slerp(a, b, 1), nearB, 1e-5f));
        // Midway lies at equal angles from both ends.
        const quat mid = quat::Slerp(a, b, 0.5f);
        // For unit quaternions, equal dot products mean equal angles.
        ASSERT_NEAR(quat::Dot(mid, a), quat::Dot(mid, nearB), 1e-4f);
        ASSERT_TRUE(NearQuat(quat::NLerp(a, b, 1), b, 1e-5f));
    }
    const quat unnormal(0, 0, 0, 3);
    // An input of length 3 must still come out with unit length, even at t = 0 where the result is
    // the first end.
    EXPECT_TRUE(NearQuat(quat::Slerp(unnormal, quat(), 0), quat(), 1e-6f));

    const quat turn = quat::FromAxisAngle(kY, 120);
    EXPECT_TRUE(NearQuat(quat::SlerpFromIdentity(turn, 0.5f), quat::FromAxisAngle(kY, 60), 1e-5f));
    EXPECT_TRUE(NearQuat(quat::SlerpFromIdentity(turn, 0), quat(), 1e-6f));
    EXPECT_TRUE(NearQuat(quat::SlerpFromIdentity(turn, 1), turn, 1e-5f));
    // A quaternion on the far hemisphere is reached the short way.
    const quat far(-turn.x, -turn.y, -turn.z, -turn.w);
    const quat halfWay = quat::SlerpFromIdentity(far, 0.5f);
    // The result may carry either sign, so the absolute dot product is compared.
    EXPECT_NEAR(std::fabs(quat::Dot(halfWay, quat::FromAxisAngle(kY, 60))), 1.0f, 1e-5f);
}

TEST(QuatTest, ShortestArcConstructions)
{
    // Opposite vectors have no unique shortest arc, so the third argument supplies the axis. A
    // half turn has w = cos 90 = 0 and the axis times sin 90 = 1, which gives (0, 1, 0, 0).
    const quat half = quat::FromTwoVectors(kX, -kX, kY);
    EXPECT_TRUE(NearQuat(half, quat(0, 1, 0, 0), 1e-6f));
    // The same ambiguity without an axis argument: turning +Z to -Z always uses the half turn
    // about Y, and the comparison is exact.
    EXPECT_EQ(quat::FromZAxisTo(vec3(0, 0, -1)), quat(0, 1, 0, 0));

    MathRandom rng(5);
    for (int i = 0; i < 1000; ++i)
    {
        const vec3 from = rng.UnitVec3(), to = rng.UnitVec3(), up = rng.UnitVec3();
        ASSERT_TRUE(Near3(quat::Rotate(quat::FromTwoVectors(from, to, kY), from), to, 1e-4f));
        ASSERT_TRUE(Near3(quat::Rotate(quat::FromZAxisTo(to), kZ), to, 1e-4f));
        const quat q = quat::FromDirection(to, up);
        ASSERT_TRUE(Near3(quat::Rotate(q, kZ), to, 1e-4f));
        // The rolled +Y lies in the plane of d and up, on up's side.
        const vec3 y = quat::Rotate(q, kY);
        // The cross product is normal to that plane, so y must have no part along it.
        ASSERT_NEAR(Dot(vec3::Cross(to, up), y), 0.0f, 1e-3f);
        // The small negative bound leaves room for rounding when to and up are almost parallel and
        // y is nearly perpendicular to up.
        ASSERT_GE(Dot(y, up), -1e-4f);
    }
}

TEST(QuatTest, MatrixConversionsAgree)
{
    MathRandom rng(11);
    for (int i = 0; i < 1000; ++i)
    {
        const quat q = rng.UnitQuat();
        const quat back = quat::FromMatrix(quat::ToMatrix(q));
        // The matrix does not record the quaternion's sign, so the conversion back may return
        // either one.
        ASSERT_NEAR(std::fabs(quat::Dot(back, q)), 1.0f, 1e-5f);
    }
    // Each branch of the largest-diagonal search.
    for (const vec3& axis : {kX, kY, kZ})
    {
        // At 180 degrees w is zero, so the answer must come from the largest diagonal element. For
        // the X axis the diagonal is 1, -1, -1.
        const quat q = quat::FromAxisAngle(axis, 180);
        EXPECT_NEAR(std::fabs(quat::Dot(quat::FromMatrix(quat::ToMatrix(q)), q)), 1.0f, 1e-6f);
    }
}

TEST(QuatTest, EulerRoundTripThroughQuatAndMatrix)
{
    const Euler e = Euler::FromMatrix(Euler::ToMatrix({10, 20, 30}));
    EXPECT_NEAR(e.x, 10, 1e-3f);
    EXPECT_NEAR(e.y, 20, 1e-3f);
    EXPECT_NEAR(e.z, 30, 1e-3f);
    // z comes back within -90 to 90, so 135 cannot be returned as it is. Half turns about x and y
    // together equal a half turn about z, and -45 + 180 = 135.
    const Euler folded = Euler::FromMatrix(Euler::ToMatrix({0, 0, 135}));
    EXPECT_NEAR(folded.z, -45, 1e-3f);
    // 180 and -180 are the same angle, so the sign is ignored.
    EXPECT_NEAR(std::fabs(folded.x), 180, 1e-3f);
    EXPECT_NEAR(std::fabs(folded.y), 180, 1e-3f);
    EXPECT_TRUE(NearMatrix(Euler::ToMatrix(folded), Euler::ToMatrix({0, 0, 135}), 1e-5f));

    MathRandom rng(21);
    for (int i = 0; i < 10000; ++i)
    {
        // Inside the canonical range the angles come back; elsewhere the same rotation does.
        const Euler in(rng.Uniform(-179, 179), rng.Uniform(-85, 85), rng.Uniform(-89, 89));
        const mat4 fromQuat = quat::ToMatrix(Euler::ToQuat(in));
        ASSERT_TRUE(NearMatrix(fromQuat, Euler::ToMatrix(in), 1e-5f));
        const Euler out = Euler::FromMatrix(fromQuat);
        ASSERT_NEAR(out.x, in.x, 0.02f) << i;
        ASSERT_NEAR(out.y, in.y, 0.02f) << i;
        ASSERT_NEAR(out.z, in.z, 0.02f) << i;

        const Euler any(rng.Uniform(-180, 180), rng.Uniform(-180, 180), rng.Uniform(-180, 180));
        const Euler back = quat::ToEuler(Euler::ToQuat(any));
        ASSERT_GE(back.z, -90.0f);
        ASSERT_LE(back.z, 90.0f);
        // The angles themselves may differ from the input here, so the two matrices are compared
        // instead.
        ASSERT_TRUE(NearMatrix(Euler::ToMatrix(back), Euler::ToMatrix(any), 1e-4f)) << i;
    }
}

TEST(QuatTest, PackedQuaternionsDecode)
{
    // The low two bits select the component that is not stored, and three 15-bit fields follow: c
    // from bit 2, b from bit 17 and a from bit 32.
    const auto pack = [](u64 k, u64 a, u64 b, u64 c) { return k | c << 2 | b << 17 | a << 32; };
    // 16383 and 16384 are the two middle values of a 15-bit field and decode to nearly zero, so
    // the component that was left out, w for index 3, is rebuilt as about 1.
    EXPECT_TRUE(NearQuat(quat::FromPacked48(pack(3, 16383, 16384, 16383)), quat(), 0.00005f));
    const quat q = quat::FromPacked48(pack(0, 16383, 16384, 16384));
    EXPECT_NEAR(q.x, 1.0f, 0.00005f);
    // Extreme fields still give a finite quaternion.
    const quat edge = quat::FromPacked48(pack(1, 0x7FFF, 0x7FFF, 0x7FFF));
    EXPECT_TRUE(std::isfinite(edge.y));
    // The stored components leave nothing for the rebuilt one, y for index 1. It must be exactly
    // 0, not the root of a negative number.
    EXPECT_EQ(edge.y, 0.0f);
}

TEST(QuatTest, TransformsComposeAndInvert)
{
    const Transform parent = Transform::Set(vec3(1, 2, 3), quat::FromAxisAngle(kY, 90));
    const Transform child = Transform::Set(vec3(0, 0, 1), quat::FromAxisAngle(kX, 30));
    const Transform world = Transform::Multiply(parent, child);
    // The child's offset (0, 0, 1) is first turned by the parent to (1, 0, 0) and then moved by
    // (1, 2, 3).
    EXPECT_TRUE(Near3(world.position, vec3(2, 2, 3), 1e-6f));
    EXPECT_TRUE(NearQuat(world.rotation, parent.rotation * child.rotation, 1e-6f));
    // Takes the parent off again, which must give back the child's own position and rotation.
    const Transform local = Transform::InverseMultiply(parent, world);
    EXPECT_TRUE(Near3(local.position, child.position, 1e-6f));
    EXPECT_TRUE(NearQuat(local.rotation, child.rotation, 1e-6f));
    EXPECT_TRUE(Near3(Transform::InverseTransformPoint(parent, vec3(2, 2, 3)), vec3(0, 0, 1), 1e-6f));

    quat drifted(0, 0, 0, 1.001f);
    quat::FastRenormalize(drifted);
    // The correction must not overshoot upwards: a w above 1 is outside the domain of acos.
    EXPECT_LE(drifted.w, 1.0f);
    EXPECT_NEAR(drifted.w, 1.0f, 1e-6f);
    quat slightly(0.1f, 0.2f, 0.3f, 0.93f);
    quat::FastRenormalize(slightly);
    // The squared length starts at 0.01 + 0.04 + 0.09 + 0.8649 = 1.0049, so one call has to remove
    // that small excess.
    EXPECT_NEAR(quat::Dot(slightly, slightly), 1.0f, 1e-6f);
}
} // namespace
