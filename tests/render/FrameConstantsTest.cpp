#include "render/RenderSnapshot.h"
#include "render/Renderer.h"
#include "render/SceneDrawContext.h"
#include "tests/render/RendererFixture.h"

#include <cmath>
#include <cstring>

namespace
{
class FrameConstantsTest : public RendererFixture
{
protected:
    // The frame constants of a frame whose lighting record `adjust` changed.
    SceneDrawContext& SetConstants(const std::function<void(SceneFrame&)>& adjust)
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        SceneFrame frame;
        adjust(frame);
        Renderer::SetFrameConstants(context, frame);
        return context;
    }
    static vec4 Read(SceneDrawContext& context, const char* name)
    {
        return context.GetVector(SceneDrawContext::Row(name));
    }
};

void ExpectVec4Near(const vec4& actual, const vec4& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-5f) << what;
}

// The terrain occlusion basis: the sun's angle folded into 0..180 and kept 5 degrees off either
// end, four lobe weights cos(t * 90)^2.2, normalised.
TEST_F(FrameConstantsTest, TerrainOcclusionBasisFollowsTheSunAngle)
{
    const auto basis = [](float a)
    {
        const float lobes[4][2] = {{20, 15}, {65, 25}, {115, 25}, {160, 15}};
        float v[4];
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            const float t = std::fmin(std::fabs(lobes[i][0] - a) / (4.0f * lobes[i][1]), 1.0f);
            v[i] = std::pow(std::fmax(std::cos(t * 1.5707964f), 0.0f), 2.2f);
            sum += v[i] * v[i];
        }
        const float length = std::sqrt(sum);
        return vec4{v[0] / length, v[1] / length, v[2] / length, v[3] / length};
    };
    struct Case
    {
        float sunAngle;
        float folded; // the angle the basis is taken at
    } cases[] = {{200.0f, 160.0f}, {2.0f, 5.0f}, {179.0f, 175.0f}, {-90.0f, 90.0f}, {20.0f, 20.0f}, {430.0f, 70.0f}};
    for (const Case& c : cases)
    {
        SceneDrawContext& context = SetConstants([&](SceneFrame& f) { f.weather.sunAngle = c.sunAngle; });
        ExpectVec4Near(Read(context, "g_vTerrainDOBasis"), basis(c.folded), "sun angle");
        EXPECT_EQ(Read(context, "g_vTerrainAOBasis"), (vec4{0.5f, 0.5f, 0.5f, 0.5f}));
    }
    // At exactly 20 degrees the first lobe weighs 1 before normalisation, so each other weight
    // over the first is that lobe's own weight.
    const vec4 at20 = Read(SetConstants([](SceneFrame& f) { f.weather.sunAngle = 20.0f; }), "g_vTerrainDOBasis");
    EXPECT_NEAR(at20.y / at20.x, std::pow(std::cos(0.45f * 1.5707964f), 2.2f), 1e-5f);
    EXPECT_EQ(at20.w, 0.0f);
    SceneDrawContext& context = SetConstants([](SceneFrame& f) { f.weather.terrainAOStrength = 0.25f; });
    EXPECT_EQ(Read(context, "g_vTerrainAOStrength").x, 0.25f);
    EXPECT_EQ(Read(context, "g_vTerrainAOStrength").y, 0.75f);
}

