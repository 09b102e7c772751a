/*
 * Picks the local lights that one snapshot is drawn with: at most four point lights in ascending
 * sort key order, and the first projected light whose frustum test accepts the snapshot's box. A
 * request bit in the flags starts the work and is cleared by the call, so later calls return the
 * stored answer until the bit is set again. The snapshot keeps pointers into the caller's arrays,
 * which must stay in place while those pointers are used.
 */
#include "render/RenderSnapshot.h"

#include "core/Frustum.h"
#include "render/LightEntry.h"

namespace
{
constexpr u32 kForwardLit = RenderSnapshot::kBlended | RenderSnapshot::kTranslucent | RenderSnapshot::kFading;
constexpr u32 kStatic = RenderSnapshot::kLitStatic | RenderSnapshot::kUnlitStatic;
} // namespace

bool RenderSnapshot::AssignLocalLights(RenderSnapshot& snapshot, const Array<PointLightEntry>& points,
                                       u32 projectedCount, const ProjectedLightEntry* projected,
                                       const PointLightGrid& grid)
{
    if (!(snapshot.flags & kAssignLights) || (!(snapshot.flags & kForwardLit) && !(snapshot.flags & kUnblendedHair)))
    {
        snapshot.flags &= ~u32(kAssignLights);
        return (snapshot.flags & kLightsAssigned) != 0;
    }
    snapshot.flags &= ~u32(kAssignLights);
    for (const PointLightEntry*& slot : snapshot.pointLights)
        slot = nullptr;
    snapshot.projectedLight = nullptr;

    const bool isStatic = (snapshot.flags & kStatic) != 0;
    const Box3 box(snapshot.boundsMin, snapshot.boundsMax);
    u32 held = 0;
    for (const PointLightEntry& entry : points)
    {
        if (!grid.Contains(entry.position))
            continue;
        if (entry.staticOnly && !isStatic)
            continue;
                if (Box3::DistanceSquaredToPoint(entry.position, box) > entry.outerRadius * entry.outerRadius)
            continue;
        u32 at = 0;
        // Equal keys step past the held light, so of two equal lights the one earlier in the array
        // ranks first.
        while (at < held && snapshot.pointLights[at]->sortKey < entry.sortKey)
            ++at;
        if (at >= 4)
            continue;
        // With four held, last is 3: inserting at 1 moves slot 2 to 3 and 1 to 2, and the light
        // with the largest key drops out.
        const u32 last = held < 4 ? held : 3;
        for (u32 k = last; k > at; --k)
            snapshot.pointLights[k] = snapshot.pointLights[k - 1];
        snapshot.pointLights[at] = &entry;
        held = held < 4 ? held + 1 : 4;
    }

    // For a snapshot that got here by kUnblendedHair alone, projectedLight stays null from the
    // reset above.
    if (snapshot.flags & kForwardLit)
        for (u32 i = 0; i < projectedCount; ++i)
        {
            const ProjectedLightEntry& entry = projected[i];
            if (entry.staticOnly && !isStatic)
                continue;
            if (Frustum::TestBox3(box, entry.frustum.planes))
            {
                snapshot.projectedLight = &entry;
                break;
            }
        }

    if (held != 0 || snapshot.projectedLight)
    {
        snapshot.flags |= kLightsAssigned;
        return true;
    }
    snapshot.flags &= ~u32(kLightsAssigned);
    return false;
}
