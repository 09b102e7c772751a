// The demo's meshes draw with their own materials bound: the program on the demo data with the
// DemoPlays session plays the level through, and the device stand-in's report names, per draw, the
// mesh subset in its vertex stream and the texture in each sampler slot. Every colour draw (into
// the albedo or the scene colour target) of a placed, batched or ambient mesh samples its own
// material's diffuse texture in slot 0, so a texture left bound by the draw before fails it.
// (Depth draws of opaque materials sample nothing of their own and are not judged.) The program
// quits by itself and leaves no device object alive.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

namespace
{
// One "draw ..." line of the report.
struct DrawLine
{
    std::string label;
    std::string vertices;
    std::string target;
    bool dynamicIndices = false;
    std::map<std::string, std::string> slots; // "ps0" -> texture
};

DrawLine ParseDraw(const std::string& line)
{
    DrawLine draw;
    std::istringstream words(line);
    std::string word;
    words >> word >> word; // "draw", its number
    words >> draw.label;
    while (words >> word)
    {
        const size_t equals = word.find('=');
        const std::string key = word.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
        if (key == "vb")
            draw.vertices = value;
        else if (key == "rt")
            draw.target = value;
        else if (key == "dyn")
            draw.dynamicIndices = true;
        else if (key.size() > 2 && (key.rfind("ps", 0) == 0 || key.rfind("vs", 0) == 0))
            draw.slots[key] = value.substr(0, value.find('<')); // less what wrote it this frame
    }
    return draw;
}

// The demo's mesh subsets by their vertex buffers' names, and the diffuse texture of each one's
// material ("" for a material without one: the white stand-in of the common textures).
const std::map<std::string, std::string> kSubsetTextures = {
    {"Meshes/Lantern/Lantern_LOD0.Mesh:0", "Textures/Lantern.Txtr"},
    {"Meshes/Lantern/Lantern_LOD0.Mesh:1", "Textures/LanternCage.Txtr"},
    {"Meshes/Lantern/Lantern_LOD1.Mesh:0", "Textures/Lantern.Txtr"},
    {"Meshes/Lantern/Lantern_LOD2.Mesh:0", ""},
    {"Meshes/Player/Player_LOD0.Mesh:0", "Textures/Player.Txtr"},
    {"Meshes/Player/Player_LOD0.Mesh:1", "Textures/Player.Txtr"},
    {"Meshes/Rock/Rock_LOD0.Mesh:0", "Textures/Rock.Txtr"},
    {"Meshes/Talker/Talker_LOD0.Mesh:0", "Textures/Player.Txtr"},
    {"Meshes/Talker/Talker_LOD0.Mesh:1", "Textures/Hair.Txtr"},
    {"Meshes/Tree/Tree_LOD0.Mesh:0", "Textures/Tree.Txtr"},
    {"Meshes/Tuft/Tuft_LOD0.Mesh:0", "Textures/Rock.Txtr"},
};

bool ColourTarget(const std::string& target)
{
    return target == "Screen/Albedo" || target == "Screen/SceneColour";
}

TEST(MaterialsDrawnTest, EveryColourDrawOfADemoMeshSamplesItsOwnMaterialsTexture)
{
    DemoPlaysRun run;
    ASSERT_NO_FATAL_FAILURE(run.Run("materials_drawn", {{"QUILL_STANDIN_REPORT_TEXTURES", "1"}}));
    std::istringstream lines(run.text);
    std::set<std::string> subsetsDrawn;
    // The play over which the judged draws and the batched ones were made, from the frame lines
    // their draw lines follow: a slow machine draws fewer frames of the same play.
    TickSpan judged, batched;
    std::string frame;
    size_t wrong = 0;
    std::string firstWrong;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) == 0)
            frame = line;
        if (line.rfind("draw ", 0) != 0)
            continue;
        const DrawLine draw = ParseDraw(line);
        const auto subset = kSubsetTextures.find(draw.vertices);
        if (subset == kSubsetTextures.end() || !ColourTarget(draw.target))
            continue;
        judged.Add(frame);
        subsetsDrawn.insert(draw.vertices);
        if (draw.dynamicIndices)
            batched.Add(frame);
        const auto diffuse = draw.slots.find("ps0");
        const std::string bound = diffuse == draw.slots.end() ? "" : diffuse->second;
        const bool own = subset->second.empty() ? bound.rfind("Renderer/Textures/Common/", 0) == 0
                                                : bound == subset->second;
        if (!own && wrong++ == 0)
            firstWrong = line;
    }
    EXPECT_EQ(wrong, 0u) << "first: " << firstWrong;
    EXPECT_GT(judged.Ticks(), 120);
    // The near lantern with its cage, the player, the talker's body and hair, the tree, the tufts
    // and the ruin's batched rocks.
    for (const char* subset : {"Meshes/Lantern/Lantern_LOD0.Mesh:0", "Meshes/Lantern/Lantern_LOD0.Mesh:1",
                               "Meshes/Player/Player_LOD0.Mesh:0", "Meshes/Talker/Talker_LOD0.Mesh:0",
                               "Meshes/Talker/Talker_LOD0.Mesh:1", "Meshes/Tree/Tree_LOD0.Mesh:0",
                               "Meshes/Tuft/Tuft_LOD0.Mesh:0", "Meshes/Rock/Rock_LOD0.Mesh:0"})
        EXPECT_EQ(subsetsDrawn.count(subset), 1u) << subset;
    EXPECT_GT(batched.Ticks(), 120);
    EXPECT_NE(run.text.find("\nexit live objects: none\n"), std::string::npos) << run.ReportTail();
}
} // namespace