TEST_F(FrameConstantsTest, LightingFillsTheOverridesAndTheRampFollowsTheSun)
{
    SceneDrawContext& context = SetConstants(
        [](SceneFrame& f)
        {
            WeatherLighting& w = f.weather;
            w.colour = vec3{1.0f, 0.5f, 0.25f};
            w.intensity = 2.0f;
            w.lightMultiplier = 3.0f;
            f.post.SunStrengthMultiplier = 0.5f;
            w.sunDirection = vec3{0.0f, -0.6f, 0.8f};
            w.environmentMapColor = vec3{0.5f, 0.5f, 0.5f};
            w.environmentMapIntensity = 4.0f;
            w.rimLightColor = vec3{1.0f, 0.0f, 0.0f};
            w.rimLightIntensity = 2.0f;
            w.rimLightWidth = 0.75f;
            w.rimLightShadowFactor = 0.125f;
            w.rampLightColor = vec3{0.25f, 0.5f, 1.0f};
        });
    const SceneDrawContext::MaterialOverrides& o = context.overrides;
    EXPECT_EQ(o.sunColour, (vec3{3.0f, 1.5f, 0.75f}));
    EXPECT_EQ(o.environmentColour, (vec3{2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(o.rimColour, (vec3{2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(o.rimWidth, 0.75f);
    EXPECT_EQ(o.environmentTexture, -16); // the environment blend fills it, not the lighting
    EXPECT_EQ(Read(context, "g_fRimLightShadowFactor").x, 0.125f);
    // Without a climate the sunlight travels along the record's sun direction; a ramp light
    // without a direction of its own takes the sun's, and without a texture the white one.
    const vec4 sun = Read(context, "g_vSunLightDir");
    ExpectVec4Near(sun, vec4{0.0f, -0.6f, 0.8f, 0.0f}, "sun");
    EXPECT_EQ(Read(context, "g_vRampLightDirection"), sun);
    EXPECT_EQ(Read(context, "g_vRampLightColor"), (vec4{0.25f, 0.5f, 1.0f, 0.0f}));
    EXPECT_EQ(Read(context, "g_vRampLightOffset"), (vec4{0.001953125f, 0.0625f, 0.0f, 0.0f}));
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txRampLight")), context.WhiteTexture());

    // A ramp direction of its own is normalised; the hemisphere switch off gives exact zeros.
    SceneDrawContext& aimed = SetConstants(
        [](SceneFrame& f)
        {
            f.weather.rampLightDirection = vec3{0.0f, 0.0f, -2.0f};
            f.switches.bytes[74] = 0;
        });
    EXPECT_EQ(Read(aimed, "g_vRampLightDirection"), (vec4{0.0f, 0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(Read(aimed, "g_vHemisphereLightSkyColor"), (vec4{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Read(aimed, "g_vHemisphereLightGroundColor"), (vec4{0.0f, 0.0f, 0.0f, 0.0f}));
}

// The albedo projections follow camera-world back to world with the world's axes permuted: the
// front one takes world y to -z and z to y, the side one x to y, y to -z and z to -x.
TEST_F(FrameConstantsTest, AlbedoProjectionsPermuteTheWorldAxesAfterTheCameraWorldMatrix)
{
    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    context.camWorldToWorld.SetRow(3, vec3{10.0f, 20.0f, 30.0f}, 1.0f); // camera world is offset from the world
    Renderer::SetAlbedoProjections(context);
    const mat4 front = context.GetMatrix(SceneDrawContext::Row("g_mCamWorldToAlbedoFront"));
    const mat4 side = context.GetMatrix(SceneDrawContext::Row("g_mCamWorldToAlbedoSide"));
    // Rows: x, y, z axes, then the translation, as row vectors transform.
    const float wantFront[4][4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {10, 30, -20, 1}};
    const float wantSide[4][4] = {{0, 1, 0, 0}, {0, 0, -1, 0}, {-1, 0, 0, 0}, {-30, 10, -20, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(front.m[r][c], wantFront[r][c]) << r << "," << c;
            EXPECT_EQ(side.m[r][c], wantSide[r][c]) << r << "," << c;
        }

    // The player's place is taken into camera-world space by the eye set's translation.
    SceneDrawContext& placed = SetConstants(
        [](SceneFrame& f)
        {
            f.playerPosition = vec3{1.0f, 2.0f, 3.0f};
            f.playerRadius = 0.5f;
            f.renderView.matrices[SceneView::kWorldToCamWorld].SetRow(3, vec3{-1.0f, 0.0f, -3.0f}, 1.0f);
        });
    EXPECT_EQ(Read(placed, "g_vPlayerPos"), (vec4{0.0f, 2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Read(placed, "g_fPlayerRadius").x, 0.5f);
}

// A sky snapshot that notes the pass kind of each draw.
struct SkySnapshot final : RenderSnapshot
{
    RenderSnapshot* Clone(SceneFrame&) const override { return nullptr; }
    void Gather(SceneFrame&, const SceneView&, TaskDispatcher*, VirtualArena*) override {}
    void Draw(SceneDrawContext& context, SceneFrame&) override { kinds.push_back(context.passKind); }
    void DrawDepth(SceneDrawContext&, SceneFrame&) override {}
    std::vector<s32> kinds;
};

TEST_F(FrameConstantsTest, TheSkyPassFallsBackToWhiteTexturesAndDrawsTheSkyListOnlyWithTheWeathersSky)
{
    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    const auto readBool = [&](const char* name)
    {
        const vec4 value = Read(context, name);
        s32 word = 0;
        std::memcpy(&word, &value.x, 4);
        return word;
    };
    SceneFrame frame;
    SkySnapshot sky;
    frame.passes[SceneFrame::kSky].Add(&sky);
    WeatherLighting& w = frame.weather;
    w.sunIntensity = 2.0f;
    w.lightMultiplier = 2.0f;
    w.skyDitherStrength = 51.0f;
    w.skyColorZenith = vec3{0.5f, 0.0f, -1.0f};
    w.sunTextures.handles[2] = 0x51; // a handle whose row holds nothing

    Renderer::SkyPass(context, frame); // the weather's sky is off
    EXPECT_TRUE(sky.kinds.empty());
    w.enabled = 1;
    Renderer::SkyPass(context, frame);
    EXPECT_EQ(sky.kinds, (std::vector<s32>{2049}));
    // No sun texture is loaded: a black sun over the white texture, drawn alone.
    EXPECT_EQ(Read(context, "g_vSunColor"), (vec4{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txSunTextureA")), context.WhiteTexture());
    EXPECT_EQ(readBool("g_bLerpSkies"), 0);
    EXPECT_NEAR(Read(context, "g_vSkyColorZenith").x, std::pow(0.5f, 2.2f), 1e-6f);
    EXPECT_EQ(Read(context, "g_vSkyColorZenith").z, 0.0f);
    // A horizon fog angle of 0 gives 1000000; the pixel constants carry the light multiplier.
    EXPECT_EQ(Read(context, "g_vSkyVertexConstants"), (vec4{1.0f, 1.0f, 1000000.0f, 0.0f}));
    EXPECT_EQ(Read(context, "g_vSkyPixelConstants"), (vec4{2.0f, 1.0f, 0.2f, 0.0f}));

    // No weight carries the whole sun: all four textures blend by their weights.
    w.sunTextures.weight0 = 0.5f;
    w.sunTextures.weights = vec3{0.25f, 0.25f, 0.0f};
    Renderer::SkyPass(context, frame);
    EXPECT_EQ(readBool("g_bLerpSkies"), 1);
    EXPECT_EQ(Read(context, "g_vSunTextureWeights"), (vec4{0.5f, 0.25f, 0.25f, 0.0f}));
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txSunTextureD")), context.WhiteTexture());

    // The sky switch off draws nothing.
    frame.options.skySwitch = 0;
    Renderer::SkyPass(context, frame);
    EXPECT_EQ(sky.kinds.size(), 2u);
    frame.passes[SceneFrame::kSky].Resize(0);
}

TEST_F(FrameConstantsTest, AListLeavesTheLocalLightsSwitchedOff)
{
    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    for (const char* name : {"g_vPointLightInnerColorA", "g_vPointLightOuterColorA", "g_vProjectedLightColor"})
        context.SetVector(SceneDrawContext::Row(name), vec4{1.0f, 1.0f, 1.0f, 1.0f});
    context.SetBool(SceneDrawContext::Row("g_bPointLightA"), true);
    SceneFrame frame;
    SkySnapshot snapshot;
    frame.passes[SceneFrame::kOpaque].Add(&snapshot);
    Renderer::DrawList(2049, context, frame, SceneFrame::kOpaque);
    EXPECT_EQ(snapshot.kinds, (std::vector<s32>{2049}));
    EXPECT_EQ(context.passKind, -1);
    for (const char* name :
         {"g_vPointLightInnerColorA", "g_vPointLightOuterColorA", "g_vProjectedLightColor", "g_bPointLightA"})
        EXPECT_EQ(Read(context, name), (vec4{0.0f, 0.0f, 0.0f, 0.0f})) << name;
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txProjectedLight")), context.BlackTexture());
    frame.passes[SceneFrame::kOpaque].Resize(0);
}
} // namespace

namespace
{
// The post-processing constants of the frame constants: the exposure over the white point (a
// white point of 0 counts as 0.00001), the exposure factor's split into A = max(e, 0.7) and
// B = clamp(e / 0.7, 0, 1), and the fade taking the direct term and the colour scale away.
TEST_F(FrameConstantsTest, ThePostConstantsFollowTheExposureWhitePointAndFade)
{
    struct Case
    {
        const char* name;
        float exposureFactor;
        float whitePoint;
        bool fadedOut;
        float expOverWhite;
        float colourScale; // of the red channel, PostColor 1 and PostIntensity 2
        float directToBloom;
    };
    const Case cases[] = {
        {"defaults", 1.0f, 1.0f, false, 1.5f, 2.0f, 1.0f},
        {"white point 0", 1.0f, 0.0f, false, 1.5f / 0.00001f, 2.0f, 1.0f},
        {"exposure 0.35", 0.35f, 1.0f, false, 1.5f * 0.7f, 2.0f * 0.5f, 1.0f},
        {"faded out", 1.0f, 1.0f, true, 1.5f, 0.0f, 0.0f},
    };
    PostProcess& post = *PostProcess::Get();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        post.SetFadeout(c.fadedOut);
        post.SetFadeLevel(c.fadedOut ? 1.0f : 0.0f);
        SceneDrawContext& context = SetConstants(
            [&](SceneFrame& frame)
            {
                frame.renderView.exposure = c.exposureFactor;
                frame.post.Exposure = 1.5f;
                frame.post.WhitePoint = c.whitePoint;
                frame.post.PostIntensity = 2.0f;
            });
        EXPECT_NEAR(Read(context, "g_fExpOverWhitePoint").x, c.expOverWhite, c.expOverWhite * 1e-6f);
        EXPECT_NEAR(Read(context, "g_vColorScale").x, c.colourScale, 1e-6f);
        EXPECT_NEAR(Read(context, "g_fDirectToBloomStrength").x, c.directToBloom, 1e-6f);
        EXPECT_NEAR(Read(context, "g_fBloomCutoff").x, -0.95f * std::max(c.whitePoint, 0.00001f), 1e-6f);
    }
    post.SetFadeout(false);
    post.SetFadeLevel(0.0f);
}

// Saturation -2 leaves only grey; brightness 0.5 gives the range (0.5, 1); the filmic curve is
// normalised to its white point; missing noise and vignette textures bind Gray and White; FXAA's
// steps follow the full size of the screen targets.
TEST_F(FrameConstantsTest, ColourControlsFilmicCurveTexturesAndFxaaSteps)
{
    const mat4 grey = PostProcess::ColourControlsMatrix(-2.0f, 1.0f, 0.0f);
    for (const vec3& colour : {vec3(1.0f, 0.0f, 0.0f), vec3(0.2f, 0.7f, 0.1f)})
    {
        vec3 out;
        for (u32 c = 0; c < 3; ++c)
            out[c] = colour.x * grey.m[0][c] + colour.y * grey.m[1][c] + colour.z * grey.m[2][c] + grey.m[3][c];
        EXPECT_NEAR(out.x, out.y, 1e-5f);
        EXPECT_NEAR(out.y, out.z, 1e-5f);
    }
    const mat4 same = PostProcess::ColourControlsMatrix(0.0f, 1.0f, 0.0f);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(same.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;

    PostProcess& post = *PostProcess::Get();
    post.SetSupersampleFactor(2);
    post.RebuildTargets();
    SceneDrawContext& context = SetConstants([](SceneFrame& frame) { frame.post.Brightness = 0.5f; });
    ExpectVec4Near(Read(context, "g_vColorControlsRange"), vec4{0.5f, 1.0f, 0.0f, 0.0f}, "range");
    const float f1 = (1.0f * (0.22f + 0.1f * 0.3f) + 0.2f * 0.01f) / (1.0f * (0.22f + 0.3f) + 0.2f * 0.3f) - 0.01f / 0.3f;
    const vec4 filmic = Read(context, "g_vFilmicParams3");
    EXPECT_NEAR(filmic.x, 1.0f / f1, 1e-4f);
    EXPECT_NEAR(filmic.y, -(0.01f / 0.3f) / f1, 1e-4f);
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txPostNoise")), context.GrayTexture());
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txPostVignette")), context.WhiteTexture());
    ASSERT_EQ(post.FullWidth(), 256u);
    ASSERT_EQ(post.FullHeight(), 72u);
    ExpectVec4Near(Read(context, "g_vFXAAConsoleRcpFrameOpt"),
                   vec4{-0.5f / 256.0f, -0.5f / 72.0f, 0.5f / 256.0f, 0.5f / 72.0f}, "frame");
    ExpectVec4Near(Read(context, "g_vFXAAConsole360RcpFrameOpt2"),
                   vec4{8.0f / 256.0f, 8.0f / 72.0f, -4.0f / 256.0f, -4.0f / 72.0f}, "360 frame");
    const vec4 tiling = Read(context, "g_vPostNoiseTiling");
    EXPECT_EQ(tiling.x, 7.623f);
    EXPECT_GE(tiling.z, 0.0f);
    EXPECT_LT(tiling.z, 1.0f);
    post.SetSupersampleFactor(1);
    post.RebuildTargets();
}
} // namespace

namespace
{
// The depth-of-field variables: the focus planes from the lens and the post settings' offsets,
// kept 0.3 apart; the blur only through the camera lens switch.
TEST_F(FrameConstantsTest, TheFocalConstantsKeepThePlanesApartAndBlurOnlyThroughTheLens)
{
    for (bool lens : {true, false})
    {
        SCOPED_TRACE(lens);
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        SceneFrame frame;
        frame.switches.bytes[FrameSwitches::kCameraLens] = lens ? 1 : 0;
        frame.lens.focusPlane = 1.0f; // near focus max(1 - 1.5, 0.3) = 0.3, the near plane pushed below it
        frame.post.DOFPlaneOffsets = vec2(0.5f, 10.0f);
        frame.post.DOFBlurMultiplier = 2.0f;
        PostProcess::SetFocalConstants(context, frame);
        const float k = lens ? 2.0f * 0.5f : 0.0f;
        const float nearest = std::min(std::max(2.5f + 0.5f, 0.1f), 0.3f - 0.3f);
        ExpectVec4Near(Read(context, "g_vFocalPlanes"), vec4{0.3f, 2.5f, nearest, 460.0f}, "planes");
        ExpectVec4Near(Read(context, "g_vFocalBlendRatios"), vec4{1.2f * k, k, 0.0f, 0.0f}, "ratios");
        ExpectVec4Near(Read(context, "g_vFocalBlurCoC"), vec4{k * 2.2f, k * 2.2f, k * 2.2f, k}, "circles");
        ExpectVec4Near(Read(context, "g_vFocalPlaneRatios"),
                       vec4{1.0f / (0.3f - nearest), 1.0f / (460.0f - 2.5f), 1.0f / (460.0f - nearest), 0.0f}, "spans");
    }
}
} // namespace

namespace
{
// Each letterbox bar covers what lies outside a 16:9 picture of the image's width; from a ratio of
// 1.76 on there are none.
TEST(LetterboxTest, EachBarCoversWhatLiesOutsideTheWidePicture)
{
    struct Case
    {
        float width;
        float height;
        float bar;
    };
    const Case cases[] = {{4.0f, 3.0f, 0.125f}, {5.0f, 4.0f, 0.1484375f}, {1.76f, 1.0f, 0.0f}, {16.0f, 9.0f, 0.0f},
                          {1.0f, 0.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(PostProcess::LetterboxBarHeight(c.width, c.height), c.bar) << c.width << " x " << c.height;
}
} // namespace
