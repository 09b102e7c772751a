#include "anim/blend/BlendNode_Control.h"
#include "anim/component/AnimRegistration.h"
#include "anim/pose/RootMotion.h"
#include "anim/pose/Skeleton.h"
#include "anim/pose/SkinningMatrices.h"
#include "core/VirtualArena.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST(RootMotionTest, LoopsMasksAndFractions)
{
    AnimResource walk;
    const u8 joints[] = {0};
    ASSERT_TRUE(AnimTestClips::MakeResource(walk, AnimTestClips::Wave(31, 1, true), joints));
    const CompressedSkeletalAnimation* anim = static_cast<const CompressedSkeletalAnimation*>(walk.animation);
    RootMotionRequest r;
    r.rootData = anim->GetData();
    r.weight = 1.0f;
    r.translationMask = vec3(1.0f, 1.0f, 1.0f);
    r.rotationFraction = 1.0f;
    r.previousTime = 0.8f;
    r.time = 0.3f;
    r.loopStart = 0.0f;
    r.loopEnd = 1.0f;
    r.loopsCrossed = 2;
    Transform offset, delta;
    EXPECT_EQ(ExtractRootMotion(offset, delta, &r, 1), 3);

    // previous -> loop end, one whole loop, then loop start -> current.
    JointTransform P, S, E, C, D, Q, tail;
    SampleCompressedRoot(r.rootData, P, 0.8f, nullptr);
    SampleCompressedRoot(r.rootData, S, 0.0f, nullptr);
    SampleCompressedRoot(r.rootData, E, 1.0f, nullptr);
    SampleCompressedRoot(r.rootData, C, 0.3f, nullptr);
    JointTransform::RelativeTo(E, P, D);
    JointTransform::RelativeTo(E, S, Q);
    JointTransform::Compose(Q, D, D);
    JointTransform::RelativeTo(C, S, tail);
    JointTransform::Compose(tail, D, D);
    EXPECT_NEAR(delta.position.z, D.position.z, 1e-4f);
    EXPECT_GT(delta.position.z, 2.0f); // 1.5 cycles of 1.5 forward, seen from the turned start
    EXPECT_NEAR(std::fabs(quat::Dot(delta.rotation, D.rotation)), 1.0f, 1e-5f);

    // Only the horizontal part and no turn: flag 1 clears.
    r.translationMask = vec3(1.0f, 0.0f, 1.0f);
    r.rotationFraction = 0.0f;
    EXPECT_EQ(ExtractRootMotion(offset, delta, &r, 1), 2);
    EXPECT_EQ(delta.position.y, 0.0f);
    EXPECT_EQ(delta.rotation, quat());

    // Weights 0.3 and 0.2 are not divided by their total.
    RootMotionRequest two[2] = {r, r};
    two[0].weight = 0.3f;
    two[1].weight = 0.2f;
    two[0].loopsCrossed = two[1].loopsCrossed = 0;
    two[0].previousTime = two[1].previousTime = 0.0f;
    two[0].time = two[1].time = 1.0f;
    ExtractRootMotion(offset, delta, two, 2);
    EXPECT_NEAR(delta.position.z, 0.5f * 1.5f, 1e-3f);
    EXPECT_EQ(PartialRotation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 40.0f), 0.0f), quat());
}

struct SkinningFixture : testing::Test
{
    Rig rig;
    VirtualArena arena;
    void SetUp() override
    {
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(rig));
        VirtualArena::Reserve(64 << 10, MemoryTag::AnimRuntime, &arena);
    }
    void TearDown() override { VirtualArena::Release(&arena); }
};

