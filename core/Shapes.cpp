/*
 * Measures and intersects simple shapes: boxes, spheres, rays, segments, triangles and point
 * meshes. The functions keep no state between calls, and where a result may not exist they answer
 * a bool and write it through a reference. Larger queries are built from smaller ones: the 2D
 * segment distance uses IntersectParam and the point distance, and the mesh query uses the
 * triangle and segment ones. Matrices act on row vectors, with the translation in row 3.
 */
#include "core/Shapes.h"

#include <immintrin.h>

void Box3::Extend(Box3& b, const vec3& p)
{
    for (int i = 0; i < 3; ++i)
    {
        b.min[i] = Min(b.min[i], p[i]);
        b.max[i] = Max(b.max[i], p[i]);
    }
}

void Box3::Merge(Box3& b, const Box3& other)
{
    for (int i = 0; i < 3; ++i)
    {
        b.min[i] = Min(b.min[i], other.min[i]);
        b.max[i] = Max(b.max[i], other.max[i]);
    }
}

// Grows the box to hold a cube of half-size margin around p, so the margin applies to the point
// and not to the box.
void Box3::ExpandByPoint(Box3& b, const vec3& p, float margin)
{
    for (int i = 0; i < 3; ++i)
    {
        b.min[i] = Min(b.min[i], p[i] - margin);
        b.max[i] = Max(b.max[i], p[i] + margin);
    }
}

Box3 Box3::ScaleAboutCentre(const Box3& b, float s)
{
    const vec3 c = (b.min + b.max) / 2.0f;
    const vec3 h = (b.max - b.min) / 2.0f * s;
    return {c - h, c + h};
}

float Box3::DistanceSquaredToPoint(const vec3& p, const Box3& b)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // Inside the slab both differences are at most 0 and the axis adds nothing; outside, the
        // positive one is the gap. For a box from 0 to 2 on each axis and p (5, 1, -1) the sum is
        // 9 + 0 + 1 = 10.
        const float g = Max(Max(b.min[i] - p[i], p[i] - b.max[i]), 0.0f);
        sum += g * g;
    }
    return sum;
}

vec3 Box3::ClampPoint(const Box3& b, const vec3& p)
{
    vec3 out;
    for (int i = 0; i < 3; ++i)
        out[i] = p[i] - b.max[i] >= 0.0f ? b.max[i] : Max(b.min[i], p[i]);
    return out;
}

float Box3::DistanceSquaredToBox(const Box3& a, const Box3& b)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        float gap = 0.0f;
        if (a.max[i] < b.min[i])
            gap = b.min[i] - a.max[i];
        else if (b.max[i] < a.min[i])
            gap = a.min[i] - b.max[i];
        sum += gap * gap;
    }
    return sum;
}

Sphere Box3::GetBoundingSphere(const Box3& b) { return {(b.min + b.max) / 2.0f, ((b.max - b.min) / 2.0f).Length()}; }

Box3 Box3::FromSphere(const vec3& centre, float radius)
{
    const vec3 r(radius, radius, radius);
    return {centre - r, centre + r};
}

Box3 Box3::FromPoints(const vec3 (&points)[8])
{
    Box3 out(points[0], points[0]);
    for (int i = 1; i < 8; ++i)
        Extend(out, points[i]);
    return out;
}

void Box3::GetCorners(const Box3& b, vec3 (&corners)[8])
{
    const vec3& lo = b.min;
    const vec3& hi = b.max;
    // Corners 0 to 3 go round the face at max y and 4 to 7 repeat it at min y, so corner i + 4
    // shares x and z with corner i.
    corners[0] = {hi.x, hi.y, hi.z};
    corners[1] = {hi.x, hi.y, lo.z};
    corners[2] = {lo.x, hi.y, lo.z};
    corners[3] = {lo.x, hi.y, hi.z};
    corners[4] = {hi.x, lo.y, hi.z};
    corners[5] = {hi.x, lo.y, lo.z};
    corners[6] = {lo.x, lo.y, lo.z};
    corners[7] = {lo.x, lo.y, hi.z};
}

