/*
 * Pins down how an animation event reads and writes its text, how it finds its place in the world,
 * and what its attributes declare. AnimEvent_LoopWindow serves as the concrete kind wherever an
 * event is needed. The text tests parse through a stream and compare fields with small tolerances.
 * The placement tests join a rig, a Skeleton and a CoTransform on the stack, ask the event for its
 * transform, and unhook the entity from the skeleton before leaving.
 */
#include "anim/data/AnimEvent.h"
#include "anim/data/AnimEventList.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "reflection/DataStream.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/CoTransform.h"
#include "tests/anim/AnimTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Creates the event whose class the text names. The caller owns the result and deletes it. A
// failed read is recorded with the text but does not stop the test, since a function that returns
// a value cannot use ASSERT, so callers check for null themselves.
AnimEvent* ReadEvent(const std::string& text)
{
    TextInputDataStream stream(text.c_str(), int(text.size()));
    RTTIObject* object = nullptr;
    EXPECT_TRUE(RTTIObject::CreateFromStream(stream, object, AnimEvent::StaticType())) << text;
    return static_cast<AnimEvent*>(object);
}

// Rotation is _Orient as Euler degrees and Frame is Time at 30 frames a second from 1; each is read
// from text, and only _Orient and Time are written.
TEST(AnimEventTest, RotationAndFrameAreViewsOfOrientAndTime)
{
    // The result is dropped: the call is here so that the type exists before the text asks for it
    // by name.
    AnimEvent_LoopWindow::StaticType();
    AnimEvent* turned = ReadEvent("AnimEvent_LoopWindow { Rotation = <0, 90, 0>; }");
    ASSERT_NE(turned, nullptr);
    const quat quarter = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f);
    // A quaternion and its negative are the same rotation, so the dot product may come out as 1 or
    // -1; only its size counts.
    EXPECT_NEAR(std::fabs(quat::Dot(turned->_Orient, quarter)), 1.0f, 1e-6f);
    // The angles are worked back out of the quaternion, in degrees, hence a looser tolerance than
    // for the dot product.
    const Euler back = turned->GetRotation();
    EXPECT_NEAR(back.x, 0.0f, 1e-3f);
    EXPECT_NEAR(back.y, 90.0f, 1e-3f);
    EXPECT_NEAR(back.z, 0.0f, 1e-3f);
    TextOutputDataStream out;
    DataStream::WriteObject(out, *turned);
    const std::string written = out.Finish().CStr();
    EXPECT_NE(written.find("_Orient"), std::string::npos) << written;
    EXPECT_EQ(written.find("Rotation"), std::string::npos) << written;
    delete turned;

    struct FrameCase
    {
        const char* text;
        float time;
        float frame;
    };
    // Time = (Frame - 1) / 30, so frame 16 is 15 / 30 = 0.5 seconds, and time 1 is frame 1 * 30 +
    // 1 = 31. Frame 1 is time zero.
    const FrameCase frames[] = {
        {"AnimEventList::EventData { Frame = 1; }", 0.0f, 1.0f},
        {"AnimEventList::EventData { Time = 1; }", 1.0f, 31.0f},
        {"AnimEventList::EventData { Frame = 16; }", 0.5f, 16.0f},
    };
    for (const FrameCase& c : frames)
    {
        SCOPED_TRACE(c.text);
        AnimEventList::EventData key;
        TextInputDataStream stream(c.text, int(std::strlen(c.text)));
        // The entry is a plain value and not a created object, so it is read in place into key and
        // there is nothing to delete.
        AttributeValue<AnimEventList::EventData>::Read(stream, key);
        EXPECT_NEAR(key.Time, c.time, 1e-6f);
        EXPECT_NEAR(key.GetFrame(), c.frame, 1e-5f);
    }
}

