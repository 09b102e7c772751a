#include "anim/pose/Skeleton.h"
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/pose/PoseSampler.h"
#include "core/ThreadPool.h"
#include "sim/CoTransform.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A five-joint rig, "walk" with tracks for root, spine and arm (the head has none), and "wave" with
// tracks for the arm and the hand.
struct SkeletonFixture : testing::Test
{
    Rig rig;
    AnimResource walk;
    AnimResource wave;

    void SetUp() override
    {
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(rig));
        const u8 walkJoints[] = {0, 1, 3};
        ASSERT_TRUE(AnimTestClips::MakeResource(walk, AnimTestClips::Wave(40, 3), walkJoints));
        const u8 waveJoints[] = {3, 4};
        AnimClipSource waveClip = AnimTestClips::Wave(40, 2);
        for (JointTransform& t : waveClip.joints)
            t.position.y += 3.0f; // unlike anything walk does
        ASSERT_TRUE(AnimTestClips::MakeResource(wave, waveClip, waveJoints));
    }

    // One frame: the nodes update (highest layer first), the skeleton evaluates, the lists empty.
    static void Frame(Skeleton& skeleton, BlendNode* const* nodes, u32 count, float dt, TaskDispatcher* dispatcher)
    {
        skeleton.BeginFrame(false);
        for (u32 i = 0; i < count; ++i)
            nodes[i]->Update(1.0f, dt);
        skeleton.Update(dispatcher, dt);
        if (dispatcher)
            dispatcher->Flush(true);
    }
};

void ExpectSameTransform(const JointTransform& a, const JointTransform& b, float tolerance)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a.position[i], b.position[i], tolerance);
    EXPECT_NEAR(std::fabs(quat::Dot(a.rotation, b.rotation)), 1.0f, tolerance);
}

TEST_F(SkeletonFixture, LayersCoverTheirJointsAndTheRestTakesTheBindPose)
{
    Skeleton skeleton(&rig);
    BlendNode_Control waveNode(&wave, true, Name::Intern("Arm"), 0, false);
    BlendNode_Control walkNode(&walk, true, Name::Intern("Root"), 0, false);
    waveNode.priority = kAP_Gesture;
    walkNode.priority = kAP_Idle;
    waveNode.Bind(&skeleton);
    walkNode.Bind(&skeleton);
    BlendNode* nodes[] = {&waveNode, &walkNode};
    Frame(skeleton, nodes, 2, 0.4f, nullptr);

    const JointTransform* local = skeleton.GetPose()->Locals();
    JointTransform walkSample[17], waveSample[17];
    walk.animation->SampleJoints(walkSample, 0.4f, 3);
    wave.animation->SampleJoints(waveSample, 0.4f, 2);
    ExpectSameTransform(local[0], walkSample[0], 1e-6f);
    ExpectSameTransform(local[1], walkSample[1], 1e-6f);
    ExpectSameTransform(local[2], rig.bindPose[2], 1e-6f); // walk has no head track
    ExpectSameTransform(local[3], waveSample[0], 1e-6f);   // the arm shows the wave, not the walk
    ExpectSameTransform(local[4], waveSample[1], 1e-6f);
    EXPECT_FLOAT_EQ(skeleton.GetFillWeights()[2], 1.0f);
    EXPECT_EQ(skeleton.GetLargestFillWeight(), 1.0f);
    skeleton.EndFrame();

    // Nothing active: every joint takes the bind pose.
    Frame(skeleton, nodes, 0, 0.1f, nullptr);
    for (u32 j = 0; j < 5; ++j)
        ExpectSameTransform(skeleton.GetPose()->Locals()[j], rig.bindPose[j], 1e-6f);
    EXPECT_EQ(skeleton.GetRootMotionFlags(), 0);
}

