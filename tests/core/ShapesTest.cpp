/*
 * Checks the geometry helpers for boxes, spheres, rectangles, triangles, segments, rays and
 * meshes. Small cases compare with values worked out by hand, often exactly on a boundary, to fix
 * whether touching counts. Random sweeps compare the transform, segment distance and closest point
 * code with a slower or independent answer. Output parameters are filled with a known value before
 * some failing calls, to show that failure leaves them alone.
 */
#include "core/Shapes.h"

#include "core/Quat.h"
#include "tests/core/MathTestUtil.h"

#include <cfloat>

namespace
{
// The box grows by slack on every side, so rounding in a transformed corner does not fail the
// test. A point exactly on a face counts as inside.
bool BoxContains(const Box3& b, const vec3& p, float slack)
{
    for (int i = 0; i < 3; ++i)
        if (p[i] < b.min[i] - slack || p[i] > b.max[i] + slack)
            return false;
    return true;
}

TEST(ShapesTest, BoxDistancesAndClamping)
{
    const Box3 box(vec3(0, 0, 0), vec3(2, 2, 2));
    EXPECT_EQ(Box3::DistanceSquaredToPoint(vec3(1, 5, 1), box), 9.0f);
    EXPECT_EQ(Box3::DistanceSquaredToPoint(vec3(1, 1, 1), box), 0.0f);
    // Each axis adds the square of its own overshoot: 1 below on x, 1 above on y and 2 above on z
    // give 1 + 1 + 4 = 6.
    EXPECT_EQ(Box3::DistanceSquaredToPoint(vec3(-1, 3, 4), box), 6.0f);
    EXPECT_EQ(Box3::ClampPoint(box, vec3(1, 1.5f, 0.5f)), vec3(1, 1.5f, 0.5f));
    EXPECT_EQ(Box3::ClampPoint(box, vec3(-1, 3, 1)), vec3(0, 2, 1));
    // This fixes which bound wins when they are crossed. With min 2 and max 1, a value below 1
    // gives 2, and a value of 1 or more gives 1.
    const Box3 inverted(vec3(2, 0, 0), vec3(1, 2, 2)); // min > max on x
    EXPECT_EQ(Box3::ClampPoint(inverted, vec3(1, 1, 1)).x, 1.0f);
    EXPECT_EQ(Box3::ClampPoint(inverted, vec3(0.5f, 1, 1)).x, 2.0f); // below max: min
    EXPECT_EQ(Box3::ClampPoint(inverted, vec3(1.5f, 1, 1)).x, 1.0f);

    // The gaps are 3 - 2 = 1 on x and 4 - 2 = 2 on z. The y ranges overlap and add nothing.
    EXPECT_EQ(Box3::DistanceSquaredToBox(box, Box3(vec3(3, 0, 4), vec3(4, 1, 5))), 1.0f + 4.0f);
    EXPECT_EQ(Box3::DistanceSquaredToBox(box, Box3(vec3(1, 1, 1), vec3(5, 5, 5))), 0.0f);

    Box3 grown = box;
    Box3::Extend(grown, vec3(-1, 1, 3));
    EXPECT_EQ(grown, Box3(vec3(-1, 0, 0), vec3(2, 2, 3)));
    // The point counts as a ball of radius 0.5, so max x becomes 5.5. On y and z the ball already
    // fits.
    Box3::ExpandByPoint(grown, vec3(5, 1, 1), 0.5f);
    EXPECT_EQ(grown, Box3(vec3(-1, 0, 0), vec3(5.5f, 2, 3)));
    // Merging takes each axis on its own: overlapping, inside and apart.
    Box3 merged = box;
    Box3::Merge(merged, Box3(vec3(1, -3, 0.5f), vec3(1.5f, 1, 7)));
    EXPECT_EQ(merged, Box3(vec3(0, -3, 0), vec3(2, 2, 7)));
    Box3::Merge(merged, Box3(vec3(0.5f, 0, 1), vec3(1, 1, 2)));
    EXPECT_EQ(merged, Box3(vec3(0, -3, 0), vec3(2, 2, 7)));
    // The centre (1, 1, 1) stays in place while the half extent goes from 1 to 2.
    EXPECT_EQ(Box3::ScaleAboutCentre(box, 2), Box3(vec3(-1, -1, -1), vec3(3, 3, 3)));
    const Sphere bounds = Box3::GetBoundingSphere(box);
    EXPECT_EQ(bounds.centre, vec3(1, 1, 1));
    // The sphere reaches the corners: half the diagonal of a cube of side 2 is the square root of
    // 3.
    EXPECT_FLOAT_EQ(bounds.radius, std::sqrt(3.0f));
    EXPECT_EQ(Box3::FromSphere(vec3(1, 2, 3), 1), Box3(vec3(0, 1, 2), vec3(2, 3, 4)));
}

TEST(ShapesTest, CornersFollowTheNumbering)
{
    const Box3 box(vec3(-1, -2, -3), vec3(1, 2, 3));
    vec3 corners[8];
    Box3::GetCorners(box, corners);
    // The four top corners come first, then the bottom four in the same x and z order, so corner k
    // + 4 lies directly below corner k. Code that indexes corners by number depends on this order.
    const vec3 expected[8] = {{1, 2, 3},   {1, 2, -3},  {-1, 2, -3},  {-1, 2, 3},
                              {1, -2, 3},  {1, -2, -3}, {-1, -2, -3}, {-1, -2, 3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << i;
    EXPECT_EQ(Box3::FromPoints(corners), box);
}

TEST(ShapesTest, BoxTransformsContainEveryTransformedCorner)
{
    const Box3 box(vec3(0, 0, 0), vec3(2, 1, 1));
    EXPECT_EQ(Box3::Transform(box, mat4::Identity()), box);
    // A quarter turn about y sends +x to -z and +z to +x, so the x extent of 2 becomes z from -2
    // to 0.
    const Box3 turned = Box3::Transform(box, mat4::RotationY(90));
    EXPECT_TRUE(Near3(turned.min, vec3(0, 0, -2), 1e-6f));
    EXPECT_TRUE(Near3(turned.max, vec3(1, 1, 0), 1e-6f));

    MathRandom rng(31);
    for (int i = 0; i < 10000; ++i)
    {
        const vec3 a = rng.Vec3(-10, 10), b = rng.Vec3(-10, 10);
        // The two random points are sorted on each axis, because either may hold the smaller value
        // and the box needs min <= max.
        const Box3 src(vec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                       vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
        // Builds a rotation with one uniform scale in rows 0 to 2 and the translation in row 3.
        // The last column stays 0, 0, 0, 1, so the matrix is affine.
        mat4 m = quat::ToMatrix(rng.UnitQuat());
        const float s = rng.Uniform(0.2f, 3);
        for (int r = 0; r < 3; ++r)
            m.SetRow(r, m.Row(r) * s, 0);
        m.SetRow(3, rng.Vec3(-50, 50), 1);

        const Box3 out = Box3::Transform(src, m);
        Box3 inPlace = src;
        Box3::TransformInPlace(m, inPlace);
        ASSERT_TRUE(Near3(inPlace.min, out.min, 1e-3f));
        ASSERT_TRUE(Near3(inPlace.max, out.max, 1e-3f));
        // The constructor must match Transform bit for bit, while the in-place form may differ by
        // rounding.
        ASSERT_EQ(Box3(src, m), out);

        vec3 corners[8];
        Box3::GetCorners(src, corners);
        vec3 moved[8];
        for (int k = 0; k < 8; ++k)
        {
            moved[k] = mat4::TransformPoint(corners[k], m);
            ASSERT_TRUE(BoxContains(out, moved[k], 1e-3f)) << i << " corner " << k;
        }
        // Tight: the box of the moved corners is the same box.
        const Box3 tight = Box3::FromPoints(moved);
        ASSERT_TRUE(Near3(tight.min, out.min, 1e-3f));
        ASSERT_TRUE(Near3(tight.max, out.max, 1e-3f));
        // With an affine matrix w stays 1, so the projective form must give the same box as the
        // plain one.
        ASSERT_TRUE(Near3(Box3::TransformProjective(src, m).min, out.min, 1e-3f));
    }

    OrientedBox3 ob;
    // The quarter turn about z swaps the x and y half extents to 1 and 2. Around the centre (5, 0,
    // 0) that gives x from 4 to 6 and y from -2 to 2.
    ob.frame = mat4::RotationZ(90);
    ob.frame.SetRow(3, vec3(5, 0, 0), 1);
    ob.halfExtents = vec3(2, 1, 0.5f);
    const Box3 around = Box3::FromOrientedBox(ob);
    EXPECT_TRUE(Near3(around.min, vec3(4, -2, -0.5f), 1e-6f));
    EXPECT_TRUE(Near3(around.max, vec3(6, 2, 0.5f), 1e-6f));
}

TEST(ShapesTest, RayAndSegmentSlabTests)
{
    const Box3 box(vec3(-1, -1, -1), vec3(1, 1, 1));
    float tNear = -5, tFar = -5;
    // The direction comes before the origin in the argument list. An origin inside the box gives
    // an entry of 0, not the negative distance to the face behind it.
    ASSERT_TRUE(Ray::IntersectBox3(box, vec3(1, 0, 0), vec3(0, 0, 0), 100, tNear, tFar));
    EXPECT_EQ(tNear, 0.0f);
    EXPECT_FLOAT_EQ(tFar, 1.0f);
    // From x = -5 at unit speed the ray meets x = -1 after 4 and x = 1 after 6.
    ASSERT_TRUE(Ray::IntersectBox3(box, vec3(1, 0, 0), vec3(-5, 0, 0), 100, tNear, tFar));
    EXPECT_FLOAT_EQ(tNear, 4.0f);
    EXPECT_FLOAT_EQ(tFar, 6.0f);
    EXPECT_FALSE(Ray::IntersectBox3(box, vec3(-1, 0, 0), vec3(-5, 0, 0), 100, tNear, tFar)); // pointing away
    EXPECT_FALSE(Ray::IntersectBox3(box, vec3(1, 0, 0), vec3(-5, 0, 0), 3, tNear, tFar));    // beyond maxT
    // Parallel to the y slabs with the origin exactly on the top face: no NaN, a definite answer.
    ASSERT_TRUE(Ray::IntersectBox3(box, vec3(1, 0, 0), vec3(-5, 1, 0), 100, tNear, tFar));
    EXPECT_FALSE(std::isnan(tNear) || std::isnan(tFar));
    EXPECT_FALSE(Ray::IntersectBox3(box, vec3(1, 0, 0), vec3(-5, 1.5f, 0), 100, tNear, tFar));

    // t is both input and output: it holds the earliest hit so far, and a new hit must come before
    // it. Set it to 1 to accept the whole segment.
    float t = 1.0f;
    vec3 normal;
    // The third argument is the full displacement, not an end point. From x = -3 with a step of 4,
    // the face at -1 is reached at 2 / 4 = 0.5, and the normal points back against the motion.
    ASSERT_TRUE(Box3::SegmentEnter(box, vec3(-3, 0, 0), vec3(4, 0, 0), 0, t, normal));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_EQ(normal, vec3(-1, 0, 0));
    t = 1.0f;
    ASSERT_TRUE(Box3::SegmentEnter(box, vec3(0, 3, 0.5f), vec3(0, -4, 0), 0, t, normal));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_EQ(normal, vec3(0, 1, 0));
    t = 0.4f; // an earlier hit already holds the parameter
    EXPECT_FALSE(Box3::SegmentEnter(box, vec3(-3, 0, 0), vec3(4, 0, 0), 0, t, normal));
    EXPECT_EQ(t, 0.4f);
    t = 1.0f;
    EXPECT_FALSE(Box3::SegmentEnter(box, vec3(0, 0, 0), vec3(4, 0, 0), 0, t, normal)); // starts inside
    EXPECT_FALSE(Box3::SegmentEnter(box, vec3(-3, 2, 0), vec3(4, 0, 0), 0, t, normal)); // parallel, outside
    // The segment ends at x = -2, one unit before the face. The check below shows that none of
    // these three misses changed t.
    EXPECT_FALSE(Box3::SegmentEnter(box, vec3(-3, 0, 0), vec3(1, 0, 0), 0, t, normal)); // stops short
    EXPECT_EQ(t, 1.0f);
}

TEST(ShapesTest, SpheresAgainstBoxesAndPoints)
{
    const Box3 box(vec3(0, 0, 0), vec3(1, 1, 1));
    EXPECT_TRUE(Sphere::IntersectsBox3(Sphere(vec3(0.5f, 3, 0.5f), 2), box)); // touching the top face
    EXPECT_FALSE(Sphere::IntersectsBox3(Sphere(vec3(0.5f, 3, 0.5f), 1.99f), box));
    // The nearest point of the box is the corner (1, 1, 1), about 1.732 away, so the radii 1.7 and
    // 1.74 fall on either side of it.
    EXPECT_FALSE(Sphere::IntersectsBox3(Sphere(vec3(2, 2, 2), 1.7f), box));
    EXPECT_TRUE(Sphere::IntersectsBox3(Sphere(vec3(2, 2, 2), 1.74f), box));
    // The distance is measured to the surface, 3 - 1 = 2, and becomes 0 inside instead of going
    // negative.
    EXPECT_EQ(Sphere::DistanceToPoint(Sphere(vec3(), 1), vec3(0, 3, 0)), 2.0f);
    EXPECT_EQ(Sphere::DistanceToPoint(Sphere(vec3(), 1), vec3(0, 0.5f, 0)), 0.0f);
    // Boxes that share just a corner count as overlapping.
    EXPECT_TRUE(Geometry::BoxOverlapTest(box, Box3(vec3(1, 1, 1), vec3(2, 2, 2))));
    EXPECT_FALSE(Geometry::BoxOverlapTest(box, Box3(vec3(1.01f, 0, 0), vec3(2, 2, 2))));
}

TEST(ShapesTest, RectanglesAndTriangles)
{
    const Rect r{0, 0, 2, 1};
    for (const vec2& p : {vec2(0, 0), vec2(2, 1), vec2(1, 0), vec2(2, 0.5f)})
        EXPECT_TRUE(Rect::Contains(p, r)) << p.x << ", " << p.y;
    EXPECT_FALSE(Rect::Contains(vec2(2.01f, 0.5f), r));
    EXPECT_EQ(Rect::ClampPoint(r, vec2(5, -1)), vec2(2, 0));

    const vec2 ccw[3] = {{0, 0}, {2, 0}, {0, 2}};
    const vec2 cw[3] = {{0, 0}, {0, 2}, {2, 0}};
    // Both windings must give the same answers. Corners and edges count as inside: (1, 1) lies on
    // the slanted edge x + y = 2, while (1.1, 1) is just past it.
    for (const auto* tri : {&ccw, &cw})
    {
        for (const vec2& p : {vec2(0, 0), vec2(2, 0), vec2(1, 0), vec2(1, 1), vec2(0.5f, 0.5f)})
            EXPECT_TRUE(PointInTriangle2D(p, *tri)) << p.x << ", " << p.y;
        for (const vec2& p : {vec2(1.1f, 1), vec2(-0.1f, 0.5f), vec2(3, 0)})
            EXPECT_FALSE(PointInTriangle2D(p, *tri)) << p.x << ", " << p.y;
    }
}

// Takes the least of the four distances from an end point to the other segment. That is the true
// distance when the segments do not cross, because some nearest pair then includes an end point.
// The caller must handle crossing segments itself.
float BruteSegmentDistanceSq(const Segment2& a, const Segment2& b)
{
    return std::min(std::min(PointSegmentDistanceSq2D(b, a.origin), PointSegmentDistanceSq2D(b, a.End())),
                    std::min(PointSegmentDistanceSq2D(a, b.origin), PointSegmentDistanceSq2D(a, b.End())));
}

TEST(ShapesTest, SegmentDistancesIn2D)
{
    // A segment is an origin and a displacement, so this one runs from (0, 0) to (2, 0). For
    // parallel lines IntersectParam returns false and leaves t alone.
    const Segment2 a{{0, 0}, {2, 0}};
    float t = 42;
    EXPECT_FALSE(Segment2::IntersectParam(a, Segment2{{0, 1}, {4, 0}}, t));
    EXPECT_EQ(t, 42.0f);
    ASSERT_TRUE(Segment2::IntersectParam(a, Segment2{{1, -1}, {0, 2}}, t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    // The first two arguments are both points on the line. The result is a position along the
    // segment's own line and is not limited to 0..1: here it is 3, beyond the segment's end.
    ASSERT_TRUE(Segment2::RayLineParam(vec2(3, -5), vec2(3, 5), Segment2{{0, 0}, {1, 0}}, t));
    EXPECT_FLOAT_EQ(t, 3.0f);

    struct Case
    {
        Segment2 b;
        float expected;
    };
    const Case cases[] = {
        {{{1, -1}, {0, 2}}, 0},   // crossing
        {{{0, 1}, {2, 0}}, 1},    // parallel, one unit apart
        {{{5, 0}, {1, 0}}, 9},    // collinear, gap of 3
        {{{-4, 0}, {1, 0}}, 9},   // collinear on the other side
        {{{1, 0}, {0.5f, 0}}, 0}, // collinear, overlapping
        {{{3, 1}, {0, 5}}, 2},    // end points nearest
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_NEAR(SegmentSegmentDistanceSq2D(a, c.b), c.expected, 1e-5f);
    }
    const Segment2 point{{1, 1}, {0, 0}};
    EXPECT_NEAR(SegmentSegmentDistanceSq2D(point, a), 1.0f, 1e-6f); // a zero-length segment is its point

    MathRandom rng(17);
    for (int i = 0; i < 10000; ++i)
    {
        const Segment2 s{{rng.Uniform(-5, 5), rng.Uniform(-5, 5)}, {rng.Uniform(-5, 5), rng.Uniform(-5, 5)}};
        const Segment2 u{{rng.Uniform(-5, 5), rng.Uniform(-5, 5)}, {rng.Uniform(-5, 5), rng.Uniform(-5, 5)}};
        const float d = SegmentSegmentDistanceSq2D(s, u);
        float param = 0;
        float other = 0;
        // IntersectParam works on infinite lines, so a real crossing needs both parameters, taken
        // with the arguments in either order, to lie in 0..1.
        const bool crossing = Segment2::IntersectParam(s, u, param) && Segment2::IntersectParam(u, s, other) &&
                              param >= 0 && param <= 1 && other >= 0 && other <= 1;
        ASSERT_NEAR(d, crossing ? 0.0f : BruteSegmentDistanceSq(s, u), 1e-3f) << i;
    }

    float param = -1;
    EXPECT_EQ(PointSegmentDistanceSq2D(a, vec2(1, 2), &param), 4.0f);
    EXPECT_FLOAT_EQ(param, 0.5f);
    // The point lies beyond the end, so the parameter is held at 1 and the distance is 5 - 2 = 3,
    // squared 9.
    EXPECT_EQ(PointSegmentDistanceSq2D(a, vec2(5, 0), &param), 9.0f);
    EXPECT_EQ(param, 1.0f);
}

TEST(ShapesTest, ClosestPointsOnLinesAndMeshes)
{
    // A Line3 is given by two points. When they coincide the result is the distance to that point:
    // 3 and 4 on y and z give 25.
    EXPECT_EQ(Line3::DistanceSquaredToPoint(Line3{vec3(1, 1, 1), vec3(1, 1, 1)}, vec3(1, 4, 5)), 25.0f);
    // The line has no ends: the point at x = -7 is still just 2 away. Measured to a segment it
    // would be 49 + 4.
    EXPECT_FLOAT_EQ(Line3::DistanceSquaredToPoint(Line3{vec3(), vec3(1, 0, 0)}, vec3(-7, 2, 0)), 4.0f);

    const vec3 tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}};
    MathRandom rng(23);
    for (int i = 0; i < 2000; ++i)
    {
        const vec3 p = rng.Vec3(-3, 7);
        vec3 closest;
        ASSERT_TRUE(Geometry::ClosestPointOnMesh(tri, 3, Geometry::MeshKind::TriangleList, p, closest));
        const float best = vec3::DistanceSquared(p, closest);
        ASSERT_NEAR(closest.y, 0.0f, 1e-5f);
        // The triangle lies in the plane y = 0, with its slanted edge on x + z = 4, so these
        // bounds say that the result is on the triangle.
        ASSERT_TRUE(closest.x >= -1e-5f && closest.z >= -1e-5f && closest.x + closest.z <= 4 + 1e-4f);
        for (int k = 0; k < 20; ++k)
        {
            float u = rng.Uniform(0, 1), v = rng.Uniform(0, 1);
            // Folds the upper half of the unit square back onto the triangle. For example (0.8,
            // 0.6) becomes (0.2, 0.4), whose sum is below 1.
            if (u + v > 1)
                u = 1 - u, v = 1 - v;
            const vec3 q(4 * u, 0, 4 * v);
            // No sampled point of the triangle may be nearer than the reported one, beyond
            // rounding.
            ASSERT_LE(best, vec3::DistanceSquared(p, q) + 1e-3f);
        }
    }
    const vec3 strip[3] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
    vec3 out(7, 7, 7);
    ASSERT_TRUE(Geometry::ClosestPointOnMesh(strip, 3, Geometry::MeshKind::LineStrip, vec3(12, 5, 5), out));
    EXPECT_TRUE(Near3(out, vec3(10, 0, 5), 1e-6f));
    vec3 untouched(7, 7, 7);
    // With no vertices there is no closest point, so the call returns false and does not write the
    // output.
    EXPECT_FALSE(Geometry::ClosestPointOnMesh(strip, 0, Geometry::MeshKind::LineStrip, vec3(), untouched));
    EXPECT_EQ(untouched, vec3(7, 7, 7));
}
} // namespace
