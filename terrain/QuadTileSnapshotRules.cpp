/*
 * Decides for a box whether it fades near the far plane, lies in the drawn regions or is hidden by
 * an occluder; each test reads only its arguments.
 */
#include "terrain/QuadTileSnapshotRules.h"

#include <cmath>

namespace QuadTileSnapshotRules
{
bool StaticBlockFades(const vec3& viewer, const Box3& bounds, float farDistance)
{
    // Per axis the bound farther from the viewer (the maximum when both are as far).
    auto farther = [](float p, float lo, float hi) { return (p - lo) > (hi - p) ? lo : hi; };
    const vec3 corner(farther(viewer.x, bounds.min.x, bounds.max.x), farther(viewer.y, bounds.min.y, bounds.max.y),
                      farther(viewer.z, bounds.min.z, bounds.max.z));
    const float dx = corner.x - viewer.x, dy = corner.y - viewer.y, dz = corner.z - viewer.z;
    // With a far distance of 2000, fading starts once the farthest corner is 1744 units away.
    return std::sqrt(dx * dx + dy * dy + dz * dz) >= farDistance - 256.0f;
}
bool InRegionBoxes(const Array<Box3>& regions, const Box3& box)
{
    if (regions.IsEmpty())
        return true;
    for (const Box3& region : regions)
        if (Geometry::BoxOverlapTest(box, region))
            return true;
    return false;
}

bool Occluded(const Array<OccluderVolume>& occluders, const Box3& box)
{
    // Volumes are tested singly: two that cover the box only together do not hide it.
    for (const OccluderVolume& volume : occluders)
        if (OccluderVolume::ContainsBox3(box, volume).All())
            return true;
    return false;
}
} // namespace QuadTileSnapshotRules
