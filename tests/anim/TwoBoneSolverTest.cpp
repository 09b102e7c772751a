/*
 * Drives the two-bone leg solver on small test rigs and checks the result against geometry
 * computed from the pose itself. The tests put a new skeleton on a rig, read hip, knee and ankle
 * through ModelPosition, solve, and read them again. Solve changes the pose in place, so whatever
 * describes the rest pose has to be measured before the call. Its return value is compared as a
 * difference of knee cosines, or as a refusal code.
 */
#include "anim/ik/TwoBoneSolver.h"

#include "anim/pose/Pose.h"
#include "anim/pose/Skeleton.h"
#include "tests/anim/LegRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace LegRig;

// Returns a copy, so a position read before Solve keeps its old value after the pose changes.
vec3 ModelPosition(Pose& pose, u32 joint)
{
    const JointTransform& t = pose.UpdateWorldTransform(joint);
    return {t.position.x, t.position.y, t.position.z};
}

const TwoBoneSolver::Leg kLeftLeg{kLeftHip, kLeftKnee, kLeftAnkle, vec3(0.0f, 0.0f, 1.0f), 0.95f, -0.99f};

struct SolverFixture : testing::Test
{
    Rig rig;
    void SetUp() override { ASSERT_TRUE(Build(rig)); }

    // Side of the knee relative to the hip-ankle line, along the forward axis.
    static float KneeSide(Pose& pose)
    {
        const vec3 hip = ModelPosition(pose, kLeftHip);
        const vec3 leg = ModelPosition(pose, kLeftAnkle) - hip;
        const vec3 knee = ModelPosition(pose, kLeftKnee) - hip;
        // The z part of the cross product gives the side, and only its sign matters because its
        // size grows with the bone lengths. With leg (0, -1, 0) and knee (0.1, -0.5, 0) it is 0.1,
        // so positive.
        return Dot(vec3::Cross(leg, knee), vec3(0.0f, 0.0f, 1.0f));
    }
};

TEST_F(SolverFixture, ReachableTargetsAreReachedWithTheKneeStillForward)
{
    const vec3 targets[] = {{0.0f, 0.0f, 0.2f},  {0.0f, 0.3f, 0.2f},   {0.3f, 0.2f, 0.2f},
                            {-0.2f, 0.1f, 0.2f}, {0.0f, 0.05f, 0.45f}, {0.1f, 0.6f, 0.2f}};
    for (const vec3& target : targets)
    {
        SCOPED_TRACE(testing::Message() << target.x << ", " << target.y << ", " << target.z);
        // A new skeleton for each target starts from the rest pose, so no bend carries over from
        // the target before.
        Skeleton skeleton(&rig);
        Pose& pose = *skeleton.GetPose();
        const float thighLength = (ModelPosition(pose, kLeftKnee) - ModelPosition(pose, kLeftHip)).Length();
        const float shinLength = (ModelPosition(pose, kLeftAnkle) - ModelPosition(pose, kLeftKnee)).Length();
        EXPECT_NEAR(TwoBoneSolver::Solve(pose, kLeftLeg, target, 1.0f), 0.0f, 1e-5f);
        const vec3 ankle = ModelPosition(pose, kLeftAnkle);
        EXPECT_NEAR(vec3::Distance(ankle, target), 0.0f, 1e-4f);
        // Bones keep their lengths, the knee its side, and the other leg is untouched.
        EXPECT_NEAR((ModelPosition(pose, kLeftKnee) - ModelPosition(pose, kLeftHip)).Length(), thighLength, 1e-5f);
        EXPECT_NEAR((ankle - ModelPosition(pose, kLeftKnee)).Length(), shinLength, 1e-5f);
        EXPECT_GT(KneeSide(pose), 0.0f);
        EXPECT_NEAR(ModelPosition(pose, kRightAnkle).y, 0.0f, 1e-6f);
    }
}

