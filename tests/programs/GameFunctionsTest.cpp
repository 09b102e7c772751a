// The game library on the demo level: the DemoScripts session snaps the lantern to the ground,
// attaches it to the player and detaches it, lists the entities around the player, pushes the
// crate, destroys a domain (gone after the next tick), writes a save, moves the player away, loads
// the save (the player is back) and deletes it, switches the level to the world state "Ruined", then
// quits.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
TEST(GameFunctionsTest, TheDemoSessionMovesQueriesPushesAndSavesThroughTheGameLibrary)
{
    const std::string base = std::string(::testing::TempDir()) + "game_functions_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string user = base + "_home";
    ProgramChild child;
    const pid_t pid =
        child.Start(log, {{"XDG_DATA_HOME", user}}, {"-cfg", "demoSession = \"Data/Config/DemoScripts.lua\""});
    ASSERT_GT(pid, 0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;

    const char* const steps[] = {
        "Lua: demo scripts: unregistered functions: none",
        "Lua: demo scripts: lantern snapped to y 0.050 over the ground at 0",
        "Lua: demo scripts: attached true, parent is the player true, 0.00 from it",
        "Lua: demo scripts: detached true, parent nil",
        "Lua: demo scripts: around the player: ",
        "Lua: demo scripts: crate pushed ",
        "Lua: demo scripts: domain destroyed, found nil, still named DemoScriptsDomain",
        "Lua: demo scripts: after the next tick the domain is gone true",
        "Lua: demo scripts: player moved ",
        "Lua: demo scripts: save restored true",
        "Lua: demo scripts: save deleted",
        " then Ruined",
    };
    size_t at = 0;
    for (const char* step : steps)
    {
        const size_t found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after the previous step: " << step << "\n" << output;
        at = found;
    }
    // The player is among the entities listed around it.
    const size_t listed = output.find("around the player: ");
    const std::string names = output.substr(listed, output.find('\n', listed) - listed);
    EXPECT_NE(names.find("QuillPlayer"), std::string::npos) << names;
    // The crate was pushed at all.
    const size_t pushed = output.find("crate pushed ") + 13;
    EXPECT_GT(std::atof(output.c_str() + pushed), 0.01) << output.substr(pushed, 20);
    // Before the load the player stood well away from where the save has it.
    const size_t moved = output.find("player moved ") + 13;
    EXPECT_GT(std::atof(output.c_str() + moved), 5.0) << output.substr(moved, 20);
    EXPECT_EQ(output.find("timed out"), std::string::npos) << output;
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;
    // The deleted save is gone from the user folder; the autosave of the checkpoint stays.
    const std::string saves = user + "/Lanternworks/Hallowrun2/";
    EXPECT_FALSE(std::filesystem::exists(saves + "demo.sav"));
    EXPECT_TRUE(std::filesystem::exists(saves + "auto.sav"));

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