Box3 Box3::Transform(const Box3& b, const mat4& m)
{
    // Four lanes per matrix row; the sums run in the scalar formula's order, so the result is
    // the same bit for bit: centre'_j = sum_i c_i m[i][j] + m[3][j], extent'_j = sum_i e_i |m[i][j]|.
    const vec3 c = (b.min + b.max) * 0.5f;
    const vec3 e = (b.max - b.min) * 0.5f;
    // Clearing the sign bit gives the absolute value of each matrix element, so every half extent
    // adds its full reach whichever way the axis points.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 r0 = _mm_loadu_ps(m.m[0]);
    const __m128 r1 = _mm_loadu_ps(m.m[1]);
    const __m128 r2 = _mm_loadu_ps(m.m[2]);
    const __m128 r3 = _mm_loadu_ps(m.m[3]);
    __m128 centre = _mm_mul_ps(_mm_set1_ps(c.x), r0);
    centre = _mm_add_ps(centre, _mm_mul_ps(_mm_set1_ps(c.y), r1));
    centre = _mm_add_ps(centre, _mm_mul_ps(_mm_set1_ps(c.z), r2));
    centre = _mm_add_ps(centre, r3);
    __m128 extent = _mm_mul_ps(_mm_set1_ps(e.x), _mm_and_ps(r0, absMask));
    extent = _mm_add_ps(extent, _mm_mul_ps(_mm_set1_ps(e.y), _mm_and_ps(r1, absMask)));
    extent = _mm_add_ps(extent, _mm_mul_ps(_mm_set1_ps(e.z), _mm_and_ps(r2, absMask)));
    alignas(16) float lo[4];
    alignas(16) float hi[4];
    _mm_store_ps(lo, _mm_sub_ps(centre, extent));
    _mm_store_ps(hi, _mm_add_ps(centre, extent));
    return {vec3(lo[0], lo[1], lo[2]), vec3(hi[0], hi[1], hi[2])};
}

void Box3::TransformInPlace(const mat4& m, Box3& b)
{
    const vec3 c = (b.min + b.max) * 0.5f;
    const vec3 e = (b.max - b.min) * 0.5f;
    Box3 out;
    for (int j = 0; j < 3; ++j)
    {
        const float centre = c.x * m.m[0][j] + c.y * m.m[1][j] + c.z * m.m[2][j] + m.m[3][j];
        const float x = e.x * m.m[0][j];
        const float y = e.y * m.m[1][j];
        const float z = e.z * m.m[2][j];
        // The largest of these four equals |x| + |y| + |z|, since the absolute value covers the
        // four opposite sign patterns. With x = 1, y = -2, z = 3 they are 4, 2, 6 and 0, which
        // gives 6.
        const float half = Max(Max(std::fabs(x + y - z), std::fabs(x + y + z)),
                               Max(std::fabs(z + x - y), std::fabs(z + y - x)));
        out.min[j] = centre - half;
        out.max[j] = centre + half;
    }
    b = out;
}

Box3 Box3::TransformProjective(const Box3& b, const mat4& m)
{
    Box3 out;
    // A projective map need not keep the centre in the middle, so all eight corners are
    // transformed. Bits 4, 2 and 1 of i choose max x, y and z: i = 5 is (max, min, max).
    for (int i = 0; i < 8; ++i)
    {
        const vec3 corner((i & 4) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 1) ? b.max.z : b.min.z);
        const vec3 p = mat4::TransformPointProjective(corner, m);
        if (i == 0)
            out = Box3(p, p);
        else
            Extend(out, p);
    }
    return out;
}

Box3 Box3::FromOrientedBox(const OrientedBox3& ob)
{
    const vec3 c = ob.frame.Row(3);
    const vec3& e = ob.halfExtents;
    vec3 half;
    for (int j = 0; j < 3; ++j)
        half[j] = std::fabs(e.x * ob.frame.m[0][j]) + std::fabs(e.y * ob.frame.m[1][j]) +
                  std::fabs(e.z * ob.frame.m[2][j]);
    return {c - half, c + half};
}

