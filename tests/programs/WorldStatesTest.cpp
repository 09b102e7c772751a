// The demo's world states: the DemoWorldStates session switches the level to "Ruined", which
// rebuilds the one tile the state overrides, reloads the nine active tiles, teleports the player
// onto tile (1, 0), where the tiles recentre with the origin following, and quits; no tile the
// window reaches on the way loads blocking on the main thread.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
TEST(WorldStatesTest, ASwitchRebuildsTheOverriddenTileAReloadRebuildsAllAndATeleportRecentres)
{
    const std::string base = std::string(::testing::TempDir()) + "world_states_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string user = base + "_home";
    ProgramChild child;
    const pid_t pid = child.Start(log, {{"XDG_DATA_HOME", user}},
                                  {"-cfg", "demoSession = \"Data/Config/DemoWorldStates.lua\""});
    ASSERT_GT(pid, 0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;

    const char* const steps[] = {
        "Lua: demo world states: intro skipped",
        "world state \"Ruined\": 1 tiles changed, 1 rebuilt",
        "tiles reloaded: 9",
        "Lua: demo world states: ruined",
        "tiles recentred on (1,0), origin offset (512, 0, 0)",
        "Lua: demo world states: teleported",
        "Lua: demo world states: done",
    };
    size_t at = 0;
    for (const char* step : steps)
    {
        const size_t found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after the previous step: " << step << "\n" << output;
        at = found;
    }
    EXPECT_EQ(output.find("blocking load on the main thread"), std::string::npos) << output;
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
