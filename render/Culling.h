#pragma once

#include "core/Types.h"

struct Box3;
struct Frustum;

// The culling tests that frame building, the scene object lists, the light entries and the light
// components share.
namespace Culling
{
// True when the query box overlaps at least one of the boxes, and when there are none. Boxes that
// only touch (a minimum equal to the other's maximum) do not overlap.
bool OverlapBoxes(const Box3& query, const Box3* boxes, u32 count);
// True as soon as the box lies at least partly inside one of the frusta, tried in order; count is
// at least 1.
bool IsVisibleInAny(const Frustum* frusta, const Box3& box, u32 count);
} // namespace Culling
