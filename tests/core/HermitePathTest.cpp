/*
 * Checks the path's chord lengths, tangents, lookup by distance and closest-point search. Points
 * are appended one by one, each adding its chord to the running distance; tangents stay zero until
 * ComputeTangents is called for a segment. Lookups then turn a distance along the path into a
 * segment index and a remainder, or into a position.
 */
#include "core/HermitePath.h"

#include "tests/core/MathTestUtil.h"

namespace
{
TEST(HermitePathTest, ChordDistancesAndCatmullRomTangents)
{
    HermitePath path;
    const vec3 p0(0, 0, 0), p1(3, 4, 0), p2(3, 4, 12);
    for (const vec3& p : {p0, p1, p2})
        HermitePath::AddPoint(path, p);
    ASSERT_EQ(path.GetSegments().Count(), 2u);
    // The chords measure 5 (a 3-4-5 triangle) and 12, so the last point lies at 17.
    EXPECT_EQ(path.GetLength(), 17.0f);
    EXPECT_EQ(path.GetPoints()[2].distance, 17.0f);
    EXPECT_EQ(path.GetSegments()[0].t0, vec3());

    HermitePath::ComputeTangents(0, path);
    HermitePath::ComputeTangents(1, path);
    HermitePath::ComputeTangents(2, path);  // ignored
    HermitePath::ComputeTangents(-1, path); // ignored
    // The joint's tangent is half the span between its neighbours, (1.5, 2, 6), and both segments
    // share it. The path's two ends have one neighbour each and use half of their single chord.
    EXPECT_EQ(path.GetSegments()[0].t1, (p2 - p0) / 2.0f);
    EXPECT_EQ(path.GetSegments()[1].t0, (p2 - p0) / 2.0f);
    EXPECT_EQ(path.GetSegments()[1].t1, (p2 - p1) / 2.0f);
    EXPECT_EQ(path.GetSegments()[0].t0, (p1 - p0) / 2.0f);

    // PointAtDistance clamps to the ends of the path, whereas SegmentAtDistance below answers -1
    // for distances outside it.
    EXPECT_EQ(HermitePath::PointAtDistance(17, path), p2);
    EXPECT_EQ(HermitePath::PointAtDistance(100, path), p2);
    EXPECT_EQ(HermitePath::PointAtDistance(-1, path), p0);
    EXPECT_TRUE(Near3(HermitePath::PointAtDistance(5, path), p1, 1e-5f));
    EXPECT_TRUE(Near3(HermitePath::Evaluate(path.GetSegments()[1], 0), p1, 0));
    EXPECT_TRUE(Near3(HermitePath::Evaluate(path.GetSegments()[1], 1), p2, 1e-6f));

    float rest = -1;
    EXPECT_EQ(HermitePath::SegmentAtDistance(path, -1, rest), -1);
    EXPECT_EQ(HermitePath::SegmentAtDistance(path, 17.5f, rest), -1);
    EXPECT_EQ(HermitePath::SegmentAtDistance(path, 17, rest), 1); // the end names the last segment
    // The remainder counts from the start of the segment: 17 - 5 = 12.
    EXPECT_EQ(rest, 12.0f);
    EXPECT_EQ(HermitePath::SegmentAtDistance(path, 2, rest), 0);
    EXPECT_EQ(rest, 2.0f);
}

TEST(HermitePathTest, SegmentSearchOnLongUnevenPaths)
{
    HermitePath path;
    MathRandom rng(3);
    vec3 p;
    for (int i = 0; i < 200; ++i)
    {
        HermitePath::AddPoint(path, p);
        p += vec3(rng.Uniform(0, 1) < 0.1f ? 50.0f : 0.1f, 0, 0); // a few long chords skew the guess
    }
    const auto& points = path.GetPoints();
    for (int i = 0; i < 2000; ++i)
    {
        const float x = rng.Uniform(0, path.GetLength());
        float rest = -1;
        const int k = HermitePath::SegmentAtDistance(path, x, rest);
        ASSERT_GE(k, 0);
        ASSERT_LT(u32(k), path.GetSegments().Count());
        // Both bounds are inclusive because a distance that falls exactly on a joint touches two
        // segments.
        ASSERT_LE(points[u32(k)].distance, x);
        ASSERT_GE(points[u32(k) + 1].distance, x);
        ASSERT_EQ(rest, x - points[u32(k)].distance);
    }
}

TEST(HermitePathTest, EmptyAndSinglePointPaths)
{
    HermitePath path;
    vec3 out(1, 2, 3);
    float rest = 0;
    EXPECT_EQ(HermitePath::ClosestPoint(path, vec3(), out), -1);
    // With no points the output argument keeps the value it had before the call.
    EXPECT_EQ(out, vec3(1, 2, 3));
    EXPECT_EQ(HermitePath::SegmentAtDistance(path, 0, rest), -1);
    HermitePath::AddPoint(path, vec3(4, 5, 6));
    // Index 0 comes back although a single point forms no chord, so a result of 0 does not prove
    // that a segment exists.
    EXPECT_EQ(HermitePath::SegmentAtDistance(path, 0, rest), 0);
    EXPECT_EQ(HermitePath::SegmentAtDistance(path, 0.5f, rest), -1);
    EXPECT_EQ(HermitePath::PointAtDistance(3, path), vec3(4, 5, 6));
    // Coincident points make a zero-length segment without dividing by zero.
    HermitePath::AddPoint(path, vec3(4, 5, 6));
    EXPECT_EQ(HermitePath::PointAtDistance(0, path), vec3(4, 5, 6));
}

TEST(HermitePathTest, ClosestPointPrefersTheNearestSegment)
{
    HermitePath path;
    for (const vec3& p : {vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, 10)})
        HermitePath::AddPoint(path, p);
    vec3 out;
    EXPECT_EQ(HermitePath::ClosestPoint(path, vec3(5, 3, 0), out), 0);
    EXPECT_TRUE(Near3(out, vec3(5, 0, 0), 1e-5f)); // zero tangents: the straight chord
    // The second chord is 2 away, while the nearest point of the first, (10, 0, 0), is about 7.3
    // away.
    EXPECT_EQ(HermitePath::ClosestPoint(path, vec3(12, 0, 7), out), 1);
    // A point behind the start is held to the start itself, not projected onto the extended line.
    EXPECT_EQ(HermitePath::ClosestPoint(path, vec3(-5, 0, -5), out), 0);
    EXPECT_EQ(out, vec3(0, 0, 0));
}
} // namespace
