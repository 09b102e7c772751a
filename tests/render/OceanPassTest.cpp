/*
 * Checks how the renderer draws water: the shape of the grid, its split into near and far rows,
 * the constants it hands the shader, and the conditions that suppress it. The fixture loads a
 * small effect pack and fills one frame with known waves. Most tests change that frame, call Draw
 * to run the ocean pass inside a scene, then inspect the new draw records or read the shader
 * constants the pass left in the context. The constants are only meaningful after a Draw that
 * produced something. The last test goes through the whole view instead, to check the switches
 * around the pass.
 */
#include "core/Quat.h"
#include "render/Renderer.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "tests/render/RendererFixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr u32 kWater = (7u << 4) | 1u; // any valid handle word: the pass reads the frame's copy
constexpr float kSea = 10.0f;          // the RenderOptions default sea level

// 20 units above the sea, looking 30 degrees down along -Z.
RenderCamera SeaCamera(float height = 30.0f)
{
    RenderCamera camera;
    camera.position = vec3{0.0f, height, 0.0f};
    camera.rotation = quat::FromAxisAngle(vec3{1.0f, 0.0f, 0.0f}, -30.0f);
    camera.fieldOfView = 60.0f;
    camera.width = 128.0f;
    camera.height = 72.0f;
    camera.nearDistance = 0.5f;
    camera.farDistance = 500.0f;
    return camera;
}

// One recorded draw, reduced to what shows which part of the grid it covered and with which
// shader.
struct OceanDraw
{
    std::string technique;
    u32 firstIndex;
    u32 triangles;
};

class OceanPassTest : public RendererFixture
{
protected:
    // The pixel shaders carry the same names as the techniques, so the pixel label of a draw
    // record also tells which technique was used. Rename both together or the label checks fail.
    static constexpr const char* kOceanPack = "vshader V\npshader RenderOcean\npshader RenderOceanSimple\n"
                                              "pass P0 0 0\npass P0 0 1\n"
                                              "technique RenderOcean 0\ntechnique RenderOceanSimple 1\n";

    void SetUp() override
    {
        // The base set-up comes first because the pack is loaded through m_manager and its device.
        RendererFixture::SetUp();
        FxPackWriter::Pack pack;
        std::string error;
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a missing effect.
        ASSERT_TRUE(FxPackWriter::Parse(kOceanPack, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), "ocean.fxo",
                                                                          m_manager->GetD3DDevice()));
        SetView(SeaCamera());
        m_frame.oceanHandle = s32(kWater);
        OceanData& d = m_frame.ocean;
        d.WaveHeight = 1.0f;
        d.WaveNormalIntensity = 2.0f;
        // Each wave packs its direction in x and y, its weight in z and its speed in w. The four
        // weights add up to 1.0 and the speeds all differ, so a swapped component shows up in the
        // constants.
        d.WaveData0 = vec4{1.0f, 0.0f, 0.5f, 3.0f};
        d.WaveData1 = vec4{0.0f, 1.0f, 0.25f, 4.0f};
        d.WaveData2 = vec4{0.6f, 0.8f, 0.25f, 5.0f};
        d.WaveData3 = vec4{-0.6f, 0.8f, 0.0f, 6.0f};
        d.AttenuationDistance = vec2{50.0f, 120.0f};
        d.AttenuationAngle = vec2{0.0f, 90.0f};
        d.EnvironmentMapIntensity = 0.75f;
    }

    void SetView(const RenderCamera& camera)
    {
        // Culling and rendering share one camera, so expectations worked out from cullView also
        // hold for what is drawn.
        SceneView::Build(m_frame.cullView, camera, false);
        SceneView::Build(m_frame.renderView, camera, false);
    }

    // The ocean pass inside a scene: its draws with technique, first index and triangle count.
    std::vector<OceanDraw> Draw(bool depthOnly = false)
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        // Draws recorded before this point are skipped, so a test may call Draw several times and
        // see just the latest pass.
        const size_t first = Gfx::Core::Get().Current().draws.size();
        Renderer::DrawOcean(m_frame, context, depthOnly);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        std::vector<OceanDraw> out;
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        for (size_t i = first; i < draws.size(); ++i)
            out.push_back({draws[i].pixelLabel, draws[i].start, draws[i].primitiveCount});
        return out;
    }

    // Reads the value the context holds now, so call it after the Draw whose constants are wanted.
    vec4 Var(const char* name) { return m_graph->GetContext().GetVector(SceneDrawContext::Row(name)); }

    SceneFrame m_frame;
};

