// The demo's world states: the DemoWorldStates session stands the player in the cave mouth, whose
// scope streams the cave in, switches the level to "Ruined", which rebuilds the one tile the state
// overrides, and reloads the nine active tiles and the cave's scope; it switches back, which rebuilds
// that tile and reloads tiles and scope once more, teleports the player onto tile (1, 0), where the
// tiles recentre with the origin following, and quits; no tile the window reaches on the way loads
// blocking on the main thread.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
TEST(WorldStatesTest, ASwitchAndBackRebuildTheOverriddenTileReloadsRemakeTilesAndScopesATeleportRecentres)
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

    // The cave's scope (its object data and row) loads with its dust and light, and each reload makes
    // both again.
    const std::string loaded = "scope loaded: ";
    const size_t nameAt = output.find(loaded + "Worlds/Demo/Cave.ObjectData:");
    ASSERT_NE(nameAt, std::string::npos) << output;
    const size_t rowAt = nameAt + loaded.size() + std::string("Worlds/Demo/Cave.ObjectData:").size();
    const std::string cave = output.substr(nameAt + loaded.size(), output.find(':', rowAt) - nameAt - loaded.size());
    const std::string entities = ": FX1_" + cave + " Light2_" + cave + "\n";
    const std::string steps[] = {
        "Lua: demo world states: intro skipped",
        loaded + cave + entities,
        "Lua: demo world states: in the cave mouth",
        "world state \"Ruined\": 1 tiles changed, 1 rebuilt",
        "scope remade: " + cave + entities,
        "tiles reloaded: 9, scopes reloaded: 1",
        "Lua: demo world states: ruined",
        "world state \"\": 1 tiles changed, 1 rebuilt",
        "scope remade: " + cave + entities,
        "tiles reloaded: 9, scopes reloaded: 1",
        "Lua: demo world states: back",
        "scope unloaded: " + cave + "\n",
        "tiles recentred on (1,0), origin offset (512, 0, 0)",
        "Lua: demo world states: teleported",
        "Lua: demo world states: done",
    };
    size_t at = 0;
    for (const std::string& step : steps)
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
