/*
 * Writes a debug shape's reflected attributes and reads them back, either through another
 * attribute or through the component's getters. Several attributes are views of differently stored
 * data: the group is kept as a bit mask, the box as two corners, and the type can be set as a
 * number or an enum. The component is used on its own, without a world or an entity.
 */
#include "sim/CoDebugRender.h"

#include "core/Enum.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// T must be the attribute's exact value type, as the cast does not convert: Group needs s32 and
// Type needs RenderType.
template <class T>
const TypedAttribute<T>& AttributeOf(const char* name)
{
    const Attribute* attribute = CoDebugRender::StaticType()->FindAttribute(Name::Intern(name));
    EXPECT_NE(attribute, nullptr) << name;
    const auto* typed = dynamic_cast<const TypedAttribute<T>*>(attribute);
    EXPECT_NE(typed, nullptr) << name;
    return *typed;
}

template <class T>
T Get(const CoDebugRender& component, const char* name)
{
    return AttributeOf<T>(name).GetValue(&component);
}

template <class T>
void Set(CoDebugRender& component, const char* name, const T& value)
{
    AttributeOf<T>(name).SetValue(&component, value);
}

// Compares without a tolerance, which works because the vectors used here hold whole numbers and
// halves that a float stores exactly.
void ExpectVec(const vec3& actual, const vec3& expected)
{
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

TEST(CoDebugRenderTest, DefaultsDescribeAWhiteUnitSphereInGroupOne)
{
    CoDebugRender shape;
    EXPECT_EQ(Get<RenderType>(shape, "Type"), RT_Sphere);
    EXPECT_EQ(Get<s32>(shape, "Group"), 1);
    // Group 1 is stored as 1 << 1, which is 2.
    EXPECT_EQ(shape.GetGroupMask(), 2u);
    EXPECT_EQ(Get<float>(shape, "Radius"), 1.0f);
    ExpectVec(Get<vec3>(shape, "Box"), vec3(2.0f, 2.0f, 2.0f));
    ExpectVec(Get<vec3>(shape, "Color"), vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(Get<float>(shape, "Alpha"), 1.0f);
    EXPECT_EQ(Get<float>(shape, "NearZ"), 0.0f);
    EXPECT_EQ(Get<float>(shape, "FarZ"), 0.85f);
}

// The group keeps only its low five bits; a mask without bits reads as group 31.
TEST(CoDebugRenderTest, GroupIsOneBitOfTheMask)
{
    struct Case
    {
        s32 written;
        u32 mask;
        s32 read;
    };
    // 33 keeps 33 & 31 = 1 and so gives mask 2, the same as group 1. In -1 all the low five bits
    // are set, so it becomes group 31.
    const Case kCases[] = {{0, 1u, 0}, {1, 2u, 1}, {31, 0x80000000u, 31}, {33, 2u, 1}, {-1, 0x80000000u, 31}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.written);
        CoDebugRender shape;
        Set<s32>(shape, "Group", c.written);
        EXPECT_EQ(shape.GetGroupMask(), c.mask);
        EXPECT_EQ(Get<s32>(shape, "Group"), c.read);
    }
}

// The box's second and third values are its sizes along z and y; writing it makes the shape a box.
TEST(CoDebugRenderTest, BoxSwapsItsLastTwoAxesAndMakesABox)
{
    CoDebugRender shape;
    Set<vec3>(shape, "Box", vec3(2.0f, 4.0f, 6.0f));
    EXPECT_EQ(shape.GetRenderType(), RT_Box);
    ExpectVec(shape.GetBoxMin().xyz(), vec3(-1.0f, -3.0f, -2.0f));
    ExpectVec(shape.GetBoxMax().xyz(), vec3(1.0f, 3.0f, 2.0f));
    // The sizes written were x 2, z 4 and y 6, stored as half sizes 1, 3 and 2 around the origin.
    // Reading gives them in x, y, z order, so the result equals what was written only when the y
    // and z sizes match.
    ExpectVec(Get<vec3>(shape, "Box"), vec3(2.0f, 6.0f, 4.0f));
}

TEST(CoDebugRenderTest, ColourAndTypeViewsShareTheirFields)
{
    CoDebugRender shape;
    Set<float>(shape, "Alpha", 0.25f);
    // Written after Alpha to show that setting the colour leaves the alpha alone.
    Set<vec3>(shape, "Color", vec3(0.5f, 0.0f, 1.0f));
    EXPECT_EQ(Get<float>(shape, "Alpha"), 0.25f);
    ExpectVec(Get<vec3>(shape, "Color"), vec3(0.5f, 0.0f, 1.0f));

    // The number goes in through the integer view and comes out of the enum view as RT_Line.
    Set<s32>(shape, "TypeI", 6);
    const RenderType type = Get<RenderType>(shape, "Type");
    EXPECT_EQ(type, RT_Line);
    const char* name = Enum::GetName(typeid(RenderType), s32(type));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "RT_Line");
    EXPECT_EQ(Enum::GetValue(typeid(RenderType), "RT_DirectedCone"), 4);

    Set<vec3>(shape, "LineEnd", vec3(0.0f, 3.0f, 0.0f));
    Set<vec3>(shape, "Offset", vec3(1.0f, 0.0f, 0.0f));
    ExpectVec(shape.GetLineEnd(), vec3(0.0f, 3.0f, 0.0f));
    ExpectVec(shape.GetOffset(), vec3(1.0f, 0.0f, 0.0f));
}
} // namespace
