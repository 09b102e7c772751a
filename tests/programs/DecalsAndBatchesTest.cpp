// The program in process on the demo level, its device stand-in reporting every draw with the
// textures it sampled, the vertices it read and the constants of the mesh shaders' model matrix and
// the decals' transparency. The player stands at the start, beside the talker, facing the ruin.
// - The idle's float tracks drive the head's two blend shapes: while a weight is up the head's
//   colour draws read their vertices from the frame's deformation buffer, with the player's own
//   texture, and what they read changes from frame to frame as the weights move; while both
//   weights rest at 0 the head draws its own subset's vertices, unchanged.
// - The stain's decal on the path draws "RenderDecal" into the albedo once a frame with the
//   stain's texture, keeping the albedo's alpha, and fades out over its fade time: its
//   transparency's alpha falls from frame to frame, at the fade's pace by the world's clock.
// - The ruin's 40 batched rocks draw with the rock's texture and the set's placement: their model
//   matrix stands as far from the near lantern's as the set's origin from the lantern.
// - The talker's hair draws its depth (the depth technique) into the post-processing targets
//   before its colour, in each frame that draws it; the player's drop shadow blob draws.
// - The sea's grid lies at the level's water plane in the space the meshes are drawn in: its
//   corners, through its model matrix, stand as far below the near lantern as the water plane
//   lies below the lantern.
// - The player's drop shadow is a sphere as large as the player's mesh (its bounding sphere's
//   radius) around where the player stands, in the space the meshes are drawn in.
// - The meshes, the ambient plants and the ground project from camera-world space with the
//   camera's own matrix (its field of view, screen shape and near and far planes), and the ground
//   draws with its material's colour: the shaders' switches sit in registers of their own.

#include "InProcessGame.h"
#include "ReportDraws.h"

#include "app/LWApp.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Draw = std::map<std::string, std::string>;

struct Frame
{
    long tick = -1; // the main world's tick the frame was built after; -1 for none
    std::vector<Draw> draws;
};

// The idle loops every two seconds and a stain is placed every three: six seconds of the world's
// clock show the idle twice and a stain's whole life at least once.
constexpr float kSecondsToWatch = 6.0f;
// The level streams in behind the loading screen first; the world's clock runs meanwhile.
constexpr s32 kTicksToLoad = 6000;
// The stain's fade time (data/packs/World/Effects/Stain.Effct).
constexpr float kStainFadeSeconds = 1.0f;
// The ruin's near lantern and the batched set's origin (data/levels/Worlds/Demo/Ruin.objects.txt).
const float kLanternPosition[3] = {0.0f, 0.0f, 9.0f};
const float kRocksOrigin[3] = {0.0f, 0.0f, 0.0f};
// The player mesh's bounding-sphere radius (data/meshes/Meshes/Player/Player_LOD0.mesh.txt).
constexpr float kPlayerMeshRadius = 0.75f;
// The demo level's water plane (data/levels/Worlds/Demo/Demo.LevelData).
constexpr float kWaterPlaneHeight = -20.0f;
// Where the hair's depth pre-pass draws: the post-processing object's depth-as-colour target with
// its depth; the Direct3D 11 layer has none and writes the depth under the scene colour.
#ifdef QUILL_IN_PROCESS_DX11
const char* const kHairDepthTarget = "Screen/SceneColour";
#else
const char* const kHairDepthTarget = "Screen/LinearDepth";
#endif

// The render camera's lens while the scene was watched.
struct Lens
{
    float fieldOfView = 0.0f; // degrees
    float aspect = 0.0f;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
};

// Whether the report holds a colour draw into the G-buffer: the scene has begun to draw.
bool SceneDrawn(const std::string& report)
{
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("draw ", 0) == 0 && line.find(" rt=Screen/Albedo") != std::string::npos)
            return true;
    return false;
}

class DecalsAndBatchesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string report =
            std::string(::testing::TempDir()) + "decals_and_batches_" + std::to_string(getpid()) + "_report.txt";
        std::remove(report.c_str());
        setenv("QUILL_STANDIN_REPORT", report.c_str(), 1);
        setenv("QUILL_STANDIN_REPORT_TEXTURES", "1", 1);
        setenv("QUILL_STANDIN_REPORT_CONSTANTS", "vc0,vc1,vc2,vc3,vc4,vc5,vc6,vc7,vc10,vc11,pc0", 1);
        s_failure = Play(report);
        unsetenv("QUILL_STANDIN_REPORT");
        unsetenv("QUILL_STANDIN_REPORT_TEXTURES");
        unsetenv("QUILL_STANDIN_REPORT_CONSTANTS");
        std::ifstream in(report);
        if (s_failure.empty() && !in.good())
            s_failure = "no report at " + report;
        for (std::string line; std::getline(in, line);)
        {
            if (line.rfind("frame ", 0) == 0)
            {
                Frame& frame = s_frames.emplace_back();
                const size_t tick = line.find("#tick=");
                if (tick != std::string::npos)
                    frame.tick = std::strtol(line.c_str() + tick + 6, nullptr, 10);
            }
            else if (line.rfind("draw ", 0) == 0 && !s_frames.empty())
            {
                // The cases read every draw's stream and target: a broken line fails them all here.
                s_frames.back().draws.push_back(DrawWords(line));
                if (!WholeDrawLine(s_frames.back().draws.back()) && s_failure.empty())
                    s_failure = "a draw line of the report is not whole: \"" + line + "\"";
            }
        }
        s_report = report;
    }

    static void TearDownTestSuite()
    {
        if (s_keepReport.empty())
            std::remove(s_report.c_str());
    }

    void SetUp() override { ASSERT_TRUE(s_failure.empty()) << s_failure; }

    void TearDown() override
    {
        if (HasFailure())
            s_keepReport = s_report;
    }

    // Plays until the scene has drawn for the seconds watched; a failure's text, empty for none.
    static std::string Play(const std::string& report)
    {
        InProcessGame game("");
        if (!game.Start())
            return "the program did not start";
        const float period = LWApp::GetStepPeriod();
        s_ticksPerSecond = 1.0f / period;
        if (!game.WaitForLocalPlayer(period))
            return "no local player";
        SimWorld* world = SimulationManager::Get()->GetWorld(0);
        if (!world)
            return "no main world";
        const s32 toWatch = s32(std::lround(kSecondsToWatch * s_ticksPerSecond));
        const s32 start = world->GetTickCounter();
        s32 drawnFrom = -1;
        while (world->GetTickCounter() - start < kTicksToLoad &&
               (drawnFrom < 0 || world->GetTickCounter() - drawnFrom < toWatch))
        {
            // Once the scene draws, every third tick watched is drawn however slowly the machine
            // draws: over a hundred frames of the six seconds.
            if (drawnFrom < 0 || world->GetTickCounter() % 3 != 0)
                game.Frame(period, true);
            else
                game.DrawnFrame(period);
            if (drawnFrom < 0 && world->GetTickCounter() % 30 == 0 && SceneDrawn(report))
                drawnFrom = world->GetTickCounter();
        }
        if (drawnFrom < 0)
            return "the scene never drew";
        if (world->GetTickCounter() - drawnFrom < toWatch)
            return "the scene drew for " + std::to_string(world->GetTickCounter() - drawnFrom) + " ticks only";
        // The exploration camera keeps its lens while the player stands.
        Entity* entity = CameraManager::Get().GetRenderCamera();
        const CoCamera* camera = entity ? entity->GetComponent<CoCamera>() : nullptr;
        if (!camera)
            return "no render camera";
        s_lens = {camera->GetEffectiveFieldOfView(),
                  float(camera->GetViewportWidth()) / float(camera->GetViewportHeight()), camera->GetNearPlane(),
                  camera->GetFarPlane()};
        return "";
    }

    // The frames after the main world's first tick.
    static std::vector<const Frame*> GameFrames()
    {
        std::vector<const Frame*> frames;
        for (const Frame& frame : s_frames)
            if (frame.tick > 0)
                frames.push_back(&frame);
        return frames;
    }

    static std::string Describe(const Draw& draw)
    {
        std::string text;
        for (const auto& [key, value] : draw)
            text += key + "=" + value + " ";
        return text;
    }

    static inline std::vector<Frame> s_frames;
    static inline std::string s_failure;
    static inline std::string s_report;
    static inline std::string s_keepReport;
    static inline float s_ticksPerSecond = 0.0f;
    static inline Lens s_lens;
};

