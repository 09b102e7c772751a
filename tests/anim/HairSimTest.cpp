/*
 * Drives small hair simulations whose positions and link lengths can be worked out by hand, and
 * compares the outcome with those numbers. MakeHair puts the anchor at index 0 and the strands
 * behind it one after another, so the tests address particles by plain index. Construction
 * prepares the rest records, and the tests call Reset before applying forces, updating directions
 * or stepping. The force tests switch off competing forces so that one effect shows alone.
 */
#include "anim/verlet/HairSim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// An anchor at the origin and strands hanging down along -y, one unit per link, spread along x.
std::unique_ptr<HairSim> MakeHair(std::initializer_list<s32> counts)
{
    // Particle 0 is the anchor and belongs to no strand. Counts {3, 2} therefore give particles 1
    // to 3 at x = 0 and 4 to 5 at x = 1.
    std::vector<vec3> positions{vec3()};
    Array<s32> strands(MemoryTag::VerletSim);
    float x = 0.0f;
    for (s32 m : counts)
    {
        strands.Add(m);
        for (s32 k = 0; k < m; ++k)
            positions.push_back(vec3(x, -1.0f - float(k), 0.0f));
        x += 1.0f;
    }
    return std::make_unique<HairSim>(positions.data(), u32(positions.size()), strands, Verlet::RootTransform{});
}

