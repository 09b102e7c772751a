// The party on the demo level: the DemoCompanion session adds a companion at the start, which
// walks after the player along its trail (its mesh and drop shadow drawn beside the player's in
// the device stand-in's frames), fights the goblin beside the hero and follows again after the
// battle, round the corner the player's walk turns; the session saves, and a second run continues
// the save and finds the companion again with the health it had.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A companion stays within its leader's trail: 31 recorded points 0.4 apart, and the distance at
// which it counts a point reached.
constexpr double kTrailReach = 31 * 0.4 + 0.5;
// The player stands until the scripted walk starts, 7 s into the main world's time (60 ticks a
// second).
constexpr long kWalkStarts = 7 * 60;

struct Sample
{
    long tick = 0;
    double playerX = 0;
    double playerZ = 0;
    double companionX = 0;
    double companionZ = 0;
};

// The session's "demo companion: tick T player X Z companion X Z" lines, in order.
std::vector<Sample> ReadSamples(const std::string& output)
{
    std::vector<Sample> samples;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        Sample s;
        if (std::sscanf(line.c_str(), "Lua: demo companion: tick %ld player %lf %lf companion %lf %lf", &s.tick,
                        &s.playerX, &s.playerZ, &s.companionX, &s.companionZ) == 5)
            samples.push_back(s);
    }
    return samples;
}

double Distance(double ax, double az, double bx, double bz)
{
    return std::hypot(ax - bx, az - bz);
}

struct Point
{
    double x = 0;
    double z = 0;
};

// The distance from p to the segment from a to b.
double DistanceToSegment(const Point& p, const Point& a, const Point& b)
{
    const double dx = b.x - a.x, dz = b.z - a.z;
    const double length = dx * dx + dz * dz;
    const double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / length, 0.0, 1.0) : 0.0;
    return Distance(p.x, p.z, a.x + t * dx, a.z + t * dz);
}

// The distance from p to the polyline through the points.
double DistanceToPath(const Point& p, const std::vector<Point>& path)
{
    double best = path.empty() ? 1e9 : Distance(p.x, p.z, path.front().x, path.front().z);
    for (size_t i = 0; i + 1 < path.size(); ++i)
        best = std::min(best, DistanceToSegment(p, path[i], path[i + 1]));
    return best;
}

// The tick the log line that holds the text names ("... at tick N"), or -1.
long TickOf(const std::string& output, const std::string& text)
{
    const size_t at = output.find(text);
    const size_t tick = at == std::string::npos ? at : output.find("at tick ", at);
    return tick == std::string::npos ? -1 : std::atol(output.c_str() + tick + 8);
}

