/*
 * Checks the node that moves named joints after the animation has been evaluated. The fixture
 * tests bind nodes to a Skeleton and take it through a step by hand: BeginFrame, the nodes'
 * Update, the skeleton's Update, EndFrame, and then NotifyPoseListeners, which applies the queued
 * procedural nodes and tells whether one ran. That order matters, since a queued node touches the
 * pose in the last call and not during the evaluation. The world test reaches the same path
 * through entities, blend stacks and an attachment. The last test runs two equal skeletons, one
 * inline and one on workers, and compares their world transforms as raw bytes.
 */
#include "anim/blend/BlendNode_Adjust.h"
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/pose/Skeleton.h"
#include "core/EntityHandleTable.h"
#include "core/ThreadPool.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimHooks.h"
#include "sim/SimWorld.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace
{
// root > spine > (head, arm > hand); the arm is turned 90 degrees about z.
struct AdjustFixture : testing::Test
{
    // Skeletons take this rig by address, so it lives in the fixture, which outlasts the locals of
    // a test body.
    Rig rig;
    void SetUp() override { ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(rig, false)); }

    // One step with the nodes alone on the skeleton (the bind pose is the animated pose), then the
    // procedural pass.
    static bool Step(Skeleton& skeleton, BlendNode* const* nodes, u32 count)
    {
        // BeginFrame comes before the node updates, because they register the nodes for the frame
        // being built, and the skeleton's Update then evaluates what was registered.
        skeleton.BeginFrame(false);
        for (u32 i = 0; i < count; ++i)
            nodes[i]->Update(1.0f, 1.0f / 30.0f);
        skeleton.Update(nullptr, 1.0f / 30.0f);
        skeleton.EndFrame();
        return skeleton.NotifyPoseListeners();
    }
};

