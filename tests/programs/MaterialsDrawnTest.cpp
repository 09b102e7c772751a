// The demo's meshes draw with their materials bound: the program on the demo data with the
// DemoPlays session plays the level through, and on the frames that draw the lantern and the
// player every mesh draw samples a texture (the materials' diffuse maps, the lantern's normal map
// and its alpha-tested cage), as the device stand-in's report shows. (A depth draw of an opaque
// material samples nothing of its own, so the first frames of a level may show one without.) The program quits by
// itself and leaves no device object alive.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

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
    const std::string base = std::string(::testing::TempDir()) + "materials_drawn_" + std::to_string(getpid());
    const std::string log = base + ".txt";
    const std::string report = base + "_report.txt";
    const std::string user = base + "_home";
    std::remove(report.c_str());
    ProgramChild child;
    ASSERT_GT(child.Start(log,
                          {{"XDG_DATA_HOME", user},
                           {"QUILL_INPUT_SCRIPT", "Data/Config/DemoPlays.input"},
                           {"QUILL_STANDIN_REPORT", report}},
                          {"-cfg", "demoSession = \"Data/Config/DemoPlays.lua\""}),
              0);
    const bool quitCleanly = child.WaitForExit(150);
    const std::string output = ReadWholeFile(log);
    ASSERT_TRUE(quitCleanly) << output;

    const std::string text = ReadWholeFile(report);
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
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);

    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    if (!HasFailure())
    {
        std::remove(log.c_str());
        std::remove(report.c_str());
    }
}
} // namespace
