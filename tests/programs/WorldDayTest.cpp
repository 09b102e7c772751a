// The demo level's day: the DemoDay session sets the clock to 19:00, runs it at an hour a second
// and quits after 23:00. On the way the climate's night slot comes into force (a "Game:" line),
// and the level's audio environment keeps its wind loop playing all along: the sound kit starts
// it once. The frames draw the sea the climate blends, which changes with the night, and the
// weathers' sky, sun and moon glow around the player all along.

#include "ProgramChild.h"
#include "TextCount.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
TEST(WorldDayTest, TheClockPassesIntoTheNightSlotWhileTheWindPlaysOn)
{
    const std::string base = std::string(::testing::TempDir()) + "world_day_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    ProgramChild child;
    const pid_t pid = child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_STANDIN_REPORT", report}, {"QUILL_STANDIN_REPORT_TEXTURES", "1"}},
                                  {"-cfg", "demoSession = \"Data/Config/DemoDay.lua\""});
    ASSERT_GT(pid, 0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;

    // The clock in order: the evening, the night slot coming into force at 21:00, the late night.
    const char* const steps[] = {
        "Lua: demo day: evening",
        "Lua: demo day: clock 20:",
        "Game: climate slot 1 (21:00-05:00) in force in world 0",
        "Lua: demo day: clock 21:",
        "Lua: demo day: clock 23:",
        "Lua: demo day: done",
    };
    const char* missing = FirstStepOutOfOrder(output, steps);
    EXPECT_EQ(missing, nullptr) << "missing after the previous step: " << missing << "\n" << output;
    EXPECT_EQ(CountOccurrences(output, "Game: climate slot 1 "), 1u) << output;
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;

    const std::string kit = ReadWholeFile(report);
    EXPECT_EQ(CountOccurrences(kit, "sound: Event::start Ambience/Wind\n"), 1u) << kit.substr(0, 4000);

    // The sea the frames draw is the climates' blend, not the level's own water: by day the day's
    // sea (the level's) keeps its detail to the horizon, one draw of the full shader; the night's
    // water gives its far rows to the simple shader, so night frames draw both.
    unsigned dayFrames = 0;
    unsigned nightFrames = 0;
    unsigned dayAfterNight = 0;
    bool lastOceanFrameAtNight = false;
    std::istringstream lines(kit);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) != 0 || line.find("[RenderOcean/P0]x1") == std::string::npos)
            continue;
        lastOceanFrameAtNight = line.find("[RenderOceanSimple/P0]x1") != std::string::npos;
        if (lastOceanFrameAtNight)
            ++nightFrames;
        else if (nightFrames == 0)
            ++dayFrames;
        else
            ++dayAfterNight;
    }
    EXPECT_GT(dayFrames, 0u) << kit.substr(0, 4000);
    EXPECT_GT(nightFrames, 0u) << kit.substr(0, 4000);
    EXPECT_EQ(dayAfterNight, 0u) << "the night's water stays once it has come";
    EXPECT_TRUE(lastOceanFrameAtNight);

    // The day's and the night's weathers place their sky, sun and moon effects around the player:
    // their particles draw with the glow texture through the evening and into the night.
    TickSpan glowing;
    std::istringstream draws(kit);
    std::string frame;
    for (std::string line; std::getline(draws, line);)
    {
        if (line.rfind("frame ", 0) == 0)
            frame = line;
        else if (line.rfind("draw ", 0) == 0 && line.find("[RenderParticle") != std::string::npos &&
                 line.find("=Textures/Glow.Txtr") != std::string::npos)
            glowing.Add(frame);
    }
    EXPECT_GT(glowing.Ticks(), 120) << "the weather's glow draws for two seconds of the world's clock at least\n"
                                    << kit.substr(0, 4000);

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
