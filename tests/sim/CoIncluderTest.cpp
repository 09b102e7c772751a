/*
 * Checks the world boxes that includers report, the shared list they are gathered from, and the
 * script function that switches them. An includer's box passes through its own frame and then its
 * entity's transform before it becomes an axis-aligned box. The list is static, so it spans all
 * entities and changes as components are attached, removed or destroyed with their entity.
 */
#include "sim/CoIncluder.h"

#include "core/Quat.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "tests/sim/SimScriptFixture.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

namespace
{
class CoIncluderTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        CoIncluder::StaticType();
    }

    // The includer takes its pose from the owner's transform, so tests move it by moving the
    // entity. Yaw is the middle Euler angle, in degrees.
    CoIncluder* MakeIncluder(const vec3& position, float yawDegrees = 0.0f)
    {
        Entity* entity = MakeEntity();
        entity->AddComponent(new CoTransform());
        entity->GetTransform()->SetWorldTransform(position, Euler::ToQuat(Euler{0.0f, yawDegrees, 0.0f}));
        CoIncluder* includer = new CoIncluder();
        entity->AddComponent(includer);
        return includer;
    }
};

// Rotated values carry rounding error, so they are compared within a tolerance.
void ExpectNear(const vec3& actual, const vec3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// The default box turned 45 degrees about the vertical axis reaches sqrt(1/2) along x and z.
TEST_F(CoIncluderTest, BoundsFollowTheEntityPose)
{
    CoIncluder* includer = MakeIncluder(vec3(10.0f, 2.0f, -4.0f), 45.0f);
    const Box3 bounds = includer->GetWorldBounds();
    ExpectNear(bounds.Centre(), vec3(10.0f, 2.0f, -4.0f));
    // With half extents of 0.5, x and z each reach 0.5 * cos 45 + 0.5 * sin 45 = 0.7071, while y
    // lies along the turning axis and stays 0.5.
    ExpectNear((bounds.max - bounds.min) * 0.5f, vec3(0.70710678f, 0.5f, 0.70710678f));

    // The box's own frame comes before the entity's pose.
    OrientedBox3 box = includer->GetBox();
    // Row 3 of the frame is its translation, so the box now sits one unit along the entity's own x
    // axis.
    box.frame.SetRow(3, vec3(1.0f, 0.0f, 0.0f), 1.0f);
    box.halfExtents = vec3(1.0f, 1.0f, 1.0f);
    includer->SetBox(box);
    includer->GetOwner()->GetTransform()->SetWorldTransform(vec3(10.0f, 2.0f, -4.0f),
                                                            Euler::ToQuat(Euler{0.0f, 90.0f, 0.0f}));
    const Box3 moved = includer->GetWorldBounds();
    ExpectNear((moved.max - moved.min) * 0.5f, vec3(1.0f, 1.0f, 1.0f));
    const vec3 turned = quat::Rotate(Euler::ToQuat(Euler{0.0f, 90.0f, 0.0f}), vec3(1.0f, 0.0f, 0.0f));
    // The offset has to turn with the entity. Were the frame applied after the pose, the centre
    // would be at x = 11 instead.
    ExpectNear(moved.Centre(), vec3(10.0f, 2.0f, -4.0f) + turned);
}

// Listed from attachment to detachment (the last moves into the gap); the frame's list is padded
// to a multiple of four with the first box.
TEST_F(CoIncluderTest, TheListFollowsAttachmentAndPadsToFour)
{
    Array<Box3> bounds;
    CoIncluder::GatherWorldBounds(bounds);
    // An empty list stays empty; padding needs a first box to copy.
    EXPECT_EQ(bounds.Count(), 0u);

    CoIncluder* first = MakeIncluder(vec3(1.0f, 0.0f, 0.0f));
    CoIncluder::GatherWorldBounds(bounds);
    ASSERT_EQ(bounds.Count(), 4u);
    for (const Box3& box : bounds)
        ExpectNear(box.Centre(), vec3(1.0f, 0.0f, 0.0f));

    CoIncluder* includers[5] = {first};
    for (int i = 1; i < 5; ++i)
        includers[i] = MakeIncluder(vec3(float(i + 1), 0.0f, 0.0f));
    includers[4]->SetActive(false); // not consulted by the list
    CoIncluder::GatherWorldBounds(bounds);
    // Five boxes round up to eight: index 4 is the fifth includer at x = 5, and 5 to 7 repeat the
    // first.
    ASSERT_EQ(bounds.Count(), 8u);
    ExpectNear(bounds[4].Centre(), vec3(5.0f, 0.0f, 0.0f));
    for (u32 i = 5; i < 8; ++i)
        ExpectNear(bounds[i].Centre(), vec3(1.0f, 0.0f, 0.0f));

    Entity* owner = includers[1]->GetOwner();
    owner->RemoveComponent(includers[1]);
    ASSERT_EQ(CoIncluder::GetIncluders().Count(), 4u);
    // The last includer fills slot 1, so neither list order nor an index may be relied on across a
    // removal.
    EXPECT_EQ(CoIncluder::GetIncluders()[1], includers[4]);
    // Removing the component detached it without deleting it, so the test has to free it.
    delete includers[1];

    // A destroyed entity takes its includer off the list.
    includers[2]->GetOwner()->Destroy();
    // The list is checked after a tick, by which time the destroyed entity has given up its
    // includer.
    m_world->Tick();
    ASSERT_EQ(CoIncluder::GetIncluders().Count(), 3u);
    for (CoIncluder* listed : CoIncluder::GetIncluders())
        EXPECT_NE(listed->GetOwner(), nullptr);
}

TEST_F(CoIncluderTest, TheScriptFunctionSetsActiveByLuaTruth)
{
    CoIncluder* includer = MakeIncluder(vec3());
    includer->GetOwner()->SetName(Name::Intern("Gate"));
    SimScriptState script;
    script.Open();
    script.SetGlobal("e", includer->GetOwner());

    struct Case
    {
        const char* chunk;
        bool active;
    };
    // The cases share one includer and run in order, so an ignored call shows as the value left by
    // the case before. The extra argument leaves the false set by nil, and the nil entity leaves
    // the true set by 'no'. In Lua only nil and false count as false, so 0 and 'no' switch it on.
    const Case kCases[] = {
        {"game.EnableIncluder(e, false)", false}, {"game.EnableIncluder(e, 0)", true},
        {"game.EnableIncluder(e, nil)", false},   {"game.EnableIncluder(e, true, 1)", false},
        {"game.EnableIncluder(e, 'no')", true},   {"game.EnableIncluder(nil, false)", true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(script.Run(c.chunk), "");
        EXPECT_EQ(includer->IsActive(), c.active);
    }
    script.Close();
}
} // namespace
