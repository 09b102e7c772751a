/*
 * Feeds hand-made particle chains to ApplySimulationChains and checks which joints of a transform
 * array move, turn or keep their values. ChainFixture supplies the rig's model bind transforms as
 * that array, along with the particle data, and Chain() describes one chain over it. Tests adjust
 * the arrays or the chain's fields, apply the chain and look at W. The last test goes one level
 * up, where skinning calls a chain source on its own copy of the joints.
 */
#include "anim/pose/SimulationChains.h"
#include "anim/data/JointTransform.h"
#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/pose/SkinningMatrices.h"
#include "tests/anim/AnimTestRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Root > Spine > Head up the y axis (and the arm): the chain Spine, Head, Arm with its particles.
struct ChainFixture
{
    Rig rig;
    Pose* pose = nullptr;
    JointTransform W[5];
    vec4 positions[3];
    vec4 directions[3];
    vec4 rest[3];
    const u8 joints[3] = {1, 2, 3};

    ChainFixture()
    {
        EXPECT_TRUE(AnimTestRig::BuildFiveJointRig(rig, false));
        pose = new Pose(&rig);
        for (u32 j = 0; j < 5; ++j)
            W[j] = rig.GetJointModelBindTransform(j);
        for (u32 i = 0; i < 3; ++i)
        {
            positions[i] = vec4(1.0f, float(i), 0.0f, 0.0f);
            rest[i] = vec4(0.0f, 1.0f, 0.0f, 0.0f);
            directions[i] = rest[i];
        }
    }
    // The pose was built on the address of rig; this body runs before the members are destroyed,
    // so the pose goes first.
    ~ChainFixture() { delete pose; }

    SimulationChain Chain() const
    {
        // Holds pointers into the fixture, not copies, so the fixture must outlive the chain.
        // Fields not set here keep their defaults.
        SimulationChain c;
        c.positions = positions;
        c.directions = directions;
        c.restDirections = rest;
        c.rootJoint = joints[0];
        c.joints = joints;
        c.jointCount = 3;
        return c;
    }
};

// The w component is left out of the comparison.
void ExpectAt(const vec4& got, const vec4& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(SimulationChainsTest, PositionsOnlyMovesEveryJointButTheRootAndKeepsRotations)
{
    ChainFixture f;
    SimulationChain chain = f.Chain();
    chain.positionsOnly = 1;
    const JointTransform before[5] = {f.W[0], f.W[1], f.W[2], f.W[3], f.W[4]};
    ApplySimulationChains(1, &chain, *f.pose, 5, f.W);
    EXPECT_EQ(f.W[1].position, before[1].position);
    ExpectAt(f.W[2].position, f.positions[1]);
    ExpectAt(f.W[3].position, f.positions[2]);
    EXPECT_EQ(f.W[3].rotation, before[3].rotation);

    // A walk stops at its first joint beyond the copy.
    ChainFixture g;
    chain = g.Chain();
    chain.positionsOnly = 1;
    // With three transforms in the copy, joint 2 is still written and joint 3 is not.
    ApplySimulationChains(1, &chain, *g.pose, 3, g.W);
    ExpectAt(g.W[2].position, g.positions[1]);
    EXPECT_EQ(g.W[3].position, before[3].position);
}

TEST(SimulationChainsTest, AimingWithUnchangedDirectionsOnlyMovesPositions)
{
    ChainFixture f;
    SimulationChain chain = f.Chain();
    const quat rotation = f.W[2].rotation;
    ApplySimulationChains(1, &chain, *f.pose, 5, f.W);
    ExpectAt(f.W[2].position, f.positions[1]);
    EXPECT_NEAR(quat::Dot(f.W[2].rotation, rotation), 1.0f, 1e-5f);
}

TEST(SimulationChainsTest, AnOppositeDirectionTurnsHalfWayRound)
{
    ChainFixture f;
    // Opposite vectors have a zero cross product and so give no axis to turn about; dividing by
    // its length would produce NaN, hence the finite check below.
    f.directions[1] = vec4(0.0f, -1.0f, 0.0f, 0.0f);
    SimulationChain chain = f.Chain();
    const quat before = f.W[2].rotation;
    ApplySimulationChains(1, &chain, *f.pose, 5, f.W);
    // Multiplying by the conjugate of the old rotation takes it out and leaves just the turn the
    // chain added.
    const quat turn = quat::Multiply(f.W[2].rotation, before.Conjugate());
    const vec3 turned = quat::Rotate(turn, vec3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(std::isfinite(turn.w));
    EXPECT_NEAR(turned.y, -1.0f, 1e-4f);
}

TEST(SimulationChainsTest, AimingWithTheBindReferenceLeavesUnitScaleAtHalfWeight)
{
    ChainFixture f;
    for (JointTransform& t : f.W)
        t.scale = vec4(2.0f, 2.0f, 2.0f, 2.0f);
    SimulationChain chain = f.Chain();
    chain.aimWithReference = 1;
    chain.weight = 0.5f;
    ApplySimulationChains(1, &chain, *f.pose, 5, f.W);
    // Blending the scale by weight would give 0.5 * 2 + 0.5 * 1 = 1.5; the result has to be
    // exactly 1.
    EXPECT_EQ(f.W[2].scale, vec4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(f.W[3].scale, vec4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(f.W[1].scale, vec4(2.0f, 2.0f, 2.0f, 2.0f)); // the root element is not applied

    // A root of zero scale skips the chain.
    ChainFixture g;
    g.W[1].scale = vec4();
    const vec4 position = g.W[2].position;
    chain = g.Chain();
    chain.positionsOnly = 1;
    ApplySimulationChains(1, &chain, *g.pose, 5, g.W);
    EXPECT_EQ(g.W[2].position, position);
}

class MoveHead final : public SkinningChainSource
{
public:
    void ApplyChains(const Pose&, u32, u32 n, JointTransform* W) override
    {
        ++calls;
        // Index 2 exists only when the copy holds at least three joints.
        if (n > 2)
            W[2].position = vec4(5.0f, 0.0f, 0.0f, 0.0f);
    }
    int calls = 0;
};

TEST(SimulationChainsTest, SkinningAppliesTheChainsToItsCopyOnly)
{
    ChainFixture f;
    std::memcpy(static_cast<void*>(f.pose->Locals()), f.rig.bindPose, 5 * sizeof(JointTransform));
    // The locals were filled directly through memcpy, so all five joints are marked stale,
    // starting from joint 0, to have their world transforms worked out from the new values.
    std::memset(f.pose->Flags(), Pose::kWorldStale, 5);
    f.pose->SetFirstStale(0);
    MoveHead source;
    float matrices[5 * 12];
    float lo[3], hi[3];
    BuildSkinningMatrices(*f.pose, matrices, f.rig.inverseBind, 5, 0, lo, hi, &source);
    EXPECT_EQ(source.calls, 1);
    EXPECT_FLOAT_EQ(hi[0], 5.0f); // the bounds see the moved joint
    EXPECT_NE(f.pose->Worlds()[2].position.x, 5.0f);
}
} // namespace
