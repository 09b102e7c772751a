// The demo level's mission starts the opening cutscene; the scripted input presses Escape once the
// skip delay has passed, which skips it. The program's log then shows every cutscene-mode switch
// back off, and the sound kit's report shows the cutscene's chime started and stopped.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
TEST(CutsceneSkippedTest, EscapeSkipsTheOpeningCutsceneAndCutsceneModeEnds)
{
    // Named after this process: runs in other build folders share the temporary folder.
    const std::string base = std::string(::testing::TempDir()) + "cutscene_skipped_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string input = base + "_input.txt";
    const std::string user = base + "_home";
    {
        // The intro ends by itself at 20 s; the skip delay is 80 steps. Escape (scan code 1) goes
        // down at 6 s of simulated time, when the chime (0.5 s in) plays and the delay is over.
        std::ofstream script(input);
        script << "6.0 key 1 1\n6.5 key 1 0\n";
    }
    std::remove(report.c_str());
    ProgramChild child;
    const pid_t pid =
        child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_INPUT_SCRIPT", input}, {"QUILL_STANDIN_REPORT", report}});
    ASSERT_GT(pid, 0);
    const char* ended = "cutscene ended:";
    ASSERT_TRUE(child.WaitForLog(log, ended, 100)) << "the program stopped by itself\n" << ReadWholeFile(log);
    ASSERT_NE(ReadWholeFile(log).find(ended), std::string::npos) << ReadWholeFile(log);
    const bool stoppedCleanly = child.InterruptAndWait();
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(stoppedCleanly) << output;

    // Started, skipped by the button, then ended with every switch of cutscene mode back off.
    const size_t started = output.find("cutscene started");
    const size_t skipped = output.find("cutscene skip pressed");
    const size_t end = output.find(ended);
    ASSERT_NE(started, std::string::npos) << output;
    ASSERT_NE(skipped, std::string::npos) << output;
    EXPECT_LT(started, skipped);
    EXPECT_LT(skipped, end);
    const std::string endLine = output.substr(end, output.find('\n', end) - end);
    EXPECT_EQ(endLine, "cutscene ended: cutscene mode 0, scene cutscene count 0, HUD cutscene mode 0, letterbox 0, "
                       "cutscene camera 0, time of day paused 0, ambient music 1")
        << output;

    // The chime is the cutscene's sound event: started once, and stopped by the skip.
    const std::string kit = ReadWholeFile(report);
    const size_t chimeStart = kit.find("sound: Event::start Cutscenes/Chime\n");
    const size_t chimeStop = kit.find("sound: Event::stop Cutscenes/Chime\n");
    ASSERT_NE(chimeStart, std::string::npos) << kit;
    ASSERT_NE(chimeStop, std::string::npos) << kit;
    EXPECT_LT(chimeStart, chimeStop);
    EXPECT_EQ(kit.find("sound: Event::start Cutscenes/Chime\n", chimeStart + 1), std::string::npos) << kit;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
        std::remove(input.c_str());
    }
}
} // namespace
