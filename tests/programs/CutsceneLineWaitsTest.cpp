// A cutscene that waits for the player: once the opening cutscene is skipped the demo session plays
// "Cutscenes/Talk", whose spoken line holds it until interact (E) is let go and whose button wait
// holds it until kBI_UI_A (Return) is down; then it ends. The log shows each hold and its release
// in order, and the sound kit's report the player's line heard.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
TEST(CutsceneLineWaitsTest, TheLineAndTheButtonHoldTheCutsceneUntilThePlayerAnswers)
{
    const std::string base = std::string(::testing::TempDir()) + "line_waits_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", user},
                           {"QUILL_INPUT_SCRIPT", "Data/Config/DemoLineWaits.input"},
                           {"QUILL_STANDIN_REPORT", report}},
                          {"-cfg", "demoSession = \"Data/Config/DemoLineWaits.lua\""}),
              0);
    // The opening cutscene's end is logged too: the talk cutscene's is the one after the button wait.
    bool ended = child.WaitForLog(log, "cutscene button wait released", 90);
    for (int i = 0; ended && i < 100; ++i)
    {
        const std::string text = ReadWholeFile(log);
        if (text.find("cutscene ended:", text.find("cutscene button wait released")) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string kit = ReadWholeFile(report);
    ASSERT_TRUE(child.InterruptAndWait()) << ReadWholeFile(log);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(ended) << output;

    const size_t started = output.find("demo line waits: the talk cutscene starts");
    ASSERT_NE(started, std::string::npos) << output;
    size_t at = started;
    for (const char* line : {"cutscene paused for line", "cutscene line released", "cutscene waits for kBI_UI_A",
                             "cutscene button wait released", "cutscene ended:"})
    {
        SCOPED_TRACE(line);
        const size_t next = output.find(line, at);
        ASSERT_NE(next, std::string::npos) << "in order after the talk cutscene starts\n" << output;
        at = next;
    }

    // The held line was heard: its voice event started (the E press may start the talker's
    // greeting besides, in the same voice).
    EXPECT_NE(kit.find("sound: Event::start Voice/Talk"), std::string::npos) << kit;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