TEST_F(OceanPassTest, GridRowsCrowdTowardTheCameraAndSpanTheUnitSquare)
{
    const Mesh* grid = m_graph->OceanGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->Subsets().Count(), 1u);
    // 80 rows make 79 bands, and 79 bands of 474 indices give 37446.
    EXPECT_EQ(grid->Subsets()[0]->indexBuffer->count, 37446u);
    EXPECT_STREQ(m_graph->OceanMaterial()->GetShaderName(), "RenderOcean");
    const float* rows = m_graph->OceanRows();
    EXPECT_FLOAT_EQ(rows[0], 0.0f);
    EXPECT_FLOAT_EQ(rows[79], 1.0f);
    const float b = 40.0f / 79.0f;
    const float t = std::pow(b, 0.15f);
    // For row 40, b is about 0.506 and t about 0.903, which gives about 0.864. The 39 bands after
    // it therefore share the last 0.136 of the square.
    EXPECT_FLOAT_EQ(rows[40], (1.0f - t) * b + t * t);
    for (u32 i = 1; i < 80; ++i)
        EXPECT_GT(rows[i], rows[i - 1]) << i;
}

TEST_F(OceanPassTest, NearRowsDrawFullFarRowsSimpleAndTogetherCoverTheGrid)
{
    const std::vector<OceanDraw> draws = Draw();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].technique, "RenderOceanSimple");
    EXPECT_EQ(draws[1].technique, "RenderOcean");
    // Far rows start where the near rows end, at a whole band of 474 indices.
    const u32 split = draws[0].firstIndex / 474;
    // The division above rounds down, so this comparison is what catches a far draw starting
    // inside a band.
    EXPECT_EQ(draws[0].firstIndex, split * 474);
    EXPECT_EQ(draws[1].firstIndex, 0u);
    // A band's 474 indices are 158 triangles.
    EXPECT_EQ(draws[1].triangles, split * 158);
    EXPECT_EQ(draws[0].triangles + draws[1].triangles, 37446u / 3);
    // Three near rows is the smallest split the row search returns, and a split below 79 leaves at
    // least one far row to draw.
    EXPECT_GE(split, 3u);
    EXPECT_LT(split, 79u);
    // The shader is put back for the next frame's near rows.
    EXPECT_STREQ(m_graph->OceanMaterial()->GetShaderName(), "RenderOcean");
    EXPECT_FLOAT_EQ(m_graph->OceanMaterial()->GetEnvironmentMapIntensity(), 0.75f);

    // Without the far-row switch the grid is still split in two, but both parts use the full
    // shader.
    m_frame.switches.bytes[FrameSwitches::kOceanFarRows] = 0;
    const std::vector<OceanDraw> full = Draw();
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[0].technique, "RenderOcean");
    EXPECT_EQ(full[1].technique, "RenderOcean");

    // Attenuation farther than anything in view: every row is a near row, and the far draw is empty.
    m_frame.ocean.AttenuationDistance.y = 1e6f;
    const std::vector<OceanDraw> near = Draw();
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].triangles, 79u * 158u);
}