TEST_F(DecalsAndBatchesTest, TheIdleMorphsThePlayersHeadThroughTheDeformationBuffer)
{
    std::set<std::string> morphedDigests;
    std::set<std::string> restingDigests;
    size_t morphedDraws = 0;
    size_t restingDraws = 0;
    std::string wrongTexture;
    for (const Frame& frame : s_frames)
        for (const Draw& draw : frame.draws)
        {
            if (draw.at("rt") != "Screen/Albedo")
                continue;
            if (draw.at("vb") == "Renderer/Deformation")
            {
                ++morphedDraws;
                morphedDigests.insert(draw.at("vh"));
                if ((!draw.count("ps0") || draw.at("ps0") != "Textures/Player.Txtr") && wrongTexture.empty())
                    wrongTexture = Describe(draw);
            }
            else if (draw.at("vb") == "Meshes/Player/Player_LOD0.Mesh:1")
            {
                ++restingDraws;
                restingDigests.insert(draw.at("vh"));
            }
        }
    EXPECT_GE(morphedDraws, 3u); // a loaded machine draws few frames of the watch
    EXPECT_GE(morphedDigests.size(), 3u) << "the morphed head moves between frames";
    EXPECT_TRUE(wrongTexture.empty()) << wrongTexture;
    ASSERT_GT(restingDraws, 0u) << "at rest the head draws its own vertices";
    EXPECT_EQ(restingDigests.size(), 1u);
    EXPECT_EQ(morphedDigests.count(*restingDigests.begin()), 0u);
}

