/*
 * Checks the node that plants feet on the ground, using a plane in place of the physics world. The
 * fixture installs PlaneGround as the global FootGround source, the node probes it while it is
 * applied, and the tests then read the leg state, the planted flags and the ankle height from the
 * pose. Most state builds up over steps: a leg's solve weight closes in on 1 while ground drives
 * it and decays to 0 when it does not, which is why many tests run dozens of frames before they
 * look. Further tests put the node on a BlendStack, compare worker and inline results, and add a
 * character entity.
 */
#include "anim/ik/BlendNode_FootIK.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/ik/BlendNode_LookAt.h"
#include "anim/ik/FootGround.h"
#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "core/EntityHandleTable.h"
#include "core/TaskDispatcher.h"
#include "core/ThreadPool.h"
#include "reflection/Attribute.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/anim/AnimTestRig.h"
#include "tests/anim/LegRig.h"
#include "tests/anim/ProceduralTestFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
using namespace LegRig;

// Flat ground at a height, tilted to a normal; `present` false is a world with nothing to hit.
class PlaneGround final : public FootGround
{
public:
    bool present = true;
    float height = 0.0f;
    // Handed back unchanged as the hit normal, so a test that tilts the plane passes a normalised
    // vector.
    vec3 normal{0.0f, 1.0f, 0.0f};
    // Counts each cast, hit or miss, so a test can tell that no probe was made from a probe that
    // found nothing. The counter is plain, which fits probes made from the test's own thread.
    u32 rays = 0;

    // The character physics of one entity, when set.
    Entity* characterEntity = nullptr;
    // Answered for characterEntity alone; while that is null, GetCharacter refuses every entity.
    Character character;

    bool GetCharacter(Entity* entity, Character& out) override
    {
        if (!characterEntity || entity != characterEntity)
            return false;
        out = character;
        return true;
    }
    // d0 and d1 are the signed distances of the ray's ends from the plane. The same sign means
    // that both ends lie on one side and there is no hit; otherwise the fraction is the part of
    // the ray before the crossing. From y = 1 to y = -1 with the ground at 0.1: d0 = 0.9, d1 =
    // -1.1, fraction = 0.9 / 2 = 0.45.
    bool CastStaticRay(const vec3& from, const vec3& to, Entity*, float& fraction, vec3& hitNormal) override
    {
        ++rays;
        // The plane passes through this point on the y axis, so height is exact at x = z = 0 and a
        // tilted plane is higher or lower elsewhere.
        const vec3 point(0.0f, height, 0.0f);
        const float d0 = Dot(normal, from - point);
        const float d1 = Dot(normal, to - point);
        if (!present || d0 * d1 > 0.0f)
            return false;
        fraction = d0 / (d0 - d1);
        hitNormal = normal;
        return true;
    }
};

// Names the three joints and leaves the other fields, the toe among them, at their defaults.
LegSetup MakeLeg(const char* hip, const char* knee, const char* ankle)
{
    LegSetup leg;
    leg.HipJoint = Name::Intern(hip);
    leg.KneeJoint = Name::Intern(knee);
    leg.AnkleJoint = Name::Intern(ankle);
    return leg;
}

struct FootIKFixture : testing::Test
{
    Rig rig;
    PlaneGround ground;

    void SetUp() override
    {
        ASSERT_TRUE(Build(rig));
        // Set before a test body runs, because the nodes get their ground through this global
        // source.
        FootGround::Set(&ground);
    }
    // The source is a member of the fixture, so the global pointer is cleared before the fixture
    // is destroyed.
    void TearDown() override { FootGround::Set(nullptr); }

    static Array<LegSetup> BothLegs()
    {
        // The order is relied on throughout: GetLeg(0) is the left leg and GetLeg(1) the right
        // one.
        Array<LegSetup> legs;
        legs.Add(MakeLeg("LeftHip", "LeftKnee", "LeftAnkle"));
        legs.Add(MakeLeg("RightHip", "RightKnee", "RightAnkle"));
        return legs;
    }

    // The animated pose is the rig's bind pose: moving a bind joint animates it.
    void Animate(u32 joint, float x, float y, float z) { rig.bindPose[joint].position = vec4(x, y, z, 0.0f); }

    static void Frame(Skeleton& skeleton, BlendNode& node) { ProceduralTestFrame::Run(skeleton, node); }

    // Goes through UpdateWorldTransform and not the raw array, so the height is current even when
    // the last solve left the world transform stale.
    static float AnkleHeight(Skeleton& skeleton, u32 ankle = kLeftAnkle)
    {
        return skeleton.GetPose()->UpdateWorldTransform(ankle).position.y;
    }
};

