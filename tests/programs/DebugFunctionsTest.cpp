// The debug library in the running program, its packs keeping their names: the DemoDebug session
// prints the level's name, loads a camera settings resource and lists its attributes, slows the
// simulation to half speed for two seconds and locks it to the frame rate for one, then quits.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
// The text of the line that starts with the prefix, after it; "" without one.
std::string LineAfter(const std::string& output, const std::string& prefix)
{
    const size_t at = output.find(prefix);
    if (at == std::string::npos)
        return "";
    const size_t start = at + prefix.size();
    return output.substr(start, output.find('\n', start) - start);
}

TEST(DebugFunctionsTest, TheDemoSessionNamesTheLevelListsAResourceAndSteersTheSimulationClock)
{
    const std::string base = std::string(::testing::TempDir()) + "debug_functions_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string user = base + "_home";
    ProgramChild child;
    const pid_t pid =
        child.Start(log, {{"XDG_DATA_HOME", user}},
                    {"-cfg", "demoSession = \"Data/Config/DemoDebug.lua\"", "-cfg", "DiscardAssetNames = false"});
    ASSERT_GT(pid, 0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;
    EXPECT_EQ(output.find("demo debug: timed out"), std::string::npos) << output;

    // The level's resource name (kept, since the packs keep their names here), lower-cased with
    // "/" separators.
    EXPECT_EQ(LineAfter(output, "Lua: demo debug: level "), "worlds/demo/demo.leveldata") << output;

    // A row of the table, and the attribute names of the camera settings type.
    const std::string row = LineAfter(output, "Lua: demo debug: row ");
    EXPECT_GT(std::atoi(row.c_str()), 0) << output;
    const std::string attributes = LineAfter(output, "Lua: demo debug: attributes ");
    EXPECT_NE(attributes.find("FieldOfView"), std::string::npos) << output;

    // The player's collision layer, through its physics component.
    EXPECT_NE(LineAfter(output, "Lua: demo debug: collision layer ").find(" set to 5"), std::string::npos) << output;

    // Half speed: at most 30 ticks a second (33 with a frame's slack at either end).
    const std::string slowed = LineAfter(output, "Lua: demo debug: slowed ");
    double seconds = 0.0;
    int slowTicks = -1;
    ASSERT_EQ(std::sscanf(slowed.c_str(), "%lf s, %d ticks", &seconds, &slowTicks), 2) << output;
    EXPECT_GE(seconds, 2.0);
    EXPECT_GT(slowTicks, 0) << slowed;
    EXPECT_LE(slowTicks, int(33.0 * seconds) + 2) << slowed;

    // Locked to the frame rate: at most one tick a frame.
    const std::string locked = LineAfter(output, "Lua: demo debug: locked ");
    int frames = 0;
    int lockedTicks = -1;
    ASSERT_EQ(std::sscanf(locked.c_str(), "%d frames, %d ticks", &frames, &lockedTicks), 2) << output;
    EXPECT_GT(lockedTicks, 0) << locked;
    EXPECT_LE(lockedTicks, frames) << locked;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
