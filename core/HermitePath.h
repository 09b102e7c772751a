#pragma once

#include "core/Array.h"
#include "core/Vector.h"

// A path through control points, each pair joined by a cubic Hermite segment. Distances along
// the path are chord lengths between the points; the curve parameter inside a segment is taken
// proportional to that distance, not to arc length.
class HermitePath
{
public:
    struct Point
    {
        vec3 position;
        vec3 tangent; // left at zero
        float distance = 0.0f; // from the first point
    };
    // P(s) = h00 p0 + h10 t0 + h11 t1 + h01 p1 for s in [0, 1].
    struct Segment
    {
        vec3 p0;
        vec3 p1;
        vec3 t0;
        vec3 t1;
    };

    HermitePath() = default;
    explicit HermitePath(MemoryTag tag) : m_points(tag), m_segments(tag) {}

    const Array<Point>& GetPoints() const { return m_points; }
    const Array<Segment>& GetSegments() const { return m_segments; }
    float GetLength() const { return m_length; }

    // Appends a point and, after the first, a segment from the previous point with zero tangents.
    static void AddPoint(HermitePath& path, const vec3& p);
    // Catmull-Rom tangents for segment i from its neighbouring points (clamped at the ends);
    // an index outside the segments is ignored.
    static void ComputeTangents(int i, HermitePath& path);
    static vec3 Evaluate(const Segment& seg, float s);
    // The segment holding path distance x, with x minus its start distance in rest; -1 when x
    // is outside [0, length] or the path is empty.
    static int SegmentAtDistance(const HermitePath& path, float x, float& rest);
    // The first point for x < 0, the last for x >= length.
    static vec3 PointAtDistance(float x, const HermitePath& path);
    // Index of the segment holding the point nearest to p (written to out), or -1 without segments.
    static int ClosestPoint(const HermitePath& path, const vec3& p, vec3& out);

private:
    Array<Point> m_points;
    Array<Segment> m_segments;
    float m_length = 0.0f;
};
