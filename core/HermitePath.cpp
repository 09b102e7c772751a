/*
 * Keeps points and segments in step, segment i joining points i and i + 1, with a running chord
 * distance stored at each point. AddPoint extends both arrays and the length; ComputeTangents then
 * bends one segment at a time and must run again when a later point changes that segment's
 * neighbours. PointAtDistance finds the segment by distance, turns the rest into a fraction and
 * passes it to Evaluate.
 */
#include "core/HermitePath.h"

#include <algorithm>
#include <cfloat>

void HermitePath::AddPoint(HermitePath& path, const vec3& p)
{
    Point point;
    point.position = p;
    const u32 count = path.m_points.Count();
    if (count > 0)
    {
        // This refers into m_points, so it must not be used after the Add below, which can grow
        // that array.
        const Point& previous = path.m_points[count - 1];
        path.m_segments.Add(Segment{previous.position, p, vec3(), vec3()});
        const float chord = vec3::Distance(previous.position, p);
        path.m_length += chord;
        point.distance = previous.distance + chord;
    }
    path.m_points.Add(point);
}

void HermitePath::ComputeTangents(int i, HermitePath& path)
{
    if (i < 0 || u32(i) >= path.m_segments.Count())
        return;
    const int last = int(path.m_points.Count()) - 1;
    const auto at = [&path, last](int k) { return path.m_points[u32(std::clamp(k, 0, last))].position; };
    Segment& seg = path.m_segments[u32(i)];
    seg.p0 = at(i);
    seg.p1 = at(i + 1);
    // Points at 0, 10 and 30 on one axis give segment 0 tangents of 5 and 15: index -1 clamps to
    // the first point, so that difference is zero.
    seg.t0 = ((at(i + 1) - at(i)) + (at(i) - at(i - 1))) / 2.0f;
    seg.t1 = ((at(i + 2) - at(i + 1)) + (at(i + 1) - at(i))) / 2.0f;
}

vec3 HermitePath::Evaluate(const Segment& seg, float s)
{
    // With zero tangents the curve is the straight chord, eased at both ends: s = 0.25 gives h01 =
    // 0.15625.
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h10 = s3 - 2.0f * s2 + s;
    const float h11 = s3 - s2;
    const float h01 = 3.0f * s2 - 2.0f * s3;
    return seg.p0 * h00 + seg.t0 * h10 + seg.t1 * h11 + seg.p1 * h01;
}

int HermitePath::SegmentAtDistance(const HermitePath& path, float x, float& rest)
{
    const u32 n = path.m_points.Count();
    // The negated test also refuses NaN.
    if (n == 0 || !(x >= 0.0f) || x > path.m_length)
        return -1;
    const Point* d = path.m_points.Data();
    if (n == 1)
    {
        if (x != 0.0f)
            return -1;
        rest = 0.0f;
        return 0;
    }
    // Guess from the average spacing, then walk. The guess is kept on a segment (at most n - 2)
    // so that x equal to the length still names the last segment.
    const int lastSegment = int(n) - 2;
    int k = path.m_length > 0.0f ? int(x / path.m_length * float(n)) : 0;
    k = std::clamp(k, 0, lastSegment);
    // A step of four is taken only when x lies before d[k - 3], which rules out segments k - 3 to
    // k.
    while (k > 0 && x < d[k].distance)
        k -= k > 3 && x < d[k - 3].distance ? 4 : 1;
    k = std::max(k, 0);
    while (k < lastSegment && x > d[k + 1].distance)
        k += k + 4 <= lastSegment && x > d[k + 4].distance ? 4 : 1;
    rest = x - d[k].distance;
    return k;
}

vec3 HermitePath::PointAtDistance(float x, const HermitePath& path)
{
    const u32 n = path.m_points.Count();
    if (n == 0)
        return vec3();
    if (x < 0.0f || path.m_segments.Count() == 0)
        return path.m_points[0].position;
    if (x >= path.m_length)
        return path.m_points[n - 1].position;
    float rest = 0.0f;
    const int k = SegmentAtDistance(path, x, rest);
    if (k < 0)
        return path.m_points[0].position;
    // Two equal neighbouring points give a span of zero, which must not be divided by.
    const float span = path.m_points[u32(k) + 1].distance - path.m_points[u32(k)].distance;
    return Evaluate(path.m_segments[u32(k)], span > 0.0f ? rest / span : 0.0f);
}

int HermitePath::ClosestPoint(const HermitePath& path, const vec3& p, vec3& out)
{
    int best = -1;
    float bestDistance = FLT_MAX;
    for (u32 i = 0; i < path.m_segments.Count(); ++i)
    {
        const Segment& seg = path.m_segments[i];
        vec3 u = seg.p1 - seg.p0;
        const float length = vec3::Normalize(u);
        // Projects p on the chord, then takes the curve at that fraction: 3 along a chord of 12
        // gives s = 0.25.
        const float d = Dot(p - seg.p0, u);
        vec3 candidate;
        if (d <= 0.0f)
            candidate = seg.p0;
        else if (d >= length)
            candidate = seg.p1;
        else
            candidate = Evaluate(seg, d / length);
        const float distance = vec3::DistanceSquared(p, candidate);
        // The strict comparison keeps the earlier segment on a tie.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = int(i);
            out = candidate;
        }
    }
    return best;
}
