/*
 * Builds convex volumes from planes and corners, and tests spheres, boxes, capsules and other
 * frusta against them. The tests answer two opposite questions. The frustum tests reject a volume
 * only when one plane has it wholly outside, while the occluder tests accept it only when it is
 * strictly inside every plane. The builders share one numbering of planes and corners on which the
 * index tables rest, so a change of order must reach all of them.
 */
#include "core/Frustum.h"

#include <algorithm>
#include <cfloat>

namespace
{
const vec3 kClipCorners[8] = {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1},
                              {-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
// Three corners of each plane's face: near, far, top, bottom, left, right.
const int kPlaneCorners[6][3] = {{4, 6, 7}, {0, 2, 3}, {4, 0, 1}, {6, 3, 2}, {4, 0, 2}, {5, 1, 3}};

// The distance of the box corner farthest along the plane's normal (per axis the maximum where
// the normal component is positive, else the minimum).
float FarthestCornerDistance(const Plane& p, const Box3& box)
{
    const float x = p.n.x > 0.0f ? box.max.x : box.min.x;
    const float y = p.n.y > 0.0f ? box.max.y : box.min.y;
    const float z = p.n.z > 0.0f ? box.max.z : box.min.z;
    return p.n.x * x + p.n.y * y + p.n.z * z + p.d;
}

Plane PlaneThrough(const vec3& a, const vec3& b, const vec3& c)
{
    vec3 n = vec3::Cross(b - a, c - a);
    vec3::Normalize(n);
    return {n, -Dot(n, a)};
}
} // namespace

Frustum Frustum::FromMatrix(const mat4& clipToWorld)
{
    Frustum out;
    vec3 centre;
    for (int i = 0; i < 8; ++i)
    {
        out.corners[i] = mat4::TransformPointProjective(kClipCorners[i], clipToWorld);
        centre += out.corners[i];
    }
    centre = centre * 0.125f;
    // The winding of each corner triple depends on the handedness of the matrix; orienting each
    // normal away from the centre makes the planes point out for mirrored matrices too.
    for (int k = 0; k < 6; ++k)
    {
        Plane p = PlaneThrough(out.corners[kPlaneCorners[k][0]], out.corners[kPlaneCorners[k][1]],
                               out.corners[kPlaneCorners[k][2]]);
        if (p.Distance(centre) > 0.0f)
            p = Plane(-p.n, -p.d);
        out.planes[k] = p;
    }
    return out;
}

Frustum Frustum::FromSweptSphere(const vec3& dir, const Sphere& sphere, float length)
{
    const vec3& n = dir;
    const vec3& c = sphere.centre;
    const float r = sphere.radius;
    // The helper axis must not be parallel to dir, or a1 would come out as a zero vector. The y
    // axis serves unless dir itself runs along y, and then x does.
    const vec3 b = std::fabs(n.y) + kMathEpsilon > 1.0f ? vec3(1, 0, 0) : vec3(0, 1, 0);
    vec3 a1 = b - n * Dot(n, b);
    vec3::Normalize(a1);
    vec3 a2 = vec3::Cross(n, a1);
    vec3::Normalize(a2);

    Frustum out;
    out.planes[0] = Plane(-n, Dot(n, c) - r);
    out.planes[1] = Plane(n, -Dot(n, c) - (r + length));
    out.planes[2] = Plane(a1, -Dot(a1, c) - r);
    out.planes[3] = Plane(-a1, Dot(a1, c) - r);
    out.planes[4] = Plane(-a2, Dot(a2, c) - r);
    out.planes[5] = Plane(a2, -Dot(a2, c) - r);

    const vec3 front = c + n * (r + length);
    const vec3 back = c - n * r;
    const vec3 u = (a1 + a2) * r;
    const vec3 v = (a1 - a2) * r;
    // This order puts corner 0 on the top and left planes (a1 - a2), 1 on top and right, 2 on
    // bottom and left, 3 on bottom and right, as in FromMatrix.
    const vec3 offsets[4] = {v, u, -u, -v};
    for (int k = 0; k < 4; ++k)
    {
        out.corners[k] = front + offsets[k];
        out.corners[k + 4] = back + offsets[k];
    }
    return out;
}

Frustum Frustum::Slice(const Frustum& src, float nearDistance, float depth)
{
    const vec3 n = src.planes[1].n;
    const float s = Dot(n, src.corners[0] - src.corners[4]);
    if (s == 0.0f) // near and far coincide: nothing to slice
        return src;
    Frustum out = src;
    // Dividing by the near-to-far extent turns distances into fractions of the edges: with s =
    // 100, nearDistance 10 and depth 30 give a = 0.1 and b = 0.4. Nothing is clamped, so distances
    // past s extrapolate beyond the far plane.
    const float a = nearDistance / s;
    const float b = (nearDistance + depth) / s;
    for (int k = 0; k < 4; ++k)
    {
        const vec3& farCorner = src.corners[k];
        const vec3& nearCorner = src.corners[k + 4];
        out.corners[k + 4] = nearCorner * (1.0f - a) + farCorner * a;
        out.corners[k] = nearCorner * (1.0f - b) + farCorner * b;
    }
    // The corners only slid along their edges, so the four side planes copied from src still hold.
    // Taking the extremes keeps all eight corners inside even when they are not level along n.
    float nearest = FLT_MAX;
    float farthest = -FLT_MAX;
    for (int k = 0; k < 4; ++k)
    {
        nearest = Min(nearest, Dot(n, out.corners[k + 4]));
        farthest = Max(farthest, Dot(n, out.corners[k]));
    }
    out.planes[0] = Plane(-n, nearest);
    out.planes[1] = Plane(n, -farthest);
    return out;
}

Frustum Frustum::Transform(const mat4& m, const Frustum& src)
{
    Frustum out;
    for (int k = 0; k < 6; ++k)
        out.planes[k] = Plane::Transform(src.planes[k], m);
    for (int i = 0; i < 8; ++i)
        out.corners[i] = mat4::TransformPoint(src.corners[i], m);
    return out;
}

// The tests below visit every plane without an early exit: culling runs over long object lists
// where an unpredictable branch per plane costs more than the arithmetic it would skip.

bool Frustum::TestSphereTransformed(const Sphere& sphere, const mat4& m, const Plane* planes, u32 count)
{
    const vec3 centre = mat4::TransformPoint(sphere.centre, m);
    const float scale = m.Row(0).Length();
    return TestSphere(planes, centre, sphere.radius * scale, count);
}

bool Frustum::TestCapsule(const Capsule& capsule, const Plane* planes, u32 count)
{
    bool outside = false;
    for (u32 k = 0; k < count; ++k)
    {
        const float d0 = planes[k].Distance(capsule.a);
        const float d1 = planes[k].Distance(capsule.b);
        // Distance varies linearly along the segment, so its smallest value is at one of the ends.
        // Ends at 3 and 7 with radius 2 are outside; ends at -1 and 5 are not, as the segment
        // crosses the plane.
        outside |= d0 >= 0.0f && Min(d0, d1) > capsule.radius;
    }
    return !outside;
}

bool Frustum::TestSweptSphere(const vec3& start, const vec3& end, float radius, const Plane* planes, u32 count)
{
    bool outside = false;
    for (u32 k = 0; k < count; ++k)
        outside |= Min(planes[k].Distance(start), planes[k].Distance(end)) > radius;
    return !outside;
}

bool Frustum::IntersectsFrustum(const Frustum& a, const Frustum& b)
{
    static const int kOrder[6] = {4, 5, 3, 2, 1, 0};
    // Each step tests plane k of both volumes against the other's corners, so the order changes
    // only how soon a separation is found. Volumes that no face plane of either separates give
    // true even when they are apart.
    for (int k : kOrder)
    {
        float ma = FLT_MAX;
        float mb = FLT_MAX;
        for (int i = 0; i < 8; ++i)
        {
            ma = Min(ma, b.planes[k].Distance(a.corners[i]));
            mb = Min(mb, a.planes[k].Distance(b.corners[i]));
        }
        if (Max(ma, mb) > 0.0f)
            return false;
    }
    return true;
}

int Frustum::CasterPlane(const vec3& dir, const vec3& p, const vec3& q, Plane& out, bool flip)
{
    const vec3 e = p - q;
    vec3 n = flip ? vec3::Cross(e, dir) : vec3::Cross(dir, e);
    const float length = n.Length();
    if (length < kMathEpsilon)
        return 0;
    n = n / length;
    float d = -Max(Dot(n, p), Dot(n, q));
    // Both branches lower d by 0.2 percent of its size plus 0.01, which moves the plane out along
    // n: 10 becomes 9.97 and -10 becomes -10.03. One common factor would pull the plane inward for
    // one of the signs.
    d = d >= 0.0f ? d * 0.998f - 0.01f : d * 1.002f - 0.01f;
    out = Plane(n, d);
    return 1;
}

int Frustum::BuildCasterPlanes(const Frustum& frustum, Plane (&out)[12], const vec3& dir)
{
    struct EdgeRule
    {
        int planeA, planeB, p, q, flipPlane;
    };
    // Each row names the two planes that meet in an edge, the edge's two corners, and the plane
    // whose facing picks the direction of the normal.
    static const EdgeRule kEdges[12] = {
        {1, 4, 2, 0, 1}, {1, 2, 0, 1, 1}, {1, 5, 1, 3, 1}, {1, 3, 3, 2, 1}, {4, 0, 4, 6, 0}, {2, 0, 5, 4, 0},
        {5, 0, 7, 5, 0}, {3, 0, 6, 7, 0}, {4, 2, 0, 4, 2}, {2, 5, 5, 1, 2}, {4, 3, 6, 2, 3}, {5, 3, 3, 7, 3},
    };
    bool facing[6];
    for (int k = 0; k < 6; ++k)
        facing[k] = Dot(frustum.planes[k].n, dir) < 0.0f;
    int count = 0;
    for (const EdgeRule& e : kEdges)
    {
        // An edge is on the silhouette when exactly one of its two planes faces against dir. For a
        // box with dir running straight from left to right that is the left plane alone, and its
        // four edges give four planes.
        if (facing[e.planeA] == facing[e.planeB])
            continue;
        // An edge along dir adds 0, so its slot is reused and the planes stay packed from out[0].
        count += CasterPlane(dir, frustum.corners[e.p], frustum.corners[e.q], out[count], facing[e.flipPlane]);
    }
    return count >= 3 && count <= 6 ? count : 0;
}

LaneMask4 LaneMask4::FromBool(bool value)
{
    const u32 word = value ? 0xFFFFFFFFu : 0u;
    return {{word, word, word, word}};
}

OccluderVolume OccluderVolume::FromPlanes(const Plane* planes, u32 count)
{
    OccluderVolume out;
    // A zero normal with d = -FLT_MAX gives the same hugely negative distance everywhere, so the
    // Contains tests can run over all nine planes without knowing the count.
    for (u32 k = 0; k < 9; ++k)
        out.planes[k] = k < count ? planes[k] : Plane(vec3(), -FLT_MAX);
    return out;
}

LaneMask4 OccluderVolume::ContainsBox3(const Box3& box, const OccluderVolume& volume)
{
    bool inside = true;
    for (const Plane& p : volume.planes)
        inside &= FarthestCornerDistance(p, box) < 0.0f;
    return LaneMask4::FromBool(inside);
}

LaneMask4 OccluderVolume::ContainsSphere(const Sphere& sphere, const OccluderVolume& volume)
{
    bool inside = true;
    for (const Plane& p : volume.planes)
        inside &= p.Distance(sphere.centre) < -sphere.radius;
    return LaneMask4::FromBool(inside);
}

LaneMask4 OccluderVolume::ContainsCapsule(const Capsule& capsule, const OccluderVolume& volume)
{
    bool inside = true;
    for (const Plane& p : volume.planes)
        inside &= Max(p.Distance(capsule.a), p.Distance(capsule.b)) < -capsule.radius;
    return LaneMask4::FromBool(inside);
}

LaneMask4 OccluderVolume::ContainsShadowVolume(const Box3& box, const vec3& dir, float length,
                                               const OccluderVolume& volume)
{
    // Distances are linear along the sweep, so the far end adds n.dir * length when positive.
    bool inside = true;
    // With Dot(p.n, dir) = 0.5 and length 10 the sweep adds 5, so a box whose farthest corner is
    // at -4 is not contained. A sweep away from the plane adds nothing, because the start then
    // decides.
    for (const Plane& p : volume.planes)
        inside &= FarthestCornerDistance(p, box) + Max(Dot(p.n, dir) * length, 0.0f) < 0.0f;
    return LaneMask4::FromBool(inside);
}

// Appends one plane through the eye per silhouette edge, then one per visible face. The arrays are
// not cleared first, and a false return, for an eye in front of no face, leaves them untouched.
// One visible face gives 4 + 1 planes, two give 6 + 2, three give 6 + 3, which just fills an
// OccluderVolume.
bool OrientedBox3::BuildOccluderVolume(const OrientedBox3& box, const vec3& eye, Array<Plane>& planes,
                                       Array<Edge3>& silhouette, Array<Edge3>& inner)
{
    // Faces as corner cycles: +x, -x, +y, -y, +z, -z.
    static const int kFaces[6][4] = {{0, 4, 5, 1}, {3, 2, 6, 7}, {0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {5, 6, 2, 1}};
    const vec3 local = mat4::TransformPoint(eye, mat4::InverseOrIdentity(box.frame));
    const vec3& e = box.halfExtents;
    bool visible[6];
    bool any = false;
    for (int axis = 0; axis < 3; ++axis)
    {
        visible[2 * axis] = local[axis] - e[axis] > kMathEpsilon;
        visible[2 * axis + 1] = -(e[axis] + local[axis]) > kMathEpsilon;
        any |= visible[2 * axis] || visible[2 * axis + 1];
    }
    if (!any)
        return false;

    // An edge shared by two visible faces is toggled twice and so is not on the silhouette.
    bool present[8][8] = {};
    bool onSilhouette[8][8] = {};
    for (int f = 0; f < 6; ++f)
    {
        if (!visible[f])
            continue;
        for (int k = 0; k < 4; ++k)
        {
            const int i = kFaces[f][k];
            const int j = kFaces[f][(k + 1) % 4];
            // Neighbouring faces run along their shared edge in opposite directions (0 to 4 in +x,
            // 4 to 0 in +z), so the pair is sorted to make both reach the same cell.
            const int lo = std::min(i, j), hi = std::max(i, j);
            present[lo][hi] = true;
            onSilhouette[lo][hi] = !onSilhouette[lo][hi];
        }
    }

    vec3 corners[8];
    Box3::GetCorners(Box3(-e, e), corners);
    for (vec3& c : corners)
        c = mat4::TransformPoint(c, box.frame);

    for (int f = 0; f < 6; ++f)
    {
        if (!visible[f])
            continue;
        for (int k = 0; k < 4; ++k)
        {
            const int i = kFaces[f][k];
            const int j = kFaces[f][(k + 1) % 4];
            if (!onSilhouette[std::min(i, j)][std::max(i, j)])
                continue;
            vec3 n = vec3::Cross(eye - corners[i], eye - corners[j]);
            // With the eye on the line of the edge the cross product is about zero and stays
            // unscaled. The plane is added all the same, which keeps planes and silhouette in
            // step.
            if (n.Length() >= kMathEpsilon)
                vec3::Normalize(n);
            planes.Add(Plane(n, -Dot(n, corners[i])));
            silhouette.Add(Edge3{corners[i], corners[j]});
        }
    }
    for (int f = 0; f < 6; ++f)
    {
        if (!visible[f])
            continue;
        const vec3& c0 = corners[kFaces[f][0]];
        const vec3& c1 = corners[kFaces[f][1]];
        const vec3& c2 = corners[kFaces[f][2]];
        const vec3& c3 = corners[kFaces[f][3]];
        vec3 n = vec3::Cross(c1 - c0, c2 - c1);
        vec3::Normalize(n);
        planes.Add(Plane(n, -Dot(n, c3)));
    }
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j)
            if (present[i][j] && !onSilhouette[i][j])
                inner.Add(Edge3{corners[i], corners[j]});
    return true;
}
