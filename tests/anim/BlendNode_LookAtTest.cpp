/*
 * Checks the node that turns a head towards a target, on a rig of three joints. Each test binds a
 * node, sets its target and runs frames through ProceduralTestFrame, then reads the head's facing
 * from the pose or the weight from the node. The node remembers its last direction: a first look
 * goes straight to the target within the cone, while later ones turn by at most 4.5 degrees a
 * step, so the frame in which a target is set decides the result. The last two tests place targets
 * in world space, as a point and as a followed entity.
 */
#include "anim/ik/BlendNode_LookAt.h"

#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "core/EntityHandleTable.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/anim/ProceduralTestFrame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The values are joint indices and must match the order of the descriptors in SetUp, which also
// uses them as parent indices.
enum Joint : u8
{
    kRoot,
    kNeck,
    kHead
};

// Root, a neck one unit up and a head above it; the head faces +z with +y up.
struct LookAtFixture : testing::Test
{
    Rig rig;

    void SetUp() override
    {
        JointTransform up;
        up.position = vec4(0.0f, 1.0f, 0.0f, 0.0f);
        JointTransform headUp;
        headUp.position = vec4(0.0f, 0.5f, 0.0f, 0.0f);
        // Parents come before their children; -1 marks the root. The head ends up at y = 1 + 0.5 =
        // 1.5, the height that the point targets below build on.
        const Rig::JointDesc joints[] = {{"Root", -1, JointTransform()}, {"Neck", kRoot, up}, {"Head", kNeck, headUp}};
        ASSERT_TRUE(rig.Build(joints, 3));
    }

    // The caller owns the node: it unbinds it while the skeleton still exists and then deletes it.
    static BlendNode_LookAt* MakeNode(Skeleton& skeleton)
    {
        BlendNode_LookAt* node =
            new BlendNode_LookAt(Name::Intern("Head"), vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f));
        node->Bind(&skeleton);
        return node;
    }

    // The forward axis given to the node, carried by the head's current world rotation. The bind
    // pose gives +z.
    static vec3 Facing(Skeleton& skeleton)
    {
        return quat::Rotate(skeleton.GetPose()->UpdateWorldTransform(kHead).rotation, vec3(0.0f, 0.0f, 1.0f));
    }

    static void Frame(Skeleton& skeleton, BlendNode& node) { ProceduralTestFrame::Run(skeleton, node); }
};

// Takes degrees and gives a unit vector. Yaw 0 is +z and positive yaw turns towards +x, so (0, 90)
// gives (1, 0, 0); positive pitch raises y.
vec3 Direction(float pitchUp, float yaw)
{
    const float p = pitchUp / 57.29578f;
    const float y = yaw / 57.29578f;
    return {std::cos(p) * std::sin(y), std::sin(p), std::cos(p) * std::cos(y)};
}

float Degrees(const vec3& a, const vec3& b) { return vec3::AngleBetween(a, b); }

TEST_F(LookAtFixture, FirstLookIsHeldToTheLimitsOfItsCone)
{
    struct Case
    {
        float pitchUp, yaw;               // target
        // The limit holds the look back, while the range decides whether the target is followed at
        // all. At pitch 50 with limit 40 and range 60 the target is followed, but the head stops
        // at 40.
        float pitchLimit, pitchRange;     // yaw limit and range stay 90
        float expectedPitch, expectedYaw; // look direction
    };
    const Case cases[] = {
        {0.0f, 30.0f, 60.0f, 60.0f, 0.0f, 30.0f},   {20.0f, 0.0f, 60.0f, 60.0f, 20.0f, 0.0f},
        {-35.0f, -50.0f, 60.0f, 60.0f, -35.0f, -50.0f}, {30.0f, 0.0f, 0.0f, 60.0f, 0.0f, 0.0f}, // yaw only
        {50.0f, 20.0f, 40.0f, 60.0f, 40.0f, 20.0f},  // beyond the limit, within the range
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pitchUp << ", " << c.yaw);
        // Made anew for each case, so each one is a first look with no earlier direction to turn
        // from. One frame is then enough to reach even 50 degrees of yaw.
        Skeleton skeleton(&rig);
        BlendNode_LookAt* node = MakeNode(skeleton);
        node->pitchLimit = c.pitchLimit;
        node->pitchRange = c.pitchRange;
        node->target = Direction(c.pitchUp, c.yaw);
        Frame(skeleton, *node);
        EXPECT_LT(Degrees(Facing(skeleton), Direction(c.expectedPitch, c.expectedYaw)), 0.05f);
        // The roll follows the model up: the head's x axis stays level.
        EXPECT_NEAR(quat::Rotate(skeleton.GetPose()->UpdateWorldTransform(kHead).rotation, vec3(1.0f, 0.0f, 0.0f)).y,
                    0.0f, 1e-4f);
        node->Unbind();
        delete node;
    }
}

