// The demo walk's footsteps: the program on the demo data with a scripted W walks the player, and
// each foot marker of the walk starts a step sound where the foot is and spawns a puff of dust.
// The sound kit's report shows the step sounds started at places that move on with the player and
// none after W is released; the device's frame report shows particle draws meanwhile.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct Place
{
    float x, y, z;
};

// The places of the report's step starts ("sound: Event::start World/Step at x y z"), in order.
std::vector<Place> StepStarts(const std::string& report)
{
    std::vector<Place> places;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        Place p{};
        if (std::sscanf(line.c_str(), "sound: Event::start World/Step at %f %f %f", &p.x, &p.y, &p.z) == 3)
            places.push_back(p);
    }
    return places;
}

TEST(AnimEventsTest, FootstepsSoundAndRaiseDustWhereTheFeetLand)
{
    const std::string base = std::string(::testing::TempDir()) + "anim_events_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log, {{"XDG_DATA_HOME", base + "_home"},
                                {"QUILL_INPUT_SCRIPT", "Data/Config/AnimEvents.input"},
                                {"QUILL_STANDIN_REPORT", report}}),
              0);

    // Steps come while W is held; once they stop coming for two seconds, W was released.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    size_t seen = 0;
    auto lastChange = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline)
    {
        const size_t now = StepStarts(ReadWholeFile(report)).size();
        if (now != seen)
        {
            seen = now;
            lastChange = std::chrono::steady_clock::now();
        }
        if (seen >= 4 && std::chrono::steady_clock::now() - lastChange > std::chrono::seconds(2))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string kit = ReadWholeFile(report);
    ASSERT_TRUE(child.InterruptAndWait()) << ReadWholeFile(log);

    const std::vector<Place> steps = StepStarts(kit);
    ASSERT_GE(steps.size(), 4u) << kit;
    EXPECT_EQ(steps.size(), seen) << "a step after W was released";
    // Three seconds of walking carry the feet metres away from where they began.
    const float dx = steps.back().x - steps.front().x, dz = steps.back().z - steps.front().z;
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 1.0f) << kit;
    // Left and right alternate: consecutive steps are never at the same place.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_FALSE(steps[i].x == steps[i - 1].x && steps[i].z == steps[i - 1].z) << i;

    bool particles = false;
    std::istringstream lines(kit);
    for (std::string line; std::getline(lines, line) && !particles;)
        particles = line.rfind("frame ", 0) == 0 && line.find("[RenderParticle") != std::string::npos;
    EXPECT_TRUE(particles);
}
// The walk's footsteps outlive a return to the front end, which unloads the level's unreferenced
// clips: with the DemoWalkTwice session the player walks in a first game, the session quits to the
// menu and starts a new game, and the second game's walk starts its step sounds too.
TEST(AnimEventsTest, FootstepsSoundInANewGameAfterAQuitToTheMenu)
{
    const std::string base = std::string(::testing::TempDir()) + "walk_twice_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", base + "_home"},
                           {"QUILL_INPUT_SCRIPT", "Data/Config/DemoWalkTwice.input"},
                           {"QUILL_STANDIN_REPORT", report}},
                          {"-cfg", "demoSession = \"Data/Config/DemoWalkTwice.lua\""}),
              0);
    // The steps of the first game's walk are in once the session has quit to the menu; those of the
    // second game's walk come after its opening cutscene is skipped.
    ASSERT_TRUE(child.WaitForLog(log, "demo walk twice: menu", 60)) << ReadWholeFile(log);
    const size_t firstGame = StepStarts(ReadWholeFile(report)).size();
    ASSERT_TRUE(child.WaitForLog(log, "demo walk twice: second walk", 60)) << ReadWholeFile(log);
    const size_t beforeSecondWalk = StepStarts(ReadWholeFile(report)).size();
    ASSERT_TRUE(child.WaitForExit(60)) << ReadWholeFile(log);
    const std::string output = ReadWholeFile(log);
    EXPECT_NE(output.find("demo walk twice: new game true"), std::string::npos) << output;
    EXPECT_EQ(output.find("demo walk twice: timed out"), std::string::npos) << output;
    const size_t all = StepStarts(ReadWholeFile(report)).size();
    EXPECT_GE(firstGame, 3u) << "the first game's walk started no steps";
    EXPECT_GE(all - beforeSecondWalk, 3u) << "the second game's walk started no steps\n" << output;
}
} // namespace
