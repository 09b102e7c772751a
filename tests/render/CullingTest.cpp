/*
 * Checks two culling queries on hand-placed boxes: whether a box overlaps one of a list, and
 * whether it shows in at least one of several frusta.
 */
#include "core/Frustum.h"
#include "core/Matrix.h"
#include "core/Shapes.h"
#include "render/Culling.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
Box3 UnitBoxAt(float x)
{
    return Box3(vec3{x, 0.0f, 0.0f}, vec3{x + 1.0f, 1.0f, 1.0f});
}

TEST(CullingTest, BoxOverlapNeedsSharedVolumeAndPassesWithoutBoxes)
{
    const Box3 query = UnitBoxAt(0.0f);
    struct Case
    {
        const char* name;
        std::vector<Box3> boxes;
        bool overlap;
    };
    // An empty list counts as an overlap, while boxes that share only a face do not. The hits sit
    // in the first and the last place of five, so a search that skips either end of the list
    // fails.
    const Case cases[] = {
        {"no boxes", {}, true},
        {"touching only", {UnitBoxAt(1.0f), UnitBoxAt(-1.0f)}, false},
        {"fifth of five overlaps", {UnitBoxAt(5), UnitBoxAt(6), UnitBoxAt(7), UnitBoxAt(8), UnitBoxAt(0.5f)}, true},
        {"first of five overlaps", {UnitBoxAt(0.9f), UnitBoxAt(6), UnitBoxAt(7), UnitBoxAt(8), UnitBoxAt(9)}, true},
        {"none of six", {UnitBoxAt(2), UnitBoxAt(3), UnitBoxAt(4), UnitBoxAt(5), UnitBoxAt(6), UnitBoxAt(7)}, false},
        {"inside", {Box3(vec3{0.25f, 0.25f, 0.25f}, vec3{0.5f, 0.5f, 0.5f})}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Culling::OverlapBoxes(query, c.boxes.data(), u32(c.boxes.size())), c.overlap);
    }
}

TEST(CullingTest, ABoxIsVisibleWhenAnyFrustumOfTheListHoldsPartOfIt)
{
    // Two views from the origin, one along -Z and one along +Z.
    const mat4 projection = mat4::Perspective(60.0f, 1.0f, 0.5f, 100.0f);
    const auto frustum = [&](const vec3& target)
    {
        const mat4 viewProjection = mat4::LookAt(vec3{0.0f, 0.0f, 0.0f}, target, vec3{0.0f, 1.0f, 0.0f}) * projection;
        return Frustum::FromMatrix(mat4::InverseOrIdentity(viewProjection));
    };
    // The view along -Z comes first, so a count of 1 leaves only that one and the box behind goes
    // unseen.
    const Frustum frusta[2] = {frustum(vec3{0.0f, 0.0f, -1.0f}), frustum(vec3{0.0f, 0.0f, 1.0f})};
    const Box3 ahead(vec3{-1.0f, -1.0f, -11.0f}, vec3{1.0f, 1.0f, -9.0f});
    const Box3 behind(vec3{-1.0f, -1.0f, 9.0f}, vec3{1.0f, 1.0f, 11.0f});
    // At depth 1 a 60 degree view reaches only tan(30) = 0.58 to the side, far short of x = 40.
    const Box3 aside(vec3{40.0f, -1.0f, -1.0f}, vec3{42.0f, 1.0f, 1.0f});
    EXPECT_TRUE(Culling::IsVisibleInAny(frusta, ahead, 2));
    EXPECT_TRUE(Culling::IsVisibleInAny(frusta, behind, 2));
    EXPECT_FALSE(Culling::IsVisibleInAny(frusta, behind, 1));
    EXPECT_FALSE(Culling::IsVisibleInAny(frusta, aside, 2));
}
} // namespace