TEST_F(LookAtFixture, TurnsAreLimitedPerStep)
{
    Skeleton skeleton(&rig);
    BlendNode_LookAt* node = MakeNode(skeleton);
    // This first frame, straight ahead, gives the node a last direction. Without it the 70 degrees
    // would be taken in one step.
    node->target = Direction(0.0f, 0.0f);
    Frame(skeleton, *node);
    node->target = Direction(0.0f, 70.0f);
    vec3 last = Facing(skeleton);
    int steps = 0;
    // The limit of 40 steps ends the loop if the head never arrives.
    while (Degrees(last, node->target) > 0.01f && steps < 40)
    {
        Frame(skeleton, *node);
        const vec3 now = Facing(skeleton);
        // The extra 0.01 covers the rounding in measuring the angle.
        EXPECT_LE(Degrees(last, now), 4.5f + 0.01f);
        last = now;
        ++steps;
    }
    // 15 steps cover 67.5 degrees and the 16th takes the last 2.5.
    EXPECT_EQ(steps, 16); // 70 / 4.5, rounded up
    node->Unbind();
    delete node;
}

TEST_F(LookAtFixture, TargetBehindFadesBackToTheAnimatedFacing)
{
    Skeleton skeleton(&rig);
    BlendNode_LookAt* node = MakeNode(skeleton);
    node->target = Direction(0.0f, 40.0f);
    Frame(skeleton, *node);
    // Straight behind, out of the cone, so the weight starts to fall.
    node->target = Direction(0.0f, 180.0f);
    for (int i = 1; i <= 10; ++i)
    {
        Frame(skeleton, *node);
        // The weight loses 1/9 a step: 0.889 after the first and 0 after the ninth. The tenth step
        // checks that it stays at 0 and does not go negative.
        EXPECT_NEAR(node->GetWeight(), std::max(1.0f - float(i) / 9.0f, 0.0f), 1e-5f) << "step " << i;
    }
    EXPECT_LT(Degrees(Facing(skeleton), vec3(0.0f, 0.0f, 1.0f)), 0.01f);
    // Back in the cone: the weight rises again.
    node->target = Direction(0.0f, 10.0f);
    Frame(skeleton, *node);
    // The weight climbs from 0 by the same ninth and does not jump back to 1.
    EXPECT_NEAR(node->GetWeight(), 1.0f / 9.0f, 1e-5f);
    node->Unbind();
    delete node;
}

