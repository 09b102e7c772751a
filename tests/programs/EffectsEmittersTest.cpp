// The demo's emitters: the program on the demo data, with the scripted walk past the fountain,
// draws the fountain's spray (along its spline) and its wind-blown mist beside the walking dust,
// and the player's steps play the step effects of the ground under them; an interrupt then stops it
// cleanly.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
constexpr const char* kParticleDraws = "[RenderParticleAdvanced/P0]x";

// The particle draws of a frame line ("[label]xN ..."), 0 when it draws none.
unsigned long ParticleDrawsOf(const std::string& line)
{
    if (line.rfind("frame ", 0) != 0)
        return 0;
    const size_t entry = line.find(kParticleDraws);
    if (entry == std::string::npos)
        return 0;
    return std::strtoul(line.c_str() + entry + std::char_traits<char>::length(kParticleDraws), nullptr, 10);
}

TEST(EffectsEmittersTest, TheFountainSpraysBesideTheDustAndStepsPlayTheirEffects)
{
    const std::string stem = std::string(::testing::TempDir()) + "effects_emitters_" + std::to_string(getpid());
    const std::string log = stem + "_log.txt";
    const std::string report = stem + "_report.txt";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"XDG_DATA_HOME", stem + "_home"},
                                {"QUILL_INPUT_SCRIPT", "Data/Config/DemoPlays.input"},
                                {"QUILL_STANDIN_REPORT", report}}),
              0);
    // W goes down at 7 s of the main world's clock and the player walks up the path with the
    // fountain ahead: one frame drawing the dust, the spray and the mist, and a step effect
    // logged, are what is waited for.
    const std::string stepLine = "step effects of \"QuillPlayer\" on material ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    unsigned long mostDraws = 0;
    bool stepped = false;
    while ((mostDraws < 3 || !stepped) && std::chrono::steady_clock::now() < deadline)
    {
        std::istringstream lines(ReadWholeFile(report));
        for (std::string line; std::getline(lines, line);)
            mostDraws = std::max(mostDraws, ParticleDrawsOf(line));
        stepped = ReadWholeFile(log).find(stepLine) != std::string::npos;
        if (mostDraws < 3 || !stepped)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const bool stopped = child.InterruptAndWait();
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(stopped) << output;
    EXPECT_GE(mostDraws, 3u) << "no frame drew the fountain's particles beside the dust\n" << output;
    const size_t step = output.find(stepLine);
    ASSERT_NE(step, std::string::npos) << "no step played its effect\n" << output;
    // The steps take the ground's material (the path's dirt or the grass beside it), not the
    // body's flesh.
    const unsigned long material = std::strtoul(output.c_str() + step + stepLine.size(), nullptr, 10);
    EXPECT_TRUE(material == 2 || material == 13) << "steps on material " << material << "\n" << output;
    EXPECT_EQ(output.find("particle system '"), std::string::npos) << "a particle system failed to load\n" << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
