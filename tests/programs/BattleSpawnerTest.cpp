// The demo level's goblin gate, four units behind the player's start, sends out a goblin on its
// first tick. Once the scripted Escape has skipped the opening cutscene, S walks the player back
// into it and it pounces; the demo battle script wins the battle, the beaten goblin bursts into
// candy in the arena and is removed, and three seconds later the gate sends out the next one.
// While the battle runs the exploration world is not drawn: the renderer's frames of the battle
// draw neither the level's meshes nor the player, and the frames after it draw them again.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
TEST(BattleSpawnerTest, SpawnedGoblinIsBeatenInTheHiddenWorldAndTheGateSendsTheNext)
{
    const std::string base = std::string(::testing::TempDir()) + "battle_spawner_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string input = base + "_input.txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    {
        std::ofstream script(input);
        // Escape (scan code 1) skips the cutscene; S (31) walks the player back to the gate.
        script << "6.0 key 1 1\n6.5 key 1 0\n7.0 key 31 1\n8.0 key 31 0\n";
    }
    ProgramChild child;
    ASSERT_GT(
        child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_INPUT_SCRIPT", input}, {"QUILL_STANDIN_REPORT", report},
                           {"QUILL_STANDIN_REPORT_TEXTURES", "1"}}),
        0);
    const char* next = "spawner GoblinGate spawned SpawnedMonsterGoblinGate1";
    ASSERT_TRUE(child.WaitForLog(log, next, 120)) << "the program stopped by itself\n" << ReadWholeFile(log);
    const bool stoppedCleanly = child.InterruptAndWait();
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(stoppedCleanly) << output;

    const char* const steps[] = {
        "spawner GoblinGate spawned SpawnedMonsterGoblinGate0",
        "monster SpawnedMonsterGoblinGate0 pounces",
        "battle starts (reward alias \"DemoGoblin\", free hit 0)",
        "battle arena \"Worlds/Arena/Arena.LevelData\" loaded into world 3",
        "candy reward effect at",
        "battle ends: won",
        "battle arena unloaded",
        "monster SpawnedMonsterGoblinGate0 defeated and removed",
        "world 0 simulates again",
        next,
    };
    size_t at = 0;
    for (const char* step : steps)
    {
        const size_t found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after the previous step: " << step << "\n" << output;
        at = found;
    }
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    const std::string text = ReadWholeFile(report);
    const HiddenStretch battle = FramesHidingWorldAfter(text, "sound: Event::start Battle/Beat", {"[RenderMesh/"});
    EXPECT_TRUE(!battle.frames.empty() || battle.loadingFrames > 0)
        << "the exploration world was drawn during the battle\n" << text;
    EXPECT_TRUE(battle.reshown) << "the exploration world was not drawn again after the battle\n" << text;
    for (const std::string& draw : WorldZeroDrawsInBattle(text, "sound: Event::start Battle/Beat"))
        ADD_FAILURE() << "the battle's frames draw the exploration world: " << draw;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(input.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
