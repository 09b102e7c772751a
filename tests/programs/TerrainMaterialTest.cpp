// The demo ground draws with its material: the program on the demo data plays 150 ticks of the
// level (DemoSaveAndQuit) and quits, its device stand-in reporting every draw's textures and the
// terrain shader's first colour constant. The terrain's colour draws sample the layer material
// "Grass.TerrainMaterial"'s diffuse texture "Terrain/Grass" in their first albedo slot and its
// normal map "Terrain/Grass_Norm" in their first normal slot, and the material's diffuse colour
// (0.55, 0.7, 0.35) reaches the first layer's colour constant: from the first such draw on, every
// one (the material and its textures stay held while the tile stands), and most of them.

#include "ProgramChild.h"
#include "ReportDraws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The slots of the terrain's colour shader (data/shaders/quadterrain.fx.txt): the first layer's
// albedo in sampler 3, its normal map in sampler 7, its diffuse colour in pixel constant 0.
TEST(TerrainMaterialTest, TheGroundDrawsWithGrassTexturesAndColour)
{
    DemoPlaysRun run;
    ASSERT_NO_FATAL_FAILURE(run.Run("terrain_material",
                                    {{"QUILL_STANDIN_REPORT_TEXTURES", "1"}, {"QUILL_STANDIN_REPORT_CONSTANTS", "pc0"}},
                                    QUILL_EXE, "Data/Config/DemoSaveAndQuit.lua"));
    std::istringstream lines(run.text);
    long terrainDraws = 0;
    long grassDraws = 0;
    std::string before; // a terrain draw without the material before the first with it
    std::string after;  // one after it
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("draw ", 0) != 0)
            continue;
        const auto draw = DrawWords(line);
        if (draw.at("label") != "[RenderQuadTerrainDynamic/P0]")
            continue;
        ++terrainDraws;
        const bool textures = draw.count("ps3") && draw.at("ps3") == "Terrain/Grass" && draw.count("ps7") &&
                              draw.at("ps7") == "Terrain/Grass_Norm";
        const std::vector<float> colour = Floats(draw.count("pc0") ? draw.at("pc0") : "");
        const bool tinted = std::fabs(colour[0] - 0.55f) < 1e-4f && std::fabs(colour[1] - 0.7f) < 1e-4f &&
                            std::fabs(colour[2] - 0.35f) < 1e-4f;
        if (textures && tinted)
            ++grassDraws;
        else if (grassDraws == 0 && before.empty())
            before = line;
        else if (grassDraws != 0 && after.empty())
            after = line;
    }
    ASSERT_GT(terrainDraws, 0) << run.output;
    // The first frames may draw before the material and its textures have come: the default
    // material stands in meanwhile.
    EXPECT_GT(grassDraws, terrainDraws / 2) << "of " << terrainDraws << ", first without: " << before;
    EXPECT_EQ(after, "");
}
} // namespace
