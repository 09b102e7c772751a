// The zip line beside the start: the scripted input skips the intro, the session stands the player
// on the mount by the line's upper end, two units above the ground, and the input interacts; the log shows
// the ride from the upper end down to the lower one, the rider's height falling along the line, its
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
#include <vector>

namespace
{
constexpr const char* kEnded = "Game: zip line ride ended at (";
constexpr const char* kPlayerAt = "demo zipline: player at ";

struct Place
{
    size_t at; // where in the log it was printed
    float x, y, z;
};

// Every position the session printed, in order.
std::vector<Place> PlacesOf(const std::string& output)
{
    std::vector<Place> places;
    for (size_t at = output.find(kPlayerAt); at != std::string::npos; at = output.find(kPlayerAt, at + 1))
    {
        Place place{at, 0.0f, 0.0f, 0.0f};
        if (std::sscanf(output.c_str() + at + std::strlen(kPlayerAt), "%f %f %f", &place.x, &place.y, &place.z) == 3)
            places.push_back(place);
    }
    return places;
}

// Whether a position the session printed after the ride's end lies half a unit or more (in the
// ground plane) from where the ride ended: the walk on, away from the line.
bool WalkedOn(const std::string& output, const float ended[3])
{
    const size_t after = output.find(kEnded);
    for (const Place& place : PlacesOf(output))
        if (place.at > after && std::hypot(place.x - ended[0], place.z - ended[2]) >= 0.5f)
            return true;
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

    // The ride goes from the upper end at the mount's west edge to the lower end on the ground and
    // ends within a unit of it (the demo level's "ZiplineTop" stands at (-8, 2, 2.5), "ZiplineBottom"
    // at (-16, 0, 2.5)).
    const size_t from = output.find("Game: zip line ride from (");
    ASSERT_NE(from, std::string::npos) << output;
    const size_t to = output.find(kEnded);
    EXPECT_LT(from, to);
    EXPECT_NE(output.find("ride from (-8.00, 2.00, 2.50) to (-16.00, 0.00, 2.50)", from), std::string::npos) << output;
    const float dx = end[0] + 16.0f, dy = end[1], dz = end[2] - 2.5f;
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f) << output;

    // The rider mounts on the plateau at the upper end's height, and its height falls along the
    // line as it rides: never rising, on the line's slope (2 units down over 8 along -x) wherever
    // it is past the upper end, through the middle heights, to the ground at the lower end.
    const std::vector<Place> places = PlacesOf(output);
    const Place* mounted = nullptr;
    std::vector<Place> ride;
    for (const Place& place : places)
    {
        if (place.at < from)
            mounted = &place;
        else if (place.at < to)
            ride.push_back(place);
    }
    ASSERT_NE(mounted, nullptr) << output;
    EXPECT_NEAR(mounted->y, 2.0f, 0.1f) << "the rider mounts from the plateau\n" << output;
    ASSERT_GE(ride.size(), 3u) << output;
    bool midway = false;
    for (size_t i = 0; i < ride.size(); ++i)
    {
        if (i > 0)
        {
            EXPECT_LE(ride[i].y, ride[i - 1].y + 0.01f) << "the rider rises at sample " << i << "\n" << output;
        }
        if (ride[i].x < -8.0f)
        {
            EXPECT_NEAR(ride[i].y, (ride[i].x + 16.0f) * 0.25f, 0.15f)
                << "off the line at x " << ride[i].x << "\n" << output;
        }
        midway = midway || (ride[i].y > 0.25f && ride[i].y < 1.75f);
    }
    EXPECT_TRUE(midway) << "no height between the ends was seen on the ride\n" << output;
    EXPECT_NEAR(end[1], 0.0f, 0.05f) << output;
    EXPECT_TRUE(walked) << "the player walks on from the lower end\n" << output;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
        std::remove(log.c_str());
}
} // namespace