TEST_F(SkeletonFixture, WorkersGiveTheInlineResultBitForBit)
{
    Skeleton inlineSkeleton(&rig);
    Skeleton taskSkeleton(&rig);
    ThreadPool pool(4, nullptr, nullptr, nullptr, "Anim");
    TaskDispatcher dispatcher(0, 0, 0, &pool, nullptr);
    BlendNode_Control a1(&wave, true, Name::Intern("Arm"), 0, false), a2(&walk, true, Name::Intern("Root"), 0, false);
    BlendNode_Control b1(&wave, true, Name::Intern("Arm"), 0, false), b2(&walk, true, Name::Intern("Root"), 0, false);
    a1.Bind(&inlineSkeleton);
    a2.Bind(&inlineSkeleton);
    b1.Bind(&taskSkeleton);
    b2.Bind(&taskSkeleton);
    BlendNode* inlineNodes[] = {&a1, &a2};
    BlendNode* taskNodes[] = {&b1, &b2};
    for (int frame = 0; frame < 10; ++frame)
    {
        Frame(inlineSkeleton, inlineNodes, 2, 0.07f, nullptr);
        Frame(taskSkeleton, taskNodes, 2, 0.07f, &dispatcher);
        ASSERT_EQ(std::memcmp(inlineSkeleton.GetPose()->Locals(), taskSkeleton.GetPose()->Locals(),
                              5 * sizeof(JointTransform)),
                  0)
            << "frame " << frame;
        inlineSkeleton.EndFrame();
        taskSkeleton.EndFrame();
    }
}

TEST_F(SkeletonFixture, PriorityOneNodesTogetherCoverTheWholeWeight)
{
    Skeleton skeleton(&rig);
    BlendNode_Control first(&walk, true, Name::Intern("Root"), 0, false);
    BlendNode_Control second(&walk, true, Name::Intern("Root"), 0, false);
    first.priority = second.priority = kAP_Breathe;
    first.Bind(&skeleton);
    second.Bind(&skeleton);
    skeleton.BeginFrame(false);
    first.Update(0.3f, 0.1f);
    second.Update(0.2f, 0.1f);
    skeleton.Update(nullptr, 0.1f);
    EXPECT_FLOAT_EQ(first.GetJointWeights()[0], 0.6f);
    EXPECT_FLOAT_EQ(second.GetJointWeights()[0], 0.4f);
    EXPECT_FLOAT_EQ(skeleton.GetFillWeights()[0], 0.0f);
    EXPECT_FLOAT_EQ(skeleton.GetFillWeights()[2], 1.0f); // the head has no track in walk
}