// An event on a joint is placed by the joint's model transform, then the entity's; with no joint, by
// the entity's alone.
TEST(AnimEventTest, TheWorldTransformComposesTheJointThenTheEntity)
{
    Rig rig;
    ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(rig, false));
    Skeleton skeleton(&rig);
    CoTransform entity;
    const Transform placed = Transform::Set(vec3(10.0f, 0.0f, -2.0f), quat::FromAxisAngle(vec3(0, 1, 0), 90.0f));
    entity.SetWorldTransform(placed.position, placed.rotation);
    skeleton.SetEntityTransform(&entity);

    // The offset turns about X while the entity turns about Y. Such turns do not commute, so
    // composing in the wrong order would give a different rotation.
    const Transform local = Transform::Set(vec3(0.0f, 0.0f, 1.0f), quat::FromAxisAngle(vec3(1, 0, 0), 30.0f));
    Transform hand;
    // Joint 4 is the one the first case names "Hand"; the expected value is built from its model
    // transform directly, without the event's own look-up.
    skeleton.GetJointModelTransform(4, hand);
    struct Case
    {
        const char* joint;
        Transform expected;
    };
    // Multiply takes the outer transform first: the event's offset lies within the hand, and the
    // hand within the placed entity.
    const Case cases[] = {
        {"Hand", Transform::Multiply(placed, Transform::Multiply(hand, local))},
        {"", Transform::Multiply(placed, local)},
        {"Tail", Transform::Multiply(placed, local)}, // a joint the rig lacks: the entity alone
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.joint);
        AnimEvent_LoopWindow event; // each its own: an event caches its resolved joint
        event.Position = local.position;
        event._Orient = local.rotation;
        event.JointName = c.joint[0] ? Name::Intern(c.joint) : Name();
        const Transform world = event.GetWorldTransform(&skeleton);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(world.position[i], c.expected.position[i], 1e-5f);
        EXPECT_NEAR(std::fabs(quat::Dot(world.rotation, c.expected.rotation)), 1.0f, 1e-6f);
    }
    // The entity was declared after the skeleton and so is destroyed first; without this the
    // skeleton would still point at it.
    skeleton.SetEntityTransform(nullptr);
}
// The declared help texts, flags and defaults of the event's attributes.
TEST(AnimEventTest, AttributesCarryTheirHelpTextsFlagsAndDefaults)
{
    // Bits in set must all be on and bits in cleared must all be off; a bit in neither mask would
    // go unchecked.
    struct Case
    {
        const char* name;
        const char* help;
        u32 set;
        u32 cleared;
    };
    // In each row the two masks together cover 0x7, so all three low bits are pinned. For _Orient,
    // 0x5 must be on and 0x2 off; for Rotation all three must be off.
    const Case cases[] = {
        {"JointName", nullptr, 0x4, 0x1 | 0x2},
        {"UseTransform", "Use the transform from Maya", 0x2 | 0x4, 0x1},
        {"Position", "Position of AnimEvent", 0x2 | 0x4, 0x1},
        {"_Orient", nullptr, 0x1 | 0x4, 0x2},
        {"Rotation", "Euler rotation angles to orient AnimEvent", 0, 0x1 | 0x2 | 0x4},
    };
    const AttributeArray& list = AnimEvent::StaticType()->GetAttributes();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Looked up by name, so the order in which the attributes are declared does not matter
        // here.
        const Attribute* attribute = Attribute::FindInList(Name::Intern(c.name), list);
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->GetFlags() & c.set, c.set);
        EXPECT_EQ(attribute->GetFlags() & c.cleared, 0u);
        if (c.help)
            EXPECT_STREQ(attribute->GetDescription(), c.help);
        else
            EXPECT_TRUE(attribute->GetDescription() == nullptr || attribute->GetDescription()[0] == 0);
    }
    // IsDefault compares an object's current value with the declared default, so a fresh event
    // must pass and a moved one must fail.
    AnimEvent_LoopWindow fresh;
    for (const char* name : {"UseTransform", "Position", "_Orient"})
        EXPECT_TRUE(Attribute::FindInList(Name::Intern(name), list)->IsDefault(&fresh)) << name;
    fresh.Position = vec3(0.0f, 1.0f, 0.0f);
    EXPECT_FALSE(Attribute::FindInList(Name::Intern("Position"), list)->IsDefault(&fresh));
}

// A rig whose coarser level claims more joints than its pose holds: a joint past the pose resolves
// as such and the event is placed on the entity, its pose never read there.
TEST(AnimEventTest, AJointPastThePoseIsReportedAndPlacedOnTheEntity)
{
    Rig claiming;
    ASSERT_TRUE(AnimTestRig::BuildRigClaimingPastItsPose(claiming));
    Skeleton skeleton(&claiming);
    CoTransform entity;
    entity.SetWorldTransform(vec3(3.0f, 0.0f, 0.0f), quat());
    skeleton.SetEntityTransform(&entity);
    struct Case
    {
        const char* joint;
        AnimEvent::JointPlace place;
    };
    const Case cases[] = {
        {"Spine", AnimEvent::JointPlace::kJoint},
        {"Arm", AnimEvent::JointPlace::kPastRig},
        {"Hand", AnimEvent::JointPlace::kEntity}, // beyond the coarsest level
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.joint);
        AnimEvent_LoopWindow event;
        event.JointName = Name::Intern(c.joint);
        event.Position = vec3(0.0f, 0.0f, 1.0f);
        u8 joint = 0;
        // The first pass resolves the name and the second answers from the event's cache; a result
        // that was cached wrongly would show only in the second.
        for (int pass = 0; pass < 2; ++pass) // resolved, then from the cache
            EXPECT_EQ(event.ResolveJoint(&claiming, joint), c.place);
        // Only the joint past the pose goes on to the placement check.
        if (c.place != AnimEvent::JointPlace::kPastRig)
            continue;
        const Transform world = event.GetWorldTransform(&skeleton);
        // The entity at (3, 0, 0) is not turned, so the offset (0, 0, 1) simply adds up to (3, 0,
        // 1), with nothing from the arm.
        EXPECT_NEAR(world.position.x, 3.0f, 1e-6f);
        EXPECT_NEAR(world.position.z, 1.0f, 1e-6f);
    }
    // As above, the transform goes out of scope before the skeleton does.
    skeleton.SetEntityTransform(nullptr);
}
} // namespace
