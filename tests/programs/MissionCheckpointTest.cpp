// The demo's lantern errand: the DemoMission session skips the intro, after which the demo level's
// mission starts the errand and gives it its objective from the demo's objective file; its first
// tick saves a checkpoint of kind 2 where the player stands; the session moves the player aside
// and fails the errand, and the next rules update restores the checkpoint: the errand starts
// again as restored, with the player back where it was saved and its objective read back from
// the checkpoint. Completing the errand then marks its code complete, the autosave holds the
// code, and the program quits cleanly, storing the save slot in use as it closes.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
// The "(x, y, z)" that follows the first marker at or after the place.
std::string PositionAfter(const std::string& output, const char* marker, size_t from = 0)
{
    const size_t at = output.find(marker, from);
    const size_t open = at == std::string::npos ? at : output.find('(', at + std::char_traits<char>::length(marker));
    const size_t close = output.find(')', open);
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                    : output.substr(open, close - open + 1);
}

TEST(MissionCheckpointTest, AFailedErrandRestoresItsCheckpointAndACompletedOneIsSaved)
{
    const std::string base = std::string(::testing::TempDir()) + "mission_checkpoint_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string user = base + "_home";
    ProgramChild child;
    // The cancel triggers start from the configuration's switch.
    const pid_t pid = child.Start(log, {{"XDG_DATA_HOME", user}},
                                  {"-cfg", "demoSession = \"Data/Config/DemoMission.lua\"", "-cfg",
                                   "enableCancelTriggers = false"});
    ASSERT_GT(pid, 0);
    const bool quitCleanly = child.WaitForExit(120);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;

    const char* const steps[] = {
        "Lua: demo mission: intro skipped, cancel triggers false",
        "Game: checkpoint of kind 2 saved at",
        "Lua: Demo/Lantern: MissionStart false false",
        "Lua: demo mission: lantern running, player at",
        "Lua: demo mission: player moved to",
        "Lua: Demo/Lantern: MissionFail",
        "Lua: demo mission: lantern failed",
        "Game: player 0 spawned for team 1",
        "Lua: Demo/Lantern: MissionStart true false",
        "Lua: demo mission: restored, player back at the saved position, objective LIGHT_LANTERN false of 1",
        "Lua: Demo/Lantern: MissionComplete",
        "Lua: demo mission: LanternLit complete: true, post placed: false",
        "Lua: demo mission: done",
        "Game: exit requested",
    };
    size_t at = 0;
    for (const char* step : steps)
    {
        const size_t found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after the previous step: " << step << "\n" << output;
        at = found;
    }
    EXPECT_NE(output.find("lantern running, player at (2.00, 0.00, 3.00), post placed: true, "
                          "objective LIGHT_LANTERN false of 1"),
              std::string::npos)
        << output;

    // The checkpoint, the player the session saw, and the player the restore made share the place.
    const std::string saved = PositionAfter(output, "checkpoint of kind 2 saved at");
    const std::string respawned =
        PositionAfter(output, "spawned for team 1 (slot 0) at", output.find("demo mission: lantern failed"));
    EXPECT_EQ(saved, "(2.00, 0.00, 3.00)") << output;
    EXPECT_EQ(respawned, saved) << output;
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;

    // The autosave holds the code; closing with the game running stored the save slot in use.
    std::string autosave;
    std::string suspended;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(user, ignored))
        if (entry.path().filename() == "auto.sav")
            autosave = ReadWholeFile(entry.path().string());
        else if (entry.path().filename() == "susres.sav")
            suspended = ReadWholeFile(entry.path().string());
    EXPECT_NE(autosave.find("LanternLit"), std::string::npos) << autosave;
    EXPECT_NE(suspended.find("SaveSlot = 0;"), std::string::npos) << suspended;

    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
