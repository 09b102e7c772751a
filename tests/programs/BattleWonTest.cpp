// The demo level places a goblin a few units along the player's way. Once the scripted Escape has
// skipped the opening cutscene, W walks the player past it and it pounces; the battle is fought in
// the arena by the demo battle script, which wins it; the rewards reach the rules, the goblin is
// removed and world 0 simulates again. The battle camera shows the arena's shots as the script
// switches them: the party's turn on the goblin, the goblin's turn on the hero and the victory.
// The shot set streams in on the input/output threads, so whether the set-up's first shot is
// shown before the party's first turn (and blends from it, or cuts) depends on the machine's
// load; the turns' shots do not. The entity disabler volumes switch their props off at the
// start and back at the reset: only the volume holding the player turns its prop on.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
TEST(BattleWonTest, PouncingGoblinIsBeatenAndTheWorldResumes)
{
    // Named after this process: runs in other build folders share the temporary folder.
    const std::string base = std::string(::testing::TempDir()) + "battle_won_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string input = base + "_input.txt";
    const std::string user = base + "_home";
    {
        std::ofstream script(input);
        // Escape (scan code 1) skips the cutscene; W (17) walks the player into the goblin.
        script << "6.0 key 1 1\n6.5 key 1 0\n7.0 key 17 1\n10.0 key 17 0\n";
    }
    ProgramChild child;
    const pid_t pid = child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_INPUT_SCRIPT", input}});
    ASSERT_GT(pid, 0);
    const char* resumed = "world 0 simulates again";
    ASSERT_TRUE(child.WaitForLog(log, resumed, 100)) << "the program stopped by itself\n" << ReadWholeFile(log);
    const bool stoppedCleanly = child.InterruptAndWait();
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(stoppedCleanly) << output;

    // In this order: the pounce, the battle's start with the disablers, the arena, the camera's
    // shots turn by turn (each made for the turn's actor and target: the hero in slot 0, the
    // goblin in slot 3), the victory with its rewards, the goblin's removal, the disablers back,
    // world 0 simulating.
    const char* const steps[] = {
        "monster Goblin01 pounces",
        "battle starts (reward alias \"DemoGoblin\", free hit 0)",
        "disabler volume VolumeHome: 1 targets off for the battle",
        "battle arena \"Worlds/Arena/Arena.LevelData\" loaded into world 3",
        "battle camera: shot \"PlayerTurn1\" for actor 0, target 3 (blend ",
        "battle camera: shot \"MonsterTurn1\" for actor 3, target 0 (blend 0.50 s)",
        "battle camera: shot \"Victory\" for actor 3, target 0 (blend 1.00 s)",
        "battle ends: won, 40 experience, 7 candy",
        "OnBattleDone(true, false) sent to gQuill",
        "battle arena unloaded",
        "disabler volume VolumeHome: 1 targets on after the battle",
        "monster Goblin01 defeated and removed",
        resumed,
    };
    const char* missing = FirstStepOutOfOrder(output, steps);
    ASSERT_EQ(missing, nullptr) << "missing after the previous step: " << missing << "\n" << output;
    EXPECT_EQ(output.find("battle camera: no shot set"), std::string::npos) << output;
    EXPECT_NE(output.find("disabler volume VolumeFar: 1 targets off after the battle"), std::string::npos) << output;
    EXPECT_NE(output.find("candy 0 -> 7"), std::string::npos) << output;
    EXPECT_NE(output.find("experience +40 = 40"), std::string::npos) << output;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(input.c_str());
    }
}
} // namespace