TEST_F(DecalsAndBatchesTest, TheStainDrawsOnceAFrameWithItsTextureKeepingTheAlbedosAlphaAndFadesOut)
{
    // The stain's alpha frame by frame, by the tick each frame followed.
    std::vector<std::pair<long, float>> alphas;
    size_t framesWithTwo = 0;
    std::string wrong;
    for (const Frame* frame : GameFrames())
    {
        size_t decals = 0;
        for (const Draw& draw : frame->draws)
        {
            if (draw.at("label").rfind("[RenderDecal", 0) != 0)
                continue;
            ++decals;
            const bool own = draw.count("ps0") && draw.at("ps0") == "Textures/Stain.Txtr" && draw.count("cw") &&
                             draw.at("cw") == "7" && draw.at("rt") == "Screen/Albedo";
            if (!own && wrong.empty())
                wrong = Describe(draw);
            if (draw.count("pc0"))
                alphas.emplace_back(frame->tick, Floats(draw.at("pc0"))[0]);
        }
        framesWithTwo += decals > 1 ? 1 : 0;
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_EQ(framesWithTwo, 0u);
    ASSERT_GE(alphas.size(), 3u); // the fade below is what counts, however many frames drew it

    // A fade: from the last frame at full strength, frames whose alpha falls each time, to half
    // strength or less. Its frames inside the fade lose strength at the fade's pace by the world's
    // clock, whichever ticks the frames were drawn after.
    size_t fades = 0;
    for (size_t i = 0; i + 1 < alphas.size(); ++i)
    {
        if (alphas[i].second < 0.999f || alphas[i + 1].second >= 0.999f)
            continue;
        const size_t first = i + 1;
        size_t last = first;
        bool falling = true;
        while (last + 1 < alphas.size() && alphas[last + 1].second < 0.999f && alphas[last + 1].second > 0.0f &&
               alphas[last + 1].first > alphas[last].first)
        {
            falling = falling && alphas[last + 1].second < alphas[last].second;
            ++last;
        }
        if (alphas[last].second > 0.5f || last == first)
            continue;
        ++fades;
        EXPECT_TRUE(falling) << "from tick " << alphas[first].first;
        const float seconds = float(alphas[last].first - alphas[first].first) / s_ticksPerSecond;
        const float perSecond = (alphas[first].second - alphas[last].second) / seconds;
        EXPECT_NEAR(perSecond, 1.0f / kStainFadeSeconds, 0.2f / kStainFadeSeconds)
            << "from tick " << alphas[first].first << " to " << alphas[last].first;
    }
    EXPECT_GE(fades, 1u);
}

TEST_F(DecalsAndBatchesTest, TheBatchedRocksDrawWithTheirTextureAndTheSetsPlacement)
{
    size_t batched = 0;
    size_t placed = 0;
    std::string wrong;
    for (const Frame* frame : GameFrames())
    {
        // The near lantern's colour draw: of the two near ones, the one further along -x.
        const Draw* lantern = nullptr;
        for (const Draw& draw : frame->draws)
            if (draw.at("vb") == "Meshes/Lantern/Lantern_LOD0.Mesh:0" && draw.at("rt") == "Screen/Albedo" &&
                draw.count("vc7") && (!lantern || Floats(draw.at("vc7"))[0] < Floats(lantern->at("vc7"))[0]))
                lantern = &draw;
        for (const Draw& draw : frame->draws)
        {
            if (draw.at("vb") != "Meshes/Rock/Rock_LOD0.Mesh:0" || !draw.count("dyn") || draw.at("rt") != "Screen/Albedo")
                continue;
            ++batched;
            if ((!draw.count("ps0") || draw.at("ps0") != "Textures/Rock.Txtr") && wrong.empty())
                wrong = Describe(draw);
            if (!lantern || !draw.count("vc7"))
                continue;
            // The model matrices' translations are camera-relative: their difference is the
            // difference of the world positions.
            ++placed;
            const std::vector<float> rocks = Floats(draw.at("vc7"));
            const std::vector<float> near = Floats(lantern->at("vc7"));
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(rocks[axis] - near[axis], kRocksOrigin[axis] - kLanternPosition[axis], 1e-3f)
                    << "axis " << axis << ": " << Describe(draw);
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_GT(batched, 0u);
    EXPECT_GT(placed, 0u);
}

TEST_F(DecalsAndBatchesTest, TheSeaLiesAtTheWaterPlaneInTheSpaceTheMeshesAreDrawnIn)
{
    size_t placed = 0;
    std::string wrong;
    for (const Frame* frame : GameFrames())
    {
        // The near lantern's colour draw, as the rocks find it.
        const Draw* lantern = nullptr;
        for (const Draw& draw : frame->draws)
            if (draw.count("vb") && draw.at("vb") == "Meshes/Lantern/Lantern_LOD0.Mesh:0" && draw.count("rt") &&
                draw.at("rt") == "Screen/Albedo" && draw.count("vc7") &&
                (!lantern || Floats(draw.at("vc7"))[0] < Floats(lantern->at("vc7"))[0]))
                lantern = &draw;
        if (!lantern)
            continue;
        // Where the world's height 0 stands in the space the meshes are drawn in.
        const float groundZero = Floats(lantern->at("vc7"))[1] - kLanternPosition[1];
        for (const Draw& draw : frame->draws)
        {
            if (draw.at("label").rfind("[RenderOcean", 0) != 0 || !draw.count("vc10"))
                continue;
            // The two corners of the grid's near edge (c10, c11; the far ones lie so far off that the
            // report's digits do not place them), homogeneous, through the model matrix's rows.
            for (const char* corner : {"vc10", "vc11"})
            {
                const std::vector<float> c = Floats(draw.at(corner));
                const float w = c[3];
                if (!(w != 0.0f))
                    continue;
                float height = 0.0f;
                for (int row = 0; row < 3; ++row)
                    height += c[row] / w * Floats(draw.at("vc" + std::to_string(4 + row)))[1];
                height += Floats(draw.at("vc7"))[1];
                ++placed;
                if (std::fabs(height - groundZero - kWaterPlaneHeight) > 0.05f && wrong.empty())
                    wrong = "tick " + std::to_string(frame->tick) + " " + corner + ": the sea at the height " +
                            std::to_string(height - groundZero) + ", " + Describe(draw);
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_GT(placed, 0u);
}

TEST_F(DecalsAndBatchesTest, TheTalkersHairDrawsItsDepthIntoThePostProcessingTargetsBeforeItsColour)
{
    const std::string hair = "Meshes/Talker/Talker_LOD0.Mesh:1";
    size_t framesWithHair = 0;
    size_t framesWithShadow = 0;
    std::string wrong;
    for (const Frame* frame : GameFrames())
    {
        long prepass = -1;
        long colour = -1;
        bool shadow = false;
        for (size_t i = 0; i < frame->draws.size(); ++i)
        {
            const Draw& draw = frame->draws[i];
            shadow = shadow || draw.at("label") == "[RenderDropShadow/P0]";
            if (draw.at("vb") != hair)
                continue;
            if (draw.at("label") == "[RenderHair/P0]" && colour < 0)
                colour = long(i);
            else if (draw.at("label") == "[RenderMesh/P0]" && draw.at("rt") == kHairDepthTarget && prepass < 0)
                prepass = long(i);
        }
        framesWithShadow += shadow ? 1 : 0;
        if (colour < 0)
            continue;
        ++framesWithHair;
        if ((prepass < 0 || prepass > colour) && wrong.empty())
            wrong = "tick " + std::to_string(frame->tick) + ": pre-pass draw " + std::to_string(prepass) +
                    ", colour draw " + std::to_string(colour);
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_GT(framesWithHair, 30u);
    EXPECT_GT(framesWithShadow, 30u);
}
TEST_F(DecalsAndBatchesTest, TheMeshesAndTheGroundProjectWithTheCamerasMatrixAndTheGroundKeepsItsColour)
{
    // The camera-world-to-projection matrix, rows c0 to c3: the view's rotation times the
    // perspective, so its first two columns are as long as the perspective's x and y scales, and
    // its last row is the perspective's alone (no translation: camera-world space is centred on
    // the eye).
    const float yScale = 1.0f / std::tan(s_lens.fieldOfView * 0.5f * 0.017453292f);
    const float xScale = yScale / s_lens.aspect;
    const float depthTerm = s_lens.nearDistance * s_lens.farDistance / (s_lens.nearDistance - s_lens.farDistance);
    // The level's ground material (data/levels/Worlds/Demo/Grass.TerrainMaterial).
    const float kGroundColour[3] = {0.55f, 0.7f, 0.35f};
    std::map<std::string, size_t> projected;
    size_t grounds = 0;
    std::string wrong;
    std::string wrongColour;
    for (const Frame* frame : GameFrames())
        for (const Draw& draw : frame->draws)
        {
            const std::string& label = draw.at("label");
            const bool ground = label == "[RenderQuadTerrainDynamic/P0]";
            if (!(ground || label == "[RenderMesh/P0]" || label == "[RenderAmbMesh/P0]") ||
                draw.at("rt") != "Screen/Albedo" || !draw.count("vc3"))
                continue;
            std::vector<float> rows[4];
            for (int row = 0; row < 4; ++row)
                rows[row] = Floats(draw.at("vc" + std::to_string(row)));
            float columns[2] = {0.0f, 0.0f};
            for (int column = 0; column < 2; ++column)
                for (int row = 0; row < 3; ++row)
                    columns[column] += rows[row][column] * rows[row][column];
            const bool camera = std::fabs(std::sqrt(columns[0]) - xScale) < 1e-3f &&
                                std::fabs(std::sqrt(columns[1]) - yScale) < 1e-3f && rows[3][0] == 0.0f &&
                                rows[3][1] == 0.0f && std::fabs(rows[3][2] - depthTerm) < 1e-4f && rows[3][3] == 0.0f;
            if (!camera && wrong.empty())
                wrong = "tick " + std::to_string(frame->tick) + ": " + Describe(draw);
            ++projected[label];
            // The ground's colour once its layer's material is in (its albedo in slot 3).
            if (!ground || !draw.count("pc0") || !draw.count("ps3") || draw.at("ps3") != "Terrain/Grass")
                continue;
            ++grounds;
            const std::vector<float> colour = Floats(draw.at("pc0"));
            bool same = true;
            for (int channel = 0; channel < 3; ++channel)
                same = same && std::fabs(colour[channel] - kGroundColour[channel]) < 1e-5f;
            if (!same && wrongColour.empty())
                wrongColour = "tick " + std::to_string(frame->tick) + ": " + Describe(draw);
        }
    EXPECT_TRUE(wrong.empty()) << "not the camera's projection (x " << xScale << ", y " << yScale << ", depth "
                               << depthTerm << "): " << wrong;
    EXPECT_TRUE(wrongColour.empty()) << "not the ground's colour: " << wrongColour;
    EXPECT_GT(projected["[RenderMesh/P0]"], 0u);
    EXPECT_GT(projected["[RenderAmbMesh/P0]"], 0u);
    EXPECT_GT(projected["[RenderQuadTerrainDynamic/P0]"], 0u);
    EXPECT_GT(grounds, 0u);
}
TEST_F(DecalsAndBatchesTest, ThePlayersDropShadowIsASphereAsLargeAsItsMeshWhereThePlayerStands)
{
    size_t shadows = 0;
    std::string wrong;
    for (const Frame* frame : GameFrames())
    {
        const Draw* player = nullptr;
        for (const Draw& draw : frame->draws)
            if (draw.at("vb") == "Meshes/Player/Player_LOD0.Mesh:0" && draw.at("rt") == "Screen/Albedo" &&
                draw.count("vc7"))
                player = &draw;
        if (!player)
            continue;
        const std::vector<float> stands = Floats(player->at("vc7"));
        for (const Draw& draw : frame->draws)
        {
            if (draw.at("label") != "[RenderDropShadow/P0]" || !draw.count("pc0"))
                continue;
            ++shadows;
            // The blob (centre and radius) and the light volume's sphere of radius 0.5 scaled to it.
            const std::vector<float> blob = Floats(draw.at("pc0"));
            bool placed = std::fabs(blob[3] - kPlayerMeshRadius) < 1e-5f;
            for (int row = 0; row < 4; ++row)
            {
                const std::vector<float> model = Floats(draw.at("vc" + std::to_string(4 + row)));
                for (int column = 0; column < 3; ++column)
                {
                    const float expected =
                        row == 3 ? stands[column] : (row == column ? 2.0f * kPlayerMeshRadius : 0.0f);
                    placed = placed && std::fabs(model[column] - expected) < 1e-3f;
                    if (row == 3)
                        placed = placed && std::fabs(blob[column] - stands[column]) < 1e-3f;
                }
            }
            if (!placed && wrong.empty())
                wrong = "tick " + std::to_string(frame->tick) + ": the player at " + player->at("vc7") + ", " +
                        Describe(draw);
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_GT(shadows, 0u);
}
} // namespace