TEST_F(LookAtFixture, OppositeDirectionsTurnAboutTheModelUp)
{
    const vec3 last(0.0f, 0.0f, 1.0f);
    // The limit is in radians: 0.07853982 is 4.5 degrees. Opposite vectors have a zero cross
    // product and so give no axis to turn about. The up vector takes that role, and the result
    // stays level.
    const vec3 d = BlendNode_LookAt::LimitTurn(last, vec3(0.0f, 0.0f, -1.0f), 0.07853982f, vec3(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(d.y, 0.0f, 1e-5f);
    EXPECT_NEAR(Degrees(last, d), 4.5f, 0.01f);
    // Within the maximum turn: unchanged.
    const vec3 near = Direction(0.0f, 3.0f);
    EXPECT_LT(Degrees(BlendNode_LookAt::LimitTurn(last, near, 0.07853982f, vec3(0.0f, 1.0f, 0.0f)), near), 1e-3f);
}

TEST_F(LookAtFixture, TimingAndJointsTheNodeCannotDrive)
{
    BlendNode_LookAt timing(Name::Intern("Head"), vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(timing.GetWeightStep(), 1.0f / 9.0f, 1e-6f);
    timing.SetTiming(0.0f, 0.1f);
    // A blend time of 0 is raised to 0.00001, which keeps the division for the weight step finite:
    // (1/30) / 0.00001 = 3333.33.
    EXPECT_FLOAT_EQ(timing.GetBlendTime(), 0.00001f);
    EXPECT_NEAR(timing.GetWeightStep(), 3333.33f, 0.01f);

    Skeleton skeleton(&rig);
    // A joint the rig lacks, or a zero axis (no rest rotation to turn from): nothing is driven.
    struct Undriven
    {
        const char* joint;
        vec3 forward;
        vec3 up;
    };
    for (const Undriven& c : {Undriven{"NoHead", vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f)},
                              Undriven{"Head", vec3(), vec3(0.0f, 1.0f, 0.0f)},
                              Undriven{"Head", vec3(0.0f, 0.0f, 1.0f), vec3()}})
    {
        SCOPED_TRACE(testing::Message() << c.joint << " forward " << c.forward.z << " up " << c.up.y);
        BlendNode_LookAt missing(Name::Intern(c.joint), c.forward, c.up);
        // HasAxes is about the two vectors alone, so it is true for the row with the unknown joint
        // and false for the two zero axes.
        EXPECT_EQ(missing.HasAxes(), c.forward.z != 0.0f && c.up.y != 0.0f);
        missing.Bind(&skeleton);
        // 255 stands for no joint. A zero axis gives it as well, even though the rig has a Head.
        EXPECT_EQ(missing.GetJoint(), 255);
        missing.target = Direction(0.0f, 45.0f);
        Frame(skeleton, missing);
        EXPECT_LT(Degrees(Facing(skeleton), vec3(0.0f, 0.0f, 1.0f)), 1e-3f);
        missing.Unbind();
    }

    // A point target at the head itself, before any direction: the step is skipped.
    BlendNode_LookAt* node = MakeNode(skeleton);
    node->targetIsDirection = 0;
    // The head is at (0, 1.5, 0), so the vector to the target has no length and gives no
    // direction.
    node->target = vec3(0.0f, 1.5f, 0.0f);
    Frame(skeleton, *node);
    EXPECT_FALSE(node->HasLastDirection());
    // A hidden head is left alone.
    rig.bindPose[kHead].scale = vec4(0.5f, 0.5f, 0.5f, 1.0f);
    // This point does have a direction from the head, so only the scale keeps the node from
    // storing one.
    node->target = vec3(3.0f, 1.5f, 0.0f);
    Frame(skeleton, *node);
    EXPECT_FALSE(node->HasLastDirection());
    node->Unbind();
    delete node;
}

TEST_F(LookAtFixture, WorldPointsAreSeenFromTheEntity)
{
    Skeleton skeleton(&rig);
    CoTransform transform;
    // The entity stands at (10, 0, 0) turned a quarter left: its +z faces world +x.
    transform.SetWorldTransform(vec3(10.0f, 0.0f, 0.0f), quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f));
    skeleton.SetEntityTransform(&transform);
    BlendNode_LookAt* node = MakeNode(skeleton);
    node->targetInWorld = 1;
    node->targetIsDirection = 0;
    // From the head at (10, 1.5, 0) the target is (4, 0, 4) away. Undoing the entity's quarter
    // turn makes that (-4, 0, 4), a yaw of -45.
    node->target = vec3(14.0f, 1.5f, 4.0f); // 45 degrees off its facing, level with the head
    Frame(skeleton, *node);
    EXPECT_LT(Degrees(Facing(skeleton), Direction(0.0f, -45.0f)), 0.05f);
    node->Unbind();
    delete node;
    // The transform is declared after the skeleton and destroyed before it, so the skeleton must
    // let go of it first.
    skeleton.SetEntityTransform(nullptr);
}
// A followed entity is looked at where it stands when the node applies, not where its owner last
// wrote it, the offset turned by the entity's rotation.
TEST_F(LookAtFixture, AFollowedEntityIsSeenWhereItStandsInTheStep)
{
    EntityHandleTable::Create();
    CoTransform::StaticType();
    Entity::ForgetKnownClasses();
    SimWorld* world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
    world->Initialize();
    Entity* lantern = Entity::Create(Name::Intern("Lantern"), world, nullptr);
    lantern->AddComponent(new CoTransform());
    lantern->GetTransform()->SetWorldPosition(vec3(0.0f, 1.0f, 3.0f));
    {
        Skeleton skeleton(&rig);
        CoTransform transform;
        skeleton.SetEntityTransform(&transform);
        BlendNode_LookAt* node = MakeNode(skeleton);
        node->targetInWorld = 1;
        node->targetIsDirection = 0;
        node->FollowEntity(lantern, vec3(0.0f, 0.5f, 0.0f));
        Frame(skeleton, *node);
        EXPECT_EQ(node->target, vec3(0.0f, 1.5f, 3.0f));
        // Only the entity moves here. The node must fetch the new position itself when it is
        // applied.
        lantern->GetTransform()->SetWorldPosition(vec3(0.5f, 1.0f, 3.0f));
        Frame(skeleton, *node);
        EXPECT_EQ(node->target, vec3(0.5f, 1.5f, 3.0f));
        // Turned a quarter left, the entity's +z faces world +x: so does the offset's forward part.
        node->FollowEntity(lantern, vec3(0.0f, 0.5f, 1.0f));
        lantern->GetTransform()->SetWorldTransform(vec3(0.5f, 1.0f, 3.0f),
                                                   quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f));
        Frame(skeleton, *node);
        // The offset (0, 0.5, 1) turned a quarter is (1, 0.5, 0), and added to (0.5, 1, 3) it
        // gives (1.5, 1.5, 3).
        EXPECT_NEAR(node->target.x, 1.5f, 1e-5f);
        EXPECT_NEAR(node->target.y, 1.5f, 1e-5f);
        EXPECT_NEAR(node->target.z, 3.0f, 1e-5f);
        node->FollowEntity(lantern, vec3(0.0f, 0.5f, 0.0f));
        lantern->GetTransform()->SetWorldTransform(vec3(0.5f, 1.0f, 3.0f), quat());
        Frame(skeleton, *node);
        EXPECT_EQ(node->target, vec3(0.5f, 1.5f, 3.0f));
        // Let go of, the target stays as last written.
        node->FollowEntity(nullptr, vec3());
        // Moves the entity after it was let go of, so a node still following it would show a
        // changed target.
        lantern->GetTransform()->SetWorldPosition(vec3(-2.0f, 1.0f, 3.0f));
        Frame(skeleton, *node);
        EXPECT_EQ(node->target, vec3(0.5f, 1.5f, 3.0f));
        node->Unbind();
        delete node;
        skeleton.SetEntityTransform(nullptr);
    }
    // Pending entities are destroyed while their world exists, and the handle table goes last
    // because it was there before them all.
    world->FlushPendingDestroys();
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
} // namespace