TEST_F(OceanPassTest, GridCornersLieOnTheSeaAndConstantsFollowTheWater)
{
    ASSERT_EQ(Draw().size(), 2u);
    for (const char* name : {"g_vOceanCorner0", "g_vOceanCorner1", "g_vOceanCorner2", "g_vOceanCorner3"})
    {
        SCOPED_TRACE(name);
        const vec4 c = Var(name);
        // The corners are homogeneous, so w must be non-zero before the divisions here and below.
        ASSERT_NE(c.w, 0.0f);
        EXPECT_NEAR(c.y / c.w, kSea, 0.01f); // the far corners lie hundreds of units away
    }
    // Corners 2 and 3 are the grid's near edge: closer to the camera than the far edge.
    const auto place = [](const vec4& c) { return vec3{c.x / c.w, c.y / c.w, c.z / c.w}; };
    const vec3 eye = m_frame.cullView.eye;
    EXPECT_LT((place(Var("g_vOceanCorner2")) - eye).Length(), (place(Var("g_vOceanCorner0")) - eye).Length());

    // Two wave directions share one constant: wave 0 in x and y, wave 1 in z and w.
    EXPECT_EQ(Var("g_vOceanWaveDir0"), (vec4{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Var("g_vOceanWaveSpeed"), (vec4{3.0f, 4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(Var("g_vOceanWaveWeight"), (vec4{0.5f, 0.25f, 0.25f, 0.0f}));
    // The divisor is the sum of the weights, 0.5 + 0.25 + 0.25 + 0, plus 0.001.
    EXPECT_FLOAT_EQ(Var("g_fOceanWaveScale").x, 1.0f / 1.001f);
    EXPECT_EQ(Var("g_vOceanConstants"), (vec4{1.0f, 0.5f, 0.0f, 0.0f}));
    const vec4 attenuation = Var("g_vOceanAttenuationConstants");
    // Both distances arrive scaled by 0.95: 50 becomes 47.5 and 120 becomes 114.
    EXPECT_FLOAT_EQ(attenuation.x, 47.5f);
    EXPECT_FLOAT_EQ(attenuation.y, 114.0f);
    EXPECT_FLOAT_EQ(attenuation.z, 1.0f);
    EXPECT_NEAR(attenuation.w, 0.0f, 1e-6f);

    // Still waves: the scale divides by the small constant alone.
    m_frame.ocean.WaveData0.z = m_frame.ocean.WaveData1.z = m_frame.ocean.WaveData2.z = 0.0f;
    // The fourth weight is zero from SetUp, so the sum is now 0 and the scale becomes 1000.
    ASSERT_EQ(Draw().size(), 2u);
    EXPECT_FLOAT_EQ(Var("g_fOceanWaveScale").x, 1.0f / 0.001f);
}

TEST_F(OceanPassTest, TheGridIsPlacedInCameraWorldSpaceLikeEveryMesh)
{
    // The camera constants of the view: camera-world space is the world moved by minus the eye.
    Renderer::SetCameraConstants(m_frame, m_graph->GetContext(), false);
    // Draw begins a new context frame after the camera constants were set, and the checks below
    // rely on their lasting through it.
    ASSERT_EQ(Draw().size(), 2u);
    const SceneDrawContext& context = m_graph->GetContext();
    const mat4 model = context.GetMatrix(SceneDrawContext::Row("g_mModelToCamWorld"));
    const mat4 camWorldToProject = context.GetMatrix(SceneDrawContext::Row("g_mCamWorldToProject"));
    const mat4& worldToProject = m_frame.cullView.matrices[SceneView::kWorldToProject];
    const vec3 eye = m_frame.cullView.eye;
    for (const char* name : {"g_vOceanCorner0", "g_vOceanCorner2"})
    {
        SCOPED_TRACE(name);
        const vec4 c = Var(name);
        const vec4 world{c.x / c.w, c.y / c.w, c.z / c.w, 1.0f};
        // The corner, through the grid's model matrix, stands where the world point stands
        // relative to the eye, and the camera constants project it where the view sees the sea.
        const vec4 placed = mat4::TransformVec4(world, model);
        EXPECT_NEAR(placed.x, world.x - eye.x, 1e-2f);
        // With the eye at height 30 and the sea at 10, this is -20.
        EXPECT_NEAR(placed.y, kSea - eye.y, 1e-2f);
        EXPECT_NEAR(placed.z, world.z - eye.z, 1e-2f);
        const vec4 seen = mat4::TransformVec4(placed, camWorldToProject);
        const vec4 expected = mat4::TransformVec4(world, worldToProject);
        // Both points are divided by their own w, so the comparison is of screen positions and
        // ignores any common scale.
        EXPECT_NEAR(seen.x / seen.w, expected.x / expected.w, 1e-3f);
        EXPECT_NEAR(seen.y / seen.w, expected.y / expected.w, 1e-3f);
    }
}

TEST_F(OceanPassTest, NothingIsDrawnWithoutWaterOrFromWithinTheWaves)
{
    struct Case
    {
        const char* name;
        float cameraHeight;
        s32 handle;
        bool depthOnly;
    };
    // The band ends at sea level + wave height + near distance: 11.5.
    const Case cases[] = {
        {"at the top of the band", 11.5f, s32(kWater), false},
        {"below the sea", 5.0f, s32(kWater), false},
        {"no water", 30.0f, -16, false},
        {"depth only", 30.0f, s32(kWater), true},
    };
    const vec4 unset{0.0f, 0.0f, 0.0f, 0.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetView(SeaCamera(c.cameraHeight));
        m_frame.oceanHandle = c.handle;
        EXPECT_TRUE(Draw(c.depthOnly).empty());
        // The corners still being zero shows that the pass left before setting its constants, not
        // merely before drawing.
        EXPECT_EQ(Var("g_vOceanCorner0"), unset);
    }
    // This comes after the loop because a pass that draws sets the corners the loop expects to be
    // zero.
    SetView(SeaCamera(11.51f));
    m_frame.oceanHandle = s32(kWater);
    EXPECT_FALSE(Draw().empty());
}

TEST_F(OceanPassTest, FrustumMeetsThePlaneInFourPointsOnlyWhenItCrossesIt)
{
    vec3 points[4];
    ASSERT_TRUE(Renderer::IntersectFrustumWithPlane(m_frame.cullView, kSea, points));
    for (const vec3& p : points)
        EXPECT_NEAR(p.y, kSea, 1e-3f);
    // Looking up from above the plane, no edge reaches it.
    RenderCamera up = SeaCamera();
    // Pitched 60 degrees up with a 60 degree field of view, even the lower edges of the frustum
    // rise away from the sea.
    up.rotation = quat::FromAxisAngle(vec3{1.0f, 0.0f, 0.0f}, 60.0f);
    // This view also serves the last check, where a far distance of 500 from height 30 cannot
    // reach a plane at 1000.
    SetView(up);
    EXPECT_FALSE(Renderer::IntersectFrustumWithPlane(m_frame.cullView, kSea, points));
    // A plane above the camera: crossed by the upper edges only when looking up.
    EXPECT_FALSE(Renderer::IntersectFrustumWithPlane(m_frame.cullView, 1000.0f, points));
}

TEST_F(OceanPassTest, SplitRowSearchStaysWithinTheGrid)
{
    // Near edge at the camera's foot, far edge 1000 units ahead, both homogeneous with w = 2.
    const vec3 eye = m_frame.cullView.eye;
    // Dividing by w puts this point on the sea 20 units straight below the eye. A search that
    // forgot the division would measure from the wrong place.
    const vec4 b{2.0f * eye.x, 2.0f * kSea, 2.0f * eye.z, 2.0f};
    const vec4 a{2.0f * eye.x, 2.0f * kSea, 2.0f * (eye.z - 1000.0f), 2.0f};
    struct Case
    {
        float far;
        u32 lowest;
        u32 highest;
    };
    // A zero distance is held at the minimum of 3 rows and a huge one at all 79. A distance of 600
    // falls along the 1000 unit edge, so its row must lie strictly between.
    const Case cases[] = {{0.0f, 3, 3}, {1e9f, 79, 79}, {600.0f, 4, 78}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.far);
        m_frame.ocean.AttenuationDistance.y = c.far;
        const u32 row = Renderer::FindOceanSplitRow(a, b, m_frame, m_frame.ocean);
        EXPECT_GE(row, c.lowest);
        EXPECT_LE(row, c.highest);
    }
}

TEST_F(OceanPassTest, ScenePassDrawsTheOceanOnlyWithItsSwitches)
{
    struct Case
    {
        const char* name;
        u8 oceanSwitch;
        u8 layer;
        bool drawn;
    };
    const Case cases[] = {{"on", 1, 1, true}, {"ocean switch off", 0, 1, false}, {"layer off", 1, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SceneFrame* frame = BuildFrame();
        ASSERT_NE(frame, nullptr);
        // The frame's own views are replaced by the sea camera, so that only the switches decide
        // whether water is drawn.
        SceneView::Build(frame->cullView, SeaCamera(), false);
        SceneView::Build(frame->renderView, SeaCamera(), false);
        frame->oceanHandle = s32(kWater);
        frame->ocean = m_frame.ocean;
        frame->switches.bytes[FrameSwitches::kOcean] = c.oceanSwitch;
        frame->options.renderLayers[0] = c.layer;
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        const size_t first = Gfx::Core::Get().Current().draws.size();
        (void)Renderer::RenderFrameViews(*frame, context, false);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        const std::vector<std::string> labels = DrawLabels(first);
        // The whole view draws other passes too, so the test searches for the far rows' label
        // instead of counting draws.
        const bool drawn = std::find(labels.begin(), labels.end(), "RenderOceanSimple") != labels.end();
        EXPECT_EQ(drawn, c.drawn);
        m_graph->SubmitFrame();
        // Each case submits its frame, takes it back and destroys it, so the next case starts from
        // a newly built one with its switches unaltered.
        SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));
    }
}
} // namespace
