/*
 * Checks frustum construction and culling against independent clip-space arithmetic and against
 * cases worked out by hand. Points are row vectors: matrices apply from left to right and row 3
 * holds the translation. Plane normals point outwards, so a negative distance means inside. Planes
 * 0 and 1 are near and far, followed by two opposite pairs of sides; corners 0 to 3 are on the far
 * plane and 4 to 7 on the near one. The later tests cover shadow casters and the volume hidden
 * behind a box.
 */
#include "core/Frustum.h"

#include "core/Quat.h"
#include "tests/core/MathTestUtil.h"

namespace
{

// Inside the clip volume: |x| <= w, |y| <= w, 0 <= z <= w, by margin (negative margin: outside).
float ClipMargin(const vec3& p, const mat4& viewProjection)
{
    // The result is the distance to the nearest clip face, scaled by |w|: with w = 10, x = 9 and
    // the rest well inside, it is 0.1. Taking |w| keeps the sign for points behind the eye. There
    // w is negative, w - x and w + x add up to less than zero, and so the minimum stays negative.
    const vec4 c = mat4::TransformVec4(vec4(p, 1), viewProjection);
    return std::min({c.w - c.x, c.w + c.x, c.w - c.y, c.w + c.y, c.z, c.w - c.z}) / std::fabs(c.w);
}

struct Camera
{
    mat4 viewProjection;
    Frustum frustum;
};

Camera RandomCamera(MathRandom& rng)
{
    const vec3 eye = rng.Vec3(-20, 20);
    const mat4 view = mat4::LookAt(eye, eye + rng.UnitVec3(), rng.UnitVec3());
    const mat4 projection = mat4::Perspective(rng.Uniform(30, 100), rng.Uniform(0.5f, 2), rng.Uniform(0.1f, 2),
                                              rng.Uniform(20, 80));
    Camera c;
    c.viewProjection = view * projection;
    // FromMatrix takes the inverse, which leads from clip space back to the world. Frustum and
    // viewProjection must come from the same matrix, or the comparisons mean nothing.
    c.frustum = Frustum::FromMatrix(mat4::InverseOrIdentity(c.viewProjection));
    return c;
}

TEST(FrustumTest, FromMatrixMatchesTheProjection)
{
    // With 90 degrees and aspect 1 the half-width equals the depth. That gives the far corner (50,
    // 50, -50) and side planes at 45 degrees, whose normals have components of 0.70710678.
    const Frustum f = Frustum::FromMatrix(mat4::InverseOrIdentity(mat4::Perspective(90, 1, 1, 50)));
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(f.corners[k].z, -50.0f, 1e-3f) << k;
    for (int k = 4; k < 8; ++k)
        EXPECT_NEAR(f.corners[k].z, -1.0f, 1e-5f) << k;
    EXPECT_TRUE(Near3(f.planes[0].n, vec3(0, 0, 1), 1e-5f)); // near plane faces the eye
    // The distance is n·p + d: a point at z = -1 gives -1 + 1 = 0, and the eye gives 1, which is
    // outside.
    EXPECT_NEAR(f.planes[0].d, 1.0f, 1e-5f);
    EXPECT_TRUE(Near3(f.planes[1].n, vec3(0, 0, -1), 1e-5f));
    EXPECT_TRUE(Near3(f.planes[2].n, vec3(0, 1, 1) * 0.70710678f, 1e-5f)); // top
    EXPECT_TRUE(Near3(f.planes[4].n, vec3(-1, 0, 1) * 0.70710678f, 1e-5f)); // left
    EXPECT_TRUE(Near3(f.corners[1], vec3(50, 50, -50), 1e-2f));
}

TEST(FrustumTest, AgreesWithClipSpaceForPointsSpheresAndBoxes)
{
    MathRandom rng(41);
    int inside = 0, culled = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const Camera cam = RandomCamera(rng);
        const Plane* planes = cam.frustum.planes;

        const vec3 p = rng.Vec3(-100, 100);
        const float margin = ClipMargin(p, cam.viewProjection);
        // Points this close to a face are skipped, because rounding may put them on different
        // sides in the two calculations.
        if (std::fabs(margin) > 1e-3f)
        {
            const bool clipInside = margin > 0;
            ASSERT_EQ(Frustum::TestSphere(planes, p, 0), clipInside) << i;
            inside += clipInside;
        }

        const vec3 centre = rng.Vec3(-60, 60);
        const float radius = rng.Uniform(0.1f, 10);
        // The probe lies strictly inside the sphere, at no more than 0.99 of its radius. If it is
        // in view, the sphere may not be culled; the reverse is not required, as a plane test may
        // keep a sphere that is just out of view.
        const vec3 probe = centre + rng.UnitVec3() * (radius * rng.Uniform(0, 0.99f));
        const bool sphereVisible = Frustum::TestSphere(planes, centre, radius);
        if (ClipMargin(probe, cam.viewProjection) > 1e-3f)
        {
            ASSERT_TRUE(sphereVisible) << i; // a point of the sphere is in view
        }
        if (!sphereVisible)
        {
            ++culled;
            // Culled: the whole sphere lies beyond one plane.
            bool beyondOne = false;
            // Culling needs a single plane with the whole sphere beyond it; being partly outside
            // several planes is not enough.
            for (int k = 0; k < 6; ++k)
                beyondOne |= planes[k].Distance(centre) > radius;
            ASSERT_TRUE(beyondOne);
            ASSERT_LT(ClipMargin(probe, cam.viewProjection), 1e-3f);
        }

        const vec3 lo = rng.Vec3(-60, 60);
        const Box3 box(lo, lo + rng.Vec3(0.1f, 20));
        const bool boxVisible = Frustum::TestBox3(box, planes);
        vec3 corners[8];
        Box3::GetCorners(box, corners);
        // A corner in view forces a visible answer. A box with no corner in view may still be
        // reported visible, so that case is not checked.
        for (const vec3& c : corners)
            if (ClipMargin(c, cam.viewProjection) > 1e-3f)
            {
                ASSERT_TRUE(boxVisible) << i;
            }
        if (!boxVisible)
        {
            // Any point of a culled box must be out of view, so a random one is tried.
            const vec3 interior(rng.Uniform(box.min.x, box.max.x), rng.Uniform(box.min.y, box.max.y),
                                rng.Uniform(box.min.z, box.max.z));
            ASSERT_LT(ClipMargin(interior, cam.viewProjection), 1e-3f) << i;
        }
    }
    // Both outcomes were exercised.
    EXPECT_GT(inside, 100);
    EXPECT_GT(culled, 100);
}

