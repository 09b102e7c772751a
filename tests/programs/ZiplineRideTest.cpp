// The zip line beside the start: the scripted input skips the intro, walks the player to the
// line's upper end and interacts; the log shows the ride from the upper end to the lower one, its
// end near the lower end, and the player walking on from there afterwards.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
constexpr const char* kEnded = "Game: zip line ride ended at (";
constexpr const char* kPlayerAt = "demo zipline: player at ";

// Whether a position the session printed after the ride's end lies half a unit or more (in the
// ground plane) from where the ride ended: the walk on, away from the line.
bool WalkedOn(const std::string& output, const float ended[3])
{
    for (size_t at = output.find(kPlayerAt, output.find(kEnded)); at != std::string::npos;
         at = output.find(kPlayerAt, at + 1))
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        if (std::sscanf(output.c_str() + at + std::strlen(kPlayerAt), "%f %f %f", &x, &y, &z) == 3 &&
            std::hypot(x - ended[0], z - ended[2]) >= 0.5f)
            return true;
    }
    return false;
}

TEST(ZiplineRideTest, ThePlayerRidesToTheLowerEndAndWalksOn)
{
    const std::string base = std::string(::testing::TempDir()) + "zipline_ride_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string user = base + "_home";
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"XDG_DATA_HOME", user}, {"QUILL_INPUT_SCRIPT", "Data/Config/DemoZipline.input"}},
                          {"-cfg", "demoSession = \"Data/Config/DemoZipline.lua\""}),
              0);
    const bool ended = child.WaitForLog(log, kEnded, 90);
    float end[3] = {0.0f, 0.0f, 0.0f};
    bool walked = false;
    if (ended)
    {
        const std::string text = ReadWholeFile(log);
        const size_t at = text.find(kEnded);
        ASSERT_EQ(std::sscanf(text.c_str() + at + std::strlen(kEnded), "%f, %f, %f", &end[0], &end[1], &end[2]), 3);
        // The walk on starts some six seconds of play after the ride.
        for (int i = 0; i < 300 && !walked; ++i)
        {
            walked = WalkedOn(ReadWholeFile(log), end);
            if (!walked)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(child.InterruptAndWait()) << ReadWholeFile(log);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(ended) << output;

    // The ride goes from the upper end beside the start to the lower end and ends within a unit of
    // it (the lower end "ZiplineBottom" of the demo level stands at (-8, 0, 2.5)).
    const size_t from = output.find("Game: zip line ride from (");
    ASSERT_NE(from, std::string::npos) << output;
    EXPECT_LT(from, output.find(kEnded));
    EXPECT_NE(output.find("to (-8.00, 0.00, 2.50)", from), std::string::npos) << output;
    const float dx = end[0] + 8.0f, dy = end[1], dz = end[2] - 2.5f;
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f) << output;
    EXPECT_TRUE(walked) << "the player walks on from the lower end\n" << output;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
