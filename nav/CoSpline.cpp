/*
 * Holds a curve and keeps its tangents in step with its control points. SetControlPoints and
 * OnComponentAdded both start from an empty HermitePath and feed the points through AddPoint,
 * which does the tangent work. One hook, shared by all splines, is told when any of them is
 * destroyed.
 */
#include "nav/CoSpline.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"

QUILL_RTTI_DEFINE(CoSpline, Component, MemoryTag::Object, RTTICreate<CoSpline>, &CoSpline::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoNavWaypoint, Component, MemoryTag::Object, RTTICreate<CoNavWaypoint>, nullptr, nullptr)

void CoSpline::DeclareAttributes(AttributeArray& list)
{
    // Goes through the accessors and not the member's position, so that points set by attribute
    // also get their tangents computed.
    list.Add(new AccessorAttribute<Array<vec3>, CoSpline>("ControlPoints", false, &CoSpline::GetControlPoints,
                                                          &CoSpline::SetControlPoints));
    list.Add(new ReferenceAttribute<bool>("PointsAreRelative", false,
                                          QUILL_MEMBER_POSITION(CoSpline, PointsAreRelative)));
    list.Add(new ReferenceAttribute<bool>("LockToTransform", false, QUILL_MEMBER_POSITION(CoSpline, LockToTransform)));
}

Array<vec3> CoSpline::GetControlPoints() const
{
    Array<vec3> points(MemoryTag::Container);
    points.Reserve(m_spline.GetPoints().Count());
    for (const HermitePath::Point& point : m_spline.GetPoints())
        points.Add(point.position);
    return points;
}

void CoSpline::SetControlPoints(const Array<vec3>& points)
{
    m_spline = HermitePath(MemoryTag::Effect);
    for (const vec3& point : points)
        AddPoint(point);
}

void CoSpline::AddPoint(const vec3& point)
{
    HermitePath::AddPoint(m_spline, point);
    // The new point also changes how the segment before it should end, so that one is recomputed
    // too. With three segments these are 2 and 1; with one, only 0.
    const int last = int(m_spline.GetSegments().Count()) - 1;
    HermitePath::ComputeTangents(last, m_spline);
    if (last >= 1)
        HermitePath::ComputeTangents(last - 1, m_spline);
}

namespace
{
void (*s_goneHook)(const HermitePath*) = nullptr;
} // namespace

CoSpline::~CoSpline()
{
    // Members are destroyed after this body, so the hook still receives an intact spline.
    if (s_goneHook)
        s_goneHook(&m_spline);
}

void CoSpline::SetGoneHook(void (*hook)(const HermitePath* spline))
{
    // There is one slot: a new hook replaces the old one, and null turns the notice off.
    s_goneHook = hook;
}

void CoSpline::OnComponentAdded(Component* other)
{
    CoTransform* transform = DynamicCast<CoTransform>(other);
    if (transform == nullptr || !PointsAreRelative)
        return;
    const vec3 origin = transform->GetWorldPosition();
    // The copy must be taken before m_spline is replaced, or there would be no points left to
    // move. Only the position is added, not the rotation: with origin (10, 0, 5) the point (1, 0,
    // 2) becomes (11, 0, 7).
    const Array<vec3> relative = GetControlPoints();
    m_spline = HermitePath(MemoryTag::Effect);
    for (const vec3& point : relative)
        AddPoint(point + origin);
}