TEST(HairSimTest, ConstructionBuildsRestRecordsFromEachParticlesParent)
{
    auto hair = MakeHair({2, 1});
    ASSERT_NE(hair->restRecords, nullptr);
    EXPECT_EQ(hair->GetStrandCount(), 2u);
    EXPECT_EQ(hair->GetStrandCounts()[0], 2);
    EXPECT_EQ(hair->GetStrandCounts()[1], 1);
    EXPECT_EQ(hair->restRecordBufferSize % 16, 0u);
    // Three records of 48 bytes and two strand counts of 4 make 152, rounded up to 160. The anchor
    // has no record, so record i describes particle i + 1.
    EXPECT_EQ(hair->restRecordBufferSize, (3u * 48u + 2u * 4u + 15u) & ~15u);
    EXPECT_FLOAT_EQ(hair->speedThreshold, 0.0009f);
    // Particle 1 hangs from the anchor, particle 2 from particle 1, particle 3 from the anchor.
    EXPECT_EQ(hair->restRecords[0].offset, vec3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(hair->restRecords[1].offset, vec3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(hair->restRecords[2].offset, vec3(1.0f, -1.0f, 0.0f));
    // The offset (1, -1, 0) has squared length 2, hence 0.5 here and the square root of 2 below.
    EXPECT_FLOAT_EQ(hair->restRecords[2].inverseLengthSq, 0.5f);
    EXPECT_FLOAT_EQ(hair->restRecords[2].length, std::sqrt(2.0f));
}

TEST(HairSimTest, ResetAddsTheAnchorTheStrandRootsAndOneChainPerStrand)
{
    auto hair = MakeHair({3, 2});
    hair->Reset();
    ASSERT_EQ(hair->fixedConstraints.Count(), 3u);
    EXPECT_EQ(hair->fixedConstraints[0].particle, 0);
    EXPECT_FLOAT_EQ(hair->fixedConstraints[0].weight, 1.0f);
    EXPECT_EQ(hair->fixedConstraints[1].particle, 1);
    EXPECT_FLOAT_EQ(hair->fixedConstraints[1].weight, 0.5f);
    // The second strand begins after the anchor and the three particles of the first: 1 + 3 = 4.
    EXPECT_EQ(hair->fixedConstraints[2].particle, 4);
    EXPECT_EQ(hair->fixedConstraints[2].offset, vec4(1.0f, -1.0f, 0.0f, 0.0f));
    ASSERT_EQ(hair->chains.Count(), 2u);
    const auto* header = reinterpret_cast<const VerletChainHeader*>(hair->chains[0]);
    EXPECT_EQ(header->first, 1);
    EXPECT_EQ(header->count, 3);
    EXPECT_FLOAT_EQ(header->totalLength, 0.0f);
    EXPECT_FLOAT_EQ(header->split, 0.2f);
    // The header fills the first two elements of a chain, so the links start at the third.
    const auto* link = reinterpret_cast<const VerletChainLink*>(hair->chains[0] + 2);
    EXPECT_FLOAT_EQ(link->minLength, 0.95f);
    EXPECT_FLOAT_EQ(link->maxLength, 1.0f);
    // A chain takes 3 + count units of 16 bytes: 6 for three particles and 5 for two, 176 bytes
    // together.
    EXPECT_EQ(hair->packedChainsSize, (6u + 5u) * 16u);
    for (u32 s = 0; s < 2; ++s)
    {
        // The starting phase is not a fixed number, so only its range [0, 1) is checked.
        EXPECT_GE(hair->phases[s].x, 0.0f);
        EXPECT_LT(hair->phases[s].x, 1.0f);
        EXPECT_EQ(hair->wobbles[s], vec4());
    }
    // The anchor points up; strands point down their links.
    EXPECT_EQ(hair->directions[0], vec4(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(hair->directions[1].y, -1.0f, 1e-5f);
}

TEST(HairSimTest, TurbulenceNeedsMoreThanTwoIterationsAndNoGround)
{
    struct Case
    {
        const char* what;
        u32 iterations;
        bool ground;
        bool moves;
    };
    const Case cases[] = {
        {"three iterations", 3, false, true}, {"two iterations", 2, false, false}, {"ground active", 5, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto hair = MakeHair({3});
        hair->Reset();
        // With straightening off, turbulence is the force left to move a strand that hangs at
        // rest.
        hair->hairStraightening = 0.0f;
        hair->iterations = c.iterations;
        // The plane is 100 units from the origin, well clear of a strand that reaches 3, so its
        // mere presence is what stops the turbulence.
        if (c.ground)
            hair->SetGroundPlane(vec3(0.0f, 1.0f, 0.0f), -100.0f);
        hair->elapsedTime = 0.5f;
        hair->ApplyForces(0.1f);
        EXPECT_EQ(hair->current[3].x != 0.0f, c.moves);
        EXPECT_EQ(hair->wobbles[0] != vec4(), c.moves);
        EXPECT_EQ(hair->current[1].x, 0.0f); // the strand's first particle never moves
    }
}

TEST(HairSimTest, StraighteningLeavesStraightStrandsAndBendsCrookedOnesBack)
{
    auto hair = MakeHair({3});
    hair->Reset();
    hair->turbulence = vec4();
    // The push scales with 1 minus the cosine between neighbouring links. In a straight strand the
    // cosine is 1 and the push 0, so positions must stay exactly equal.
    hair->ApplyForces(0.1f);
    EXPECT_EQ(hair->current[2], vec4(0.0f, -2.0f, 0.0f, 0.0f));
    EXPECT_EQ(hair->current[3], vec4(0.0f, -3.0f, 0.0f, 0.0f));

    hair->current[3] = vec4(1.0f, -2.0f, 0.0f, 0.0f); // the last link turned sideways
    hair->hairStraightening = 10.0f;
    hair->ApplyForces(0.1f);
    // g = 0.01 x 10 = 0.1 along the previous link's direction (0, -1, 0), times 1 - 0.
    EXPECT_NEAR(hair->current[3].x, 1.0f, 1e-6f);
    EXPECT_NEAR(hair->current[3].y, -2.1f, 1e-6f);
}

TEST(HairSimTest, StiffnessPullsEvenAOneParticleStrandTowardItsRestOffset)
{
    auto hair = MakeHair({1});
    hair->Reset();
    hair->turbulence = vec4();
    hair->hairStraightening = 0.0f;
    hair->hairStiffness = 100.0f;                    // c = 0.05
    hair->current[1] = vec4(0.0f, 0.0f, 0.0f, 0.0f); // on the anchor, one unit from its rest offset
    hair->ApplyForces(0.1f);
    // factor = min((1 x 1 + 0.95)^2, 16) x 0.05 = 0.190125
    EXPECT_NEAR(hair->current[1].y, -0.190125f, 1e-6f);

    hair->current[1] = vec4(0.0f, 10.0f, 0.0f, 0.0f); // far away: the factor is capped at 16 x c
    hair->ApplyForces(0.1f);
    // The rest point is y = -1, 11 units away, and (11 + 0.95)^2 is far over 16. The capped factor
    // 16 x 0.05 = 0.8 moves the particle by 8.8, to 1.2, still short of the rest point.
    EXPECT_NEAR(hair->current[1].y, 10.0f - 11.0f * 0.8f, 1e-4f);
}

TEST(HairSimTest, TipNoiseUsesTheLastWobble)
{
    auto hair = MakeHair({3});
    hair->Reset();
    // ApplyForces writes the wobbles itself, so the test sets one by hand and calls
    // UpdateDirections alone.
    hair->wobbles[0] = vec4(1.0f, 0.0f, 0.0f, 0.0f);
    hair->UpdateDirections();
    // The second-to-last particle's direction (0, -1, 0) gains 0.1 along x, renormalised.
    const float l = std::sqrt(1.01f);
    EXPECT_NEAR(hair->directions[2].x, 0.1f / l, 1e-5f);
    EXPECT_NEAR(hair->directions[2].y, -1.0f / l, 1e-5f);
    EXPECT_NEAR(hair->directions[1].x, 0.0f, 1e-6f);
}

TEST(HairSimTest, StrandCountsBeyondTheParticlesAreCutShort)
{
    const vec3 positions[] = {{0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, -2.0f, 0.0f}};
    Array<s32> strands(MemoryTag::VerletSim);
    strands.Add(2);
    strands.Add(5);
    // Of three particles one is the anchor, which leaves two. The first strand takes both, so the
    // second is cut from 5 to 0, and Reset and Step then have to cope with an empty strand.
    HairSim hair(positions, 3, strands, Verlet::RootTransform{});
    EXPECT_EQ(hair.GetStrandCounts()[0], 2);
    EXPECT_EQ(hair.GetStrandCounts()[1], 0);
    hair.Reset();
    hair.Step(1.0f / 30.0f);
    EXPECT_TRUE(std::isfinite(hair.current[2].y));
}
} // namespace