TEST(FrustumTest, BoundaryRulesOfTheTests)
{
    // A sweep of length 0 leaves just the box around the unit sphere, which makes the distances
    // below easy to work out.
    const Frustum f = Frustum::FromSweptSphere(vec3(0, 0, 1), Sphere(vec3(), 1), 0);
    // Planes are the faces of the cube [-1, 1]^3.
    EXPECT_TRUE(Frustum::TestSphere(f.planes, vec3(3, 0, 0), 2));  // exactly touching
    EXPECT_FALSE(Frustum::TestSphere(f.planes, vec3(4, 0, 0), 2)); // one unit further
    EXPECT_TRUE(Frustum::TestBox3(Box3(vec3(0.5f, 0, 0), vec3(5, 0.5f, 0.5f)), f.planes)); // straddling
    EXPECT_FALSE(Frustum::TestBox3(Box3(vec3(1.5f, 0, 0), vec3(5, 0.5f, 0.5f)), f.planes));
    // Both ends are outside, but beyond opposite faces, so no single plane rejects the capsule. In
    // the next case both ends are beyond x = 1, by 4 and 2, and the radius of 0.1 cannot reach
    // back.
    EXPECT_TRUE(Frustum::TestCapsule(Capsule{vec3(5, 0, 0), vec3(-5, 0, 0), 0.1f}, f.planes));
    EXPECT_FALSE(Frustum::TestCapsule(Capsule{vec3(5, 0, 0), vec3(3, 0, 0), 0.1f}, f.planes));
    EXPECT_TRUE(Frustum::TestSweptSphere(vec3(5, 0, 0), vec3(-5, 0, 0), 0.1f, f.planes));
    // The nearer end is 2 units beyond x = 1: a radius of 1.9 falls short, while 2.0 touches and
    // counts as visible.
    EXPECT_FALSE(Frustum::TestSweptSphere(vec3(5, 0, 0), vec3(3, 0, 0), 1.9f, f.planes));
    EXPECT_TRUE(Frustum::TestSweptSphere(vec3(5, 0, 0), vec3(3, 0, 0), 2.0f, f.planes));

    mat4 scaleTwo;
    for (int r = 0; r < 3; ++r)
        scaleTwo.m[r][r] = 2;
    // The matrix doubles x and then adds 2, so 0.5 becomes 3. The radius has to double as well, or
    // the first sphere would be culled.
    scaleTwo.SetRow(3, vec3(2, 0, 0), 1);
    // Centre (3, 0, 0) and radius 2 just touch the plane x = 1; centre (3.5, 0, 0) does not.
    EXPECT_TRUE(Frustum::TestSphereTransformed(Sphere(vec3(0.5f, 0, 0), 1), scaleTwo, f.planes));
    EXPECT_FALSE(Frustum::TestSphereTransformed(Sphere(vec3(0.75f, 0, 0), 1), scaleTwo, f.planes));
}