// t is read as well as written: it brings in the farthest parameter allowed, holds the entry point
// after a hit and keeps its value on a miss. For a box from 0 to 1, start (-1, 0.5, 0.5) and
// direction (2, 0, 0), x is crossed from 0.5 to 1, so t = 0.5 and the normal is (-1, 0, 0).
bool Box3::SegmentEnter(const Box3& b, const vec3& start, const vec3& direction, float minT, float& t, vec3& normal)
{
    float tEnter = -3.4028235e38f;
    float tExit = t;
    int enterAxis = -1;
    float enterSign = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        if (direction[i] == 0.0f)
        {
            if (start[i] < b.min[i] || start[i] > b.max[i])
                return false;
            continue;
        }
        const float inv = 1.0f / direction[i];
        float t0 = (b.min[i] - start[i]) * inv;
        float t1 = (b.max[i] - start[i]) * inv;
        float sign = -1.0f; // entering through the min face
        if (t0 > t1)
        {
            std::swap(t0, t1);
            sign = 1.0f;
        }
        if (t0 > tEnter)
        {
            tEnter = t0;
            enterAxis = i;
            enterSign = sign;
        }
        tExit = Min(tExit, t1);
        if (tEnter > tExit)
            return false;
    }
    // A zero direction leaves enterAxis at -1. A start strictly inside the box enters at a
    // negative parameter, so with minT = 0 it reports no hit.
    if (enterAxis < 0 || tEnter < minT)
        return false;
    t = tEnter;
    normal = vec3();
    normal[enterAxis] = enterSign;
    return true;
}

float Sphere::DistanceToPoint(const Sphere& s, const vec3& p) { return Max((p - s.centre).Length() - s.radius, 0.0f); }

bool Sphere::IntersectsBox3(const Sphere& s, const Box3& b)
{
    const float limit = s.radius * s.radius;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float g = Max(b.min[i] - s.centre[i], 0.0f) + Max(s.centre[i] - b.max[i], 0.0f);
        sum += g * g;
        // Squares are compared to spare the root, and since only a larger sum fails, a sphere that
        // just touches the box counts as intersecting.
        if (sum > limit)
            return false;
    }
    return true;
}

bool Ray::IntersectBox3(const Box3& b, const vec3& dir, const vec3& origin, float maxT, float& tNear, float& tFar)
{
    // The smallest normal float keeps 0 * infinity from making a NaN when the origin lies on a
    // slab face of an axis the ray runs parallel to.
    const float kNudge = 1.1754944e-38f;
    float nearT = -3.4028235e38f;
    float farT = 3.4028235e38f;
    for (int i = 0; i < 3; ++i)
    {
        // A zero component gives an infinite inverse. Between the faces the axis then spans minus
        // to plus infinity and limits nothing; outside them both ends are the same infinity, and
        // the test below fails.
        const float inv = 1.0f / dir[i];
        const float t1 = (b.max[i] - origin[i] + kNudge) * inv;
        const float t0 = (b.min[i] - origin[i] + kNudge) * inv;
        nearT = Max(nearT, Min(t0, t1));
        farT = Min(farT, Max(t0, t1));
        if (farT < nearT || maxT < nearT || farT < 0.0f)
            return false;
    }
    // nearT is negative when the origin is inside the box, so the interval is cut to 0..maxT.
    tNear = Max(nearT, 0.0f);
    tFar = Min(farT, maxT);
    return true;
}

bool Rect::Contains(const vec2& p, const Rect& r)
{
    return Min(Min(r.maxY - p.y, p.y - r.minY), Min(r.maxX - p.x, p.x - r.minX)) >= 0.0f;
}

vec2 Rect::ClampPoint(const Rect& r, const vec2& p)
{
    return {Min(Max(p.x, r.minX), r.maxX), Min(Max(p.y, r.minY), r.maxY)};
}

