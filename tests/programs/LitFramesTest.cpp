// The DemoPlays session's frames as the device stand-in reports them, each draw with its viewport:
// once the lit day's two environment cubes are in, a frame with the world in view blends them into
// the scene's environment cube, draws the sky dome, the player's drop shadow, the flickering light
// above the ruin's first post and the light projected from above the second, filters the bloom,
// tone-maps the scene and composes the Flash overlay, in that order, and the screen beside the path
// plays the loading movie into its 512 x 512 slot before the scene draws. Each face of the blended
// cube is drawn through its own camera, looking from the face's axis at the cube's centre. The
// session quits by itself and leaves nothing of the device behind.

#include "ProgramChild.h"
#include "ReportDraws.h"

#include <gtest/gtest.h>

#include <cmath>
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
    ASSERT_NO_FATAL_FAILURE(run.Run("lit_frames", {{"QUILL_STANDIN_REPORT_VIEWPORTS", "1"},
                                                   {"QUILL_STANDIN_REPORT_TEXTURES", "1"},
                                                   {"QUILL_STANDIN_REPORT_CONSTANTS", "vc0,vc1,vc2,vc3"}}));

    // The order of a lit frame's steps: the sky environment before the pass lists, the drop
    // shadows and the deferred lights over the G-buffer, then the bloom and the tone mapping of
    // the view's end and the overlay last.
    static const char* const kInOrder[] = {"ImageCubeMapBlend",   "RenderDropShadow",  "RenderDeferredPointLight",
                                           "ImageBloomFilterLDR", "ImageAddToneMapLDR", "FlashUIComposite"};
    std::istringstream lines(run.text);
    TickSpan world;
    size_t litFrames = 0;
    size_t screenFrames = 0;
    // The blended cube's faces in their order (+x, -x, +y, -y, +z, -z), each level its six: the face
    // camera looks from the unit point on the face's axis at the centre.
    static const float kFaces[6][2][3] = {{{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},  {{0, 1, 0}, {0, 0, -1}},
                                          {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}}};
    size_t face = 0;
    size_t faces = 0;
    std::string wrongFace;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("draw ", 0) == 0 && line.find(" [ImageCubeMapBlend/") != std::string::npos)
        {
            const std::map<std::string, std::string> draw = DrawWords(line);
            // The look-at for row vectors: the columns are the camera's axes x = up x z, up and
            // z = the eye (the direction from the centre), the last row moves the eye to the origin.
            const float* eye = kFaces[face][0];
            const float* up = kFaces[face][1];
            const float x[3] = {up[1] * eye[2] - up[2] * eye[1], up[2] * eye[0] - up[0] * eye[2],
                                up[0] * eye[1] - up[1] * eye[0]};
            const float camera[4][4] = {{x[0], up[0], eye[0], 0.0f},
                                        {x[1], up[1], eye[1], 0.0f},
                                        {x[2], up[2], eye[2], 0.0f},
                                        {0.0f, 0.0f, -1.0f, 1.0f}};
            bool same = draw.count("vc3") != 0;
            for (int row = 0; row < 4 && same; ++row)
            {
                const std::vector<float> recorded = Floats(draw.at("vc" + std::to_string(row)));
                for (int column = 0; column < 4; ++column)
                    same = same && std::fabs(recorded[column] - camera[row][column]) < 1e-5f;
            }
            if (!same && wrongFace.empty())
                wrongFace = "face " + std::to_string(face) + ": " + line;
            ++faces;
            face = (face + 1) % 6;
            continue;
        }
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
    EXPECT_GE(faces, 6u);
    EXPECT_TRUE(wrongFace.empty()) << "a cube face drawn through another camera, " << wrongFace;
    EXPECT_GT(screenFrames, 0u) << "the screen's movie never draws into its slot\n" << run.text.substr(0, 4000);
    EXPECT_NE(run.text.find("\nexit live objects: none\n"), std::string::npos) << run.ReportTail();
    ExpectRenderThreadStartsAndStopsInOrder(run.output);
}
} // namespace
