// The demo's camera cutscene in the program: the DemoCameraCutscene session skips the opening
// cutscene, plays "Cutscenes/Flyby" and prints the camera's position every half second. The camera
// leaves the player's view, glides towards the lantern, flies the demo flyby (ending at (40, 20, 0),
// the path's last frame) and is back at the player's view once the cutscene has ended; the end line
// reads the letterbox, the HUD's cutscene mode and the cutscene camera all back off. The device's
// frame report shows the item icons movie, which the cutscene shows from 2 s to its end at 6 s,
// drawn in one unbroken run of frames with none of its draws before or after. What the end line
// says of the environment is what the session and the sound stand-in saw: the time of day stood
// still on the world's clock while the cutscene played and runs again after it, and the level's
// ambient theme, stopped for the cutscene, plays again once it has ended.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
struct Place
{
    float x, y, z;
};

// The seconds of the day after "time of day " on the line ("HH:MM:SS.ss"), -1 for none.
double ReadTimeOfDay(const std::string& line)
{
    const size_t at = line.find("time of day ");
    int hours = 0, minutes = 0;
    double seconds = 0.0;
    if (at == std::string::npos || std::sscanf(line.c_str() + at + 12, "%d:%d:%lf", &hours, &minutes, &seconds) != 3)
        return -1.0;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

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
    std::vector<double> daysDuring, daysAfter; // the time of day at each place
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
        {
            (ended || !endLine.empty() ? after : during).push_back(place);
            (ended || !endLine.empty() ? daysAfter : daysDuring).push_back(ReadTimeOfDay(line));
        }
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
    // The clock of the day held while the cutscene played, half a second of the world's clock apart,
    // and runs on after it.
    ASSERT_GE(daysAfter.size(), 2u) << output;
    for (double day : daysDuring)
        EXPECT_EQ(day, daysDuring.front()) << "the time of day moved during the cutscene\n" << output;
    EXPECT_GE(daysDuring.front(), 0.0) << output;
    EXPECT_GT(daysAfter.back(), daysAfter.front()) << "the time of day still stands after the cutscene\n" << output;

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
    // Each frame's line in the report, beside the sound stand-in's lines, and the ambient theme's
    // starts (true) and stops by their lines.
    std::vector<size_t> frameAt;
    std::vector<std::pair<size_t, bool>> theme;
    std::istringstream frameLines(frames);
    size_t lineIndex = 0;
    for (std::string line; std::getline(frameLines, line); ++lineIndex)
        if (line.rfind("frame ", 0) == 0)
        {
            // Only the overlay's draws: the screen beside the path plays into a slot of its own.
            const std::string overlay = ViewportOf(line, "FlashUIComposite");
            solid.push_back({FrameTick(line), overlay.empty() ? 0u : DrawsAt(line, "GFxVSStripPSSolidColor", overlay)});
            played.Add(line);
            frameAt.push_back(lineIndex);
        }
        else if (line == "sound: Event::start Music/Theme" || line == "sound: Event::stop Music/Theme")
            theme.emplace_back(lineIndex, line.find("start") != std::string::npos);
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

    // The ambient theme plays before the cutscene, is stopped by the time its movie shows, stays off
    // through the movie and plays again as the cutscene ends, to the end of the run. The frames are
    // drawn some ticks behind the world, so the start may come before the movie's last frames: on
    // the world's clock it comes within half a second of the movie's last frame.
    const long movieEnd = solid[last].tick;
    const long lag = 30 * kProgramTimeScale;
    bool playedBefore = false, playingAtMovie = false, playingAtEnd = false;
    long earlyStart = -1; // the tick of the movie frame after a start that came too early
    size_t restarts = 0;
    for (const auto& [at, start] : theme)
    {
        if (at < frameAt[first])
        {
            playedBefore = playedBefore || start;
            playingAtMovie = start;
        }
        else if (start)
        {
            ++restarts;
            for (size_t i = first; i <= last; ++i)
                if (frameAt[i] > at)
                {
                    earlyStart = solid[i].tick < movieEnd - lag ? solid[i].tick : earlyStart;
                    break;
                }
        }
        playingAtEnd = start;
    }
    EXPECT_TRUE(playedBefore) << "the level's ambient theme never played\n" << frames;
    EXPECT_FALSE(playingAtMovie) << "the ambient theme went on into the cutscene\n" << frames;
    EXPECT_EQ(earlyStart, -1) << "the ambient theme started with the movie showing to tick " << movieEnd << "\n"
                              << frames;
    EXPECT_GE(restarts, 1u) << frames;
    EXPECT_TRUE(playingAtEnd) << "the ambient theme did not come back after the cutscene\n" << frames;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