TEST_F(SkinningFixture, BindPoseGivesIdentityRowsAndRequestsShareOneSet)
{
    Skeleton skeleton(&rig);
    skeleton.BeginFrame(false);
    skeleton.BeginEvaluate(nullptr);
    SkinningMatricesHeader* h = skeleton.RequestSkinningMatrices(1, 0, 5, arena, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->count, 5);
    EXPECT_EQ(h->extraJoints, 0);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (u32 j = 0; j < 5; ++j)
        for (u32 i = 0; i < 12; ++i)
            EXPECT_NEAR(h->matrices[12 * j + i], identity[i], 1e-5f) << "joint " << j << " entry " << i;
    EXPECT_NEAR(h->boundsMax[1], 2.0f, 1e-5f); // the head

    // A second mesh needing fewer joints shares the set; a new frame starts over.
    EXPECT_EQ(skeleton.RequestSkinningMatrices(1, 0, 3, arena, nullptr), h);
    const u32 used = arena.used;
    SkinningMatricesHeader* next = skeleton.RequestSkinningMatrices(2, 0, 30, arena, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, h);
    EXPECT_EQ(next->count, 5); // clamped to the rig's joints
    EXPECT_GT(arena.used, used);
}

TEST_F(SkinningFixture, ExtraJointsFollowTheirParentsAndAFullArenaAnswersNull)
{
    Skeleton skeleton(&rig);
    skeleton.SetRequestedLod(1); // three joints evaluated
    skeleton.BeginFrame(false);
    skeleton.BeginEvaluate(nullptr);
    SkinningMatricesHeader* h = skeleton.RequestSkinningMatrices(1, 0, 5, arena, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->extraJoints, 2);
    EXPECT_NEAR(h->matrices[12 * 4 + 0], 1.0f, 1e-5f); // the hand still takes its bind place

    VirtualArena tiny;
    VirtualArena::Reserve(4096, MemoryTag::AnimRuntime, &tiny);
    tiny.used = 4096 - 64;
    EXPECT_EQ(skeleton.RequestSkinningMatrices(2, 0, 5, tiny, nullptr), nullptr);
    EXPECT_EQ(tiny.used, 4096u - 64u);
    EXPECT_EQ(tiny.committed, 0u);
    VirtualArena::Release(&tiny);
}
// A hidden spine shrinks to a point where it stands, and its whole subtree to the points of their
// parents, which are all the spine's: every vertex bound there lands on the spine.
TEST_F(SkinningFixture, AHiddenJointAndItsSubtreeCollapseOntoItsPlace)
{
    Skeleton skeleton(&rig);
    skeleton.BeginFrame(false);
    skeleton.BeginEvaluate(nullptr);
    Pose& pose = *skeleton.GetPose();
    pose.Hidden()[1] = 1;
    pose.hiddenJointsPresent = 1;
    float matrices[12 * 5];
    float lo[3], hi[3];
    BuildSkinningMatrices(pose, matrices, rig.inverseBind, 5, 0, lo, hi, nullptr);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float onSpine[12] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (u32 j = 0; j < 5; ++j)
        for (u32 i = 0; i < 12; ++i)
            EXPECT_NEAR(matrices[12 * j + i], (j == 0 ? identity : onSpine)[i], 1e-5f) << "joint " << j << ", " << i;
    EXPECT_NEAR(hi[1], 1.0f, 1e-5f); // the head stands on the spine now
    EXPECT_NEAR(hi[0], 0.0f, 1e-5f);
    EXPECT_EQ(pose.Worlds()[2].scale, vec4(1.0f, 1.0f, 1.0f, 1.0f)); // the pose itself is untouched
}

TEST_F(SkinningFixture, TheRendererReachesTheRootPoseThroughItsSource)
{
    AnimRegistration::RegisterTypes();
    ISkinningSource* source = SkinningSource::Get();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetRootPose(nullptr), nullptr);
    Skeleton skeleton(&rig);
    EXPECT_EQ(source->GetLevelCount(&skeleton), 2u);
    source->SetBoneLevel(&skeleton, 7); // limited to the last level
    skeleton.BeginFrame(false);
    skeleton.BeginEvaluate(nullptr);
    EXPECT_EQ(skeleton.GetCurrentLod(), 1);
    SkinningMatricesHeader* h = source->RequestSkinningPalette(&skeleton, 9, 5, arena, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->extraJoints, 2);
    EXPECT_EQ(source->RequestSkinningPalette(&skeleton, 9, 4, arena, nullptr), h);
}
} // namespace
