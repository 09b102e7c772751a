// With demoBattleMenus the demo battle script lets the player fight the hero's turns: at each of
// them the action menu opens, Space (the first party member's action) chooses its highlighted
// item, Attack, and the hero's attack plays; a further Space while it plays is the timed press,
// graded by its distance from the attack's impact frame. The battle is still won by the hero's
// two blows and the world simulates again.
//
// What the player hears is read in the sound kit's calls: the choice's cue, the reticle coming up
// once per attack and the cue of each grade.
//
// The keys are pressed again and again through the fight rather than at fixed moments: when the
// menu opens depends on how fast the arena streams in. Presses that land in the menu choose, the
// first one while the attack plays is graded (a grade for every timing: Amazing, Nice, Fail or too
// late), and the rest are spent on nothing.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>

namespace
{
TEST(BattleMenuAttackTest, SpaceChoosesTheAttackAndItsTimedPressIsGraded)
{
    // Named after this process: runs in other build folders share the temporary folder.
    const std::string base = std::string(::testing::TempDir()) + "battle_menu_attack_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string user = base + "_home";
    const std::string report = base + "_report.txt";
    std::remove(report.c_str());
    // The shipped input: Escape skips the cutscene, W walks the player into the goblin, then Space is tapped
    // every 0.3 s for the rest of the run.
    const char* const input = "Data/Config/DemoBattleMenus.input";
    ProgramChild child;
    const pid_t pid = child.Start(
        log, {{"XDG_DATA_HOME", user}, {"QUILL_INPUT_SCRIPT", input}, {"QUILL_STANDIN_REPORT", report}},
        {"-cfg", "demoBattleMenus = true"});
    ASSERT_GT(pid, 0);
    const char* resumed = "world 0 simulates again";
    ASSERT_TRUE(child.WaitForLog(log, resumed, 120)) << "the program stopped by itself\n" << ReadWholeFile(log);
    const bool stoppedCleanly = child.InterruptAndWait();
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(stoppedCleanly) << output;

    // Each of the hero's turns: the menu, the choice, the attack's timed press.
    const char* const steps[] = {
        "battle starts (reward alias \"DemoGoblin\", free hit 0)",
        "battle script: the hero's menu opens",
        "battle menu: slot 0 chooses \"attack\"",
        "battle script: the menu chose \"attack\"",
        "battle input: first hit pressed at frame ",
        "battle script: the hero hits the goblin, health 10 -> 5",
        "battle script: the hero's menu opens",
        "battle menu: slot 0 chooses \"attack\"",
        "battle input: first hit pressed at frame ",
        "battle script: the hero hits the goblin, health 5 -> 0",
        "battle ends: won, 40 experience, 7 candy",
        resumed,
    };
    const char* missing = FirstStepOutOfOrder(output, steps);
    ASSERT_EQ(missing, nullptr) << "missing after the previous step: " << missing << "\n" << output;

    // Every graded press names its frame and a grade that fits it (impact 40, amazing within 2,
    // nice within 5, too late from frame 45).
    const std::regex graded("first hit pressed at frame (-?[0-9]+): (Amazing|Nice|Fail|too late)");
    int grades = 0;
    int failed = 0;
    for (std::sregex_iterator it(output.begin(), output.end(), graded), end; it != end; ++it, ++grades)
    {
        const int frame = std::stoi((*it)[1]);
        const std::string grade = (*it)[2];
        failed += grade == "Fail" || grade == "too late" ? 1 : 0;
        const int distance = frame > 40 ? frame - 40 : 40 - frame;
        const char* expected = frame >= 45 ? "too late" : distance <= 2 ? "Amazing" : distance <= 5 ? "Nice" : "Fail";
        EXPECT_EQ(grade, expected) << "frame " << frame;
    }
    EXPECT_EQ(grades, 2) << "one graded press per attack\n" << output;

    const std::string sounds = ReadWholeFile(report);
    const auto heard = [&sounds](const char* cue)
    {
        const std::string line = std::string("sound: Event::start ") + cue + "\n";
        int count = 0;
        for (size_t at = sounds.find(line); at != std::string::npos; at = sounds.find(line, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(heard("UI/Battle/GUI_Combat_CursorSelect"), 2) << sounds;
    EXPECT_EQ(heard("UI/Battle/GUI_Combat_TimingReticle"), 2) << "the reticle comes up once per attack\n" << sounds;
    EXPECT_EQ(heard("UI/Experience/GUI_CombatButtonFail"), failed) << sounds;
    EXPECT_EQ(heard("UI/Battle/GUI_Combat_TimingReticle_Input"), grades - failed) << sounds;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
