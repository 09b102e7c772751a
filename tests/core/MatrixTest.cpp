/*
 * Checks 4x4 matrices and the planes moved by them, under the row-vector convention: a point is
 * multiplied from the left, translation sits in row 3, and the left factor of a product applies
 * first. Fixed cases settle axes, signs and fallbacks, and random matrices then test inverses,
 * views and plane transforms as properties. The random tests use fixed seeds and tolerances sized
 * to the values involved.
 */
#include "core/Matrix.h"

#include "core/Plane.h"
#include "core/Quat.h"
#include "tests/core/MathTestUtil.h"

#include <cstring>

namespace
{

// Rotation plus translation without scale, which is what InverseRigid relies on.
mat4 RandomRigid(MathRandom& rng)
{
    mat4 m = quat::ToMatrix(rng.UnitQuat());
    m.SetRow(3, rng.Vec3(-20, 20), 1.0f);
    return m;
}

float MaxElement(const mat4& m)
{
    float largest = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::fabs(m.m[r][c]));
    return largest;
}

TEST(MatrixTest, RotationsFollowTheRowVectorConvention)
{
    const mat4 y0 = mat4::RotationY(0);
    // A byte comparison is stricter than ==: a -0 left by a negated sine would fail here.
    EXPECT_EQ(std::memcmp(&y0, &mat4::Identity(), sizeof(mat4)), 0);
    EXPECT_TRUE(Near3(mat4::TransformPoint(kZ, mat4::RotationY(90)), kX, 1e-6f));
    EXPECT_TRUE(Near3(mat4::TransformPoint(kY, mat4::RotationX(90)), kZ, 1e-6f));
    EXPECT_TRUE(Near3(mat4::TransformPoint(kX, mat4::RotationZ(90)), kY, 1e-6f));

    const Euler e(15, -40, 70);
    // Euler angles apply X first, then Y, then Z.
    EXPECT_TRUE(NearMatrix(mat4::RotationX(e.x) * mat4::RotationY(e.y) * mat4::RotationZ(e.z), Euler::ToMatrix(e), 1e-6f));

    mat4 t;
    t.SetRow(3, vec3(5, 0, 0), 1);
    // A * B applies A first: rotate, then translate.
    EXPECT_TRUE(Near3(mat4::TransformPoint(kZ, mat4::RotationY(90) * t), vec3(6, 0, 0), 1e-6f));
    // Translating first gives (5, 0, 1); the turn about Y then takes Z to X and X to -Z, giving
    // (1, 0, -5).
    EXPECT_TRUE(Near3(mat4::TransformPoint(kZ, t * mat4::RotationY(90)), vec3(1, 0, -5), 1e-5f));
}

TEST(MatrixTest, ProjectiveTransformGuardsASmallW)
{
    mat4 flat;
    flat.m[3][3] = 0; // fourth column all zero
    // w is 0 here, and the result is finite: the point is scaled by 1e9, as if w were 1e-9.
    EXPECT_EQ(mat4::TransformPointProjective(vec3(1, 2, 3), flat), vec3(1e9f, 2e9f, 3e9f));
    mat4 scaleW;
    scaleW.m[3][3] = 2;
    EXPECT_EQ(mat4::TransformPointProjective(vec3(1, 2, 3), scaleW), vec3(0.5f, 1, 1.5f));
}

TEST(MatrixTest, InvertFailsOnlyOnAnExactZeroDeterminant)
{
    const mat4 before = mat4::RotationX(33);
    for (int row = 0; row < 4; ++row)
    {
        mat4 m = Euler::ToMatrix({10, 20, 30});
        // A zero row makes the determinant exactly 0. The inversion must then report failure and
        // leave both outputs as they were, which the earlier matrix and the 7 reveal.
        m.SetRow(row, vec3(), 0.0f);
        mat4 out = before;
        float det = 7.0f;
        EXPECT_FALSE(mat4::Invert(m, out, &det)) << row;
        EXPECT_EQ(out, before);
        EXPECT_EQ(det, 7.0f);
        EXPECT_EQ(mat4::InverseOrIdentity(m), mat4::Identity());
    }
    mat4 scale;
    scale.m[0][0] = 2;
    scale.m[1][1] = 4;
    float det = 0;
    mat4 inv;
    ASSERT_TRUE(mat4::Invert(scale, inv, &det));
    // 2 * 4 * 1 * 1, the product of the diagonal.
    EXPECT_EQ(det, 8.0f);
    EXPECT_EQ(inv.m[0][0], 0.5f);
    EXPECT_EQ(inv.m[1][1], 0.25f);
}

