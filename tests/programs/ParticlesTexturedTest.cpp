// The demo's dust is textured: the program on the demo data, with the scripted walk along the
// dusty path, loads the dust's settings from their binary pack entry, asks for the dust's albedo
// texture at priority 100 and, once the texture is there, draws the dust with the particle
// technique and the texture bound while the player walks; an interrupt then stops it cleanly. Played
// through, every particle draw of the demo binds its system's own texture: the dust and the steps'
// puffs show theirs, and the candy of the beaten goblin asks for its own.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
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
    // The dust's albedo is asked for at the priority of particle textures; the log names it.
    EXPECT_NE(output.find("particle texture 'Textures/Dust.Txtr' requested at priority 100"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}

// The textures a particle draw line ("draw N label ... ps0=... ") binds in its pixel sampler slots.
std::set<std::string> ParticleDrawTextures(const std::string& line, bool& particle)
{
    std::set<std::string> textures;
    std::istringstream words(line);
    std::string word, label;
    words >> word >> word >> label; // "draw", its number, its label
    particle = label.rfind("[RenderParticle", 0) == 0;
    while (particle && words >> word)
        if (word.rfind("ps", 0) == 0 && word.find('=') != std::string::npos)
            textures.insert(word.substr(word.find('=') + 1));
    return textures;
}

TEST(ParticlesTexturedTest, EveryDemoParticleDrawBindsItsSystemsOwnTexture)
{
    DemoPlaysRun run;
    ASSERT_NO_FATAL_FAILURE(run.Run("particles_textures", {{"QUILL_STANDIN_REPORT_TEXTURES", "1"}}));
    std::map<std::string, size_t> drawsOf;
    size_t untextured = 0;
    std::string firstUntextured;
    std::istringstream lines(run.text);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("draw ", 0) != 0)
            continue;
        bool particle = false;
        const std::set<std::string> textures = ParticleDrawTextures(line, particle);
        if (!particle)
            continue;
        bool own = false;
        for (const std::string& texture : textures)
            if (texture.rfind("Textures/", 0) == 0)
            {
                ++drawsOf[texture];
                own = true;
            }
        if (!own && untextured++ == 0)
            firstUntextured = line;
    }
    EXPECT_EQ(untextured, 0u) << "a particle draw without its own texture, first: " << firstUntextured;
    // The path's dust and the steps' puffs are drawn; the candy of the beaten goblin asks for its own.
    for (const char* texture : {"Textures/Dust.Txtr", "Textures/Puff.Txtr"})
        EXPECT_GT(drawsOf[texture], 0u) << texture;
    EXPECT_NE(run.output.find("particle texture 'Textures/CandyRewardA.Txtr' requested"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("has no Albedo texture"), std::string::npos) << run.output;
}
} // namespace
