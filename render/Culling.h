#pragma once

#include "core/Types.h"

struct Box3;
struct Frustum;

// The culling tests that frame building, the scene object lists, the light entries and the light
// components share.
namespace Culling
{
// The fades' ratio (x - lo) / (hi - lo): a denominator within 2^-23 of 0 answers +-1e9 by the
// sign of the numerator, so that the clamped fade is all or nothing.
inline float SafeRatio(float numerator, float denominator)
{
    if (denominator < 1.1920929e-7f && denominator > -1.1920929e-7f)
        return numerator < 0.0f ? -1e9f : 1e9f;
    return numerator / denominator;
}
inline float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// True when the query box overlaps at least one of the boxes, and when there are none. Boxes that
// only touch (a minimum equal to the other's maximum) do not overlap.
bool OverlapBoxes(const Box3& query, const Box3* boxes, u32 count);
// True as soon as the box lies at least partly inside one of the frusta, tried in order; count is
// at least 1.
bool IsVisibleInAny(const Frustum* frusta, const Box3& box, u32 count);
} // namespace Culling
