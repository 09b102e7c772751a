// The program on the demo data draws 300 frames headless and stops cleanly on an interrupt: the
// render thread starts and stops in order, every frame's line in the device stand-in's report
// shows the passes of a frame, at most nine frame arenas were ever in use, and nothing of the
// device is left at exit.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
size_t CountFrameLines(const std::string& report)
{
    size_t count = 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        count += line.rfind("frame ", 0) == 0 ? 1 : 0;
    return count;
}

TEST(FramesFlowTest, ThreeHundredFramesAreDrawnAndTheProgramStopsCleanly)
{
    // Named after this process: runs of the test in other build folders share the temporary folder.
    const std::string stem = std::string(::testing::TempDir()) + "frames_flow_" + std::to_string(getpid());
    const std::string report = stem + "_report.txt";
    const std::string log = stem + "_log.txt";
    std::remove(report.c_str());
    ProgramChild child;
    const pid_t pid = child.Start(log, {{"QUILL_STANDIN_REPORT", report}});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (CountFrameLines(ReadWholeFile(report)) < 300 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(CountFrameLines(ReadWholeFile(report)), 300u) << ReadWholeFile(log);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    child.pid = -1;
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;

    // Every drawn frame: the depth clear by image, the sky reload, the copy to the back buffer and
    // the 2D layer's composition, then the present.
    const std::string text = ReadWholeFile(report);
    const std::string passes = " passes 4 draws 4 [ImageClear/P0]x1 [ImageReloadSky/P0]x1 [ImageCopy/P0]x1 "
                               "[FlashUIComposite/P0]x1 present ok";
    std::istringstream lines(text);
    size_t frames = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("frame ", 0) == 0)
        {
            ++frames;
            const size_t number = line.find(' ', 6);
            EXPECT_EQ(line.substr(number), passes) << line;
        }
    EXPECT_GE(frames, 300u);
    // The sound kit's stand-in writes its call log to the same file: both writers append, so every
    // line is whole and belongs to one of them, and the device's exit line is looked for rather
    // than expected last.
    std::istringstream all(text);
    for (std::string line; std::getline(all, line);)
        EXPECT_TRUE(line.rfind("frame ", 0) == 0 || line.rfind("sound: ", 0) == 0 || line.rfind("exit ", 0) == 0)
            << "torn line: " << line;
    EXPECT_NE(text.find("\nexit live objects: none\n"), std::string::npos)
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);

    const size_t started = output.find("\"Render Thread\" started");
    const size_t stopped = output.find("\"Render Thread\" stopped");
    const size_t rendererDown = output.find("renderer shut down");
    ASSERT_NE(started, std::string::npos) << output;
    ASSERT_NE(stopped, std::string::npos) << output;
    ASSERT_NE(rendererDown, std::string::npos) << output;
    EXPECT_LT(started, stopped);
    EXPECT_LT(stopped, rendererDown);
    const char* arenasLine = "Renderer: at most ";
    const size_t arenas = output.find(arenasLine);
    ASSERT_NE(arenas, std::string::npos) << output;
    const int peak = std::atoi(output.c_str() + arenas + std::strlen(arenasLine));
    EXPECT_GE(peak, 1);
    EXPECT_LE(peak, 9);
    if (!HasFailure())
    {
        std::remove(report.c_str());
        std::remove(log.c_str());
    }
}
} // namespace
