/*
 * Tests the Verlet particle simulation outside its constraint solver: memory layout, integration,
 * owner and root motion, chain scaling, wind and allocation. Most tests use two particles, one at
 * the origin and one hanging a unit below it, and call a single stage such as Integrate or
 * FollowRoot to check its effect on the current and previous positions. A particle's velocity is
 * the difference between those two, so moving both shifts it without speed and moving one changes
 * its speed. Reset comes before the stages, because the particles are zero until then.
 */
#include "anim/data/Rig.h"
#include "anim/pose/Pose.h"
#include "anim/verlet/HairSim.h"
#include "anim/verlet/VerletSim.h"
#include "core/Memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Compares x, y and z only; w is checked separately where it matters.
void ExpectNear(const vec4& got, const vec3& want, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Root > Hang: the chain's root joint is joint 1.
struct RootPose
{
    Rig rig;
    Pose* pose = nullptr;

    // Uses EXPECT because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    RootPose()
    {
        const Rig::JointDesc joints[] = {{"Root", -1, JointTransform()}, {"Hang", 0, JointTransform()}};
        EXPECT_TRUE(rig.Build(joints, 2));
        pose = new Pose(&rig);
        Place(0, vec3(), quat());
        Place(1, vec3(), quat());
    }
    // Runs before the members are destroyed, so the pose goes while the rig it was built on still
    // exists.
    ~RootPose() { delete pose; }

    // Sets the world transform directly, so a test states where the joint is without working
    // through its parent.
    void Place(u32 joint, const vec3& position, const quat& rotation, const vec4& scale = {1.0f, 1.0f, 1.0f, 1.0f})
    {
        JointTransform t;
        t.position = vec4(position, 0.0f);
        t.rotation = rotation;
        t.scale = scale;
        pose->SetWorldTransform(joint, t);
    }
};

const vec3 kHanging[] = {{0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}};

TEST(VerletTest, ConstructionLaysOutTheParticleBlockAndDefaults)
{
    const vec3 positions[] = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, {7.0f, 8.0f, 9.0f}};
    VerletSim sim(Verlet::RootTransform{vec3(0.0f, 1.0f, 0.0f), quat()}, 3, positions);
    ASSERT_TRUE(sim.HasParticles());
    // Five runs of ((3 + 3) & ~3) + 4 = 8 entries: current, previous, rest directions, rest, directions.
    EXPECT_EQ(sim.previous - sim.current, 8);
    EXPECT_EQ(sim.restDirections - sim.current, 16);
    EXPECT_EQ(sim.restPositions - sim.current, 24);
    EXPECT_EQ(sim.directions - sim.current, 32);
    // Vectors of four floats loaded by aligned SIMD instructions need addresses that are multiples
    // of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sim.current) % 16, 0u);
    ExpectNear(sim.restPositions[2], vec3(7.0f, 8.0f, 9.0f));
    ExpectNear(sim.current[2], vec3()); // zero until Reset
    EXPECT_FLOAT_EQ(sim.speedThreshold, 0.0225f);
    EXPECT_FLOAT_EQ(sim.particleMass, 0.25f);
    EXPECT_FLOAT_EQ(sim.timeStep, 1.0f / 30.0f);
    EXPECT_EQ(sim.iterations, 5u);
    // Row 3 holds the translation. The root was built at y = 1, so its inverse moves by -1.
    EXPECT_FLOAT_EQ(sim.inverseConstruction.m[3][1], -1.0f);

    sim.Reset();
    ExpectNear(sim.current[1], vec3(4.0f, 5.0f, 6.0f));
    // Neighbours differ by (3, 3, 3), whose length is sqrt(27), so each part of the unit direction
    // is about 0.577.
    const float d = 1.0f / std::sqrt(27.0f);
    ExpectNear(sim.restDirections[0], vec3(3.0f * d, 3.0f * d, 3.0f * d), 1e-4f);
    ExpectNear(sim.restDirections[2], vec3(3.0f * d, 3.0f * d, 3.0f * d), 1e-4f); // the last repeats
}

TEST(VerletTest, OneParticleHasAZeroDirection)
{
    const vec3 p(1.0f, 1.0f, 1.0f);
    VerletSim sim(Verlet::RootTransform{}, 1, &p);
    sim.Reset();
    sim.Step(1.0f / 30.0f);
    // With no second particle there is no link to take a direction from, and the result must be
    // zero and not NaN.
    ExpectNear(sim.directions[0], vec3());
}

