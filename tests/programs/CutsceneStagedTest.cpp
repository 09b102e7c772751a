// The demo's staged cutscene in the program: the DemoStaged session skips the opening cutscene and
// plays "Cutscenes/Staged". Its guard appears at the lantern "LanternB" (4, 0, -6), moves two units
// east, and is gone once the cutscene has ended; its footstep starts in the sound kit at the
// lantern; the player, held still while the cutscene plays, walks again under the scripted W key.
// While its walk cycle plays (1 s to 3 s) the clip's root stride carries the guard forward (+z) of
// the lantern's line; at the end of the walk it stands on that line again.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Place
{
    float x, y, z;
};

bool ReadPlace(const std::string& line, const std::string& key, Place& out)
{
    const size_t at = line.find(key);
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at + key.size(), "%f, %f, %f", &out.x, &out.y, &out.z) == 3;
}

float Distance(const Place& a, const Place& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(CutsceneStagedTest, TheGuardAppearsAtTheLanternMovesAndGoesAndThePlayerWalksAgain)
{
    const std::string base = std::string(::testing::TempDir()) + "cutscene_staged_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", user},
                           {"QUILL_INPUT_SCRIPT", "Data/Config/DemoStaged.input"},
                           {"QUILL_STANDIN_REPORT", report}},
                          {"-cfg", "demoSession = \"Data/Config/DemoStaged.lua\""}),
              0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;
    EXPECT_EQ(output.find("demo staged: timed out"), std::string::npos) << output;

    std::vector<Place> guard;
    Place before{}, after{};
    bool sawBefore = false, sawAfter = false, missing = false;
    std::string exists;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        Place place{};
        if (ReadPlace(line, "demo staged: guard at ", place))
            guard.push_back(place);
        else if (line.find("demo staged: guard missing") != std::string::npos)
            missing = true;
        else if (line.find("demo staged: guard exists ") != std::string::npos)
            exists = line.substr(line.find("exists ") + 7);
        else if (ReadPlace(line, "player before walking at ", place))
            before = place, sawBefore = true;
        else if (ReadPlace(line, "player after walking at ", place))
            after = place, sawAfter = true;
    }
    ASSERT_GE(guard.size(), 3u) << output;
    EXPECT_FALSE(missing) << output;
    const Place lantern{4.0f, 0.0f, -6.0f};
    EXPECT_LT(Distance(guard.front(), lantern), 0.01f) << output;
    EXPECT_LT(Distance(guard.back(), Place{6.0f, 0.0f, -6.0f}), 0.01f) << "two units east\n" << output;
    float stride = 0.0f;
    for (const Place& place : guard)
        stride = std::max(stride, place.z - lantern.z);
    EXPECT_GT(stride, 0.3f) << "the walk cycle's root stride\n" << output;
    EXPECT_EQ(exists, "false") << output;
    ASSERT_TRUE(sawBefore && sawAfter) << output;
    EXPECT_GT(Distance(before, after), 1.0f) << "the player walks again\n" << output;

    // The guard's footstep, started at the lantern where the guard set off.
    const std::string kit = ReadWholeFile(report);
    bool footstep = false;
    std::istringstream calls(kit);
    for (std::string line; std::getline(calls, line);)
    {
        Place at{};
        if (std::sscanf(line.c_str(), "sound: Event::start World/Step at %f %f %f", &at.x, &at.y, &at.z) == 3)
            footstep = footstep || Distance(at, lantern) < 0.01f;
    }
    EXPECT_TRUE(footstep) << kit;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
