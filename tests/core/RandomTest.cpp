/*
 * Checks the random generator against the standard Mersenne Twister and then the two noise tables
 * filled from such generators. The generator differs from std::mt19937 in its seeding and in
 * handing out the seed words before the first twist, so the reference engine is loaded with a
 * prepared state instead of being seeded. The noise tests look for zeros at integers, continuity
 * and repeatability from a start value.
 */
#include "core/GradientNoise.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace
{
// The output step of the Mersenne Twister, repeated here so that results can be predicted from raw
// state words.
u32 Temper(u32 y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

TEST(RandomTest, SeedWordsComeOutFirstThenTheStandardSequence)
{
    for (u32 start : {1u, 5489u, 0xDEADBEEFu})
    {
        SCOPED_TRACE(start);
        RandomGenerator g(start);
        u32 words[624];
        words[0] = start;
        // Each word is the one before times 69069, wrapping at 32 bits.
        for (u32 i = 1; i < 624; ++i)
            words[i] = words[i - 1] * 69069u;
        for (u32 i = 0; i < 624; ++i)
            ASSERT_EQ(g.NextUInt32(), Temper(words[i])) << i;

        // A standard engine holding the same 624 words, about to twist.
        std::stringstream state;
        for (u32 w : words)
            state << w << ' ';
        // The number after the words is the read position. At 624 all words count as used, so the
        // reference twists on its next call, just as g must.
        state << 624;
        std::mt19937 reference;
        state >> reference;
        // 2000 draws go through the 624 words more than three times, so several twists are
        // compared.
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(g.NextUInt32(), reference()) << i;
    }
}

TEST(RandomTest, StartValuesAndFloatRanges)
{
    RandomGenerator one;
    // The default start is 1. Tempering turns 1 into 0x81, then 0x400081, then 0x400091.
    EXPECT_EQ(one.NextUInt32(), 0x00400091u);
    EXPECT_EQ(one.GetStartValue(), 1u);
    // A start of 0 would make all words 0, and the sequence would stay 0 forever, so it acts as 1.
    // The 700 draws reach past the first twist.
    RandomGenerator zero(0);
    RandomGenerator alsoOne(1);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(zero.NextUInt32(), alsoOne.NextUInt32());
    zero.Reinit(7);
    EXPECT_EQ(zero.GetIndex(), 0u);
    EXPECT_EQ(zero.PeekWord(), 7u);

    RandomGenerator g(99);
    for (int i = 0; i < 10000; ++i)
    {
        // An empty range must return its bound exactly, without rounding.
        ASSERT_EQ(g.NextFloatRange(2.5f, 2.5f), 2.5f);
        const float f = g.NextFloatRange(0, 1);
        ASSERT_TRUE(f >= 0.0f && f <= 1.0f) << f;
    }
    EXPECT_EQ(&GetGeneralRandomGenerator(), &GetGlobalRandomGenerator(0));
}

TEST(RandomTest, GradientNoiseIsZeroAtIntegersAndContinuous)
{
    GradientNoise a(MemoryTag::Misc);
    GradientNoise b(MemoryTag::Misc);
    EXPECT_TRUE(a.IsBuilt());
    EXPECT_EQ(a.GetStartValue(), 12345u);
    // The negative values matter because truncation and floor differ below zero.
    for (float x : {0.0f, 1.0f, -1.0f, 17.0f, -300.0f, 1000.0f})
    {
        EXPECT_EQ(a.Noise1D(x), 0.0f) << x;
        EXPECT_NEAR(a.Noise1D(x - 1e-3f), 0.0f, 5e-3f) << x;
        EXPECT_NEAR(a.Noise1D(x + 1e-3f), 0.0f, 5e-3f) << x;
    }
    std::mt19937 rng(1);
    float largest = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const float x = std::uniform_real_distribution<float>(-1000, 1000)(rng);
        const float v = a.Noise1D(x);
        ASSERT_EQ(v, b.Noise1D(x));
        ASSERT_LE(std::fabs(v), 1.0f);
        ASSERT_NEAR(a.Noise1D(x + 1e-3f), v, 1e-2f) << x; // no jumps
        largest = std::max(largest, std::fabs(v));
    }
    EXPECT_GT(largest, 0.1f); // not flat

    // Another start value must give other noise. The differences are summed over 100 points,
    // because single points could agree by chance.
    b.InitTables(777);
    float difference = 0;
    for (int i = 0; i < 100; ++i)
        difference += std::fabs(a.Noise1D(i + 0.5f) - b.Noise1D(i + 0.5f));
    EXPECT_GT(difference, 0.0f);
    b.InitTables(12345);
    EXPECT_EQ(a.Noise1D(3.25f), b.Noise1D(3.25f));
}

TEST(RandomTest, ParticleNoiseTableIsAPermutationWithUnitGradients)
{
    ParticleNoiseTable table;
    RandomGenerator g;
    ParticleNoiseTable::Build(table, g);
    // 256 entries below 256 without a repeat must contain each number once.
    bool seen[256] = {};
    for (u32 p : table.permutation)
    {
        ASSERT_LT(p, 256u);
        ASSERT_FALSE(seen[p]);
        seen[p] = true;
    }
    for (u32 i = 0; i < 256; ++i)
    {
        ASSERT_LE(std::fabs(table.gradients1D[i]), 1.0f);
        ASSERT_NEAR(std::hypot(table.gradients2D[i][0], table.gradients2D[i][1]), 1.0f, 1e-5f);
    }
    // 256 * 4 draws in total: the generator has moved on by exactly that many.
    RandomGenerator fresh;
    for (int i = 0; i < 1024; ++i)
        fresh.NextUInt32();
    EXPECT_EQ(g.NextUInt32(), fresh.NextUInt32());
}
} // namespace
