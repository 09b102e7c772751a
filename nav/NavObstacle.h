#pragma once

#include "core/Array.h"
#include "core/Vector.h"

// Something on the ground that raises or blocks the border costs of the patches near it. It keeps
// the identities of the patches it is registered with; whoever registers it keeps that list.
class NavObstacle
{
public:
    virtual ~NavObstacle() = default;
    // The ground-plane (x, z) distance between the obstacle and the segment, 0 when they meet.
    virtual float SegmentDistance(const vec2& from, const vec2& to) const = 0;
    // True when nothing passes through it; otherwise it only makes passing dearer.
    virtual bool BlocksCompletely() const = 0;

    Array<u32>& Patches() { return m_patches; }
    const Array<u32>& Patches() const { return m_patches; }

private:
    Array<u32> m_patches{MemoryTag::Navigation};
};
