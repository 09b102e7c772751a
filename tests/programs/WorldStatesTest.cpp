// The demo's world states: the DemoWorldStates session stands the player in the cave mouth, whose
// scope streams the cave in, switches the level to "Ruined", which rebuilds the one tile the state
// overrides and streams the state's own, dry cave in place of the cave, and reloads the nine active
// tiles and the cave's scope; it switches back, which rebuilds that tile, streams the cave again and
// reloads tiles and scope once more, teleports the player onto tile (1, 0), where the tiles recentre
// with the origin following, and quits; no tile the window reaches on the way loads blocking on the
// main thread. The sound kit's report hears the cave's drip stop while the level is ruined and
// start again when it is back.

#include "TextCount.h"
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
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    ProgramChild child;
    const pid_t pid = child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_STANDIN_REPORT", report}},
                                  {"-cfg", "demoSession = \"Data/Config/DemoWorldStates.lua\""});
    ASSERT_GT(pid, 0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;

    // The cave's scope (its object data and row) loads with its dust and light, the ruined state
    // streams its dry cave (with them too) in its place and back again, and each reload makes both
    // again.
    const std::string loaded = "scope loaded: ";
    const auto scopeOf = [&](const std::string& data)
    {
        const size_t nameAt = output.find(loaded + data + ":");
        if (nameAt == std::string::npos)
            return std::string();
        const size_t rowAt = nameAt + loaded.size() + data.size() + 1;
        return output.substr(nameAt + loaded.size(), output.find(':', rowAt) - nameAt - loaded.size());
    };
    const std::string cave = scopeOf("Worlds/Demo/Cave.ObjectData");
    const std::string dry = scopeOf("Worlds/Demo/CaveRuined.ObjectData");
    ASSERT_FALSE(cave.empty()) << output;
    ASSERT_FALSE(dry.empty()) << "the ruined state streams its own cave\n" << output;
    const std::string entities = ": FX1_" + cave + " Light2_" + cave + "\n";
    const std::string dryEntities = ": FX1_" + dry + " Light2_" + dry + "\n";
    const std::string steps[] = {
        "Lua: demo world states: intro skipped",
        loaded + cave + entities,
        "Lua: demo world states: in the cave mouth",
        "scope unloaded: " + cave + "\n",
        loaded + dry + dryEntities,
        "world state \"Ruined\": 1 tiles changed, 1 rebuilt",
        "scope remade: " + dry + dryEntities,
        "tiles reloaded: 9, scopes reloaded: 1",
        "Lua: demo world states: ruined",
        "scope unloaded: " + dry + "\n",
        loaded + cave + entities,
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

    // The drip plays in the cave, stops when the dry cave takes its place, plays again when the cave
    // is back (the reloads in between keep what plays) and stops when the teleport leaves the mouth.
    const std::string kit = ReadWholeFile(report);
    const std::string start = "sound: Event::start World/Drip\n";
    const std::string stop = "sound: Event::stop immediate World/Drip\n";
    EXPECT_EQ(CountOccurrences(kit, start), 2u) << kit;
    EXPECT_EQ(CountOccurrences(kit, stop), 2u) << kit;
    size_t heard = 0;
    for (const std::string& call : {start, stop, start, stop})
    {
        heard = kit.find(call, heard);
        ASSERT_NE(heard, std::string::npos) << "missing after the previous call: " << call << kit;
    }

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