TEST(FrustumTest, SweptSphereVolumeHoldsTheSweep)
{
    MathRandom rng(43);
    for (int i = 0; i < 1000; ++i)
    {
        const vec3 dir = rng.UnitVec3();
        const Sphere s(rng.Vec3(-10, 10), rng.Uniform(0.1f, 3));
        const float length = rng.Uniform(0, 20);
        const Frustum f = Frustum::FromSweptSphere(dir, s, length);
        // A sample point: somewhere along the sweep, then up to 0.99 of the radius off to any
        // side. It must be inside all six planes, apart from rounding.
        const vec3 along = s.centre + dir * rng.Uniform(0, length) + rng.UnitVec3() * (s.radius * 0.99f);
        for (int k = 0; k < 6; ++k)
            ASSERT_LE(f.planes[k].Distance(along), 1e-4f) << i << " plane " << k;
        // Every corner lies on its three planes.
        const int cornerPlanes[8][3] = {{1, 2, 4}, {1, 2, 5}, {1, 3, 4}, {1, 3, 5},
                                        {0, 2, 4}, {0, 2, 5}, {0, 3, 4}, {0, 3, 5}};
        // The table ties corner order to plane order: each corner joins plane 0 or 1 with one of
        // planes 2 and 3 and one of planes 4 and 5.
        for (int c = 0; c < 8; ++c)
            for (int k : cornerPlanes[c])
                ASSERT_NEAR(f.planes[k].Distance(f.corners[c]), 0.0f, 1e-3f) << c << " " << k;
    }
}

