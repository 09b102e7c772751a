// The program on the demo data draws 300 frames headless and stops cleanly on an interrupt: the
// render thread starts and stops in order, every frame's line in the device stand-in's report
// shows the passes of a frame (or the loading screen's copy), at most nine frame arenas were ever in use, and nothing
// of the device is left at exit.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
TEST(FramesFlowTest, ThreeHundredFramesAreDrawnAndTheProgramStopsCleanly)
{
    FramesRun run;
    run.Run("frames_flow", 300);
    if (HasFatalFailure())
        return;
    const std::string& output = run.output;

    // Every drawn frame: the depth clear by image, once the demo level is loaded the terrain's
    // patches in the depth pass and the level's meshes and trees, the sky reload, the patches again in the
    // colour pass with the tiles' plants, the player's drop shadow and the ruin's lights, the grading
    // table's blend (the first table copied, the second added), the bloom chain (the linear depth
    // brought down to the bloom list's depth, the bright parts filtered, four levels down and back
    // up), the scene tone-mapped with its bloom and colour grading into the post
    // temporary, FXAA from there into the back buffer, the Flash layer's movies drawn into its overlay
    // and the overlay's composition, then the present.
    const std::string& text = run.text;
    const std::string passes = " [ImageClear/P0]x1 [ImageReloadSky/P0]x1 [ImageCopy/P0]x1 [ImageCopyAdditive/P0]x1"
                               " [ImageDownsampleDepth/P0]x1"
                               " [ImageBloomFilterLDR/P0]x1"
                               " [ImageBoxFilter4/P0]x4 [ImageDiamondFilter4/P0]x3 [ImageMax/P0]x4"
                               " [ImageAddToneMapLDRColor/P0]x1 [ImageFXAAFilter/P0]x1 [FlashUIComposite/P0]x1"
                               " present ok";
    // The loading screen's thread presents frames of its own while the level loads: the picture
    // behind the loading movie copied to the back buffer, and the movie's two shapes over it.
    const std::string loadingScreen = " passes 1 draws 1 [ImageCopy/P0]x1 present ok";
    const std::string loadingMovie = " passes 2 draws 3 [ImageCopy/P0]x1 [GFxVSStripPSSolidColor/P0]x2 present ok";
    // Takes the draw " [label]xN" out of the line and gives N (0 when it is not there).
    const auto takeDraws = [](std::string& rest, const char* label)
    {
        const size_t at = rest.find(label);
        if (at == std::string::npos)
            return 0l;
        const size_t end = rest.find(' ', at + 1);
        const long count = std::strtol(rest.c_str() + at + std::strlen(label), nullptr, 10);
        rest.erase(at, end - at);
        return count;
    };
    std::istringstream lines(text);
    size_t frames = 0;
    size_t meshFrames = 0;
    size_t terrainFrames = 0;
    size_t skyFrames = 0;
    size_t seaFrames = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("frame ", 0) == 0)
        {
            ++frames;
            // The textured and dynamic-index draw counts after each label's count are not read here.
            std::string rest =
                std::regex_replace(line.substr(line.find(" passes ")), std::regex(R"((\]x\d+) t\d+(?: d\d+)?)"), "$1");
            if (rest == loadingScreen || rest == loadingMovie)
                continue;
            // The Flash layer's draws, whichever movies show (the screen's slot among them).
            for (size_t flash = rest.find(" [GFx"); flash != std::string::npos; flash = rest.find(" [GFx"))
                rest.erase(flash, rest.find(' ', flash + 1) - flash);
            meshFrames += takeDraws(rest, " [RenderMesh/P0]x") > 0 ? 1 : 0;
            (void)takeDraws(rest, " [RenderWind/P0]x");    // the ruin's trees
            (void)takeDraws(rest, " [RenderAmbMesh/P0]x"); // the tiles' plants
            (void)takeDraws(rest,
                            " [RenderParticleAdvanced/P0]x"); // the path's dust, reached by a slow machine's frames
            (void)takeDraws(rest, " [RenderDropShadow/P0]x");             // the player's, once it is drawn
            (void)takeDraws(rest, " [RenderDecal/P0]x");                  // the stain on the path, while placed
            (void)takeDraws(rest, " [RenderHair/P0]x");                   // the talker's hair
            (void)takeDraws(rest, " [RenderDeferredLightStencil/P0]x");   // the ruin's lights while in view
            (void)takeDraws(rest, " [RenderDeferredPointLight/P0]x");
            (void)takeDraws(rest, " [RenderDeferredProjectedLight/P0]x");
            skyFrames += takeDraws(rest, " [RenderSkyBox/P0]x") > 0 ? 1 : 0; // the demo day's sky, once loaded
            // The sea at the level's water plane, once its water has loaded (far rows simpler at night).
            seaFrames += takeDraws(rest, " [RenderOcean/P0]x") > 0 ? 1 : 0;
            (void)takeDraws(rest, " [RenderOceanSimple/P0]x");
            const long depthPatches = takeDraws(rest, " [RenderQuadTerrainDynamicDepth/P0]x");
            const long colourPatches = takeDraws(rest, " [RenderQuadTerrainDynamic/P0]x");
            EXPECT_EQ(depthPatches, colourPatches) << "each patch drawn is drawn in both passes: " << line;
            terrainFrames += colourPatches > 0 ? 1 : 0;
            const size_t clear = rest.find(" [ImageClear/P0]");
            EXPECT_GE(PresentedMs(line), 0) << line;
            EXPECT_EQ(clear == std::string::npos ? rest : rest.substr(clear), passes) << line;
        }
    EXPECT_GT(meshFrames, 0u) << "the demo level's lanterns are never drawn";
    EXPECT_GT(terrainFrames, 0u) << "the demo level's terrain is never drawn";
    EXPECT_GT(seaFrames, 0u) << "the demo level's sea is never drawn";
    EXPECT_GT(skyFrames, 0u) << "the demo level's sky is never drawn";
    EXPECT_GE(frames, 300u);
    // The sound kit's and the Flash kit's stand-ins write to the same file: every writer appends, so
    // every line is whole and belongs to one of them, and the device's exit line is looked for
    // rather than expected last.
    std::istringstream all(text);
    for (std::string line; std::getline(all, line);)
        EXPECT_TRUE(line.rfind("frame ", 0) == 0 || line.rfind("sound: ", 0) == 0 || line.rfind("flash ", 0) == 0 ||
                    line.rfind("exit ", 0) == 0)
            << "torn line: " << line;
    EXPECT_NE(text.find("\nexit live objects: none\n"), std::string::npos)
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);

    ExpectRenderThreadStartsAndStopsInOrder(output);
    const char* arenasLine = "Renderer: at most ";
    const size_t arenas = output.find(arenasLine);
    ASSERT_NE(arenas, std::string::npos) << output;
    const int peak = std::atoi(output.c_str() + arenas + std::strlen(arenasLine));
    EXPECT_GE(peak, 1);
    EXPECT_LE(peak, 9);
}
} // namespace
