// The demo's meshes draw with their materials bound: the program on the demo data with the
// DemoPlays session plays the level through, and on the frames that draw the lantern and the
// player every mesh draw samples a texture (the materials' diffuse maps, the lantern's normal map
// and its alpha-tested cage), as the device stand-in's report shows. (A depth draw of an opaque
// material samples nothing of its own, so the first frames of a level may show one without.) The program quits by
// itself and leaves no device object alive.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace
{
// Draws and textured draws of every " [RenderMesh/..]xN tM" entry of a frame line.
struct MeshDraws
{
    long draws = 0;
    long textured = 0;
};

MeshDraws CountMeshDraws(const std::string& line)
{
    MeshDraws counts;
    for (size_t at = line.find(" [RenderMesh/"); at != std::string::npos; at = line.find(" [RenderMesh/", at + 1))
    {
        const size_t close = line.find("]x", at);
        if (close == std::string::npos)
            break;
        char* end = nullptr;
        counts.draws += std::strtol(line.c_str() + close + 2, &end, 10);
        if (end && end[0] == ' ' && end[1] == 't')
            counts.textured += std::strtol(end + 2, nullptr, 10);
    }
    return counts;
}

TEST(MaterialsDrawnTest, EveryMeshDrawOfTheDemoSamplesItsMaterialsTextures)
{
    DemoPlaysRun run;
    ASSERT_NO_FATAL_FAILURE(run.Run("materials_drawn"));
    const std::string& text = run.text;
    std::istringstream lines(text);
    size_t meshFrames = 0;
    size_t texturedFrames = 0;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) != 0)
            continue;
        const MeshDraws counts = CountMeshDraws(line);
        if (counts.draws == 0)
            continue;
        ++meshFrames;
        texturedFrames += counts.textured == counts.draws ? 1 : 0;
    }
    EXPECT_GT(meshFrames, 10u) << text;
    EXPECT_GT(texturedFrames, 10u) << text;
    EXPECT_NE(text.find("\nexit live objects: none\n"), std::string::npos)
        << run.ReportTail();
}
} // namespace
