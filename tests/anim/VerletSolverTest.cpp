#include "anim/verlet/VerletSim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// A simulation of n particles along +x, one unit apart, at rest, with a wide particle box so that
// every collider takes part, and one solver iteration.
std::unique_ptr<VerletSim> MakeLine(u32 n)
{
    std::vector<vec3> positions;
    for (u32 i = 0; i < n; ++i)
        positions.push_back(vec3(float(i), 0.0f, 0.0f));
    auto sim = std::make_unique<VerletSim>(Verlet::RootTransform{}, n, positions.data());
    sim->Reset();
    sim->iterations = 1;
    sim->boxMin = vec4(-100.0f, -100.0f, -100.0f, -1e7f);
    sim->boxMax = vec4(100.0f, 100.0f, 100.0f, 1e7f);
    return sim;
}

void Place(Verlet& sim, u32 i, const vec3& p)
{
    sim.current[i] = vec4(p, 0.0f);
    sim.previous[i] = vec4(p, 0.0f);
}

void ExpectAt(const vec4& got, const vec3& want, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

struct SphereCase
{
    const char* what;
    vec3 particle;
    vec3 expected;
};

TEST(VerletSolverTest, SpherePushesParticlesOutButNotTheAnchorOrOneOnTheSurface)
{
    const SphereCase cases[] = {
        {"inside", {0.5f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"on the surface", {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {"outside", {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 2.0f}},
        {"at the centre", {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    };
    for (const SphereCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto sim = MakeLine(2);
        sim->AddSphereCollider(vec3(), 1.0f, 0);
        Place(*sim, 0, vec3(0.25f, 0.0f, 0.0f)); // inside, but the anchor is never pushed
        Place(*sim, 1, c.particle);
        sim->SatisfyConstraints();
        ExpectAt(sim->current[0], vec3(0.25f, 0.0f, 0.0f));
        ExpectAt(sim->current[1], c.expected);
    }
}

TEST(VerletSolverTest, CapsulePushesFromTheNearestPointOfItsSegment)
{
    const SphereCase cases[] = {
        {"beside the middle", {1.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 0.0f}},
        {"beyond end A", {-0.5f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {"beyond end B", {2.0f, 0.0f, 0.6f}, {2.0f, 0.0f, 1.0f}},
    };
    for (const SphereCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto sim = MakeLine(2);
        sim->AddCapsuleCollider(vec3(0.0f, 0.0f, 0.0f), vec3(2.0f, 0.0f, 0.0f), 1.0f, 0);
        Place(*sim, 1, c.particle);
        sim->SatisfyConstraints();
        ExpectAt(sim->current[1], c.expected);
    }
}

TEST(VerletSolverTest, CollisionMarginAndMinimumsAreAppliedWhenCollidersAreAdded)
{
    auto sim = MakeLine(2);
    sim->collisionMargin = 0.25f;
    sim->AddSphereCollider(vec3(), -1.0f, 0);
    sim->AddCapsuleCollider(vec3(), vec3(), 0.5f, 0);
    sim->AddPlaneCollider(vec3(0.0f, 1.0f, 0.0f), -2.0f, 0);
    EXPECT_FLOAT_EQ(sim->sphereColliders[0].radius, 0.01f);
    EXPECT_FLOAT_EQ(sim->capsuleColliders[0].radius, 0.75f);
    EXPECT_FLOAT_EQ(sim->planeColliders[0].distance, 0.0f);
    sim->SetGroundPlane(vec3(0.0f, 1.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(sim->ground.distance, 1.26f);
    EXPECT_EQ(sim->groundCount, 1u);
}

TEST(VerletSolverTest, CollidersOutsideTheParticleBoxAreSkipped)
{
    auto sim = MakeLine(2);
    sim->AddSphereCollider(vec3(0.5f, 0.0f, 0.0f), 1.0f, 0);
    sim->boxMin = vec4(5.0f, 5.0f, 5.0f, -1e7f);
    sim->boxMax = vec4(6.0f, 6.0f, 6.0f, 1e7f);
    Place(*sim, 1, vec3(0.5f, 0.0f, 0.0f));
    sim->SatisfyConstraints();
    ExpectAt(sim->current[1], vec3(0.5f, 0.0f, 0.0f));
}

TEST(VerletSolverTest, PlaneColliderFollowsItsSlotAndPushesEveryParticle)
{
    auto sim = MakeLine(2);
    mat4 slots[2];
    slots[1].SetRow(3, vec3(0.0f, 2.0f, 0.0f), 1.0f);
    const u8 joints[] = {3};
    sim->SetJointSlots(2, slots, joints);
    sim->AddPlaneCollider(vec3(0.0f, 1.0f, 0.0f), 0.5f, 1); // the plane y = 2.5
    Place(*sim, 0, vec3(0.0f, 1.0f, 0.0f));
    Place(*sim, 1, vec3(1.0f, 3.0f, 0.0f));
    sim->SatisfyConstraints();
    ExpectAt(sim->current[0], vec3(0.0f, 2.5f, 0.0f));
    ExpectAt(sim->current[1], vec3(1.0f, 3.0f, 0.0f));
}

TEST(VerletSolverTest, GroundHoldsStillContactsAndSlowsSlidingOnes)
{
    // Static: the particle moved 0.005 since the last step and is 0.1 below the ground.
    auto sim = MakeLine(2);
    sim->SetGroundPlane(vec3(0.0f, 1.0f, 0.0f), -0.01f); // the plane y = 0
    Place(*sim, 0, vec3(0.0f, 5.0f, 0.0f));
    sim->previous[1] = vec4(1.005f, 0.0f, 0.0f, 0.0f);
    sim->current[1] = vec4(1.0f, -0.1f, 0.0f, 0.0f);
    sim->SatisfyConstraints();
    ExpectAt(sim->current[1], vec3(1.0f + 0.005f * 0.9f, 0.0f, 0.0f));

    // Sliding with 5 iterations: 4 % of the movement is lost in the iteration that meets the
    // ground; on the plane the later ones find no depth.
    sim->iterations = 5;
    sim->previous[1] = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    sim->current[1] = vec4(1.0f, -0.1f, 0.0f, 0.0f);
    sim->SatisfyConstraints();
    ExpectAt(sim->current[1], vec3(0.96f, 0.0f, 0.0f));
}

TEST(VerletSolverTest, ChainLinksKeepWithinTheirLimitsWithTheSplit)
{
    const vec3 positions[2] = {};
    auto sim = std::make_unique<VerletSim>(Verlet::RootTransform{}, 2, positions);
    const float minimum[] = {0.5f};
    const float maximum[] = {1.0f};
    sim->AddChain(0, 2, minimum, maximum, 145.0f, 1.0f, 0.2f, -1.0f, 0.0f);
    sim->Reset();
    sim->iterations = 1;

    Place(*sim, 0, vec3());
    Place(*sim, 1, vec3(0.75f, 0.0f, 0.0f)); // within the limits
    sim->SatisfyConstraints();
    ExpectAt(sim->current[1], vec3(0.75f, 0.0f, 0.0f));

    Place(*sim, 1, vec3(2.0f, 0.0f, 0.0f)); // one unit too long
    sim->SatisfyConstraints();
    ExpectAt(sim->current[0], vec3(0.2f, 0.0f, 0.0f), 1e-4f);
    ExpectAt(sim->current[1], vec3(1.2f, 0.0f, 0.0f), 1e-4f);

    Place(*sim, 0, vec3());
    Place(*sim, 1, vec3(0.0f, 0.25f, 0.0f)); // shorter than the minimum
    sim->SatisfyConstraints();
    EXPECT_NEAR(sim->current[1].y - sim->current[0].y, 0.5f, 1e-4f);
    EXPECT_NEAR(sim->current[0].y, -0.05f, 1e-4f);
}

TEST(VerletSolverTest, TautChainsArePulledTowardTheLineBetweenTheirEnds)
{
    const vec3 positions[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
    VerletSim sim(Verlet::RootTransform{}, 3, positions);
    const float minimum[] = {0.0f, 0.0f};
    const float maximum[] = {10.0f, 10.0f};
    sim.AddChain(0, 3, minimum, maximum, 145.0f, 1.0f, 0.5f, 2.0f, 0.5f);
    sim.Reset();
    sim.iterations = 0; // the taut pass runs before the iterations
    Place(sim, 1, vec3(1.0f, 0.5f, 0.0f));
    sim.SatisfyConstraints();
    // D = 2 against a taut length of 1: r = 1, the inner particle moves 1.03 of the way.
    ExpectAt(sim.current[1], vec3(1.0f, 0.5f - 0.5f * 1.03f, 0.0f));
}

TEST(VerletSolverTest, SticksAndRangesCorrectBothEnds)
{
    auto sim = MakeLine(2);
    sim->stickConstraints.Add({0, 1, 1.0f, 1.0f, 0.0f});
    Place(*sim, 1, vec3(3.0f, 0.0f, 0.0f));
    sim->SatisfyConstraints();
    ExpectAt(sim->current[0], vec3(1.0f, 0.0f, 0.0f), 1e-4f);
    ExpectAt(sim->current[1], vec3(2.0f, 0.0f, 0.0f), 1e-4f);

    // A spoke shorter than its minimum goes out to it, scaled by the hardness, even when the
    // minimum exceeds the maximum.
    sim = MakeLine(2);
    sim->rangeConstraints.Add({0, 1, 2.0f, 1.5f, 0.5f});
    Place(*sim, 1, vec3(1.0f, 0.0f, 0.0f));
    sim->SatisfyConstraints();
    EXPECT_NEAR(sim->current[1].x - sim->current[0].x, 1.5f, 1e-4f);

    // Coincident ends have no direction: nothing moves and nothing becomes NaN.
    sim = MakeLine(2);
    sim->stickConstraints.Add({0, 1, 1.0f, 1.0f, 0.0f});
    sim->rangeConstraints.Add({0, 1, 1.0f, 2.0f, 1.0f});
    Place(*sim, 1, vec3());
    sim->SatisfyConstraints();
    ExpectAt(sim->current[1], vec3());
}

TEST(VerletSolverTest, PlaneConstraintWithHardnessOnePutsTheParticleOnThePlane)
{
    for (float side : {-0.75f, 2.0f})
    {
        SCOPED_TRACE(side);
        auto sim = MakeLine(2);
        VerletPlaneConstraint c;
        c.plane = vec4(0.0f, 1.0f, 0.0f, 0.5f);
        c.particle = 1;
        c.hardness = 1.0f;
        c.slot = 0;
        sim->planeConstraints.Add(c);
        Place(*sim, 1, vec3(1.0f, side, 0.0f));
        sim->SatisfyConstraints();
        ExpectAt(sim->current[1], vec3(1.0f, 0.5f, 0.0f));
    }
}

TEST(VerletSolverTest, ConeBendAndDistanceLimitsBringParticlesBack)
{
    // The cone around the rest link +x with 30 degrees: a link turned to +y comes back inside.
    auto sim = MakeLine(3);
    sim->AddConeLimit(30.0f, 0.0f);
    VerletBendLimit bend{0, 0.9f, 1.0f, 0.0f};
    sim->bendLimits.Add(bend);
    sim->AddDistanceConstraint(vec3(), 2, 0.5f, 7.0f);
    Place(*sim, 1, vec3(0.0f, 1.0f, 0.0f));
    Place(*sim, 2, vec3(0.0f, 1.0f, 5.0f));
    sim->SatisfyConstraints();

    const vec4 link = sim->current[1] - sim->current[0];
    const float length = std::sqrt(link.x * link.x + link.y * link.y + link.z * link.z);
    EXPECT_NEAR(length, 1.0f, 1e-4f);
    EXPECT_GT(link.x / length, 0.5f); // moved toward the axis (the correction is partial)
    // Particle 2 stays within 0.5 of its rest place (2, 0, 0).
    const vec4 off = sim->current[2] - vec4(2.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_LE(std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z), 0.5f + 1e-4f);
    EXPECT_FLOAT_EQ(sim->distanceConstraints[0].extra, 7.0f);
}

TEST(VerletSolverTest, FixedConstraintsBlendTowardTheirTargetAndZeroIterationsOnlyRefreshTargets)
{
    auto sim = MakeLine(2);
    mat4 slots[2];
    slots[1].SetRow(3, vec3(0.0f, 4.0f, 0.0f), 1.0f);
    const u8 joints[] = {2};
    sim->SetJointSlots(2, slots, joints);
    sim->fixedConstraints.Free();
    sim->AddFixedConstraint(vec4(1.0f, 0.0f, 0.0f, 5.0f), 0.5f, 1, 1);
    Place(*sim, 1, vec3(1.0f, 0.0f, 0.0f));

    sim->iterations = 0;
    sim->SatisfyConstraints();
    ExpectAt(sim->fixedConstraints[0].target, vec3(1.0f, 4.0f, 0.0f));
    ExpectAt(sim->current[1], vec3(1.0f, 0.0f, 0.0f));

    sim->iterations = 1; // two applications of weight 0.5 per iteration
    sim->SatisfyConstraints();
    ExpectAt(sim->current[1], vec3(1.0f, 3.0f, 0.0f));
}

TEST(VerletSolverTest, RestPositionConstraintsAreStoredInTheRootFrame)
{
    const vec3 positions[] = {{0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
    Verlet::RootTransform root{vec3(0.0f, 1.0f, 0.0f), quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f)};
    VerletSim sim(root, 2, positions);
    sim.AddRestPosConstraint(vec3(0.0f, 0.5f, 0.0f), 1, 1.0f);
    ASSERT_EQ(sim.fixedConstraints.Count(), 1u);
    const VerletFixedConstraint& c = sim.fixedConstraints[0];
    EXPECT_EQ(c.slot, -1);
    // Turned back through the root: rotating the offset by the root gives (1, 0.5, 0) again.
    const vec3 back = quat::Rotate(root.rotation, c.offset.xyz());
    ExpectAt(vec4(back, 0.0f), vec3(1.0f, 0.5f, 0.0f));
    sim.AddRestPosConstraint(vec3(), 9, 1.0f); // no such particle
    EXPECT_EQ(sim.fixedConstraints.Count(), 1u);
}
} // namespace