TEST(VerletTest, IntegrationAddsGravityAndDampsFastParticlesHarder)
{
    const float dt = 0.1f;
    struct Case
    {
        const char* what;
        float velocity;
        float factor;
    };
    // The threshold is compared with the squared velocity: 0.01 is below it and 0.04 above. The
    // slow particle moves 0.1 x 0.98 = 0.098, the fast one only 0.2 x 0.196 = 0.0392.
    const Case cases[] = {{"slow", 0.1f, 0.98f}, {"fast", 0.2f, 0.2f * 0.98f}}; // threshold 0.0225 = 0.15^2
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
        sim.Reset();
        // Moving the previous position back by the velocity makes the particle move forward by
        // that much in the next step.
        sim.previous[1].x -= c.velocity;
        sim.Integrate(dt);
        // The mass 0.25 scales gravity here: 0.25 x -9.8 x 0.01 = -0.0245.
        const float fall = 0.25f * -9.8f * dt * dt;
        ExpectNear(sim.current[1], vec3(c.velocity * c.factor, -1.0f + fall, 0.0f));
        ExpectNear(sim.previous[1], vec3(0.0f, -1.0f, 0.0f));
        EXPECT_FLOAT_EQ(sim.current[1].w, 0.0f);
        // The box holds the new positions and particle 0 before the step.
        EXPECT_FLOAT_EQ(sim.boxMin.y, -1.0f + fall);
        // Particle 0 stays at height 0, so the top of the box is its position and not that of the
        // falling particle.
        EXPECT_FLOAT_EQ(sim.boxMax.y, 0.0f);
        EXPECT_FLOAT_EQ(sim.boxMin.w, -1e7f);
    }
}

TEST(VerletTest, TranslationAndInertiaOffsetsMoveWithoutAndAgainstVelocity)
{
    VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
    sim.Reset();
    // Without gravity the two offsets are the only causes of movement.
    sim.modelGravity = vec4();
    sim.translationOffset = vec4(1.0f, 0.0f, 0.0f, 0.0f);
    sim.inertiaOffset = vec4(0.0f, 0.0f, 0.1f, 0.0f);
    sim.Integrate(0.1f);
    // The translation arrives in full, while the inertia offset is subtracted from the velocity
    // and damped with it: -0.1 x 0.98 = -0.098.
    ExpectNear(sim.current[1], vec3(1.0f, -1.0f, -0.1f * 0.98f));
    ExpectNear(sim.previous[1], vec3(1.0f, -1.0f, 0.0f));
    // The inertia offset is used up by one integration, so it acts once. The translation offset
    // stays until something else sets it.
    EXPECT_EQ(sim.inertiaOffset, vec4());
    EXPECT_EQ(sim.translationOffset, vec4(1.0f, 0.0f, 0.0f, 0.0f));
}

TEST(VerletTest, OwnerMotionIsFilteredHeldOrResetsTheSimulation)
{
    VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
    sim.Reset();

    // (10, 0, 0) x 0.01 x 1.5 = 0.15 along x, squared 0.0225: rises with the factor 0.6.
    sim.ApplyOwnerMotion(vec3(), vec3(10.0f, 0.0f, 0.0f));
    // The smoothed value starts at zero, so the first call gives 0.6 x 0.15 = 0.09. The calls
    // below build on this state, so their order matters.
    EXPECT_NEAR(sim.smoothedOwnerMotion.x, 0.09f, 1e-6f);
    EXPECT_NEAR(sim.inertiaOffset.x, 0.09f, 1e-6f);
    // Falling motion blends with 0.9.
    sim.ApplyOwnerMotion(vec3(), vec3());
    // A blend of 0.9 toward zero leaves a tenth: 0.09 x 0.1 = 0.009.
    EXPECT_NEAR(sim.smoothedOwnerMotion.x, 0.009f, 1e-6f);

    // Squared above 0.15 (but not 2): held.
    sim.ApplyOwnerMotion(vec3(), vec3(30.0f, 0.0f, 0.0f));
    EXPECT_NEAR(sim.smoothedOwnerMotion.x, 0.009f, 1e-6f);

    // Squared above 2: every particle back to rest; the smoothed motion is held as before.
    sim.current[1] = vec4(5.0f, 5.0f, 5.0f, 0.0f);
    // Both the position and the direction are disturbed first, so the checks below show that the
    // reset restores each of them.
    sim.directions[0] = vec4(1.0f, 0.0f, 0.0f, 0.0f);
    // 100 x 0.01 x 1.5 = 1.5, squared 2.25, just above the limit of 2.
    sim.ApplyOwnerMotion(vec3(), vec3(100.0f, 0.0f, 0.0f));
    ExpectNear(sim.current[1], vec3(0.0f, -1.0f, 0.0f));
    ExpectNear(sim.previous[1], vec3(0.0f, -1.0f, 0.0f));
    ExpectNear(sim.directions[0], vec3(0.0f, -1.0f, 0.0f));
    EXPECT_NEAR(sim.smoothedOwnerMotion.x, 0.009f, 1e-6f);
}