TEST_F(FootIKFixture, LegSetupDefaultsAndTextFormRoundTrip)
{
    LegSetup leg = MakeLeg("LeftHip", "LeftKnee", "LeftAnkle");
    EXPECT_FLOAT_EQ(leg.KneeMinCosAngle, 0.95f);
    EXPECT_FLOAT_EQ(leg.KneeMaxCosAngle, -0.99f);
    EXPECT_FLOAT_EQ(leg.FootPlantedScale, 0.07f);
    EXPECT_FLOAT_EQ(leg.FootRaisedScale, 0.3f);
    EXPECT_FLOAT_EQ(leg.MaxExtensionScale, 1.3f);
    EXPECT_TRUE(leg.KneeFwd && leg.TriggerFX && leg.TriggerSound);

    // One name, one float and two flags leave their defaults, while TriggerFX stays true between
    // two false flags, so mixed-up flags would show.
    leg.ToeJoint = Name::Intern("LeftToe");
    leg.KneeMinCosAngle = 0.9f;
    leg.KneeFwd = false;
    leg.TriggerSound = false;
    TextOutputDataStream out;
    Attribute::WriteTyped(out, LegSetup::ClassName(), &leg, LegSetup::GetAttributes());
    // Kept in a string of its own, because the input stream reads from these characters and a
    // failure prints them.
    const std::string text = out.Finish().CStr();

    // Starts from the defaults, so each changed value found in it below must have come from the
    // text.
    LegSetup back;
    TextInputDataStream in(text.c_str(), 0);
    Attribute::ReadTyped(in, &back, LegSetup::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage() << "\n" << text;
    EXPECT_EQ(back.HipJoint, leg.HipJoint);
    EXPECT_EQ(back.AnkleJoint, leg.AnkleJoint);
    EXPECT_EQ(back.ToeJoint, leg.ToeJoint);
    EXPECT_FLOAT_EQ(back.KneeMinCosAngle, 0.9f);
    EXPECT_FALSE(back.KneeFwd);
    EXPECT_TRUE(back.TriggerFX);
    EXPECT_FALSE(back.TriggerSound);
}

TEST_F(FootIKFixture, LegsMissingAJointOrABoneAreNotBound)
{
    Array<LegSetup> legs = BothLegs();
    // One unknown name is enough to leave out the whole leg; the other leg is bound as usual.
    legs[0].KneeJoint = Name::Intern("NoSuchKnee");
    BlendNode_FootIK node(legs, true, true);
    Skeleton skeleton(&rig);
    node.Bind(&skeleton);
    // A null state marks a leg that was not bound, so it has to be tested before state is read.
    EXPECT_EQ(node.GetLeg(0).state, nullptr);
    ASSERT_NE(node.GetLeg(1).state, nullptr);
    const BlendNode_FootIK::LegState& right = *node.GetLeg(1).state;
    EXPECT_EQ(right.hip, kRightHip);
    // With the default scales both heights come out as scale times 0.45: 0.07 * 0.45 = 0.0315 for
    // planted and 0.3 * 0.45 = 0.135 for raised.
    EXPECT_NEAR(right.plantedHeight, 0.0315f, 1e-6f);
    EXPECT_NEAR(right.raisedHeight, 0.135f, 1e-6f);
    EXPECT_NEAR(right.highestAnkleHeight, 0.675f, 1e-6f);
    EXPECT_FLOAT_EQ(right.probeAbove, 0.9f);
    ground.height = 0.1f;
    // The solve weight gains 40 % of what is missing in each step, so after 30 steps it is short
    // of 1 by 0.6^30, about 2e-7, and the ankle is on the ground within the tolerance.
    for (int i = 0; i < 30; ++i)
        Frame(skeleton, node);
    EXPECT_FALSE(node.GetLeg(0).planted);
    EXPECT_TRUE(node.GetLeg(1).planted);
    EXPECT_NEAR(AnkleHeight(skeleton, kRightAnkle), 0.1f, 1e-3f); // the right leg still solves alone
    EXPECT_NEAR(AnkleHeight(skeleton, kLeftAnkle), 0.0f, 1e-6f);
    // The node is declared before the skeleton and so outlives it. Unbinding here keeps it from
    // staying bound to a destroyed skeleton.
    node.Unbind();

    Rig flat;
    ASSERT_TRUE(Build(flat, true));
    Skeleton flatSkeleton(&flat);
    BlendNode_FootIK flatNode(BothLegs(), true, true);
    flatNode.Bind(&flatSkeleton);
    EXPECT_NE(flatNode.GetLeg(0).state, nullptr);
    EXPECT_EQ(flatNode.GetLeg(1).state, nullptr); // a zero-length shin
    flatNode.Unbind();
}

TEST_F(FootIKFixture, WithoutFullSolveFeetAreClassifiedFromTheAnimationAlone)
{
    BlendNode_FootIK node(BothLegs(), true, true);
    // Turns the solve off: the planted flags still follow the animated ankle, but the ground is
    // not probed and the bones are left alone.
    node.SetFullSolve(false);
    Skeleton skeleton(&rig);
    node.Bind(&skeleton);
    ground.height = -0.1f;
    // The rows form one sequence on one node. justPlanted depends on the row before: it is set
    // when the foot was up, or at the very start, and clear in the second row, where the foot was
    // down already. Reordering rows changes their expected values.
    struct Step
    {
        float ankleY;
        bool planted;
        bool justPlanted;
    };
    // 0.0315 is the planted height of this leg.
    const Step steps[] = {{0.0f, true, true},    {0.0f, true, false}, {0.031f, true, false},
                          {0.032f, false, false}, {0.2f, false, false}, {-0.5f, true, true}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.ankleY);
        // The shin's bind y is -0.45, which puts the ankle at height 0, so adding ankleY puts it
        // at exactly that height.
        Animate(kLeftAnkle, -0.15f, -0.45f + s.ankleY, 0.0f);
        Frame(skeleton, node);
        EXPECT_EQ(node.GetLeg(0).planted != 0, s.planted);
        EXPECT_EQ(node.GetLeg(0).justPlanted != 0, s.justPlanted);
        EXPECT_NEAR(AnkleHeight(skeleton), s.ankleY, 1e-6f); // no bone moves
    }
    // Ground was present at -0.1 all along, so a count of 0 shows that it was not asked for.
    EXPECT_EQ(ground.rays, 0u);
    node.Unbind();
}