bool Segment2::IntersectParam(const Segment2& a, const Segment2& b, float& t)
{
    // Finds where the two endless lines cross, with t in units of a.direction, and does not check
    // that either segment reaches that point. For a from (0, 0) along (4, 0) and b from (1, -1)
    // along (0, 2), den is -8 and t is -2 / -8 = 0.25.
    const float den = b.direction.x * a.direction.y - a.direction.x * b.direction.y;
    if (std::fabs(den) <= kMathEpsilon)
        return false;
    t = (b.direction.x * (b.origin.y - a.origin.y) - b.direction.y * (b.origin.x - a.origin.x)) / den;
    return true;
}

bool Segment2::RayLineParam(const vec2& lineA, const vec2& lineB, const Segment2& ray, float& t)
{
    const vec2 e = lineB - lineA;
    const float den = ray.direction.y * e.x - ray.direction.x * e.y;
    if (std::fabs(den) <= kMathEpsilon)
        return false;
    t = (e.x * (lineA.y - ray.origin.y) - e.y * (lineA.x - ray.origin.x)) / den;
    return true;
}

namespace
{
float Dot2(const vec2& a, const vec2& b) { return a.x * b.x + a.y * b.y; }
float LengthSquared2(const vec2& v) { return Dot2(v, v); }
} // namespace

float PointSegmentDistanceSq2D(const Segment2& seg, const vec2& p, float* t)
{
    const float c = Dot2(seg.direction, p - seg.origin);
    const float lengthSquared = LengthSquared2(seg.direction);
    float param;
    // Near the ends param becomes exactly 0 or 1, which the equality tests below use to measure to
    // the endpoint itself and not to a rounded point.
    if (c < kMathEpsilon)
        param = 0.0f;
    else if (c > lengthSquared - kMathEpsilon)
        param = 1.0f;
    else
        param = c / lengthSquared;
    if (t)
        *t = param;
    if (param == 0.0f)
        return LengthSquared2(p - seg.origin);
    if (param == 1.0f)
        return LengthSquared2(p - seg.End());
    return LengthSquared2(p - (seg.origin + seg.direction * param));
}

float SegmentSegmentDistanceSq2D(const Segment2& a, const Segment2& b)
{
    float t = 0.0f;
    if (Segment2::IntersectParam(a, b, t))
    {
        float u = 0.0f;
        Segment2::IntersectParam(b, a, u);
        if (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f)
            return 0.0f;
        float best = 1e9f;
        const auto consider = [&best](float candidate) {
            if (candidate <= best)
                best = candidate;
        };
        // The squared distance is a convex function of t and u with its minimum at the crossing,
        // so the nearest pair lies on a bound that the crossing breaks. Testing just those ends is
        // enough.
        if (t < 0.0f)
            consider(PointSegmentDistanceSq2D(b, a.origin));
        if (t > 1.0f)
            consider(PointSegmentDistanceSq2D(b, a.End()));
        if (u < 0.0f)
            consider(PointSegmentDistanceSq2D(a, b.origin));
        if (u > 1.0f)
            consider(PointSegmentDistanceSq2D(a, b.End()));
        return best;
    }
    // Parallel: pick the point of a nearest to b's span, then measure to b.
    const float lengthSquared = LengthSquared2(a.direction);
    float s = 0.0f;
    if (lengthSquared > 0.0f) // a zero-length a is its origin
    {
        const float s0 = Dot2(b.origin - a.origin, a.direction) / lengthSquared;
        const float s1 = Dot2(b.End() - a.origin, a.direction) / lengthSquared;
        // s0 and s1 are b's ends projected onto a. With a from 0 to 10 and b from 4 to 15 they are
        // 0.4 and 1.5, so a's end, which lies beside b, is used; when both fall inside a, either
        // end of b serves.
        if (s0 <= 0.0f || s1 <= 0.0f)
            s = 0.0f;
        else if (s0 >= 1.0f || s1 >= 1.0f)
            s = 1.0f;
        else
            s = s0;
    }
    return PointSegmentDistanceSq2D(b, a.origin + a.direction * s);
}

