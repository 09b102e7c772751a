// The level's placed meshes draw: the program on the demo data with the DemoPlays session plays the
// level through, and while the ruin of tile (0,0) is in view the device stand-in's frame lines show
// its lantern posts among the mesh draws (the dynamic meshes alone never make more than six), its
// batch of rocks (the only mesh draws whose indices come from a dynamic index buffer, one draw
// per pass) and its two trees drawn with the wind material. At the level's end no static object is
// left, the program quits by itself and no device object stays alive.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace
{
// The draws of every " [TECHNIQUE/..]xN" entry of a frame line whose label starts with `technique`.
long CountDraws(const std::string& line, const std::string& technique)
{
    long draws = 0;
    const std::string key = " [" + technique + "/";
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1))
    {
        const size_t close = line.find("]x", at);
        if (close == std::string::npos)
            break;
        draws += std::strtol(line.c_str() + close + 2, nullptr, 10);
    }
    return draws;
}

// The draws of `technique`'s entries that read a dynamic index buffer (" [TECHNIQUE/..]xN tM dK").
long CountDynamicIndexDraws(const std::string& line, const std::string& technique)
{
    long draws = 0;
    const std::string key = " [" + technique + "/";
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1))
    {
        const size_t next = line.find(" [", at + 1);
        const size_t field = line.find(" d", at);
        if (field != std::string::npos && (next == std::string::npos || field < next))
            draws += std::strtol(line.c_str() + field + 2, nullptr, 10);
    }
    return draws;
}

TEST(StaticSceneTest, TheRuinsPlacedMeshesRocksAndTreesDrawAndNoneOutlivesTheLevel)
{
    DemoPlaysRun run;
    ASSERT_NO_FATAL_FAILURE(run.Run("static_scene"));
    const std::string& output = run.output;
    const std::string& text = run.text;
    std::istringstream lines(text);
    // The placed meshes, the trees in the wind and the batched rocks are drawn through the walk:
    // frames showing each cover more than two seconds of play, however few a slow machine presents.
    TickSpan placed, wind, batch;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) != 0)
            continue;
        if (CountDraws(line, "RenderMesh") > 6)
            placed.Add(line);
        if (CountDraws(line, "RenderWind") > 0)
            wind.Add(line);
        if (CountDynamicIndexDraws(line, "RenderMesh") > 0)
            batch.Add(line);
    }
    EXPECT_GT(placed.Ticks(), 120) << text.substr(0, 4000);
    EXPECT_GT(wind.Ticks(), 120);
    EXPECT_GT(batch.Ticks(), 120);
    EXPECT_NE(output.find("Scene: terrain tiles cleared, static objects alive: 0\n"), std::string::npos) << output;
    EXPECT_NE(text.find("\nexit live objects: none\n"), std::string::npos)
        << run.ReportTail();
}
} // namespace