TEST_F(FootIKFixture, GroundDrivesTheWeightUpAndItsLossFadesTheLegBack)
{
    BlendNode_FootIK node(BothLegs(), true, true);
    Skeleton skeleton(&rig);
    node.Bind(&skeleton);
    ground.height = 0.1f;
    float expected = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        Frame(skeleton, node);
        // Each step covers 40 % of the way to 1: 0.4, then 0.64, then 0.784.
        expected = 0.4f + 0.6f * expected;
        ASSERT_NEAR(node.GetLeg(0).state->solveWeight, expected, 1e-5f) << "step " << i;
    }
    EXPECT_NEAR(AnkleHeight(skeleton), 0.1f, 1e-3f);
    EXPECT_TRUE(node.GetLeg(0).planted);
    // Recorded in the step the foot landed, part of the way up.
    EXPECT_GT(node.GetLeg(0).plantedPosition.y, 0.0f);
    EXPECT_LT(node.GetLeg(0).plantedPosition.y, 0.1f);
    EXPECT_NEAR(node.GetLeg(0).plantedPosition.z, 0.2f, 1e-4f);

    // Ground beyond the probe: no hit, the weight decays by 40 % a step until it drops to 0.
    ground.height = -2.0f;
    for (int i = 0; i < 12; ++i)
    {
        Frame(skeleton, node);
        // Nine steps from 1 leave 0.6^9 = 0.0101, still above the cut. The tenth gives 0.0060,
        // which drops to 0, so twelve steps also cover a leg that stays at rest.
        expected = 0.6f * expected;
        if (expected < 0.01f)
            expected = 0.0f;
        ASSERT_NEAR(node.GetLeg(0).state->solveWeight, expected, 1e-5f) << "step " << i;
    }
    // Compared exactly, because the weight is set to 0 at the cut and does not just come close to
    // it.
    EXPECT_EQ(node.GetLeg(0).state->solveWeight, 0.0f);
    EXPECT_FALSE(node.GetLeg(0).planted);
    EXPECT_NEAR(AnkleHeight(skeleton), 0.0f, 1e-5f);
    node.Unbind();
}