TEST(MatrixTest, RandomMatricesTimesTheirInverseGiveIdentity)
{
    MathRandom rng(4);
    for (int i = 0; i < 10000; ++i)
    {
        // Rigid times a moderate scale/shear keeps the condition number bounded.
        mat4 m = RandomRigid(rng);
        mat4 general = m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                general.m[r][c] += rng.Uniform(-0.2f, 0.2f);
        // A nonzero entry in the fourth column makes the matrix non-affine, so an inverse that
        // assumes (0, 0, 0, 1) there would fail.
        general.m[0][3] = rng.Uniform(-0.2f, 0.2f);
        mat4 inv;
        ASSERT_TRUE(mat4::Invert(general, inv));
        const mat4 product = general * inv;
        // Rounding grows with the condition number, bounded here by the largest elements.
        const float tolerance = 1e-5f * MaxElement(general) * MaxElement(inv);
        ASSERT_TRUE(NearMatrix(product, mat4::Identity(), tolerance)) << i;

        mat4 rigidInverse;
        ASSERT_TRUE(mat4::Invert(m, rigidInverse));
        // Uses m and not general, because the rigid inverse holds only without scale or shear.
        ASSERT_TRUE(NearMatrix(mat4::InverseRigid(m), rigidInverse, 1e-3f)) << i;
        ASSERT_TRUE(NearMatrix(m * mat4::InverseRigid(m), mat4::Identity(), 1e-4f)) << i;
    }
}

TEST(MatrixTest, PerspectiveMapsNearAndFarToZeroAndOne)
{
    const mat4 p = mat4::Perspective(60, 1.5f, 0.1f, 100);
    // The camera looks along -Z, so the near plane lies at z = -0.1. Depth runs from 0 there to 1
    // at the far plane.
    EXPECT_NEAR(mat4::TransformPointProjective(vec3(0, 0, -0.1f), p).z, 0.0f, 1e-6f);
    EXPECT_NEAR(mat4::TransformPointProjective(vec3(0, 0, -100), p).z, 1.0f, 1e-6f);
    mat4 inv;
    ASSERT_TRUE(mat4::Invert(p, inv));
    EXPECT_TRUE(NearMatrix(inv, mat4::PerspectiveInverse(60, 1.5f, 0.1f, 100), 1e-4f));

    // An aspect of 0 acts like 0.00001: at 90 degrees the scale is 1 / 0.00001 = 100000. Equal
    // near and far planes likewise get a depth difference of -0.00001 instead of a division by
    // zero.
    const mat4 thin = mat4::Perspective(90, 0, 1, 10);
    EXPECT_NEAR(thin.m[0][0], 100000.0f, 0.5f);
    const mat4 flat = mat4::Perspective(90, 1, 5, 5);
    EXPECT_EQ(flat.m[2][2], 5.0f / -0.00001f);
    EXPECT_TRUE(std::isfinite(flat.m[3][2]));
}

TEST(MatrixTest, ViewMatricesAndTheirInverse)
{
    const mat4 view = mat4::LookAt(vec3(0, 0, 10), vec3(), kY);
    // The eye is 10 units away, so the target lands at -10 on the view axis.
    EXPECT_TRUE(Near3(mat4::TransformPoint(vec3(), view), vec3(0, 0, -10), 1e-6f));
    EXPECT_TRUE(Near3(mat4::TransformPoint(vec3(1, 0, 0), view), vec3(1, 0, -10), 1e-6f));

    MathRandom rng(8);
    for (int i = 0; i < 1000; ++i)
    {
        const vec3 eye = rng.Vec3(-50, 50), target = rng.Vec3(-50, 50);
        const vec3 up = rng.UnitVec3();
        const mat4 v = mat4::LookAt(eye, target, up);
        const mat4 w = mat4::LookAtWorld(eye, target, up);
        // LookAtWorld is the inverse of LookAt, so the product must be the identity.
        ASSERT_TRUE(NearMatrix(v * w, mat4::Identity(), 1e-3f)); // translations reach 50
        const vec3 inView = mat4::TransformPoint(target, v);
        ASSERT_NEAR(inView.x, 0.0f, 1e-3f);
        ASSERT_NEAR(inView.y, 0.0f, 1e-3f);
        ASSERT_LT(inView.z, 0.0f);
    }
    // Up parallel to the view direction falls back to an axis instead of producing NaN.
    const mat4 straightDown = mat4::LookAt(vec3(0, 10, 0), vec3(), kY);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(straightDown.m[r][c]));
}

