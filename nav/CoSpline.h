#pragma once

#include "core/Array.h"
#include "core/HermitePath.h"
#include "sim/Component.h"

// A smooth curve through control points, read by other components of its entity (sounds and
// effects that run along it). Points marked relative become world points once, when the
// entity's transform arrives. Simulation thread.
class CoSpline final : public Component
{
    QUILL_RTTI(CoSpline)
public:
    static void DeclareAttributes(AttributeArray& list);

    ~CoSpline() override;
    void OnComponentAdded(Component* other) override;

    // Told of each spline as its component goes, so that whoever still reads it lets go (the
    // particle systems of a finishing effect, which outlive their entity's components).
    static void SetGoneHook(void (*hook)(const HermitePath* spline));

    // The positions of the points, in order.
    Array<vec3> GetControlPoints() const;
    // Replaces every point.
    void SetControlPoints(const Array<vec3>& points);
    // Appends a point and refreshes the tangents of the last two segments.
    void AddPoint(const vec3& point);

    const HermitePath& GetSpline() const { return m_spline; }

    bool PointsAreRelative = false;
    // For the readers of the spline; the component itself never reads it.
    bool LockToTransform = true;

private:
    HermitePath m_spline{MemoryTag::Effect};
};

// Marks its entity as a waypoint: the world's list of these components enumerates them, found by
// their entities' names. No data and no behaviour of its own.
class CoNavWaypoint final : public Component
{
    QUILL_RTTI(CoNavWaypoint)
};