bool PointInTriangle2D(const vec2& p, const vec2 (&tri)[3])
{
    // A zero cross product (p on an edge's line) agrees with either sign, so vertices and edges
    // count as inside for both windings.
    bool positive = false;
    bool negative = false;
    for (int i = 0; i < 3; ++i)
    {
        const vec2& ti = tri[i];
        const vec2& tj = tri[(i + 1) % 3];
        const vec2 toP = ti - p;
        const vec2 edge = ti - tj;
        const float cross = toP.x * edge.y - toP.y * edge.x;
        positive |= cross > 0.0f;
        negative |= cross < 0.0f;
    }
    return !(positive && negative);
}

float Line3::DistanceSquaredToPoint(const Line3& line, const vec3& p)
{
    const vec3 e = line.b - line.a;
    const vec3 toP = p - line.a;
    const float lengthSquared = e.LengthSquared();
    const float along = Dot(toP, e);
    float s;
    // The line is endless, so s is not clamped. When a and b coincide, e is zero and any finite s
    // leaves the distance to a.
    if (std::fabs(lengthSquared) >= kFloatEpsilon)
        s = along / lengthSquared;
    else
        s = along >= 0.0f ? 1e9f : -1e9f;
    return (toP - e * s).LengthSquared();
}

namespace Geometry
{
bool BoxOverlapTest(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

vec3 ClosestPointOnSegment(const vec3& p, const vec3& a, const vec3& b)
{
    const vec3 e = b - a;
    const float lengthSquared = e.LengthSquared();
    if (lengthSquared <= 0.0f)
        return a;
    return a + e * Clamp(Dot(p - a, e) / lengthSquared, 0.0f, 1.0f);
}

vec3 ClosestPointOnTriangle(const vec3& p, const vec3& a, const vec3& b, const vec3& c)
{
    // Voronoi regions of the vertices, then the edges, then the face.
    const vec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const vec3 bp = p - b;
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    // vc is the scaled barycentric weight of c; at or below 0, p lies on ab or beyond it. d1 - d3
    // equals the squared length of ab, so the quotient is the position along the edge. The ac and
    // bc cases work alike.
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return a + ab * (d1 / (d1 - d3));
    const vec3 cp = p - c;
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float sum = va + vb + vc;
    if (sum == 0.0f) // degenerate triangle: the nearest of its edges
    {
        const vec3 candidates[3] = {ClosestPointOnSegment(p, a, b), ClosestPointOnSegment(p, b, c),
                                    ClosestPointOnSegment(p, c, a)};
        int best = 0;
        for (int i = 1; i < 3; ++i)
            if (vec3::DistanceSquared(p, candidates[i]) < vec3::DistanceSquared(p, candidates[best]))
                best = i;
        return candidates[best];
    }
    // With a (0, 0, 0), b (4, 0, 0), c (0, 4, 0) and p (1, 1, 3), va is 128 and vb and vc are 64,
    // so both factors are 0.25 and the answer is (1, 1, 0).
    return a + ab * (vb / sum) + ac * (vc / sum);
}

bool ClosestPointOnMesh(const vec3* points, u32 count, MeshKind kind, const vec3& p, vec3& out)
{
    float best = 3.4028235e38f;
    bool found = false;
    const auto consider = [&](const vec3& candidate) {
        const float d = vec3::DistanceSquared(p, candidate);
        // The strict test keeps the first of equally near candidates, and out stays untouched
        // until one is taken.
        if (d < best)
        {
            best = d;
            out = candidate;
            found = true;
        }
    };
    if (kind == MeshKind::TriangleList)
    {
        // Points left over after the last whole triangle are ignored: 8 points give two triangles,
        // at i = 0 and i = 3.
        for (u32 i = 0; i + 2 < count; i += 3)
            consider(ClosestPointOnTriangle(p, points[i], points[i + 1], points[i + 2]));
    }
    else
    {
        // A lone point forms no segment, so it is tested by itself; with no points at all the
        // result is false.
        if (count == 1)
            consider(points[0]);
        for (u32 i = 0; i + 1 < count; ++i)
            consider(ClosestPointOnSegment(p, points[i], points[i + 1]));
    }
    return found;
}
} // namespace Geometry