TEST_F(FootIKFixture, GroundBelowTheLowestAnkleDoesNotDriveTheLeg)
{
    BlendNode_FootIK node(BothLegs(), true, true);
    Skeleton skeleton(&rig);
    node.Bind(&skeleton);
    ground.height = 0.1f;
    // Ten steps bring the weight to 1 - 0.6^10, about 0.994, so the decay that follows starts from
    // a driven leg.
    for (int i = 0; i < 10; ++i)
        Frame(skeleton, node);
    const float lowest = node.GetLeg(0).state->lowestAnkleHeight;
    ground.height = lowest - 0.1f; // within the probe, below the lowest ankle height
    // Taken from the node and not assumed, so the decay is checked from whatever weight the ten
    // steps gave.
    float w = node.GetLeg(0).state->solveWeight;
    for (int i = 0; i < 4; ++i)
    {
        Frame(skeleton, node);
        // A hit too far down counts like no hit for the weight, which shrinks by the same 0.6 a
        // step.
        w *= 0.6f;
        EXPECT_NEAR(node.GetLeg(0).state->solveWeight, w, 1e-5f);
        EXPECT_NEAR(node.GetLeg(0).state->heightOffset, lowest, 1e-4f); // the raised target
        // As the weight falls the ankle moves between the raised target and the animated pose, and
        // it must not follow the ground down.
        EXPECT_GE(AnkleHeight(skeleton), lowest - 1e-4f);
    }
    node.Unbind();
}

TEST_F(FootIKFixture, TheFootTurnsToTheSlope)
{
    // The same ground height under the ankle, flat and tilted: the legs solve alike and the feet
    // differ by the turn from up to the slope's normal.
    quat ankles[2];
    const vec3 tilted = vec3::GetNormalized(vec3(0.2f, 1.0f, 0.0f));
    for (int slope = 0; slope < 2; ++slope)
    {
        // Node and skeleton are made anew for each slope, so no weight or planted state of the
        // flat run reaches the tilted one.
        BlendNode_FootIK node(BothLegs(), true, true);
        Skeleton skeleton(&rig);
        node.Bind(&skeleton);
        ground.height = 0.1f;
        ground.normal = slope ? tilted : vec3(0.0f, 1.0f, 0.0f);
        for (int i = 0; i < 40; ++i)
            Frame(skeleton, node);
        ankles[slope] = skeleton.GetPose()->UpdateWorldTransform(kLeftAnkle).rotation;
        node.Unbind();
    }
    // The second rotation times the inverse of the first leaves the turn between them in world
    // space, free of the ankle's own orientation. For unit quaternions the conjugate is the
    // inverse.
    const quat turn = ankles[1] * ankles[0].Conjugate();
    EXPECT_NEAR(Dot(quat::Rotate(turn, vec3(0.0f, 1.0f, 0.0f)), tilted), 1.0f, 1e-4f);
}

TEST_F(FootIKFixture, ResetPlantingUnplantsAndHidesTheNextPlant)
{
    BlendNode_FootIK node(BothLegs(), true, true);
    // Without the solve the flags follow the animated height at once, so a single frame decides
    // each check here.
    node.SetFullSolve(false);
    Skeleton skeleton(&rig);
    node.Bind(&skeleton);
    Frame(skeleton, node);
    ASSERT_TRUE(node.GetLeg(0).planted && node.GetLeg(0).justPlanted);

    node.ResetPlanting(0); // the same state: nothing happens
    EXPECT_TRUE(node.GetLeg(0).planted);
    // A changed value clears planted. The foot is still down in the next frame and plants again,
    // but that plant is not reported as new, so what hangs on justPlanted does not fire for it.
    node.ResetPlanting(2);
    EXPECT_FALSE(node.GetLeg(0).planted);
    Frame(skeleton, node);
    EXPECT_TRUE(node.GetLeg(0).planted);
    EXPECT_FALSE(node.GetLeg(0).justPlanted);

    // A hidden ankle clears both flags.
    Animate(kLeftAnkle, 0.0f, 0.5f, 0.0f);
    Frame(skeleton, node);
    Animate(kLeftAnkle, -0.15f, -0.45f, 0.0f);
    Frame(skeleton, node);
    ASSERT_TRUE(node.GetLeg(0).justPlanted);
    rig.bindPose[kLeftAnkle].scale = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    Frame(skeleton, node);
    EXPECT_FALSE(node.GetLeg(0).planted);
    EXPECT_FALSE(node.GetLeg(0).justPlanted);
    node.Unbind();
}
// Records the node the stack lets go of.
struct DeleteRecorder final : BlendNode::DeleteListener
{
    // Only compared with the node's address and not dereferenced, since the node may be gone once
    // this is set.
    BlendNode* deleted = nullptr;
    bool OnNodeDeleted(BlendNode* node) override
    {
        deleted = node;
        return true;
    }
};

