// The DemoPlays session's frames as the device stand-in reports them, each draw with its viewport:
// once the lit day's two environment cubes are in, a frame with the world in view blends them into
// the scene's environment cube, draws the sky dome, the player's drop shadow, the flickering light
// above the ruin's first post and the light projected from above the second, filters the bloom,
// tone-maps the scene and composes the Flash overlay, in that order, and the screen beside the path
// plays the loading movie into its 512 x 512 slot before the scene draws. The session quits by
// itself and leaves nothing of the device behind.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
// Where the first draw of a technique named `label` or a variant of it ("ImageAddToneMapLDRColor"
// for "ImageAddToneMapLDR") stands on the report line; npos when the frame draws none.
size_t FirstDrawOf(const std::string& line, const char* label)
{
    return line.find(std::string("[") + label);
}

TEST(LitFramesTest, WorldFramesBlendTheSkyLightTheSceneAndPlayTheScreen)
{
    DemoPlaysRun run;
    ASSERT_NO_FATAL_FAILURE(run.Run("lit_frames", {{"QUILL_STANDIN_REPORT_VIEWPORTS", "1"}}));

    // The order of a lit frame's steps: the sky environment before the pass lists, the drop
    // shadows and the deferred lights over the G-buffer, then the bloom and the tone mapping of
    // the view's end and the overlay last.
    static const char* const kInOrder[] = {"ImageCubeMapBlend",   "RenderDropShadow",  "RenderDeferredPointLight",
                                           "ImageBloomFilterLDR", "ImageAddToneMapLDR", "FlashUIComposite"};
    std::istringstream lines(run.text);
    TickSpan world;
    size_t litFrames = 0;
    size_t screenFrames = 0;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) != 0 || line.find("[RenderQuadTerrainDynamic/") == std::string::npos)
            continue;
        world.Add(line);
        size_t at = 0;
        bool ordered = true;
        for (const char* label : kInOrder)
        {
            const size_t found = FirstDrawOf(line, label);
            ordered = ordered && found != std::string::npos && found >= at;
            at = found;
        }
        if (!ordered)
            continue;
        ++litFrames;
        // The blended cube is 128 x 128 and every one of its faces is drawn at each level.
        EXPECT_NE(line.find("[ImageCubeMapBlend/P0@128x128]x6 "), std::string::npos) << line;
        EXPECT_NE(FirstDrawOf(line, "RenderDeferredProjectedLight"), std::string::npos) << line;
        // The weather's sky: the dome behind the level, drawn into the half-size bloom source.
        EXPECT_NE(line.find("[RenderSkyBox/P0@640x360]"), std::string::npos) << line;
        // The loading movie's band and spinner drawn into the screen's slot, ahead of the scene.
        const size_t slot = line.find("[GFxVSStripPSSolidColor/P0@512x512]x2 ");
        if (slot != std::string::npos)
        {
            ++screenFrames;
            EXPECT_LT(slot, line.find("[RenderQuadTerrainDynamic/")) << line;
        }
    }
    EXPECT_GT(world.Ticks(), 120) << "the world is in view for two seconds of play at least\n"
                                  << run.text.substr(0, 4000);
    EXPECT_GT(litFrames, 0u) << "no frame with the world in view shows the lit steps in order\n"
                             << run.text.substr(0, 4000);
    EXPECT_GT(screenFrames, 0u) << "the screen's movie never draws into its slot\n" << run.text.substr(0, 4000);
    EXPECT_NE(run.text.find("\nexit live objects: none\n"), std::string::npos) << run.ReportTail();
    ExpectRenderThreadStartsAndStopsInOrder(run.output);
}
} // namespace
