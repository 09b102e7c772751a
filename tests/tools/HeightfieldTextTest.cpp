#include "tools/HeightfieldText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(HeightfieldTextTest, TheListedFormKeepsItsSamplesAndTheFormulaRepeatsOverTheSide)
{
    u32 side = 0;
    std::vector<u16> samples;
    std::string error;
    ASSERT_TRUE(HeightfieldText::Read("# two by two\n2\n0 1\n65535 7 # last\n", side, samples, error)) << error;
    EXPECT_EQ(side, 2u);
    EXPECT_EQ(samples, (std::vector<u16>{0, 1, 65535, 7}));

    // One wave along x of 10 units over a scale of 100: 0 at x = 0, the crest (6553.5, rounded
    // to 6554) half-way, and the same heights on every row.
    ASSERT_TRUE(HeightfieldText::Read("side 8\nscale 100\nwave 10 1 0\n", side, samples, error)) << error;
    ASSERT_EQ(side, 8u);
    EXPECT_EQ(samples[0], 0u);
    EXPECT_EQ(samples[4], 6554u);
    EXPECT_EQ(samples[2], samples[6]) << "the wave is symmetric about its crest";
    EXPECT_EQ(samples[5 * 8 + 4], 6554u);

    // Flat within 2 samples of (0, 0), measured across the edges: the last column is as near the
    // centre as the second.
    ASSERT_TRUE(
        HeightfieldText::Read("side 16\nscale 50\nwave 5 1 1\nwave 2 3 0 90\nflat 0 0 2 6\n", side, samples, error))
        << error;
    for (u32 at : {0u, 1u, 15u, 16u * 15u, 16u * 15u + 15u, 16u + 1u})
        EXPECT_EQ(samples[at], 0u) << at;
    EXPECT_GT(samples[8 * 16 + 8], 0u);
}

TEST(HeightfieldTextTest, MalformedTextIsRefused)
{
    u32 side = 0;
    std::vector<u16> samples;
    std::string error;
    for (const char* text :
         {"", "# nothing\n", "0\n", "2\n1 2 3\n", "2\n1 2 3 70000\n", "side 8\nwave 1 1 0\n", "scale 10\n",
          "side 5000\nscale 1\n", "side 8\nscale 1\nwave 1 0.5 0\n", "side 8\nscale 1\nflat 0 0 4 2\n",
          "side 8\nscale 1\nflat 0 0 1 2\nflat 1 1 1 2\n", "side 8\nscale 1\nhills 3\n",
          // Samples or words left over.
          "2\n1 2 3 4 5\n", "side 8.5\nscale 1\n", "side 8\nscale 1\nwave 1 1 0 9O\n",
          "side 8\nscale 1\nwave 1 1 0 90 4\n",
          // Heights a double cannot hold: too dense a wave, a phase past the range, waves that
          // add up to infinity (also where the flat disc multiplies it by 0).
          "side 8\nscale 1\nwave 1 1e308 0\n", "side 8\nscale 1\nwave 1 1 0 1e308\n",
          "side 8\nscale 1\nwave 1e308 1 0\nwave 1e308 1 0\n",
          "side 8\nscale 1\nwave 1e308 1 0\nwave 1e308 1 0\nflat 4 0 1 2\n"})
        EXPECT_FALSE(HeightfieldText::Read(text, side, samples, error)) << text;
}
} // namespace