TEST(MatrixTest, DirectionFramesAndRotationPart)
{
    // Row 1 takes the direction and row 2 the up vector, so Y with Z gives the identity.
    const mat4 m = mat4::FromDirectionAndUp(kY, kZ);
    EXPECT_TRUE(NearMatrix(m, mat4::Identity(), 1e-6f));
    const mat4 tilted = mat4::FromDirectionAndUp(vec3(0, 1, 1), kY);
    EXPECT_NEAR(tilted.Row(0).Length(), 1.0f, 1e-6f);
    // When the two are not perpendicular, up is kept exactly, as the zero tolerance demands, and
    // the direction has to give way.
    EXPECT_TRUE(Near3(tilted.Row(2), kY, 0));

    mat4 withTranslation = Euler::ToMatrix({10, 20, 30});
    // The translation and the odd w of 5 must both vanish, leaving (0, 0, 0, 1) in row 3.
    withTranslation.SetRow(3, vec3(1, 2, 3), 5);
    const mat4 r = mat4::RotationPart(withTranslation);
    EXPECT_EQ(r.Row(3), vec3());
    EXPECT_EQ(r.m[3][3], 1.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.Row(i), withTranslation.Row(i));
}

TEST(MatrixTest, PlanesMoveWithRigidAndUniformlyScaledMatrices)
{
    mat4 up;
    up.SetRow(3, vec3(0, 5, 0), 1);
    // Distance is dot(normal, p) + d, so the plane y = 0 raised by 5 becomes y - 5 = 0.
    EXPECT_EQ(Plane::Transform(Plane(kY, 0), up).d, -5.0f);

    MathRandom rng(12);
    for (int i = 0; i < 1000; ++i)
    {
        mat4 m = RandomRigid(rng);
        // One factor for all three rows keeps the scale uniform; the translation row is left
        // alone.
        const float s = rng.Uniform(0.5f, 3);
        for (int r = 0; r < 3; ++r)
            m.SetRow(r, m.Row(r) * s, 0);
        const Plane plane(rng.UnitVec3(), rng.Uniform(-10, 10));
        const Plane moved = Plane::Transform(plane, m);
        const vec3 p = rng.Vec3(-10, 10);
        // Distances grow with the matrix, so a point 2 units from the plane ends up 2 * s from the
        // moved one.
        ASSERT_NEAR(moved.Distance(mat4::TransformPoint(p, m)), s * plane.Distance(p), 2e-3f * s) << i;
    }

    // Y with its part along the normal removed is (0, 1, 0) - 0.8 * (0.6, 0.8, 0) = (-0.48, 0.36,
    // 0), which normalizes to (-0.8, 0.6, 0).
    const vec4 upDir = Plane::UpDirection(Plane(vec3(0.6f, 0.8f, 0), 3));
    EXPECT_TRUE(Near3(upDir.xyz(), vec3(-0.8f, 0.6f, 0), 1e-6f));
    EXPECT_EQ(upDir.w, 0.0f);
    // Up along the normal falls back to X.
    EXPECT_TRUE(Near3(Plane::UpDirection(Plane(kY, 0)).xyz(), kX, 1e-6f));
    // Removing the part along the normal leaves (0, 0, 0.8); dividing by that length makes it a
    // unit vector, and w is divided by it as well.
    const vec4 projected = Plane::ProjectVector(Plane(kY, 2), vec4(0, 0.6f, 0.8f, 4));
    EXPECT_TRUE(Near3(projected.xyz(), kZ, 1e-6f));
    EXPECT_NEAR(projected.w, 3.5f, 1e-5f); // (4 - 2 * 0.6) / 0.8
}
} // namespace
