#pragma once

#include "core/Array.h"
#include "core/Plane.h"
#include "core/Shapes.h"

// A convex culling volume: six planes whose normals point out (a point p is inside a plane when
// n.p + d <= 0) and eight corners. Planes: 0 near, 1 far, 2 top, 3 bottom, 4 left, 5 right.
// Corners 0-3 lie on the far plane, 4-7 on the near plane, corner k + 4 joined to corner k; in
// clip space (x, y, depth) they are 0 (-1, 1, 1), 1 (1, 1, 1), 2 (-1, -1, 1), 3 (1, -1, 1).
// The tests take any plane array with a count (default six) so that caster plane sets serve too.
struct Frustum
{
    Plane planes[6];
    vec3 corners[8];

    // From a matrix mapping clip space to world (the inverse of view * projection).
    static Frustum FromMatrix(const mat4& clipToWorld);
    // The box around a sphere swept along the unit direction dir for `length`.
    static Frustum FromSweptSphere(const vec3& dir, const Sphere& sphere, float length);
    // The part of src between distances nearDistance and nearDistance + depth from its near plane,
    // measured along its axis.
    static Frustum Slice(const Frustum& src, float nearDistance, float depth);
    // Exact for rotation, translation and uniform scale.
    static Frustum Transform(const mat4& m, const Frustum& src);

    // Visible (true) unless the volume lies wholly outside one plane; touching counts as visible.
    static bool TestSphere(const Plane* planes, const vec3& centre, float radius, u32 count = 6)
    {
        // Every plane is visited without an early exit: culling runs over long object lists where
        // an unpredictable branch per plane costs more than the arithmetic it would skip.
        bool outside = false;
        for (u32 k = 0; k < count; ++k)
            outside |= planes[k].Distance(centre) > radius;
        return !outside;
    }
    // The sphere is first placed by m; its radius scales with the length of m's first row.
    static bool TestSphereTransformed(const Sphere& sphere, const mat4& m, const Plane* planes, u32 count = 6);
    // Per plane the corner nearest along the normal decides.
    static bool TestBox3(const Box3& box, const Plane* planes, u32 count = 6)
    {
        bool outside = false;
        for (u32 k = 0; k < count; ++k)
        {
            const Plane& p = planes[k];
            const float x = p.n.x >= 0.0f ? box.min.x : box.max.x;
            const float y = p.n.y >= 0.0f ? box.min.y : box.max.y;
            const float z = p.n.z >= 0.0f ? box.min.z : box.max.z;
            outside |= p.n.x * x + p.n.y * y + p.n.z * z + p.d > 0.0f;
        }
        return !outside;
    }
    static bool TestCapsule(const Capsule& capsule, const Plane* planes, u32 count = 6);
    // A sphere of `radius` swept from start to end.
    static bool TestSweptSphere(const vec3& start, const vec3& end, float radius, const Plane* planes, u32 count = 6);
    // Conservative: false only when a plane of one separates the other's corners.
    static bool IntersectsFrustum(const Frustum& a, const Frustum& b);

    // One plane through the edge p-q parallel to dir, nudged outward so the edge lies inside.
    // Returns 1, or 0 (out untouched) when the edge runs along dir.
    static int CasterPlane(const vec3& dir, const vec3& p, const vec3& q, Plane& out, bool flip);
    // Planes through the silhouette edges seen along dir, bounding the region whose shadow can
    // fall into the frustum. Returns their count when it is 3 to 6, else 0.
    static int BuildCasterPlanes(const Frustum& frustum, Plane (&out)[12], const vec3& dir);
};

// Four 32-bit lanes, each all ones or all zeros; the tests here set all four alike.
struct LaneMask4
{
    u32 lanes[4] = {};

    static LaneMask4 FromBool(bool value);
    bool All() const { return (lanes[0] & lanes[1] & lanes[2] & lanes[3]) == 0xFFFFFFFFu; }
    bool Any() const { return (lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0; }
};

// The region hidden behind an occluder: nine planes with the frustum's sign convention. Unused
// planes are neutral (every point lies inside them).
struct OccluderVolume
{
    Plane planes[9];

    // The first min(count, 9) planes; the rest neutral.
    static OccluderVolume FromPlanes(const Plane* planes, u32 count);
    // Strict: a volume touching a plane from inside is not contained.
    static LaneMask4 ContainsBox3(const Box3& box, const OccluderVolume& volume);
    static LaneMask4 ContainsSphere(const Sphere& sphere, const OccluderVolume& volume);
    static LaneMask4 ContainsCapsule(const Capsule& capsule, const OccluderVolume& volume);
    // The box swept along the unit light direction dir for `length` (its shadow volume).
    static LaneMask4 ContainsShadowVolume(const Box3& box, const vec3& dir, float length, const OccluderVolume& volume);
};