TEST(VerletTest, SettlingFollowsTheRootInSubstepsAndCountsDown)
{
    RootPose pose;
    VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
    sim.Reset();
    sim.settleCounter = 20;
    sim.FollowRoot(*pose.pose, 1, false);
    // Each call here takes 10 off the counter, so 20 is used up after two calls.
    EXPECT_EQ(sim.settleCounter, 10u);
    sim.FollowRoot(*pose.pose, 1, false);
    EXPECT_EQ(sim.settleCounter, 0u);
}

TEST(VerletTest, RootMovesAreCarriedPartlyIntoTheParticles)
{
    RootPose pose;
    VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
    sim.Reset();
    pose.Place(1, vec3(1.0f, 0.0f, 0.0f), quat());
    sim.FollowRoot(*pose.pose, 1, false);
    // One update without settling: the carry is (1 - lag) of the move.
    EXPECT_NEAR(sim.translationOffset.x, 0.9f, 1e-6f);
    EXPECT_NEAR(sim.carriedRootDisplacement.x, 0.9f, 1e-6f);
    // The root matrix takes the whole move; only the carry into the particles is partial.
    EXPECT_FLOAT_EQ(sim.rootMatrix.m[3][0], 1.0f);
}

TEST(VerletTest, LargeSettlingTurnsRunManySubsteps)
{
    // Each substep integrates, so with gravity alone the chain's free particle falls by the
    // number of integrations; 29 substeps fall farther than the 1 of a small settling move.
    auto fallAfter = [](float degrees)
    {
        RootPose pose;
        VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
        sim.Reset();
        // Damping 1 and a threshold that is never reached switch off both kinds of slowing, so the
        // drop depends only on the number of integrations.
        sim.damping = 1.0f;
        sim.speedThreshold = 1e9f;
        sim.timeStep = 0.01f;
        pose.Place(1, vec3(), quat::FromAxisAngle(vec3(0.0f, 0.0f, 1.0f), degrees));
        sim.FollowRoot(*pose.pose, 1, true);
        // The free particle starts at y = -1, so this is the distance fallen, positive downward.
        return -1.0f - sim.current[1].y;
    };
    const float step = 0.25f * 9.8f * 0.01f * 0.01f;
    // Free fall with no damping: after k integrations the drop is step * k (k + 1) / 2.
    EXPECT_NEAR(fallAfter(0.0f), step * 1.0f, 1e-6f);                   // base 2: one substep
    // A 180 degree turn has a quaternion w of 0, and acos(0) is 90 degrees, half the real angle.
    // 29 x 30 / 2 = 435 steps of 0.000245 give a drop of about 0.107.
    EXPECT_NEAR(fallAfter(180.0f), step * 29.0f * 30.0f / 2.0f, 1e-4f); // acos-measure 90 degrees
}

