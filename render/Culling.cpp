#include "render/Culling.h"

#include "core/Frustum.h"
#include "core/Shapes.h"

namespace
{
bool StrictOverlap(const Box3& a, const Box3& b)
{
    return b.min.x < a.max.x && a.min.x < b.max.x && b.min.y < a.max.y && a.min.y < b.max.y && b.min.z < a.max.z &&
           a.min.z < b.max.z;
}
} // namespace

bool Culling::OverlapBoxes(const Box3& query, const Box3* boxes, u32 count)
{
    if (count == 0)
        return true;
    // Groups of four are combined without branches and the loop stops at the first group with an
    // overlap; the last group takes only the boxes that exist.
    for (u32 first = 0; first < count; first += 4)
    {
        bool any = false;
        const u32 end = first + 4 < count ? first + 4 : count;
        for (u32 i = first; i < end; ++i)
            any |= StrictOverlap(query, boxes[i]);
        if (any)
            return true;
    }
    return false;
}

bool Culling::IsVisibleInAny(const Frustum* frusta, const Box3& box, u32 count)
{
    for (u32 i = 0; i < count; ++i)
        if (Frustum::TestBox3(box, frusta[i].planes))
            return true;
    return false;
}