TEST_F(SkeletonFixture, NodesPastFullCoverageTakeNothingAndMaySeek)
{
    Skeleton skeleton(&rig);
    BlendNode_Control full(&walk, true, Name::Intern("Root"), 0, false);
    BlendNode_Control later(&walk, true, Name::Intern("Root"), 0, false);
    full.Bind(&skeleton);
    later.Bind(&skeleton);
    later.SetNormalizedTime(0.5f);
    skeleton.BeginFrame(false);
    full.Update(1.0f, 0.1f);
    later.Update(1.0f, 0.1f);
    EXPECT_EQ(later.seekReady, 0);
    skeleton.Update(nullptr, 0.1f);
    EXPECT_EQ(skeleton.GetNodesForLastLevel(), 1u);
    EXPECT_EQ(skeleton.GetSampleRequests().Count(), 1u);
    EXPECT_EQ(later.seekReady, 1); // allowed to seek since it shows nothing
}
// A follower copies the leader's playback nodes: a copy is kept while the leader keeps its order,
// passed over and replaced when the order changes, blended in over the follow time, and dropped
// with the leader.
TEST_F(SkeletonFixture, FollowersTrackTheLeadersNodesInOrder)
{
    Skeleton leader(&rig);
    Skeleton follower(&rig);
    Skeleton instant(&rig);
    BlendNode_Control a(&walk, true, Name::Intern("Root"), 0, false);
    BlendNode_Control b(&wave, true, Name::Intern("Root"), 0, false);
    a.priority = kAP_Gesture;
    b.priority = kAP_Idle;
    a.Bind(&leader);
    b.Bind(&leader);
    follower.SetLeader(&leader, RsRef<AnimMap>(), 0.5f);
    instant.SetLeader(&leader, RsRef<AnimMap>(), 0.0f);

    const auto step = [&](BlendNode* const* nodes, u32 count)
    {
        Frame(leader, nodes, count, 0.25f, nullptr);
        std::vector<BlendNode*> copies;
        for (Skeleton* s : {&follower, &instant})
        {
            s->BeginFrame(false);
            s->Update(nullptr, 0.25f);
            if (s == &follower)
                copies.assign(s->GetFollowers().begin(), s->GetFollowers().end());
            s->EndFrame();
        }
        leader.EndFrame();
        return copies;
    };
    BlendNode* ab[] = {&a, &b};
    const std::vector<BlendNode*> first = step(ab, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->id, a.id);
    EXPECT_EQ(first[0]->priority, kAP_Gesture);
    EXPECT_FLOAT_EQ(follower.GetFollowBlend(), 0.5f);
    EXPECT_FLOAT_EQ(instant.GetFollowBlend(), 1.0f); // no blend time: full weight at once
    EXPECT_FLOAT_EQ(static_cast<BlendNode_Control*>(first[0])->time, a.time);
    EXPECT_FLOAT_EQ(static_cast<BlendNode_Control*>(first[0])->weight, 0.5f);
    // The follower is posed like the leader where the copies reach full weight.
    step(ab, 2);
    Frame(leader, ab, 2, 0.25f, nullptr);
    follower.BeginFrame(false);
    follower.Update(nullptr, 0.25f);
    for (u32 j = 0; j < 5; ++j)
        ExpectSameTransform(follower.GetPose()->Locals()[j], leader.GetPose()->Locals()[j], 1e-6f);
    follower.EndFrame();
    leader.EndFrame();

    const std::vector<BlendNode*> kept = step(ab, 2);
    EXPECT_EQ(kept, first);
    BlendNode* ba[] = {&b, &a};
    const std::vector<BlendNode*> swapped = step(ba, 2);
    ASSERT_EQ(swapped.size(), 2u);
    EXPECT_EQ(swapped[0], first[1]); // b's copy matched first
    EXPECT_NE(swapped[1], first[0]); // the cursor passed a's old copy: a new one
    EXPECT_EQ(swapped[1]->id, a.id);
    BlendNode* onlyB[] = {&b};
    const std::vector<BlendNode*> single = step(onlyB, 1);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0], swapped[0]);
    // Fading takes weight off until nothing is left.
    BlendNode_Control* fading = static_cast<BlendNode_Control*>(single[0]);
    const float full = fading->weight;
    EXPECT_FALSE(fading->FadeFollower(full - 0.25f));
    EXPECT_FLOAT_EQ(fading->weight, 0.25f);
    EXPECT_TRUE(fading->FadeFollower(0.25f));
    EXPECT_FALSE(a.FadeFollower(0.0f)); // a leader's own node at full weight

    follower.SetLeader(nullptr, RsRef<AnimMap>(), 0.0f);
    EXPECT_TRUE(step(ab, 2).empty());
    EXPECT_EQ(follower.GetFollowBlend(), 0.0f);
}

TEST_F(SkeletonFixture, TheScriptLayerFadeTakesOnlyLayersTheStackHas)
{
    Skeleton skeleton(&rig);
    BlendStack stack(&skeleton);
    stack.AddBlendNode(kAP_Turn, new BlendNode_Control(&walk, true, Name::Intern("Root"), 0, false), 0.0f, 0.4f, -1.0f);
    const BlendSlot& slot = stack.GetLayer(kAP_Turn).active[0];
    Skeleton::FadeOutLayerAt(stack, stack.GetLayerCount(), 0.1f); // past the layers: nothing
    EXPECT_EQ(slot.fading, 0);
    Skeleton::FadeOutLayerAt(stack, kAP_Turn, 0.1f);
    EXPECT_EQ(slot.fading, 1);
    EXPECT_FLOAT_EQ(slot.rate, -10.0f); // the shorter of the slot's fade and the given time
}

// A node with nothing to play, only a priority.
struct PriorityNode final : BlendNode
{
    explicit PriorityNode(s32 p) : BlendNode(kComposite) { priority = p; }
    bool Update(float, float) override { return true; }
    bool UpdateEvents(u8*) override { return false; }
};