TEST(FrustumTest, SliceTransformAndOverlap)
{
    const mat4 projection = mat4::Perspective(60, 1.5f, 1, 101);
    const Frustum f = Frustum::FromMatrix(mat4::InverseOrIdentity(projection));
    // The slice starts 10 beyond the near plane at depth 1 and runs for another 20, so it covers
    // depths 11 to 31, not 10 to 20.
    const Frustum slice = Frustum::Slice(f, 10, 20);
    for (int k = 4; k < 8; ++k)
        EXPECT_NEAR(slice.corners[k].z, -11.0f, 1e-3f);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(slice.corners[k].z, -31.0f, 1e-3f);
    EXPECT_TRUE(Frustum::TestSphere(slice.planes, vec3(0, 0, -20), 0));
    EXPECT_FALSE(Frustum::TestSphere(slice.planes, vec3(0, 0, -5), 0));
    EXPECT_FALSE(Frustum::TestSphere(slice.planes, vec3(0, 0, -40), 0));

    EXPECT_TRUE(Frustum::IntersectsFrustum(f, f));
    EXPECT_TRUE(Frustum::IntersectsFrustum(f, slice));
    mat4 away;
    // The original spans z from -101 to -1; moved by 500 it spans 399 to 499, so the two cannot
    // meet.
    away.SetRow(3, vec3(0, 0, 500), 1);
    const Frustum moved = Frustum::Transform(away, f);
    EXPECT_FALSE(Frustum::IntersectsFrustum(f, moved));
    EXPECT_NEAR(moved.corners[0].z, 399.0f, 1e-2f); // far plane at -101

    // Transforming a frustum equals building it from the moved camera.
    MathRandom rng(44);
    for (int i = 0; i < 100; ++i)
    {
        mat4 world = quat::ToMatrix(rng.UnitQuat());
        world.SetRow(3, rng.Vec3(-30, 30), 1);
        const Frustum a = Frustum::Transform(world, f);
        // The inverse projection leads from clip to camera space, and world then carries the
        // result on, so this order matches transforming the finished frustum.
        const Frustum b = Frustum::FromMatrix(mat4::InverseOrIdentity(projection) * world);
        for (int k = 0; k < 6; ++k)
        {
            ASSERT_TRUE(Near3(a.planes[k].n, b.planes[k].n, 1e-4f)) << k;
            ASSERT_NEAR(a.planes[k].d, b.planes[k].d, 1e-2f) << k;
        }
    }
}

TEST(FrustumTest, CasterPlanesBoundTheShadowRegion)
{
    const Frustum f = Frustum::FromMatrix(mat4::InverseOrIdentity(mat4::Perspective(60, 1, 1, 50)));
    Plane planes[12];
    EXPECT_EQ(Frustum::BuildCasterPlanes(f, planes, vec3(0, 0, -1)), 4); // along the axis
    EXPECT_EQ(Frustum::BuildCasterPlanes(f, planes, vec3(0, 0, 1)), 4);

    MathRandom rng(45);
    for (int i = 0; i < 300; ++i)
    {
        const vec3 dir = rng.UnitVec3();
        const int count = Frustum::BuildCasterPlanes(f, planes, dir);
        ASSERT_TRUE(count == 0 || (count >= 3 && count <= 6));
        // For some directions no caster planes are built; there is then nothing to check.
        if (count == 0)
            continue;
        // A caster whose shadow falls into the frustum lies inside every caster plane.
        const vec3 target(rng.Uniform(-0.3f, 0.3f) * 20, rng.Uniform(-0.3f, 0.3f) * 20, -20);
        // The caster stands up to 100 units upstream of the target, against dir. The target is
        // surely in view: it is at most 6 off the axis per coordinate, and the half-width at depth
        // 20 is 20 * tan(30°), about 11.5.
        const vec3 caster = target - dir * rng.Uniform(0, 100);
        ASSERT_TRUE(Frustum::TestSphere(planes, caster, 0, u32(count))) << i;
    }

    Plane out(vec3(9, 9, 9), 9);
    // This edge runs parallel to the direction, so the two span no plane. The call returns 0 and
    // leaves out as it was.
    EXPECT_EQ(Frustum::CasterPlane(vec3(1, 0, 0), vec3(2, 0, 0), vec3(0, 0, 0), out, false), 0);
    EXPECT_EQ(out.d, 9.0f);
    ASSERT_EQ(Frustum::CasterPlane(vec3(0, 0, -1), vec3(0, 1, 0), vec3(0, -1, 0), out, false), 1);
    // A plane exactly through the edge would give 0; the negative distance shows that it sits
    // slightly further out.
    EXPECT_LT(out.Distance(vec3(0, 1, 0)), 0.0f); // the edge ends up inside
}

