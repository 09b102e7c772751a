#include "anim/pose/Pose.h"
#include "tests/anim/AnimTestRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
void ExpectPosition(const JointTransform& t, const vec3& p)
{
    EXPECT_NEAR(t.position.x, p.x, 1e-5f);
    EXPECT_NEAR(t.position.y, p.y, 1e-5f);
    EXPECT_NEAR(t.position.z, p.z, 1e-5f);
}

// Root > Spine > (Head, Arm > Hand), one level; the pose as an evaluation leaves it: the bind pose
// in the locals and every world transform stale.
struct PoseFixture : testing::Test
{
    Rig rig;
    void SetUp() override { ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(rig, false)); }
    void Evaluated(Pose& pose) const
    {
        std::memcpy(static_cast<void*>(pose.Locals()), rig.bindPose, 5 * sizeof(JointTransform));
        std::memset(pose.Flags(), Pose::kWorldStale, 5);
        pose.SetFirstStale(0);
        pose.SetFirstLocalStale(5);
    }
    vec3 BindPosition(u32 joint) const { return rig.GetJointModelBindTransform(joint).position.xyz(); }
};

TEST_F(PoseFixture, AQueryWalksOnlyItsChainAndEditsCarryTheSubtree)
{
    Pose pose(&rig);
    Evaluated(pose);
    ExpectPosition(pose.UpdateWorldTransform(4), BindPosition(4));
    for (u32 j : {0u, 1u, 3u, 4u})
        EXPECT_EQ(pose.Flags()[j], 0) << j;
    EXPECT_EQ(pose.Flags()[2], Pose::kWorldStale); // the head is on another chain
    EXPECT_EQ(pose.GetFirstStale(), 0u);

    pose.UpdateWorldTransforms();
    EXPECT_EQ(pose.GetFirstStale(), 5u);
    ExpectPosition(pose.Worlds()[2], BindPosition(2));
    pose.Locals()[2].position.y += 7.0f; // unflagged: a pass with nothing stale reads no local
    pose.UpdateWorldTransforms();
    ExpectPosition(pose.Worlds()[2], BindPosition(2));
    pose.Locals()[2] = rig.bindPose[2];

    // The spine set in the world: its subtree keeps its locals and follows.
    JointTransform spine = pose.Worlds()[1];
    spine.position.x += 3.0f;
    pose.SetWorldTransform(1, spine);
    EXPECT_EQ(pose.Flags()[1], Pose::kLocalStale);
    EXPECT_EQ(pose.GetFirstLocalStale(), 1u);
    ExpectPosition(pose.UpdateWorldTransform(4), BindPosition(4) + vec3(3.0f, 0.0f, 0.0f));
    ExpectPosition(pose.Locals()[4], rig.bindPose[4].position.xyz());
    ExpectPosition(pose.UpdateLocalTransform(1), rig.bindPose[1].position.xyz() + vec3(3.0f, 0.0f, 0.0f));

    // The hand placed in the world, then its arm raised: the hand's local comes from where it
    // was placed under the old arm, and it rides up with the arm.
    JointTransform hand = pose.Worlds()[4];
    hand.position.z += 2.0f;
    pose.SetWorldTransform(4, hand);
    JointTransform arm = pose.UpdateLocalTransform(3);
    arm.position.y += 1.0f; // the spine is unturned: up in its frame is up in the model
    pose.SetLocalTransform(3, arm);
    EXPECT_EQ(pose.Flags()[4], Pose::kWorldStale);
    ExpectPosition(pose.UpdateWorldTransform(4), hand.position.xyz() + vec3(0.0f, 1.0f, 0.0f));
}

TEST_F(PoseFixture, APartialCopyTakesOnlyValidTransformsAndTheFullCountCopiesAll)
{
    Pose src(&rig);
    Evaluated(src);
    src.UpdateWorldTransforms();
    JointTransform head = src.Worlds()[2];
    head.position.x += 5.0f;
    src.SetWorldTransform(2, head); // the head's local is stale now
    src.Locals()[2].position.y = 99.0f;

    Pose partial(&rig);
    Evaluated(partial);
    partial.CopyFrom(src, 3);
    EXPECT_EQ(std::memcmp(partial.Flags(), src.Flags(), 5), 0);
    ExpectPosition(partial.Worlds()[2], head.position.xyz());
    ExpectPosition(partial.Locals()[2], rig.bindPose[2].position.xyz()); // not taken: stale in the source
    ExpectPosition(partial.Locals()[4], rig.bindPose[4].position.xyz());
    EXPECT_NE(partial.Worlds()[4].position, src.Worlds()[4].position); // at and past the count: its own

    Pose whole(&rig);
    Evaluated(whole);
    whole.CopyFrom(src, 5);
    EXPECT_EQ(whole.Locals()[2].position.y, 99.0f);
    EXPECT_EQ(whole.Worlds()[4].position, src.Worlds()[4].position);
    EXPECT_EQ(whole.GetFirstStale(), src.GetFirstStale());
    EXPECT_EQ(whole.GetFirstLocalStale(), 2u);
}
} // namespace
