// The demo tiles' baked plants draw: the program on the demo data with the DemoPlays session
// plays the level through, and while the player walks the device stand-in's frame lines show the
// instanced "RenderAmbMesh" draws, more or fewer of them as the ambient window follows the camera
// over the cells. The level's end leaves no tile's ambient data held, and the program quits by
// itself with no device object alive.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace
{
TEST(AmbientPlantsTest, TheTilesPlantsDrawInstancedWhileThePlayerWalks)
{
    DemoPlaysRun run;
    ASSERT_NO_FATAL_FAILURE(run.Run("ambient_plants"));

    std::istringstream lines(run.text);
    TickSpan ambient;
    std::set<unsigned> drawCounts;
    for (std::string line; std::getline(lines, line);)
    {
        const unsigned draws = line.rfind("frame ", 0) == 0 ? DrawsOf(line, "RenderAmbMesh") : 0;
        if (draws == 0)
            continue;
        ambient.Add(line);
        drawCounts.insert(draws);
    }
    // Judged by the world's time they are seen over, not by frames, whose count depends on the
    // machine.
    EXPECT_GE(ambient.Ticks(), 5 * 60) << "the plants draw through less than five seconds of the walk\n"
                                       << run.text.substr(0, 4000);
    EXPECT_GE(drawCounts.size(), 2u) << "the window never changed the cells it draws";
    EXPECT_NE(run.output.find("Scene: ambient tile data held: 0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.text.find("\nexit live objects: none\n"), std::string::npos) << run.ReportTail();
}
} // namespace
