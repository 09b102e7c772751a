// The demo battle runs on its script's "battle" library calls: the goblin of the demo level
// pounces on the walking player, and in the arena each of the hero's attacks reads the goblin's
// health and sets it lower, shows a status line and a popup number, plays a puff of dust and a
// thud at the goblin; the second blow knocks it out, the turn loop's death check finds the
// battle won and the victory pays the script's rewards. The sound kit hears a beat without
// position at the start and at the victory, and the thuds at the goblin between them; the screen
// shows the loading screen over the battle's black start, or arena frames that composite the
// Flash layer, where the battle HUD movie plays.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
struct BattleFrames
{
    unsigned beats = 0;       // the script's beats without position
    unsigned thuds = 0;       // the thuds at the goblin between the first two beats
    unsigned frames = 0;      // the renderer's frames of the arena: neither terrain nor meshes
    unsigned flashFrames = 0; // of them, those that composite the Flash layer
    unsigned loadingFrames = 0;
};

BattleFrames ReadBattleFrames(const std::string& report)
{
    BattleFrames out;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        if (line == "sound: Event::start Battle/Beat")
            ++out.beats;
        else if (out.beats == 1 && line == "sound: Event::start Battle/Thud at 0.00 0.00 4.00")
            ++out.thuds;
    }
    const HiddenStretch arena = FramesHidingWorldAfter(report, "sound: Event::start Battle/Beat",
                                                       {"[RenderMesh/", "[RenderQuadTerrainDynamic/"});
    out.frames = unsigned(arena.frames.size());
    out.loadingFrames = arena.loadingFrames;
    for (const std::string& frame : arena.frames)
        out.flashFrames += frame.find("[FlashUIComposite/") != std::string::npos ? 1 : 0;
    return out;
}

TEST(BattleScriptedTest, ScriptedBlowsWinTheBattleWithItsRewardsUnderTheBattleHud)
{
    const std::string base = std::string(::testing::TempDir()) + "battle_scripted_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string input = base + "_input.txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    {
        std::ofstream script(input);
        // Escape (scan code 1) skips the cutscene; W (17) walks the player into the goblin.
        script << "6.0 key 1 1\n6.5 key 1 0\n7.0 key 17 1\n10.0 key 17 0\n";
    }
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_INPUT_SCRIPT", input}, {"QUILL_STANDIN_REPORT", report},
                           {"QUILL_STANDIN_REPORT_TEXTURES", "1"}}),
              0);
    const char* resumed = "world 0 simulates again";
    ASSERT_TRUE(child.WaitForLog(log, resumed, 120)) << "the program stopped by itself\n" << ReadWholeFile(log);
    const bool stoppedCleanly = child.InterruptAndWait();
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(stoppedCleanly) << output;

    const char* const steps[] = {
        "battle starts (reward alias \"DemoGoblin\", free hit 0)",
        "battle arena \"Worlds/Arena/Arena.LevelData\" loaded into world 3",
        "Lua: battle script: the hero hits the goblin, health 10 -> 5",
        "Lua: battle script: the hero hits the goblin, health 5 -> 0",
        "candy reward effect at (0.00, 0.00, 4.00)",
        "battle ends: won, 40 experience, 7 candy",
        "battle arena unloaded",
        resumed,
    };
    const char* missing = FirstStepOutOfOrder(output, steps);
    ASSERT_EQ(missing, nullptr) << "missing after the previous step: " << missing << "\n" << output;
    EXPECT_NE(output.find("candy 0 -> 7"), std::string::npos) << output;

    const std::string text = ReadWholeFile(report);
    const BattleFrames battle = ReadBattleFrames(text);
    EXPECT_EQ(battle.beats, 2u) << text;
    EXPECT_EQ(battle.thuds, 2u) << "one thud at the goblin for each blow\n" << text;
    // The demo's blows come at once, while the screen is still black from the battle's start: the
    // loading screen shows over it for at least a second, into the battle's fade to black at its
    // end, and the arena's frames seldom reach the screen.
    EXPECT_GT(battle.loadingFrames + battle.flashFrames, 0u) << battle.frames << " frames of the arena\n" << text;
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