TEST_F(FootIKFixture, OnItsStackLayerTheNodeDrivesTheLegsAndFadesOutWhenStopped)
{
    Skeleton skeleton(&rig);
    BlendStack stack(&skeleton);
    DeleteRecorder recorder;
    BlendNode_FootIK* node = new BlendNode_FootIK(BothLegs(), true, true);
    // Set before the stack takes the node, so that a release at any later point is recorded.
    node->deleteListener = &recorder;
    stack.AddBlendNode(kAP_FootIK, node, 0.0f, 0.1f, -1.0f);
    EXPECT_EQ(node->priority, kAP_FootIK);
    ASSERT_NE(node->GetLeg(0).state, nullptr);
    ground.height = 0.1f;
    // The same frame order as with bare nodes, except that Schedule stands in for the node and
    // skeleton updates. A null dispatcher keeps it on this thread.
    auto step = [&] {
        skeleton.BeginFrame(false);
        stack.Schedule(nullptr, 1.0f / 30.0f);
        skeleton.EndFrame();
        skeleton.NotifyPoseListeners();
    };
    for (int i = 0; i < 30; ++i)
        step();
    EXPECT_NEAR(AnkleHeight(skeleton), 0.1f, 1e-3f);

    stack.StopBlendNode(node);
    // Six steps are 0.2 s; the limit ends the loop even if the node were never released.
    for (int i = 0; i < 6 && !recorder.deleted; ++i)
        step();
    EXPECT_EQ(recorder.deleted, node);
    // One more frame without the node shows that it leaves nothing behind: the ankle is back at
    // its animated height.
    step();
    EXPECT_NEAR(AnkleHeight(skeleton), 0.0f, 1e-6f);
}

// A walking clip under planted feet and a turned head: the blend stacks updated on four workers give
// the inline pose bit for bit, the procedural nodes applying on this thread after the flush.
TEST_F(FootIKFixture, WorkersGiveTheInlineFeetAndHeadBitForBit)
{
    Rig walker;
    ASSERT_TRUE(AnimTestRig::BuildWalkerRig(walker));
    AnimResource walk;
    const u8 joints[] = {1, 4, 7};
    ASSERT_TRUE(AnimTestClips::MakeResource(walk, AnimTestClips::Wave(40, 3), joints));
    ground.height = 0.05f;
    ground.normal = vec3::GetNormalized(vec3(0.1f, 1.0f, 0.0f));
    ThreadPool pool(4, nullptr, nullptr, nullptr, "Anim");
    TaskDispatcher dispatcher(0, 0, 0, &pool, nullptr);
    Skeleton inlineSkeleton(&walker), taskSkeleton(&walker);
    BlendStack inlineStack(&inlineSkeleton), taskStack(&taskSkeleton);
    Array<LegSetup> legs;
    legs.Add(AnimTestRig::WalkerLeg("Lf"));
    legs.Add(AnimTestRig::WalkerLeg("Rt"));
    // Both stacks get the same three layers with nodes of their own, so the two runs share only
    // the rig, the clip and the ground.
    for (BlendStack* stack : {&inlineStack, &taskStack})
    {
        stack->AddBlendNode(kAP_Movement, new BlendNode_Control(&walk, true, Name::Intern("Root"), 0, false), 0.0f,
                            0.1f, -1.0f);
        stack->AddBlendNode(kAP_FootIK, new BlendNode_FootIK(legs, true, true), 0.0f, 0.1f, -1.0f);
        auto* head = new BlendNode_LookAt(Name::Intern("Head"), vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f));
        // Makes target a point to look at and not a direction.
        head->targetIsDirection = 0;
        head->target = vec3(2.0f, 1.5f, 1.0f);
        stack->AddBlendNode(kAP_HeadLook, head, 0.0f, 0.1f, -1.0f);
    }
    for (int frame = 0; frame < 12; ++frame)
    {
        for (auto [skeleton, stack, workers] : {std::tuple{&inlineSkeleton, &inlineStack, (TaskDispatcher*)nullptr},
                                                std::tuple{&taskSkeleton, &taskStack, &dispatcher}})
        {
            skeleton->BeginFrame(false);
            stack->Schedule(workers, 1.0f / 30.0f);
            // The foot and head nodes work on the evaluated pose, so the workers must be done
            // before EndFrame and the procedural pass.
            if (workers)
                workers->Flush(true);
            skeleton->EndFrame();
            EXPECT_TRUE(skeleton->NotifyPoseListeners());
            skeleton->GetPose()->UpdateWorldTransforms();
        }
        ASSERT_EQ(std::memcmp(inlineSkeleton.GetPose()->Worlds(), taskSkeleton.GetPose()->Worlds(),
                              walker.jointCount * sizeof(JointTransform)),
                  0)
            << "frame " << frame;
    }
    // The feet probed the ground.
    EXPECT_GT(ground.rays, 0u);
}