TEST(FrustumTest, OccluderVolumeFromABox)
{
    OrientedBox3 box;
    box.frame = mat4::RotationY(30);
    box.frame.SetRow(3, vec3(0, 0, -10), 1);
    box.halfExtents = vec3(2, 1, 0.5f);
    const vec3 front = mat4::TransformPoint(vec3(0, 0, 5), box.frame);
    const vec3 corner = mat4::TransformPoint(vec3(6, 4, 3), box.frame);

    struct Case
    {
        vec3 eye;
        u32 planes, silhouette, inner;
    };
    // Eye positions are in box coordinates. From z = 5 one face is visible: that face plus 4
    // silhouette edges make 5 planes. From (6, 4, 3) three faces are visible: 3 + 6 silhouette
    // edges make 9, and the 3 edges between those faces are the inner ones.
    const Case cases[] = {{front, 5, 4, 0}, {corner, 9, 6, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.planes);
        Array<Plane> planes;
        Array<Edge3> silhouette, inner;
        ASSERT_TRUE(OrientedBox3::BuildOccluderVolume(box, c.eye, planes, silhouette, inner));
        EXPECT_EQ(planes.Count(), c.planes);
        EXPECT_EQ(silhouette.Count(), c.silhouette);
        EXPECT_EQ(inner.Count(), c.inner);
        const OccluderVolume volume = OccluderVolume::FromPlanes(planes.Data(), planes.Count());

        // Beyond the box on a line from the eye through it: hidden. Beside it or in front: not.
        const vec3 through = mat4::TransformPoint(vec3(0.5f, 0.2f, 0), box.frame);
        // The point lies three times as far from the eye as through, on the same line. For the
        // front eye that is z = -10 in box coordinates, well behind the box.
        const vec3 hidden = through + (through - c.eye) * 2.0f;
        EXPECT_TRUE(OccluderVolume::ContainsSphere(Sphere(hidden, 0.01f), volume).All());
        EXPECT_TRUE(OccluderVolume::ContainsBox3(Box3(hidden - vec3(0.01f, 0.01f, 0.01f), hidden + vec3(0.01f, 0.01f, 0.01f)), volume).All());
        EXPECT_TRUE(OccluderVolume::ContainsCapsule(Capsule{hidden, hidden + (through - c.eye), 0.01f}, volume).All());
        EXPECT_FALSE(OccluderVolume::ContainsSphere(Sphere(hidden, 50), volume).Any());
        EXPECT_FALSE(OccluderVolume::ContainsSphere(Sphere((through + c.eye) * 0.5f, 0.01f), volume).Any());
        EXPECT_FALSE(OccluderVolume::ContainsSphere(Sphere(hidden + vec3(0, 30, 0), 0.01f), volume).Any());
        const Box3 small(hidden - vec3(0.01f, 0.01f, 0.01f), hidden + vec3(0.01f, 0.01f, 0.01f));
        EXPECT_TRUE(OccluderVolume::ContainsShadowVolume(small, vec3::GetNormalized(hidden - c.eye), 1, volume).All());
        // Swept 100 units back towards the eye, the box leaves the hidden region, so it no longer
        // counts as contained.
        EXPECT_FALSE(OccluderVolume::ContainsShadowVolume(small, vec3::GetNormalized(c.eye - hidden), 100, volume).Any());
    }

    Array<Plane> planes;
    Array<Edge3> silhouette, inner;
    // The eye is inside the box, since (1, 0.5, 0) is within the half extents. The build fails and
    // leaves the plane list empty.
    EXPECT_FALSE(OrientedBox3::BuildOccluderVolume(box, mat4::TransformPoint(vec3(1, 0.5f, 0), box.frame), planes,
                                                   silhouette, inner));
    EXPECT_EQ(planes.Count(), 0u);

    // Strict containment: a sphere touching a plane from inside is not contained.
    Plane single(kY, 0);
    const OccluderVolume halfSpace = OccluderVolume::FromPlanes(&single, 1);
    // The sphere reaches from y = -2 to exactly y = 0, the plane itself. Lowering it by 0.01
    // leaves the gap that containment needs.
    EXPECT_FALSE(OccluderVolume::ContainsSphere(Sphere(vec3(0, -1, 0), 1), halfSpace).Any());
    EXPECT_TRUE(OccluderVolume::ContainsSphere(Sphere(vec3(0, -1.01f, 0), 1), halfSpace).All());
}
} // namespace