TEST(PartyFollowsTest, TheCompanionFollowsFightsAndComesBackWithTheSave)
{
    const std::string base = std::string(::testing::TempDir()) + "party_follows_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string continued = base + "_continued.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    {
        ProgramChild child;
        ASSERT_GT(child.Start(log,
                              {{"XDG_DATA_HOME", user},
                               {"QUILL_INPUT_SCRIPT", "Data/Config/DemoCompanion.input"},
                               {"QUILL_STANDIN_REPORT", report}},
                              {"-cfg", "demoSession = \"Data/Config/DemoCompanion.lua\""}),
                  0);
        ASSERT_TRUE(child.WaitForExit(100)) << ReadWholeFile(log);
    }
    const std::string output = ReadWholeFile(log);
    const char* const steps[] = {
        "demo companion: added true, party of 2 (QuillPlayer, DemoCompanion), following 1",
        "battle script: battle begins, 3 combatants",
        "battle camera: shot \"PlayerTurn1\" for actor 0, target 3",
        "battle script: the companion's turn",
        "battle camera: shot \"PlayerTurn1\" for actor 1, target 3",
        "battle camera: shot \"MonsterTurn1\" for actor 3, target 0",
        "battle ends: won",
        "demo companion: battle over",
        "demo companion: companions 1, health 60",
        "demo companion: saved",
    };
    size_t at = 0;
    for (const char* step : steps)
    {
        const size_t found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after the previous step: " << step << "\n" << output;
        at = found;
    }
    EXPECT_EQ(output.find("Lua error"), std::string::npos) << output;

    // Wherever it is logged, the companion stands within the trail's reach of a place the player
    // has been; the player walks before the battle and after it, and so does the companion.
    const std::vector<Sample> samples = ReadSamples(output);
    ASSERT_GT(samples.size(), 50u) << output;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        double nearest = 1e9;
        for (size_t j = 0; j <= i; ++j)
            nearest = std::min(nearest, Distance(samples[i].companionX, samples[i].companionZ, samples[j].playerX,
                                                 samples[j].playerZ));
        EXPECT_LE(nearest, kTrailReach) << "at tick " << samples[i].tick;
    }
    // The companion, set down behind the standing player, stands its distance off: it never
    // walks into the player and pushes the player along.
    double pushed = 0;
    for (const Sample& s : samples)
        if (s.tick < kWalkStarts)
            pushed = std::max(pushed, Distance(s.playerX, s.playerZ, samples.front().playerX, samples.front().playerZ));
    EXPECT_LE(pushed, 0.05) << "the standing player was pushed";
    const long battleOver = TickOf(output, "demo companion: battle over");
    ASSERT_GT(battleOver, 0);
    const Sample* first = &samples.front();
    const Sample* lastBefore = first;
    const Sample* firstAfter = nullptr;
    for (const Sample& s : samples)
    {
        if (s.tick < battleOver)
            lastBefore = &s;
        else if (firstAfter == nullptr)
            firstAfter = &s;
    }
    ASSERT_NE(firstAfter, nullptr) << output;
    const Sample& last = samples.back();
    EXPECT_GT(Distance(first->playerX, first->playerZ, lastBefore->playerX, lastBefore->playerZ), 2.0);
    EXPECT_GT(Distance(first->companionX, first->companionZ, lastBefore->companionX, lastBefore->companionZ), 2.0);
    EXPECT_GT(Distance(firstAfter->playerX, firstAfter->playerZ, last.playerX, last.playerZ), 2.0);
    EXPECT_GT(Distance(firstAfter->companionX, firstAfter->companionZ, last.companionX, last.companionZ), 2.0)
        << "the companion follows again after the battle";
    EXPECT_LE(Distance(last.companionX, last.companionZ, last.playerX, last.playerZ), 3.0);

    // After the battle the player walks on and then turns aside: the corner is the place of that
    // walk farthest from the straight line between its ends. The companion walks round it along
    // the player's trail, where one that went straight for the player would cut across it (it keeps
    // a unit and more from the corner there, and strays as far from the player's way).
    std::vector<Point> playerWay;
    std::vector<Point> companionAfter;
    std::vector<Point> playerAfter;
    for (const Sample& s : samples)
    {
        playerWay.push_back({s.playerX, s.playerZ});
        if (s.tick >= firstAfter->tick)
        {
            playerAfter.push_back({s.playerX, s.playerZ});
            companionAfter.push_back({s.companionX, s.companionZ});
        }
    }
    Point corner = playerAfter.front();
    for (const Point& p : playerAfter)
        if (DistanceToSegment(p, playerAfter.front(), playerAfter.back()) >
            DistanceToSegment(corner, playerAfter.front(), playerAfter.back()))
            corner = p;
    ASSERT_GT(DistanceToSegment(corner, playerAfter.front(), playerAfter.back()), 1.5)
        << "the walk after the battle turns a corner\n"
        << output;
    EXPECT_LE(DistanceToPath(corner, companionAfter), 0.5)
        << "the companion passes the corner at " << corner.x << " " << corner.z;
    double farthest = 0;
    for (const Point& p : companionAfter)
        farthest = std::max(farthest, DistanceToPath(p, playerWay));
    EXPECT_LE(farthest, 0.4) << "the companion keeps to the player's way";

    // The stand-in's frames of the main world draw two drop shadows from the companion's first
    // tick on: the player's and the companion's, on frames that span the walk before the battle
    // and the one after it on the world's clock (however few frames a loaded machine draws).
    const std::string frames = ReadWholeFile(report);
    std::istringstream lines(frames);
    long firstTwoShadows = -1;
    long lastTwoShadows = -1;
    size_t otherShadows = 0;
    for (std::string line; std::getline(lines, line);)
    {
        const size_t tick = line.rfind("frame ", 0) == 0 ? line.find("#tick=") : std::string::npos;
        const size_t shadows = line.find("[RenderDropShadow/P0]x");
        const long frameTick = tick == std::string::npos ? -1 : std::atol(line.c_str() + tick + 6);
        if (shadows == std::string::npos || frameTick < 3)
            continue;
        if (std::atol(line.c_str() + shadows + 22) == 2)
        {
            firstTwoShadows = firstTwoShadows < 0 ? frameTick : std::min(firstTwoShadows, frameTick);
            lastTwoShadows = std::max(lastTwoShadows, frameTick);
        }
        else
            ++otherShadows;
    }
    EXPECT_GE(firstTwoShadows, 0) << "no frame drew two drop shadows";
    EXPECT_LE(firstTwoShadows, long(lastBefore->tick)) << "two shadows only after the walk before the battle";
    EXPECT_GE(lastTwoShadows, long(firstAfter->tick)) << "two shadows not drawn on after the battle";
    EXPECT_EQ(otherShadows, 0u);

    // The continued save makes the party again: the companion is found, with its saved health.
    {
        ProgramChild child;
        ASSERT_GT(child.Start(continued, {{"XDG_DATA_HOME", user}},
                              {"-cfg", "demoSession = \"Data/Config/DemoCompanionContinue.lua\""}),
                  0);
        ASSERT_TRUE(child.WaitForExit(60)) << ReadWholeFile(continued);
    }
    const std::string again = ReadWholeFile(continued);
    EXPECT_NE(again.find("demo companion: continued with 1 companions (QuillPlayer, DemoCompanion), found true, "
                         "health 60"),
              std::string::npos)
        << again;

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
        std::remove(continued.c_str());
    }
}
} // namespace
