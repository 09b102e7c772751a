// The demo's camera cutscene in the program: the DemoCameraCutscene session skips the opening
// cutscene, plays "Cutscenes/Flyby" and prints the camera's position every half second. The camera
// leaves the player's view, glides towards the lantern, flies the demo flyby (ending at (40, 20, 0),
// the path's last frame) and is back at the player's view once the cutscene has ended; the end line
// reads the letterbox, the HUD's cutscene mode and the cutscene camera all back off. The device's
// frame report shows the item icons movie, which the cutscene shows from 2 s to its end at 6 s,
// drawn in one unbroken run of frames with none of its draws before or after.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Place
{
    float x, y, z;
};

// The "x, y, z" after `key` on the line.
bool ReadPlace(const std::string& line, const std::string& key, Place& out)
{
    const size_t at = line.find(key);
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at + key.size(), "%f, %f, %f", &out.x, &out.y, &out.z) == 3;
}

bool Near(const Place& a, const Place& b, float tolerance)
{
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.z - b.z) <= tolerance;
}

TEST(CutsceneCameraTest, TheFlybyTakesTheCameraAlongItsPathAndGivesItBack)
{
    const std::string base = std::string(::testing::TempDir()) + "cutscene_camera_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", user},
                           {"QUILL_STANDIN_REPORT", report},
                           {"QUILL_STANDIN_REPORT_VIEWPORTS", "1"}},
                          {"-cfg", "demoSession = \"Data/Config/DemoCameraCutscene.lua\""}),
              0);
    const bool quitCleanly = child.WaitForExit(100);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;

    Place player{};
    std::vector<Place> during, after;
    std::string endLine;
    bool playing = false, ended = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        Place place{};
        if (ReadPlace(line, "demo camera: at ", place))
            player = place;
        else if (line.find("demo camera: flyby playing") != std::string::npos)
            playing = true;
        else if (line.find("demo camera: flyby ended") != std::string::npos)
            ended = true;
        else if (playing && line.rfind("cutscene ended:", 0) == 0)
            endLine = line;
        else if (playing && ReadPlace(line, " s at ", place))
            // The cutscene's end gives the camera back before the session sees the cutscene viewed: a place
            // printed after the end line belongs to the time after it.
            (ended || !endLine.empty() ? after : during).push_back(place);
    }
    ASSERT_TRUE(ended) << output;
    ASSERT_GE(during.size(), 8u) << output;
    ASSERT_FALSE(after.empty()) << output;

    // Away from the player's view while the cutscene plays, on the flyby's height once it flies,
    // and at its last frame before the end.
    for (const Place& place : during)
        EXPECT_FALSE(Near(place, player, 0.01f)) << output;
    size_t onPath = 0;
    for (const Place& place : during)
        onPath += std::abs(place.y - 20.0f) < 0.01f ? 1 : 0;
    EXPECT_GE(onPath, 5u) << output;
    EXPECT_TRUE(Near(during.back(), Place{40.0f, 20.0f, 0.0f}, 0.05f)) << output;
    for (const Place& place : after)
        EXPECT_TRUE(Near(place, player, 0.01f)) << "back at the player's view\n" << output;

    EXPECT_EQ(endLine, "cutscene ended: cutscene mode 0, scene cutscene count 0, HUD cutscene mode 0, letterbox 0, "
                       "cutscene camera 0, time of day paused 0, ambient music 1")
        << output;

    // The movie's squares are solid-colour Flash draws beyond those of the frames after the
    // cutscene (the level's own overlay): they come in one run, with frames of the player's view
    // before it and, for the second and a half the session runs on, after it. How many frames a
    // stretch gets depends on the machine, so the stretches are judged by the world ticks their
    // frames were built at: the movie's four seconds at least half there, and so the time after.
    const std::string frames = ReadWholeFile(report);
    struct SolidDraws
    {
        long tick; // -1 for a frame without a tick marker
        unsigned draws;
    };
    std::vector<SolidDraws> solid;
    TickSpan played;
    std::istringstream frameLines(frames);
    for (std::string line; std::getline(frameLines, line);)
        if (line.rfind("frame ", 0) == 0)
        {
            // Only the overlay's draws: the screen beside the path plays into a slot of its own.
            const std::string overlay = ViewportOf(line, "FlashUIComposite");
            solid.push_back({FrameTick(line), overlay.empty() ? 0u : DrawsAt(line, "GFxVSStripPSSolidColor", overlay)});
            played.Add(line);
        }
    ASSERT_GT(played.Ticks(), 6 * 60) << frames;
    const unsigned overlay = solid.back().draws;
    size_t first = solid.size(), last = 0, movieFrames = 0;
    TickSpan movie;
    for (size_t i = 0; i < solid.size(); ++i)
        if (solid[i].draws > overlay)
        {
            first = std::min(first, i);
            last = i;
            ++movieFrames;
            if (solid[i].tick >= 0)
            {
                movie.first = movie.first < 0 ? solid[i].tick : std::min(movie.first, solid[i].tick);
                movie.last = std::max(movie.last, solid[i].tick);
            }
        }
    ASSERT_GT(movieFrames, 0u) << "the movie is drawn\n" << frames;
    EXPECT_EQ(movieFrames, last - first + 1) << "in one run\n" << frames;
    EXPECT_GT(first, 0u) << frames;
    EXPECT_GE(movie.Ticks(), 2 * 60) << "the movie shows while the cutscene plays (4 s)\n" << frames;
    EXPECT_GE(played.last - movie.last, 45) << "the movie goes with the cutscene (1.5 s after)\n" << frames;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
