// The demo's dust is textured: the program on the demo data, with the scripted walk along the
// dusty path, loads the dust's settings from their binary pack entry, asks for the dust's albedo
// texture at priority 100 and, once the texture is there, draws the dust with the particle
// technique and the texture bound while the player walks; an interrupt then stops it cleanly.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
constexpr const char* kDustDraw = "[RenderParticleAdvanced/P0]";

// A frame line that draws the dust with a texture bound: its entry "[label]xN tM" has M above 0.
bool DrawsTexturedDust(const std::string& line)
{
    if (line.rfind("frame ", 0) != 0)
        return false;
    const size_t entry = line.find(kDustDraw);
    const size_t textured = entry != std::string::npos ? line.find(" t", entry) : std::string::npos;
    return textured != std::string::npos && std::strtoul(line.c_str() + textured + 2, nullptr, 10) > 0;
}

TEST(ParticlesTexturedTest, TheWalkRaisesTexturedDust)
{
    const std::string stem = std::string(::testing::TempDir()) + "particles_textured_" + std::to_string(getpid());
    const std::string log = stem + "_log.txt";
    const std::string report = stem + "_report.txt";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"QUILL_INPUT_SCRIPT", "Data/Config/DemoPlays.input"}, {"QUILL_STANDIN_REPORT", report}}),
              0);
    // W goes down at 7 s of the main world's clock: the dust shows while the player walks. How many
    // frames the walk gets depends on the machine's speed, so one frame drawing the textured dust
    // is what is waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    size_t dustFrames = 0;
    while (dustFrames == 0 && std::chrono::steady_clock::now() < deadline)
    {
        std::istringstream lines(ReadWholeFile(report));
        for (std::string line; std::getline(lines, line);)
            dustFrames += DrawsTexturedDust(line) ? 1 : 0;
        if (dustFrames == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const bool stopped = child.InterruptAndWait();
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(stopped) << output;
    EXPECT_GT(dustFrames, 0u) << "no frame drew the dust with its texture\n" << output;

    EXPECT_EQ(output.find("particle system '"), std::string::npos) << "a particle system failed to load\n" << output;
    // The dust's albedo is the one particle texture of the demo; the log names it.
    EXPECT_NE(output.find("particle texture 'Textures/Dust.Txtr' requested at priority 100"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