TEST(VerletTest, ZeroRootScaleLeavesTheRootMatrixUnscaled)
{
    RootPose pose;
    VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
    sim.Reset();
    pose.Place(1, vec3(0.0f, 2.0f, 0.0f), quat(), vec4(0.0f, 2.0f, 1.0f, 1.0f));
    sim.FollowRoot(*pose.pose, 1, false);
    // Only the axis with scale 0 falls back to 1; the scale of 2 on y is still applied. A zero row
    // would leave the matrix without an inverse.
    EXPECT_FLOAT_EQ(sim.rootMatrix.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(sim.rootMatrix.m[1][1], 2.0f);
    EXPECT_FLOAT_EQ(sim.rootMatrix.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(sim.rootMatrix.m[3][1], 2.0f);
}

TEST(VerletTest, WorldSpaceFactorOneKeepsWorldPositionsWhileTheOwnerMoves)
{
    RootPose pose;
    VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
    sim.Reset();
    sim.worldSpaceFactor = 1.0f;
    sim.previousOwnerPosition = vec3();
    sim.ownerPosition = vec3(2.0f, 0.0f, 0.0f);
    sim.ownerRotation = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f);
    // Set to something other than zero, so the last check can tell that the call clears it.
    sim.inertiaOffset = vec4(1.0f, 1.0f, 1.0f, 0.0f);
    sim.FollowRoot(*pose.pose, 1, false);
    // The particle at model (0, -1, 0) sat at world (0, -1, 0); it must still be there.
    const vec3 world = quat::Rotate(sim.ownerRotation, sim.current[1].xyz()) + sim.ownerPosition;
    ExpectNear(vec4(world, 0.0f), vec3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(sim.inertiaOffset, vec4());
}

TEST(VerletTest, ChainLengthsFollowTheSmallestJointScale)
{
    RootPose pose;
    VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
    const float minimum[] = {0.5f};
    const float maximum[] = {1.0f};
    sim.AddChain(0, 2, minimum, maximum, 145.0f, 1.0f, 0.2f, -1.0f, 0.0f);
    sim.Reset();
    JointTransform local;
    // The smallest of 3, 2 and 4 is 2, so the limits 0.5 and 1 become 1 and 2.
    local.scale = vec4(3.0f, 2.0f, 4.0f, 1.0f);
    pose.pose->SetLocalTransform(1, local);
    const u8 joints[] = {1, 1};
    sim.ScaleChainLengths(*pose.pose, 1, joints, 2);
    // The link record starts two elements into the packed chain block. The pointer looks into the
    // simulation's own memory, so it also shows what the next call does.
    const auto* link = reinterpret_cast<const VerletChainLink*>(sim.packedChains + 2);
    EXPECT_FLOAT_EQ(link->minLength, 1.0f);
    EXPECT_FLOAT_EQ(link->maxLength, 2.0f);
    // The base length keeps its unscaled value, so scaling can start from it again and does not
    // build up from call to call.
    EXPECT_FLOAT_EQ(link->baseMaxLength, 1.0f);
    sim.ScaleChainLengths(*pose.pose, 0, joints, 2); // the link's joint is beyond the limit
    // A skipped link keeps the lengths it had; it does not go back to the base value.
    EXPECT_FLOAT_EQ(link->maxLength, 2.0f);
}

u32 g_allocations = 0;
bool CountAllocation(size_t, MemoryTag)
{
    ++g_allocations;
    // Returning false makes the hook count the allocation without asking for it to fail.
    return false;
}

TEST(VerletTest, SteppingAllocatesNothing)
{
    RootPose pose;
    // One particle at the origin, then six in rows of two at heights -1, -2 and -3. The integer
    // division gives both particles of a row the same height.
    std::vector<vec3> positions{vec3()};
    for (int i = 1; i <= 6; ++i)
        positions.push_back(vec3(float(i % 2), -float((i + 1) / 2), 0.0f));
    Array<s32> strands(MemoryTag::VerletSim);
    strands.Add(3);
    strands.Add(3);
    HairSim hair(positions.data(), u32(positions.size()), strands, Verlet::RootTransform{});
    for (int i = 0; i < 5; ++i)
        hair.AddSphereCollider(vec3(0.0f, -1.0f - float(i), 0.5f), 0.4f, -1);
    hair.AddCapsuleCollider(vec3(0.0f, -1.0f, 0.0f), vec3(1.0f, -3.0f, 0.0f), 0.2f, -1);
    hair.AddPlaneCollider(vec3(0.0f, 1.0f, 0.0f), 0.0f, -1);
    // Particles, strands and colliders are all set up before the hook goes in, since building them
    // may allocate.
    hair.Reset();
    hair.hairStiffness = 1.0f;
    hair.settleCounter = 20;

    // The counter is a global, so it is cleared right before counting starts.
    g_allocations = 0;
    Memory::SetFailHook(&CountAllocation);
    for (int i = 0; i < 3; ++i)
    {
        hair.ApplyOwnerMotion(vec3(0.1f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f));
        // Only the first pass asks for settling, so the loop covers updates with and without that
        // request.
        hair.FollowRoot(*pose.pose, 1, i == 0);
        hair.Step(1.0f / 30.0f);
    }
    // Removed before the check, so that later tests do not run with the hook still in place.
    Memory::SetFailHook(nullptr);
    EXPECT_EQ(g_allocations, 0u);
}

class SteadyWind final : public Verlet::Environment
{
public:
    vec3 GetWindVector() const override { return {3.0f, 0.0f, 0.0f}; }
};

TEST(VerletTest, WindWithoutWavingIsAConstantPush)
{
    SteadyWind wind;
    // The environment is shared by all simulations and points to a local object, so it is set back
    // to null at the end, before wind is destroyed.
    Verlet::SetEnvironment(&wind);
    VerletSim sim(Verlet::RootTransform{}, 2, kHanging);
    sim.Reset();
    sim.windWavingScale = 0.0f;
    sim.ApplyForces(0.1f);
    ExpectNear(sim.current[1], vec3(0.0f, -1.0f, 0.0f)); // influence 0: nothing
    sim.windInfluence = 0.5f;
    sim.ApplyForces(0.1f);
    // 3 x 0.5 x 0.1 = 0.15: wind times influence times time step.
    ExpectNear(sim.current[1], vec3(0.15f, -1.0f, 0.0f));
    // The previous position stays behind, so the push also counts as velocity in the next
    // integration.
    ExpectNear(sim.previous[1], vec3(0.0f, -1.0f, 0.0f));
    Verlet::SetEnvironment(nullptr);
}
} // namespace
