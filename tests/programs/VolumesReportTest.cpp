// The player walks from its start toward the goblin's back, stopping short of it, over the marker
// stone that the demo mission watches through a trigger-volume notification and on through the
// cave mouth, whose scope trigger streams the "Cave" pod scope in once the player is an edge width
// inside and out again when it leaves. The log shows the mission's lines for the entry and the exit
// once each and the scope loaded with its effect entity, then unloaded; the sound kit's report
// shows the cave's drip started and stopped.

#include "TextCount.h"
#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
TEST(VolumesReportTest, TheMarkerReportsEntryAndExitAndTheCaveStreamsInAndOut)
{
    const std::string base = std::string(::testing::TempDir()) + "volumes_report_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string input = base + "_input.txt";
    const std::string user = base + "_home";
    {
        // Escape (scan code 1) skips the opening cutscene; W (17) then walks the player along +z
        // from z 3 at 2.5 units a second for 1.45 seconds: over the marker stone (z 3.7 to 4.3)
        // and through the cave mouth (z 4.7 to 6.5), stopping behind the goblin (at z 7, facing
        // away).
        std::ofstream script(input);
        script << "6.0 key 1 1\n6.5 key 1 0\n7.0 key 17 1\n8.45 key 17 0\n";
    }
    std::remove(report.c_str());
    ProgramChild child;
    const pid_t pid =
        child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_INPUT_SCRIPT", input}, {"QUILL_STANDIN_REPORT", report}});
    ASSERT_GT(pid, 0);
    const char* unloaded = "scope unloaded:";
    ASSERT_TRUE(child.WaitForLog(log, unloaded, 100)) << "the program stopped by itself\n" << ReadWholeFile(log);
    const bool stoppedCleanly = child.InterruptAndWait();
    const std::string output = ReadWholeFile(log);
    EXPECT_TRUE(stoppedCleanly) << output;

    const size_t entered = output.find("Lua: marker stone entered\n");
    const size_t left = output.find("Lua: marker stone left\n");
    const size_t loaded = output.find("scope loaded:");
    const size_t gone = output.find(unloaded);
    ASSERT_NE(entered, std::string::npos) << output;
    ASSERT_NE(left, std::string::npos) << output;
    ASSERT_NE(loaded, std::string::npos) << output;
    EXPECT_LT(entered, left);
    EXPECT_LT(left, loaded);
    EXPECT_LT(loaded, gone);
    EXPECT_EQ(CountOccurrences(output, "Lua: marker stone entered\n"), 1u) << output;
    EXPECT_EQ(CountOccurrences(output, "Lua: marker stone left\n"), 1u) << output;
    EXPECT_EQ(CountOccurrences(output, "scope loaded:"), 1u) << output;
    const std::string loadLine = output.substr(loaded, output.find('\n', loaded) - loaded);
    EXPECT_NE(loadLine.find(" FX1_"), std::string::npos) << loadLine;

    const std::string kit = ReadWholeFile(report);
    const size_t dripStart = kit.find("sound: Event::start World/Drip\n");
    const size_t dripStop = kit.find("sound: Event::stop immediate World/Drip\n");
    ASSERT_NE(dripStart, std::string::npos) << kit;
    ASSERT_NE(dripStop, std::string::npos) << kit;
    EXPECT_LT(dripStart, dripStop);
    EXPECT_EQ(CountOccurrences(kit, "sound: Event::start World/Drip\n"), 1u) << kit;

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
