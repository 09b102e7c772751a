/*
 * Checks how a spline component turns control points into a path, and how a transform on the same
 * entity shifts that path. The first test writes and reads the points through the reflected
 * attribute and needs no world. The second calls the setter directly and builds a handle table, a
 * world and an entity, because the shift happens as components are added.
 */
#include "core/EntityHandleTable.h"
#include "nav/CoSpline.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
Array<vec3> Points(std::initializer_list<vec3> points)
{
    Array<vec3> out(MemoryTag::Container);
    for (const vec3& p : points)
        out.Add(p);
    return out;
}

// Null when the attribute is absent or holds another type, since the cast then fails; the caller
// asserts on this before using it.
const TypedAttribute<Array<vec3>>* ControlPointsAttribute()
{
    return dynamic_cast<const TypedAttribute<Array<vec3>>*>(
        CoSpline::StaticType()->FindAttribute(Name::Intern("ControlPoints")));
}

TEST(CoSplineTest, ControlPointsBuildSegmentsLengthsAndTangents)
{
    const TypedAttribute<Array<vec3>>* attribute = ControlPointsAttribute();
    ASSERT_NE(attribute, nullptr);
    EXPECT_NE(attribute->GetFlags() & kAttrAccessor, 0u);

    CoSpline spline;
    attribute->SetValue(&spline, Points({vec3(1, 2, 3)}));
    EXPECT_EQ(spline.GetSpline().GetPoints().Count(), 1u);
    EXPECT_TRUE(spline.GetSpline().GetSegments().IsEmpty());
    EXPECT_EQ(spline.GetSpline().GetLength(), 0.0f);

    // Setting again replaces the points rather than appending.
    attribute->SetValue(&spline, Points({vec3(0, 0, 0), vec3(3, 0, 0), vec3(3, 4, 0)}));
    const HermitePath& path = spline.GetSpline();
    ASSERT_EQ(path.GetPoints().Count(), 3u);
    ASSERT_EQ(path.GetSegments().Count(), 2u);
    // Length adds up the straight distances between points: 3 along x, then 4 along y. Whole
    // numbers allow exact comparison.
    EXPECT_EQ(path.GetLength(), 7.0f);
    EXPECT_EQ(path.GetPoints()[1].distance, 3.0f);
    EXPECT_EQ(path.GetPoints()[2].distance, 7.0f);
    // The first segment's end tangent was refreshed when the third point came.
    EXPECT_EQ(path.GetSegments()[0].t1.y, 2.0f);
    // The tangent at the middle point is half the step between its neighbours: (3, 4, 0) / 2 gives
    // x 1.5 and y 2, shared by both segments.
    EXPECT_EQ(path.GetSegments()[1].t0.x, 1.5f);

    const Array<vec3> back = attribute->GetValue(&spline);
    ASSERT_EQ(back.Count(), 3u);
    EXPECT_EQ(back[2].y, 4.0f);
}

TEST(CoSplineTest, RelativePointsMoveOnceWithTheArrivingTransform)
{
    CoTransform::StaticType();
    CoSpline::StaticType();
    Entity::ForgetKnownClasses();
    EntityHandleTable::Create();
    auto* world = new SimWorld(0, nullptr);
    world->Initialize();
    for (bool relative : {false, true})
    {
        SCOPED_TRACE(relative);
        Entity* entity = Entity::Create(Name::Intern(""), world, nullptr);
        auto* spline = new CoSpline();
        spline->PointsAreRelative = relative;
        // The points are set before the transform exists, so they start unshifted at x 0.
        spline->SetControlPoints(Points({vec3(0, 0, 0), vec3(0, 0, 5)}));
        entity->AddComponent(spline);
        auto* transform = new CoTransform();
        transform->SetLocalPosition(vec3(10.0f, 0.0f, 0.0f));
        entity->AddComponent(transform);

        const float shift = relative ? 10.0f : 0.0f;
        const HermitePath& path = spline->GetSpline();
        ASSERT_EQ(path.GetPoints().Count(), 2u);
        EXPECT_EQ(path.GetPoints()[0].position.x, shift);
        EXPECT_EQ(path.GetPoints()[1].position.x, shift);
        EXPECT_EQ(path.GetSegments()[0].p1.x, shift);
        // Both ends move by the same 10, so the length stays 5.
        EXPECT_EQ(path.GetLength(), 5.0f);
        entity->Destroy();
    }
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
} // namespace