// Compares x, y and z and leaves w unchecked; 1e-5 allows for the rounding of transforms composed
// down the chain.
void ExpectNear(const vec4& a, const vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST_F(AdjustFixture, AdjustmentsAreMadeFromTheFirstNamesAtIdentity)
{
    const Name names[] = {Name::Intern("Arm"), Name::Intern("Hand"), Name::Intern("Head")};
    // Three names with a count of two: the count rules, so Head gets no adjustment.
    BlendNode_Adjust node(2, names, 3);
    EXPECT_EQ(node.kind, BlendNode::kProcedural);
    EXPECT_EQ(node.priority, 2);
    ASSERT_EQ(node.GetAdjustments().Count(), 2u);
    for (u32 i = 0; i < 2; ++i)
    {
        const BlendNode_Adjust::JointAdjustment& a = node.GetAdjustments()[i];
        EXPECT_EQ(a.jointName, names[i]);
        EXPECT_EQ(a.translation, vec3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(a.rotation, quat());
        EXPECT_EQ(a.active, 0);
    }
    node.SetJointAdjustment(Transform::Set(vec3(1.0f, 0.0f, 0.0f), quat()), names[2]); // no such adjustment
    // active is a number, so a sum of 0 shows in one check that the unmatched name switched on
    // neither entry.
    EXPECT_EQ(node.GetAdjustments()[0].active + node.GetAdjustments()[1].active, 0);
}

TEST_F(AdjustFixture, AnActiveAdjustmentMovesTheJointInItsOwnFrameAndTheChildrenFollow)
{
    Skeleton skeleton(&rig);
    const Name arm = Name::Intern("Arm");
    BlendNode_Adjust node(1, &arm, 1);
    node.Bind(&skeleton);
    BlendNode* nodes[] = {&node};
    Pose& pose = *skeleton.GetPose();
    // Joint 4 is the hand. Its place is taken before the first step and is the reference for the
    // later moves.
    const JointTransform handBefore = pose.UpdateWorldTransform(4);

    // Inactive: nothing moves, the arm's world transform is current and its local one is recomputed
    // from it on demand.
    ASSERT_TRUE(Step(skeleton, nodes, 1));
    // Masking with both bits and comparing with one states two facts: the local transform is stale
    // and the world one is not. It has to be read before UpdateLocalTransform below asks for the
    // local again.
    EXPECT_EQ(pose.Flags()[3] & (Pose::kLocalStale | Pose::kWorldStale), Pose::kLocalStale);
    // The first stale index may be lower than the arm's 3 but not higher, or a pass starting there
    // would skip the arm.
    EXPECT_LE(pose.GetFirstLocalStale(), 3u);
    ExpectNear(pose.UpdateLocalTransform(3).position, vec3(0.5f, 0.0f, 0.0f));
    ExpectNear(pose.UpdateWorldTransform(4).position, handBefore.position.xyz());

    // (0, 1, 0) in the arm's frame, turned 90 degrees about z, is (-1, 0, 0): the hand moves with it.
    node.SetJointAdjustment(Transform::Set(vec3(0.0f, 1.0f, 0.0f), quat()), arm);
    ASSERT_TRUE(Step(skeleton, nodes, 1));
    // The arm's bind x of 0.5 plus the turned offset of -1 gives -0.5.
    ExpectNear(pose.Locals()[3].position, vec3(-0.5f, 0.0f, 0.0f));
    ExpectNear(pose.UpdateWorldTransform(4).position, handBefore.position.xyz() - vec3(1.0f, 0.0f, 0.0f));

    // A rotation too short to normalise turns nothing instead of giving no number.
    node.SetJointAdjustment(Transform::Set(vec3(0.0f, 0.0f, 0.0f), quat(0.0f, 0.0f, 0.0f, 0.0f)), arm);
    ASSERT_TRUE(Step(skeleton, nodes, 1));
    // q and -q are the same rotation, so the absolute dot product is compared: 1 means the arm
    // still has its bind rotation.
    EXPECT_NEAR(std::fabs(quat::Dot(pose.Locals()[3].rotation, rig.bindPose[3].rotation)), 1.0f, 1e-6f);
}

// Records the order in which the procedural pass applies it.
struct OrderNode final : BlendNode_Procedural
{
    // Points to a vector of the test, which must outlive the node.
    std::vector<int>* log;
    int tag;
    // One joint is enough to give the node its place in the order. The test uses tags equal to the
    // joint indices, so the log reads as a list of joints.
    OrderNode(std::vector<int>* l, int t, u8 joint) : log(l), tag(t) { SetJoints(&joint, 1); }
    void Apply(float*, Skeleton*) override { log->push_back(tag); }
};

TEST_F(AdjustFixture, QueuedNodesApplyOnceInJointOrderAndAMissingJointIsNeverApplied)
{
    Skeleton skeleton(&rig);
    EXPECT_FALSE(skeleton.NotifyPoseListeners()); // nothing queued

    const Name tail = Name::Intern("Tail");
    BlendNode_Adjust missing(1, &tail, 1);
    missing.SetJointAdjustment(Transform::Set(vec3(0.0f, 5.0f, 0.0f), quat()), tail);
    missing.Bind(&skeleton);
    // With no name found on the rig the lowest joint reads 254, above the real indices 0 to 4.
    EXPECT_EQ(missing.GetLowestJoint(), 254);
    BlendNode* alone[] = {&missing};
    // An offset was set on the node, but it has no joint to move, so the pass reports that nothing
    // ran.
    EXPECT_FALSE(Step(skeleton, alone, 1));

    std::vector<int> applied;
    // Queued as 4, 1, 3, so neither the queue order nor its reverse would give the expected 1, 3,
    // 4.
    OrderNode hand(&applied, 4, 4), spine(&applied, 1, 1), arm(&applied, 3, 3);
    for (OrderNode* n : {&hand, &spine, &arm})
        n->Bind(&skeleton);
    BlendNode* nodes[] = {&hand, &spine, &arm};
    skeleton.BeginFrame(false);
    for (BlendNode* n : nodes)
        n->Update(1.0f, 1.0f / 30.0f);
    skeleton.Update(nullptr, 1.0f / 30.0f);
    EXPECT_TRUE(applied.empty()); // never inside the evaluation
    skeleton.EndFrame();
    EXPECT_TRUE(skeleton.NotifyPoseListeners());
    EXPECT_EQ(applied, (std::vector<int>{1, 3, 4}));
    EXPECT_FALSE(skeleton.NotifyPoseListeners()); // once a step
    EXPECT_EQ(applied.size(), 3u);

    // A node unbound between the evaluation and the procedural pass is not applied.
    applied.clear();
    skeleton.BeginFrame(false);
    for (BlendNode* n : nodes)
        n->Update(1.0f, 1.0f / 30.0f);
    skeleton.Update(nullptr, 1.0f / 30.0f);
    skeleton.EndFrame();
    // The node is already queued at this point, so Unbind must also take it out of the pass still
    // to come.
    arm.Unbind();
    EXPECT_TRUE(skeleton.NotifyPoseListeners());
    EXPECT_EQ(applied, (std::vector<int>{1, 4}));
}

// Two walkers in one world, one of them with an adjust node on its arm and a prop on that arm: the
// adjusted arm is the other walker's arm composed with the adjustment, and the prop is on it, in
// the same step.
class AdjustWorldTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The world has to be there before MakeWalker creates entities in it.
        m_anim.Start();
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig));
        const u8 joints[] = {0, 1, 3};
        ASSERT_TRUE(AnimTestClips::MakeResource(m_walk, AnimTestClips::Wave(31, 3), joints));
    }
    // Stopped here and not left to the destructors: m_anim is declared first, so it is destroyed
    // after the rig and the clip that the walkers point to.
    void TearDown() override { m_anim.Stop(); }

    CoSkeleton* MakeWalker()
    {
        Entity* entity = Entity::Create(Name::Intern("Walker"), m_anim.world, nullptr);
        entity->AddComponent(new CoTransform());
        CoSkeleton* skeleton = new CoSkeleton();
        skeleton->SetRig(&m_rig);
        entity->AddComponent(skeleton);
        skeleton->GetBlendStack()->AddBlendNode(
            kAP_Movement, new BlendNode_Control(&m_walk, true, Name::Intern("Root"), 0, false), 0.0f, 0.2f, -1.0f);
        return skeleton;
    }

    AnimTestRig::AnimWorld m_anim;
    Rig m_rig;
    AnimResource m_walk;
};