TEST_F(SolverFixture, OutOfReachTargetsClampTheKneeAndReportTheResidual)
{
    struct Case
    {
        vec3 target;
        float limitCos; // the knee cosine the clamp leaves
    };
    const Case cases[] = {
        {{0.0f, -2.0f, 0.2f}, -0.99f}, // too far: the straightest knee allowed
        {{0.02f, 0.85f, 0.2f}, 0.95f}, // next to the hip: the most bent knee allowed
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target.y);
        Skeleton skeleton(&rig);
        Pose& pose = *skeleton.GetPose();
        const vec3 hip = ModelPosition(pose, kLeftHip);
        const float t = (ModelPosition(pose, kLeftKnee) - hip).Length();
        const float s = (ModelPosition(pose, kLeftAnkle) - ModelPosition(pose, kLeftKnee)).Length();
        const float reach = (c.target - hip).Length();
        // Law of cosines for the inner knee angle. With t = s = 0.5 and a reach of 2 it gives -7,
        // which no angle has, so the solver must clamp.
        const float wanted = -(reach * reach - t * t - s * s) / (2.0f * t * s);
        // The residual is in cosine units, not in length: in that example it is |-0.99 + 7| =
        // 6.01.
        EXPECT_NEAR(TwoBoneSolver::Solve(pose, kLeftLeg, c.target, 1.0f), std::fabs(c.limitCos - wanted), 1e-5f);

        const vec3 ankle = ModelPosition(pose, kLeftAnkle);
        // The same law solved for the hip-ankle distance. With t = s = 0.5 and the cosine -0.99 it
        // is sqrt(0.995), just under the full length of 1.
        const float clampedReach = std::sqrt(t * t + s * s - 2.0f * t * s * c.limitCos);
        EXPECT_NEAR((ankle - hip).Length(), clampedReach, 1e-4f);
        // The leg still points at the target.
        EXPECT_NEAR(Dot(vec3::GetNormalized(ankle - hip), vec3::GetNormalized(c.target - hip)), 1.0f, 1e-5f);
        EXPECT_GT(KneeSide(pose), 0.0f);
    }
}

TEST_F(SolverFixture, WeightZeroMovesNothingAndHalfWeightGoesPartWay)
{
    Skeleton skeleton(&rig);
    Pose& pose = *skeleton.GetPose();
    const vec3 target(0.0f, 0.3f, 0.2f);
    TwoBoneSolver::Solve(pose, kLeftLeg, target, 0.0f);
    EXPECT_NEAR(vec3::Distance(ModelPosition(pose, kLeftAnkle), vec3(0.0f, 0.0f, 0.2f)), 0.0f, 1e-6f);

    // Weight 0 left the rest pose in place, so this solve on the same pose still starts from ankle
    // height 0.
    TwoBoneSolver::Solve(pose, kLeftLeg, target, 0.5f);
    const float y = ModelPosition(pose, kLeftAnkle).y;
    EXPECT_GT(y, 0.05f);
    EXPECT_LT(y, 0.28f);
}

TEST_F(SolverFixture, DegenerateLegsAreRefusedWithoutNaN)
{
    Rig flat;
    ASSERT_TRUE(Build(flat, true));
    Skeleton skeleton(&flat);
    Pose& pose = *skeleton.GetPose();
    const TwoBoneSolver::Leg right{kRightHip, kRightKnee, kRightAnkle, vec3(0.0f, 0.0f, 1.0f), 0.95f, -0.99f};
    EXPECT_EQ(TwoBoneSolver::Solve(pose, right, vec3(0.0f, 0.2f, -0.2f), 1.0f), TwoBoneSolver::kRefused);
    const vec3 ankle = ModelPosition(pose, kRightAnkle);
    EXPECT_NEAR(ankle.y, 0.45f, 1e-6f);

    // A target on the hip itself: the knee bends, the hip does not swing, nothing becomes NaN.
    Skeleton whole(&rig);
    Pose& wholePose = *whole.GetPose();
    // With a reach of 0 the wanted cosine is at least 1, beyond the 0.95 limit, and there is no
    // direction to swing the hip toward.
    TwoBoneSolver::Solve(wholePose, kLeftLeg, ModelPosition(wholePose, kLeftHip), 1.0f);
    for (u32 j : {u32(kLeftHip), u32(kLeftKnee), u32(kLeftAnkle)})
    {
        const JointTransform& t = wholePose.UpdateWorldTransform(j);
        EXPECT_TRUE(std::isfinite(t.position.x) && std::isfinite(t.position.y) && std::isfinite(t.rotation.w));
    }
}
} // namespace