TEST(SkeletonMergeTest, MergeKeepsDescendingPriorityWithSourceFirstOnTies)
{
    PriorityNode d5(5), d2(2), d1(1), s5(5), s1(1);
    Array<BlendNode*> dst(MemoryTag::AnimRuntime), src(MemoryTag::AnimRuntime);
    dst.Add(&d5), dst.Add(&d2), dst.Add(&d1);
    src.Add(&s5), src.Add(&s1);
    Skeleton::MergeByPriority(dst, src);
    const BlendNode* expected[] = {&s5, &d5, &d2, &s1, &d1};
    ASSERT_EQ(dst.Count(), 5u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(dst[i], expected[i]) << i;
}

// Four joints at a time and the rest one by one: every normalised rotation has unit length and its
// direction, a zero rotation becomes the identity, and joints past N keep what they hold.
TEST(PoseSamplerTest, RotationsNormaliseInGroupsAndTheTailAndZeroGivesTheIdentity)
{
    alignas(16) JointTransform local[8];
    for (u32 j = 0; j < 8; ++j)
        local[j].rotation = quat(0.1f * float(j), -0.3f, 0.25f * float(j % 3), 2.0f - 0.2f * float(j));
    local[1].rotation = quat(0.0f, 0.0f, 0.0f, 0.0f); // in the group of four
    local[5].rotation = quat(0.0f, 0.0f, 0.0f, 0.0f); // in the tail
    JointTransform before[8];
    std::memcpy(before, local, sizeof(local));
    PoseSampler::NormalizePoseRotations(6, local, 6, 7); // N = min(max(6, 8), 7) = 7
    for (u32 j = 0; j < 7; ++j)
    {
        SCOPED_TRACE(j);
        if (j == 1 || j == 5)
        {
            EXPECT_EQ(local[j].rotation, quat());
            continue;
        }
        JointTransform expected = before[j];
        JointTransform::NormalizeRotation(expected);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR((&local[j].rotation.x)[c], (&expected.rotation.x)[c], 2e-7f);
    }
    EXPECT_EQ(std::memcmp(&local[7], &before[7], sizeof(JointTransform)), 0);
}
} // namespace

namespace
{
TEST_F(SkeletonFixture, ModelQueriesAnswerBeyondTheLevelOfDetailAndAttachmentsListInOrder)
{
    CoTransform entity;
    auto skeletonOwner = std::make_unique<Skeleton>(&rig); // two levels: the coarse one keeps root, spine and head
    Skeleton& skeleton = *skeletonOwner;
    skeleton.SetEntityTransform(&entity);
    Array<CoTransform*> listed(MemoryTag::AnimRuntime);
    skeleton.ListJointAttachmentTransforms(listed);
    EXPECT_TRUE(listed.IsEmpty());

    JointTransform raised = rig.bindPose[4];
    raised.position.y += 2.0f;
    skeleton.GetPose()->SetLocalTransform(4, raised);
    skeleton.SetRequestedLod(1);
    BlendNode* none[] = {nullptr};
    Frame(skeleton, none, 0, 0.1f, nullptr); // writes the three coarse joints only
    skeleton.EndFrame();
    ASSERT_EQ(skeleton.GetCurrentLod(), 1);

    Transform model, world;
    ASSERT_TRUE(skeleton.GetJointModelTransformByName(Name::Intern("Hand"), model));
    EXPECT_FALSE(skeleton.GetJointTransformByName(Name::Intern("Hand"), world));
    Transform expected;
    JointTransform::Assign(expected, skeleton.GetPose()->UpdateWorldTransform(4));
    EXPECT_EQ(model.position, expected.position);
    EXPECT_NE(model.position, rig.GetJointModelBindTransform(4).position.xyz()); // the raised hand, not the bind pose
    EXPECT_FALSE(skeleton.GetJointModelTransformByName(Name::Intern("Tail"), model));
    EXPECT_FALSE(skeleton.GetJointTransformByName(Name::Intern("Tail"), world));

    CoTransform onArm, onSpine, alsoOnArm;
    ASSERT_TRUE(skeleton.AttachToJoint(&onArm, 3, nullptr));
    ASSERT_TRUE(skeleton.AttachToJoint(&onSpine, 1, nullptr));
    ASSERT_TRUE(skeleton.AttachToJoint(&alsoOnArm, 3, nullptr));
    skeleton.ListJointAttachmentTransforms(listed);
    ASSERT_EQ(listed.Count(), 2u);
    EXPECT_EQ(listed[0], onArm.GetParent());
    EXPECT_EQ(listed[1], onSpine.GetParent());
    EXPECT_EQ(alsoOnArm.GetParent(), listed[0]);
    for (CoTransform* child : {&onArm, &onSpine, &alsoOnArm})
        child->SetParent(nullptr, nullptr);
    skeletonOwner.reset(); // hands its attachment transforms to the pending destroys
    Component::FlushPendingDestroys();
}
} // namespace