TEST_F(AdjustWorldTest, AnAttachmentFollowsTheAdjustedJointInTheSameStep)
{
    CoSkeleton* plain = MakeWalker();
    // Both walkers start together on the same clip, so the plain one shows where the arm would be
    // without the adjustment.
    CoSkeleton* adjusted = MakeWalker();
    const Name arm = Name::Intern("Arm");
    const Transform adjustment = Transform::Set(vec3(0.0f, 0.5f, 0.0f), quat::FromAxisAngle(vec3(0, 1, 0), 30.0f));
    BlendNode_Adjust* adjust = new BlendNode_Adjust(1, &arm, 1);
    // Set by name before the node is bound, so the value must survive the binding that
    // AddBlendNode brings about.
    adjust->SetJointAdjustment(adjustment, arm);
    adjusted->GetBlendStack()->AddBlendNode(kAP_Simulation, adjust, 0.0f, 0.0f, -1.0f);
    Entity* propEntity = Entity::Create(Name::Intern("Prop"), m_anim.world, nullptr);
    CoTransform* prop = new CoTransform();
    propEntity->AddComponent(prop);
    // With an identity offset the prop should sit exactly on the joint, so it can be compared with
    // the arm's expected transform directly.
    const Transform identity;
    ASSERT_TRUE(adjusted->GetSkeleton()->AttachToJointByName(arm, prop, &identity));

    for (int step = 0; step < 6; ++step)
    {
        m_anim.Step();
        Transform plainArm, adjustedArm;
        ASSERT_TRUE(plain->GetSkeleton()->GetJointTransformByName(arm, plainArm));
        ASSERT_TRUE(adjusted->GetSkeleton()->GetJointTransformByName(arm, adjustedArm));
        // The adjustment stands on the right, so it acts in the arm's own frame: its 0.5 along y
        // follows the arm's turn and is not added along world y.
        const Transform expected = Transform::Multiply(plainArm, adjustment);
        const vec3 at = prop->GetWorldPosition();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(adjustedArm.position[i], expected.position[i], 1e-4f);
            EXPECT_NEAR(at[i], expected.position[i], 1e-4f);
        }
        EXPECT_NEAR(std::fabs(quat::Dot(adjustedArm.rotation, expected.rotation)), 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(quat::Dot(prop->GetWorldRotation(), expected.rotation)), 1.0f, 1e-5f);
    }
}

