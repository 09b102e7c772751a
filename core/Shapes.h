#pragma once

#include "core/Matrix.h"

struct Sphere;
struct OrientedBox3;
struct Plane;
template <class T>
class Array;

// Axis-aligned box, valid when min <= max on every axis. Corners are numbered with X/Y/Z for the
// max coordinate and x/y/z for the min: 0 XYZ, 1 XYz, 2 xYz, 3 xYZ, 4 XyZ, 5 Xyz, 6 xyz, 7 xyZ.
struct Box3
{
    vec3 min;
    vec3 max;

    constexpr Box3() = default;
    constexpr Box3(const vec3& min_, const vec3& max_) : min(min_), max(max_) {}
    // The box around b transformed by m.
    Box3(const Box3& b, const mat4& m) { *this = Transform(b, m); }
    bool operator==(const Box3&) const = default;

    vec3 Centre() const { return (min + max) * 0.5f; }

    static void SetZero(Box3& b) { b = Box3(); }
    static void Extend(Box3& b, const vec3& p);
    // Grows b to contain other: the componentwise minimum of the minima, maximum of the maxima.
    static void Merge(Box3& b, const Box3& other);
    // Extend by the cube of half-size margin around p.
    static void ExpandByPoint(Box3& b, const vec3& p, float margin);
    static Box3 ScaleAboutCentre(const Box3& b, float s);
    // 0 inside or on the box.
    static float DistanceSquaredToPoint(const vec3& p, const Box3& b);
    static vec3 ClampPoint(const Box3& b, const vec3& p);
    // Sum of the squared gaps per axis; 0 when the boxes overlap.
    static float DistanceSquaredToBox(const Box3& a, const Box3& b);
    static Sphere GetBoundingSphere(const Box3& b);
    static Box3 FromSphere(const vec3& centre, float radius);
    static Box3 FromPoints(const vec3 (&points)[8]);
    static void GetCorners(const Box3& b, vec3 (&corners)[8]);
    // Centre through m, half-extents through |m|: the tight box around the transformed box for
    // an affine m.
    static Box3 Transform(const Box3& b, const mat4& m);
    static void TransformInPlace(const mat4& m, Box3& b);
    // The box around the eight corners, each divided by its w.
    static Box3 TransformProjective(const Box3& b, const mat4& m);
    static Box3 FromOrientedBox(const OrientedBox3& ob);
    // Slab test of start + t * direction for t in [minT, t]. True when the segment enters the
    // box from outside within that range: t becomes the entry parameter and normal the outward
    // normal of the face entered. A start inside the box (entry before minT) does not enter.
    static bool SegmentEnter(const Box3& b, const vec3& start, const vec3& direction, float minT, float& t,
                             vec3& normal);
};

struct Edge3
{
    vec3 a;
    vec3 b;
};

// Rows 0-2 of `frame` are the box's unit axes and row 3 its centre.
struct OrientedBox3
{
    mat4 frame;
    vec3 halfExtents;

    // Planes of the region hidden behind the box seen from eye (inside is n.p + d <= 0):
    // silhouette planes first, then the planes of the faces toward the eye; silhouette receives
    // the silhouette edges and inner the other edges of those faces. False, with the arrays
    // untouched, when the eye is inside the box. Defined with the culling volumes.
    static bool BuildOccluderVolume(const OrientedBox3& box, const vec3& eye, Array<Plane>& planes,
                                    Array<Edge3>& silhouette, Array<Edge3>& inner);
};

struct Sphere
{
    vec3 centre;
    float radius = 0.0f;

    constexpr Sphere() = default;
    constexpr Sphere(const vec3& c, float r) : centre(c), radius(r) {}
    bool operator==(const Sphere&) const = default;

    static float DistanceToPoint(const Sphere& s, const vec3& p);
    // Touching counts.
    static bool IntersectsBox3(const Sphere& s, const Box3& b);
};

struct Capsule
{
    vec3 a;
    vec3 b;
    float radius = 0.0f;
    bool operator==(const Capsule&) const = default;
};

struct Ray
{
    // Slab test; tNear/tFar are the clipped entry and exit parameters within [0, maxT]. False
    // when the ray misses, enters beyond maxT or leaves before 0. A zero direction component
    // with the origin on that slab's face still gives an answer, not a NaN.
    static bool IntersectBox3(const Box3& b, const vec3& dir, const vec3& origin, float maxT, float& tNear,
                              float& tFar);
};

struct Rect
{
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;

    // Edges inclusive.
    static bool Contains(const vec2& p, const Rect& r);
    static vec2 ClampPoint(const Rect& r, const vec2& p);
};

// The points origin + t * direction for t in [0, 1].
struct Segment2
{
    vec2 origin;
    vec2 direction;

    vec2 End() const { return origin + direction; }
    // Parameter along a where the lines of a and b cross; false (t untouched) when parallel.
    static bool IntersectParam(const Segment2& a, const Segment2& b, float& t);
    // Parameter along the ray where it crosses the line through lineA and lineB; false when parallel.
    static bool RayLineParam(const vec2& lineA, const vec2& lineB, const Segment2& ray, float& t);
};

// Squared distance from p to the segment; t (optional) receives the clamped parameter.
float PointSegmentDistanceSq2D(const Segment2& seg, const vec2& p, float* t = nullptr);
float SegmentSegmentDistanceSq2D(const Segment2& a, const Segment2& b);
// Either winding; vertices and edges count as inside.
bool PointInTriangle2D(const vec2& p, const vec2 (&tri)[3]);

// The infinite line through a and b.
struct Line3
{
    vec3 a;
    vec3 b;

    static float DistanceSquaredToPoint(const Line3& line, const vec3& p);
};

namespace Geometry
{
// Inclusive: boxes that touch overlap.
bool BoxOverlapTest(const Box3& a, const Box3& b);

enum class MeshKind
{
    TriangleList, // three points per triangle
    LineStrip,    // consecutive points joined by segments
};
vec3 ClosestPointOnTriangle(const vec3& p, const vec3& a, const vec3& b, const vec3& c);
vec3 ClosestPointOnSegment(const vec3& p, const vec3& a, const vec3& b);
// The point of the shape nearest to p; false (out untouched) for a shape without a primitive.
bool ClosestPointOnMesh(const vec3* points, u32 count, MeshKind kind, const vec3& p, vec3& out);
} // namespace Geometry