// A character entity whose physics the ground source answers for.
struct FootIKCharacterFixture : FootIKFixture
{
    SimWorld* world = nullptr;
    Entity* entity = nullptr;

    void SetUp() override
    {
        // The base comes first: it builds the rig and installs the ground that is given the entity
        // below.
        FootIKFixture::SetUp();
        // The handle table is there before the world and its entities, and TearDown removes it
        // after them.
        EntityHandleTable::Create();
        CoTransform::StaticType();
        Entity::ForgetKnownClasses();
        world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        world->Initialize();
        entity = Entity::Create(Name::Intern("Walker"), world, nullptr);
        entity->AddComponent(new CoTransform());
        ground.characterEntity = entity;
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: pending entities go while their world exists, then the world,
        // then the components still waiting, then the handle table, and last the ground source.
        world->FlushPendingDestroys();
        delete world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        FootIKFixture::TearDown();
    }
};

TEST_F(FootIKCharacterFixture, CheapProbesUseTheCharactersGroundPlane)
{
    // With rays unable to hit, a raised ankle can only come from the character's ground point.
    ground.present = false; // no ray would hit
    ground.character.onGround = true;
    ground.character.groundPoint = vec3(0.0f, 0.1f, 0.0f);
    for (bool useRayCasts : {false, true})
    {
        SCOPED_TRACE(useRayCasts);
        BlendNode_FootIK node(BothLegs(), useRayCasts, true);
        Skeleton skeleton(&rig);
        // The skeleton's entity transform links the node to the entity for which GetCharacter
        // answers.
        skeleton.SetEntityTransform(entity->GetTransform());
        node.Bind(&skeleton);
        // The ground object serves both passes of the loop, so its count starts again for each
        // node.
        ground.rays = 0;
        for (int i = 0; i < 30; ++i)
            Frame(skeleton, node);
        // One ray for each of two legs over 30 frames makes 60. The cheap mode casts none.
        EXPECT_EQ(ground.rays, useRayCasts ? 60u : 0u);
        EXPECT_NEAR(AnkleHeight(skeleton), useRayCasts ? 0.0f : 0.1f, 1e-3f);
        // With the solve on, a foot without ground is not planted, although its animated ankle is
        // at height 0.
        EXPECT_EQ(node.GetLeg(0).planted != 0, !useRayCasts);
        node.Unbind();
    }
}

TEST_F(FootIKCharacterFixture, ResidualsBeyondTheToleranceFadeTheLegOut)
{
    struct Case
    {
        // The hip is at 0.9, so ground at -0.055 asks for a reach of 0.955 and misses it by 0.955
        // - 0.9463 = 0.0087, while -0.15 asks for 1.05 and misses it by about 0.104.
        float groundHeight;
        // Tightens the tolerance: the miss of 0.0087 is accepted for a moving character and fades
        // the leg out for a static one. Ground at 0.1 is within reach and drives the leg in either
        // case.
        bool isStatic;
        bool driven;
    };
    // The straightest knee reaches 0.9463 below the hip (at 0.9): ground at -0.055 leaves a small
    // residual, ground at -0.15 a large one.
    const Case cases[] = {
        {-0.055f, false, true}, {-0.055f, true, false}, {-0.15f, false, false}, {0.1f, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.groundHeight << (c.isStatic ? " static" : ""));
        ground.height = c.groundHeight;
        ground.character.rootOnlyOrStatic = c.isStatic;
        BlendNode_FootIK node(BothLegs(), true, true);
        Skeleton skeleton(&rig);
        skeleton.SetEntityTransform(entity->GetTransform());
        node.Bind(&skeleton);
        for (int i = 0; i < 30; ++i)
            Frame(skeleton, node);
        if (c.driven)
            EXPECT_GT(node.GetLeg(0).state->solveWeight, 0.99f);
        else
            EXPECT_EQ(node.GetLeg(0).state->solveWeight, 0.0f);
        // Never stretched past the straightest knee.
        EXPECT_GE(AnkleHeight(skeleton), 0.9f - 0.9464f);
        node.Unbind();
    }
}
} // namespace