TEST_F(AdjustFixture, WorkersGiveTheInlineAdjustedPoseBitForBit)
{
    AnimResource walk;
    const u8 joints[] = {0, 1, 3};
    ASSERT_TRUE(AnimTestClips::MakeResource(walk, AnimTestClips::Wave(40, 3), joints));
    ThreadPool pool(4, nullptr, nullptr, nullptr, "Anim");
    TaskDispatcher dispatcher(0, 0, 0, &pool, nullptr);
    // The arm is listed before the spine, its parent, so the list order is not the order of the
    // hierarchy.
    const Name names[] = {Name::Intern("Arm"), Name::Intern("Spine")};
    Skeleton inlineSkeleton(&rig), taskSkeleton(&rig);
    BlendNode_Control inlinePlay(&walk, true, Name::Intern("Root"), 0, false);
    BlendNode_Control taskPlay(&walk, true, Name::Intern("Root"), 0, false);
    BlendNode_Adjust inlineAdjust(2, names, 2), taskAdjust(2, names, 2);
    for (BlendNode_Adjust* a : {&inlineAdjust, &taskAdjust})
    {
        a->SetJointAdjustment(Transform::Set(vec3(0.1f, 0.2f, 0.0f), quat::FromAxisAngle(vec3(1, 0, 0), 20.0f)),
                              names[0]);
        a->SetJointAdjustment(Transform::Set(vec3(0.0f, 0.0f, 0.3f), quat()), names[1]);
    }
    inlinePlay.Bind(&inlineSkeleton);
    inlineAdjust.Bind(&inlineSkeleton);
    taskPlay.Bind(&taskSkeleton);
    taskAdjust.Bind(&taskSkeleton);
    for (int frame = 0; frame < 8; ++frame)
    {
        // The cast gives both tuples one type, which the braced list needs. A null dispatcher
        // selects the inline evaluation.
        for (auto [skeleton, play, adjust, workers] :
             {std::tuple{&inlineSkeleton, &inlinePlay, &inlineAdjust, (TaskDispatcher*)nullptr},
              std::tuple{&taskSkeleton, &taskPlay, &taskAdjust, &dispatcher}})
        {
            skeleton->BeginFrame(false);
            adjust->Update(1.0f, 0.07f); // the higher layer registers first
            play->Update(1.0f, 0.07f);
            skeleton->Update(workers, 0.07f);
            // EndFrame and the procedural pass need the finished pose, so the workers are waited
            // for first.
            if (workers)
                workers->Flush(true);
            skeleton->EndFrame();
            EXPECT_TRUE(skeleton->NotifyPoseListeners());
            // The comparison reads the raw world array, so stale entries are brought up to date
            // before it.
            skeleton->GetPose()->UpdateWorldTransforms();
        }
        // memcmp allows no rounding difference: even 0 against -0 would fail. ASSERT stops at the
        // first frame that differs, before the difference carries on into later ones.
        ASSERT_EQ(std::memcmp(inlineSkeleton.GetPose()->Worlds(), taskSkeleton.GetPose()->Worlds(),
                              5 * sizeof(JointTransform)),
                  0)
            << "frame " << frame;
    }
}
} // namespace
