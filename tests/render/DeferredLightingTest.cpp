#include "core/Memory.h"
#include "render/LightDrawing.h"
#include "render/LightEntry.h"
#include "render/MeshSnapshot.h"
#include "render/Renderer.h"
#include "render/SceneView.h"
#include "render/ShadowCaster.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/Mesh.h"
#include "render/records/Texture.h"
#include "tests/render/RendererFixture.h"

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace
{
struct LitDraw
{
    std::string technique;
    u32 firstVertex;
    u32 triangles;
    s32 viewportY;
    u32 cullMode;
    u32 depthFunction;
};

// A shadow caster that logs the band of the shadow target each depth draw lands in.
class LocalCasterProbe final : public MeshSnapshot
{
public:
    RenderSnapshot* Clone(SceneFrame& destination) const override
    {
        (void)destination;
        return nullptr;
    }
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override
    {
        (void)group;
        (void)frame, (void)view, (void)arena;
    }

    std::vector<u32>* bands = nullptr;

    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override
    {
        (void)frame;
        EXPECT_TRUE(context.renderingShadows);
        D3D9::D3DVIEWPORT9 viewport;
        (void)GraphicsManager::Get()->GetD3DDevice()->GetViewport(&viewport);
        bands->push_back(viewport.Y / 512);
    }

private:
    void DrawColour(SceneDrawContext& context, const Mesh& mesh) override { (void)context, (void)mesh; }
    void DrawMeshDepth(SceneDrawContext& context, const Mesh& mesh, bool transparentPass) override
    {
        (void)context, (void)mesh, (void)transparentPass;
    }
};

PointLightEntry DeferredPoint(const vec3& position, float radius, bool staticOnly = false)
{
    PointLightEntry entry;
    entry.position = position;
    entry.outerRadius = radius;
    entry.innerRadius = radius * 0.5f;
    entry.staticOnly = staticOnly ? 1 : 0;
    entry.intensity = 1.0f;
    entry.innerIntensity = 1.0f;
    entry.colour = vec3{1.0f, 1.0f, 1.0f};
    entry.innerColour = vec3{1.0f, 1.0f, 1.0f};
    return entry;
}

class DeferredLightingTest : public RendererFixture
{
protected:
    static constexpr const char* kDeferredPack =
        "vshader V\n"
        "pshader RenderSSAODepth\npshader RenderSSAO\npshader ImageBilateralFilterWide\n"
        "pshader ImageBilateralUpscale\npshader ImageShadowGenerateStencil\npshader ImageShadowOverlay\n"
        "pshader CompositeLighting\npshader CompositeLightingTiled\n"
        "pshader RenderDeferredLightStencil\npshader RenderDeferredLightStencilStaticOnly\n"
        "pshader RenderDeferredPointLight\npshader RenderSSAODepthF16\npshader RenderSSAOF16\n"
        "pshader RenderDeferredPointLightNoStencil\n"
        "pass P0 0 0\npass P0 0 1\npass P0 0 2\npass P0 0 3\npass P0 0 4\npass P0 0 5\npass P0 0 6\n"
        "pass P0 0 7\npass P0 0 8\npass P0 0 9\npass P0 0 10\npass P0 0 11\npass P0 0 12\npass P0 0 13\n"
        "technique RenderSSAODepth 0\ntechnique RenderSSAO 1\ntechnique ImageBilateralFilterWide 2\n"
        "technique ImageBilateralUpscale 3\ntechnique ImageShadowGenerateStencil 4\n"
        "technique ImageShadowOverlay 5\ntechnique CompositeLighting 6\ntechnique CompositeLightingTiled 7\n"
        "technique RenderDeferredLightStencil 8\ntechnique RenderDeferredLightStencilStaticOnly 9\n"
        "technique RenderDeferredPointLight 10\ntechnique RenderSSAODepthF16 11\ntechnique RenderSSAOF16 12\n"
        "technique RenderDeferredPointLightNoStencil 13\n";

    void SetUp() override
    {
        RendererFixture::SetUp();
        // Made after the renderer, so that it takes an arena from the pool.
        void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
        m_frame = new (block) SceneFrame();
        ASSERT_TRUE(m_frame->HasArena());
        FxPackWriter::Pack pack;
        std::string error;
        ASSERT_TRUE(FxPackWriter::Parse(kDeferredPack, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(),
                                                                          "deferred.fxo", m_manager->GetD3DDevice()));
        RenderCamera camera;
        camera.fieldOfView = 60.0f;
        camera.width = 128.0f;
        camera.height = 72.0f;
        camera.nearDistance = 0.5f;
        camera.farDistance = 500.0f;
        SceneView::Build(m_frame->cullView, camera, false);
        SceneView::Build(m_frame->renderView, camera, false);
    }

    void TearDown() override
    {
        SceneGraph::DestroyFrame(m_frame);
        RendererFixture::TearDown();
    }

    // The draws `draw` makes inside a scene, with the scene colour and depth bound first.
    template <class DrawFn>
    std::vector<LitDraw> Record(DrawFn draw)
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        context.BindTarget(PostProcess::Get()->SceneColour(), PostProcess::Get()->SceneDepth());
        const size_t first = Gfx::Core::Get().Current().draws.size();
        draw(context);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        std::vector<LitDraw> out;
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        for (size_t i = first; i < draws.size(); ++i)
            out.push_back({draws[i].pixelLabel, draws[i].start, draws[i].primitiveCount, draws[i].viewport[1],
                           draws[i].renderStates[D3D9::D3DRS_CULLMODE], draws[i].renderStates[D3D9::D3DRS_ZFUNC]});
        return out;
    }

    static std::vector<std::string> Techniques(const std::vector<LitDraw>& draws)
    {
        std::vector<std::string> out;
        for (const LitDraw& d : draws)
            out.push_back(d.technique);
        return out;
    }

    SceneDrawContext& Context() { return m_graph->GetContext(); }
    vec4 Var(const char* name) { return Context().GetVector(SceneDrawContext::Row(name)); }

    LocalCasterProbe* AddCaster(const vec3& centre, float radius)
    {
        LocalCasterProbe* probe = m_frame->AllocRecord<LocalCasterProbe>();
        ShadowCaster* caster = m_frame->AllocRecord<ShadowCaster>();
        EXPECT_TRUE(probe && caster);
        probe->bands = &m_bands;
        caster->snapshot = probe;
        caster->start = caster->end = centre;
        caster->radius = radius;
        probe->shadowCaster = caster;
        m_frame->owning[SceneFrame::kDynamicMeshes].Add(probe);
        m_frame->passes[SceneFrame::kAllCasters].Add(probe);
        return probe;
    }

    SceneFrame* m_frame = nullptr;
    std::vector<u32> m_bands;
};

TEST_F(DeferredLightingTest, OcclusionAndTheSunsShadowGoIntoTheOverlayAsTheSwitchesAllow)
{
    const std::vector<std::string> occlusion = {"RenderSSAODepth", "RenderSSAO", "ImageBilateralFilterWide",
                                                "ImageBilateralUpscale"};
    const std::vector<std::string> sun = {"ImageShadowGenerateStencil", "ImageShadowOverlay"};
    std::vector<std::string> both = occlusion;
    both.insert(both.end(), sun.begin(), sun.end());
    struct Case
    {
        const char* name;
        u8 occlusion;
        u8 shadows;
        s32 mode;
        std::vector<std::string> expected;
    };
    const Case cases[] = {{"neither", 0, 0, 1, {}},
                          {"both", 1, 1, 1, both},
                          {"occlusion only", 1, 0, 1, occlusion},
                          {"shadows only", 0, 1, 1, sun},
                          {"render mode 2", 1, 1, 2, occlusion}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_frame->shadows.ambientOcclusion = c.occlusion;
        m_frame->shadows.shadows = c.shadows;
        m_frame->options.renderMode = c.mode;
        const auto draws = Record([&](SceneDrawContext& context) { Renderer::RenderAmbientOcclusion(context, *m_frame); });
        EXPECT_EQ(Techniques(draws), c.expected);
    }
    // Half-float occlusion samples through the half-float target when the device has one.
    m_frame->shadows.halfFloatOcclusion = 1;
    m_frame->shadows.shadows = 0;
    m_frame->shadows.ambientOcclusion = 1;
    const std::vector<std::string> halfFloat = {"RenderSSAODepthF16", "RenderSSAOF16", "ImageBilateralFilterWide",
                                                "ImageBilateralUpscale"};
    const auto draws = Record([&](SceneDrawContext& context) { Renderer::RenderAmbientOcclusion(context, *m_frame); });
    EXPECT_EQ(Techniques(draws), PostProcess::Get()->HalfFloat() ? halfFloat : occlusion);
    m_frame->shadows.halfFloatOcclusion = 0;

    // The sample grid is the back buffer at a supersampling factor of 1.
    EXPECT_FLOAT_EQ(Var("g_fSsaoNoiseFrequency").x, 16.0f * 72.0f / 1024.0f);
    EXPECT_EQ(Var("g_vSSAOSampleToTexture"), (vec4{1.25f / 128.0f, 1.25f / 72.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Context().GetTexture(SceneDrawContext::Row("g_txSSAOSampleRotations")), m_graph->RotationTexture());
    EXPECT_EQ(Context().BoundColour(0), PostProcess::Get()->ShadowOverlay());

    // The filtered condition scales the cascades' depth extents for the exponential shadow.
    m_frame->shadows.filteredShadows[0] = 1;
    m_frame->shadows.ambientOcclusion = 0;
    m_frame->shadows.shadows = 1;
    m_frame->options.renderMode = 1;
    for (u32 i = 0; i < 4; ++i)
        m_frame->cascades[i].depthExtent = float(i + 1);
    (void)Record([&](SceneDrawContext& context) { Renderer::RenderAmbientOcclusion(context, *m_frame); });
    EXPECT_EQ(Var("g_vExpDepthScale"), (vec4{10.0f, 20.0f, 30.0f, 40.0f}));
    EXPECT_EQ(Var("g_iCurrentShadowMapIndex").x, 0.0f);
}

TEST_F(DeferredLightingTest, TiledLightingDrawsTilesOfOneLightSetTogether)
{
    m_frame->switches.bytes[FrameSwitches::kTiledLighting] = 1;
    m_frame->switches.bytes[FrameSwitches::kTileSize] = 32; // 4 x 3 tiles of the 128 x 72 screen
    // Without lights every tile is in one group, drawn with no lights.
    auto draws = Record([&](SceneDrawContext& context) { Renderer::DrawDeferredLights(*m_frame, context); });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].technique, "CompositeLightingTiled");
    EXPECT_EQ(draws[0].triangles, 24u);
    EXPECT_EQ(Var("g_fNumLights").x, 0.0f);

    // A small light straight ahead covers the two tiles around the centre, (1, 1) and (2, 1); the
    // ten others, opposite corners among them, share the empty set and one draw. The ring goes on
    // where the last frame's vertices ended.
    const PointLightEntry light = DeferredPoint(vec3{0.0f, 0.0f, -20.0f}, 1.0f);
    m_frame->pointLights.Add(light);
    ProjectedLightEntry projected;
    projected.intensity = 1.0f;
    m_frame->projectedLights.Add(projected);
    draws = Record([&](SceneDrawContext& context) { Renderer::DrawDeferredLights(*m_frame, context); });
    ASSERT_EQ(draws.size(), 2u); // no projected light and no light volume in the tiled path
    EXPECT_EQ(draws[0].firstVertex, 72u);
    EXPECT_EQ(draws[0].triangles, 20u);
    EXPECT_EQ(draws[1].firstVertex, 72u + 60u);
    EXPECT_EQ(draws[1].triangles, 4u);
    EXPECT_EQ(Var("g_fNumLights").x, 1.0f);
    const mat4 record = Context().GetMatrix(SceneDrawContext::Row("g_avSkinningMatrices"), 0);
    EXPECT_EQ(record.Row(0), light.position + Context().camWorldOffset);
    EXPECT_FLOAT_EQ(record.m[1][0], 0.5f);  // inner radius
    EXPECT_FLOAT_EQ(record.m[1][3], 2.0f);  // 1 / (outer - inner)
    EXPECT_FLOAT_EQ(record.m[3][0], 1.0f);  // linear outer colour
}

TEST_F(DeferredLightingTest, ATileOfThirtyLightsTakesTheFirstTwentyFourFromEachWordsHighestBit)
{
    m_frame->switches.bytes[FrameSwitches::kTiledLighting] = 1;
    m_frame->switches.bytes[FrameSwitches::kTileSize] = 32;
    for (u32 i = 0; i < 30; ++i)
        m_frame->pointLights.Add(DeferredPoint(vec3{0.001f * float(i), 0.0f, -20.0f}, 1.0f));
    const auto draws = Record([&](SceneDrawContext& context) { Renderer::DrawDeferredLights(*m_frame, context); });
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(Var("g_fNumLights").x, 24.0f);
    const s32 row = SceneDrawContext::Row("g_avSkinningMatrices");
    const float offset = Context().camWorldOffset.x;
    EXPECT_FLOAT_EQ(Context().GetMatrix(row, 0).m[0][0], 0.029f + offset);  // entry 29
    EXPECT_FLOAT_EQ(Context().GetMatrix(row, 23).m[0][0], 0.006f + offset); // entry 6
}

TEST_F(DeferredLightingTest, ClassicLightingCompositesThenDrawsStaticLightsBeforeDynamicOnes)
{
    m_frame->pointLights.Add(DeferredPoint(vec3{0.0f, 0.0f, -20.0f}, 2.0f));
    m_frame->pointLights.Add(DeferredPoint(vec3{0.0f, 0.0f, -30.0f}, 2.0f, true));
    const auto draws = Record([&](SceneDrawContext& context) { Renderer::DrawDeferredLights(*m_frame, context); });
    const std::vector<std::string> expected = {"CompositeLighting", "RenderDeferredLightStencilStaticOnly",
                                               "RenderDeferredPointLight", "RenderDeferredLightStencil",
                                               "RenderDeferredPointLight"};
    EXPECT_EQ(Techniques(draws), expected);
    EXPECT_EQ(Context().GetTexture(SceneDrawContext::Row("g_txScreenNormal")), PostProcess::Get()->Normal());
}

// A point light's volume draws with the cull and depth test of the camera's place, whatever its
// techniques' passes say: the stencil marking keeps both faces and tests depth the other way round
// with the camera inside; the lit draw keeps the far faces (front ones culled) from inside and the
// near ones from outside. Without stencil volumes the camera counts as inside.
TEST_F(DeferredLightingTest, LightVolumesCullAndTestDepthByTheCamerasPlace)
{
    constexpr u32 kCullNone = 1, kCullClockwise = 2, kCullCounterClockwise = 3;
    constexpr u32 kLessEqual = 4, kGreaterEqual = 7;
    const struct
    {
        const char* name;
        vec3 position; // the camera stands at the origin
        bool stencil;
        std::vector<std::tuple<std::string, u32, u32>> volume; // technique, cull mode, depth test
    } cases[] = {
        {"outside",
         {0.0f, 0.0f, -20.0f},
         true,
         {{"RenderDeferredLightStencil", kCullNone, kLessEqual},
          {"RenderDeferredPointLight", kCullClockwise, kLessEqual}}},
        {"inside",
         {0.0f, 0.0f, -1.0f},
         true,
         {{"RenderDeferredLightStencil", kCullNone, kGreaterEqual},
          {"RenderDeferredPointLight", kCullCounterClockwise, kLessEqual}}},
        {"outside without stencil volumes",
         {0.0f, 0.0f, -20.0f},
         false,
         {{"RenderDeferredPointLightNoStencil", kCullCounterClockwise, kLessEqual}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_frame->pointLights.Resize(0);
        m_frame->pointLights.Add(DeferredPoint(c.position, 2.0f));
        m_frame->stencilLighting = c.stencil;
        const auto draws = Record([&](SceneDrawContext& context) { Renderer::DrawDeferredLights(*m_frame, context); });
        ASSERT_EQ(draws.size(), c.volume.size() + 1);
        EXPECT_EQ(draws[0].technique, "CompositeLighting");
        for (size_t i = 0; i < c.volume.size(); ++i)
        {
            EXPECT_EQ(draws[i + 1].technique, std::get<0>(c.volume[i])) << i;
            EXPECT_EQ(draws[i + 1].cullMode, std::get<1>(c.volume[i])) << i;
            EXPECT_EQ(draws[i + 1].depthFunction, std::get<2>(c.volume[i])) << i;
        }
    }
}

TEST_F(DeferredLightingTest, SphereBoundsHoldEveryPointOfTheSphereInFrontOfTheNearPlane)
{
    const mat4& projection = m_frame->renderView.matrices[SceneView::kViewToProject];
    const float nearZ = -0.5f;
    struct Case
    {
        vec3 centre;
        float radius;
    };
    // Ahead, off to a side, large and close, and crossing the near plane.
    const Case cases[] = {{{0.0f, 0.0f, -20.0f}, 1.0f},
                          {{6.0f, -3.0f, -15.0f}, 2.0f},
                          {{0.0f, 1.0f, -4.0f}, 3.0f},
                          {{1.0f, 0.0f, -0.7f}, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.centre.z);
        vec4 bounds;
        ASSERT_TRUE(Renderer::GetSphereScreenBounds(c.centre, c.radius, nearZ, projection, bounds));
        EXPECT_LT(bounds.x, bounds.z);
        EXPECT_GT(bounds.y, bounds.w);
        float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
        for (int a = 0; a < 48; ++a)
            for (int b = 0; b <= 24; ++b)
            {
                const float theta = float(a) * 6.2831853f / 48.0f;
                const float phi = float(b) * 3.1415927f / 24.0f;
                const vec3 p = c.centre + vec3{std::sin(phi) * std::cos(theta), std::cos(phi),
                                               std::sin(phi) * std::sin(theta)} * c.radius;
                if (p.z > nearZ)
                    continue;
                const vec3 q = mat4::TransformPointProjective(p, projection);
                lo[0] = std::fmin(lo[0], q.x), hi[0] = std::fmax(hi[0], q.x);
                lo[1] = std::fmin(lo[1], q.y), hi[1] = std::fmax(hi[1], q.y);
            }
        const float slack = 1e-3f;
        EXPECT_LE(bounds.x, lo[0] + slack);
        EXPECT_GE(bounds.z, hi[0] - slack);
        EXPECT_LE(bounds.w, lo[1] + slack);
        EXPECT_GE(bounds.y, hi[1] - slack);
        if (c.centre.z - c.radius < nearZ && c.centre.z + c.radius < nearZ) // wholly in front: tight
        {
            EXPECT_NEAR(bounds.x, lo[0], 0.02f);
            EXPECT_NEAR(bounds.y, hi[1], 0.02f);
        }
    }
    vec4 unused;
    EXPECT_FALSE(Renderer::GetSphereScreenBounds(vec3{0.0f, 0.0f, 2.0f}, 1.0f, nearZ, projection, unused));
}

TEST_F(DeferredLightingTest, OutlineConstantsNeedTheSwitchAndAStrength)
{
    const s32 colour = SceneDrawContext::Row("g_vCelOutlineColor");
    const vec4 untouched{9.0f, 9.0f, 9.0f, 0.0f};
    m_frame->post.CelOutlineColor = vec3{0.1f, 0.2f, 0.3f};
    m_frame->post.CelOutlineDepthRange = vec2{100.0f, 300.0f};
    struct Case
    {
        const char* name;
        u8 outline;
        float material;
        bool written;
    };
    const Case cases[] = {{"switch off", 0, 1.0f, false}, {"no strength", 1, 0.0f, false}, {"on", 1, 0.5f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Context().SetVector(colour, untouched);
        m_frame->switches.bytes[FrameSwitches::kCelOutline] = c.outline;
        m_frame->post.CelOutlineMaterialStrength = c.material;
        (void)Record([&](SceneDrawContext& context) { Renderer::SetOutlineConstants(*m_frame, context); });
        EXPECT_EQ(Context().GetVector(colour) == untouched, !c.written);
    }
    EXPECT_EQ(Var("g_vCelOutlineTexelWidth"), (vec4{0.5f / 128.0f, 0.5f / 72.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Var("g_vCelOutlineDepthRange"), (vec4{100.0f, 300.0f, 1.0f / 200.0f, 0.0f}));
    EXPECT_EQ(Var("g_vCelOutlineCosineRange").z, 1.0f / (0.6f - 0.2f));
}

TEST_F(DeferredLightingTest, APointLightsShadowCubeDrawsEachCasterIntoTheFacesItFaces)
{
    const vec3 light{0.0f, 5.0f, -10.0f};
    AddCaster(light + vec3{5.0f, 0.0f, 0.0f}, 1.0f);  // +x only
    AddCaster(light + vec3{0.0f, -4.0f, 0.0f}, 1.0f); // -y only
    AddCaster(light + vec3{0.0f, 0.0f, 7.0f}, 1.0f);  // touching the sphere: still tested, +z
    AddCaster(light + vec3{0.0f, 0.0f, 8.0f}, 1.0f);  // out of reach
    (void)Record([&](SceneDrawContext& context) { Renderer::RenderPointLightShadow(*m_frame, context, light, 6.0f); });
    EXPECT_EQ(m_bands, (std::vector<u32>{0, 2, 4}));
    EXPECT_EQ(Context().GetTexture(SceneDrawContext::Row("g_txPointShadowAtlas")), m_graph->PointShadowTarget());
    EXPECT_EQ(Var("g_vPointShadowSizeAndInverse"), (vec4{512.0f, 1.0f / 512.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Var("g_bShadowCastDepthAsColor").x, 0.0f);
    EXPECT_FALSE(Context().renderingShadows);

    // A projected light draws every caster into the small map and hands the scene colour back,
    // through its second view.
    m_bands.clear();
    (void)Record([&](SceneDrawContext& context)
                 { Renderer::RenderProjectedLightShadow(context, *m_frame, mat4::Identity()); });
    EXPECT_EQ(m_bands.size(), 4u);
    EXPECT_EQ(Context().BoundColour(0), PostProcess::Get()->SceneColourView());
    EXPECT_NE(PostProcess::Get()->SceneColourView(), PostProcess::Get()->SceneColour());
    EXPECT_EQ(Context().GetTexture(SceneDrawContext::Row("g_txPointShadowAtlas")), m_graph->SmallShadowTarget());
}
} // namespace

namespace
{
// A dynamic mesh snapshot with drop-shadow blobs whose drawn level is `mesh` (null: not loaded).
class BlobProbe final : public MeshSnapshot
{
public:
    RenderSnapshot* Clone(SceneFrame& destination) const override
    {
        (void)destination;
        return nullptr;
    }
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override
    {
        (void)frame, (void)view, (void)group, (void)arena;
    }
    const Mesh* mesh = nullptr;

private:
    const Mesh* DrawnMesh() const override { return mesh; }
    void DrawColour(SceneDrawContext& context, const Mesh& drawn) override { (void)context, (void)drawn; }
    void DrawMeshDepth(SceneDrawContext& context, const Mesh& drawn, bool transparentPass) override
    {
        (void)context, (void)drawn, (void)transparentPass;
    }
};

constexpr const char* kBlobPack = "vshader V\npshader RenderDropShadow\npshader RenderPointLightBeams\n"
                                  "pshader RenderProjectedLightBeams\npass P0 0 0\npass P0 0 1\npass P0 0 2\n"
                                  "technique RenderDropShadow 0\ntechnique RenderPointLightBeams 1\n"
                                  "technique RenderProjectedLightBeams 2\n";

// Drop shadows: one sphere of the mesh's radius per blob, in camera-world space, with no faces
// culled (a camera inside the sphere still sees it) and the less-or-equal depth test of the
// unreversed depth target; the list ends at a snapshot that is no dynamic mesh and skips one whose
// level is not loaded.
TEST_F(DeferredLightingTest, DropShadowsDrawASphereOfTheMeshRadiusPerBlobOfTheDynamicMeshes)
{
    LoadPackText(kBlobPack, "blobs.fxo");
    const Mesh* loaded = m_graph->LightVolumeCube();
    ASSERT_NE(loaded, nullptr);
    const float radius = loaded->boundingSphere.radius;
    struct Case
    {
        const char* name;
        std::vector<std::pair<u32, const Mesh*>> snapshots; // flags, drawn mesh
        u32 drawn;
    };
    const Case cases[] = {
        {"two dynamic meshes", {{RenderSnapshot::kLitDynamic, loaded}, {RenderSnapshot::kUnlitDynamic, loaded}}, 2},
        {"a static first ends the list", {{0u, loaded}, {RenderSnapshot::kLitDynamic, loaded}}, 0},
        {"an unloaded level is skipped", {{RenderSnapshot::kLitDynamic, nullptr}, {RenderSnapshot::kLitDynamic, loaded}}, 1},
    };
    const vec3 toCamWorld = m_frame->renderView.matrices[SceneView::kWorldToCamWorld].Row(3);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<BlobProbe> probes(c.snapshots.size());
        m_frame->passes[SceneFrame::kDropShadowBlobs].Resize(0);
        for (size_t i = 0; i < probes.size(); ++i)
        {
            probes[i].flags = c.snapshots[i].first;
            probes[i].mesh = c.snapshots[i].second;
            probes[i].dropShadowBlobs = 1;
            probes[i].blobPositions[0] = vec3(1.0f, 2.0f, 3.0f + float(i));
            m_frame->passes[SceneFrame::kDropShadowBlobs].Add(&probes[i]);
        }
        const auto draws = Record([&](SceneDrawContext& context) { Renderer::DrawDropShadows(*m_frame, context); });
        EXPECT_EQ(draws.size(), c.drawn);
        for (const LitDraw& draw : draws)
        {
            EXPECT_EQ(draw.technique, "RenderDropShadow");
            EXPECT_EQ(draw.cullMode, 1u);   // none
            EXPECT_EQ(draw.depthFunction, 4u); // less or equal
        }
        if (c.drawn > 0)
        {
            const vec3 last = probes.back().blobPositions[0] + toCamWorld;
            const vec4 shadow = Var("g_vDropShadow");
            EXPECT_NEAR(shadow.x, last.x, 1e-4f);
            EXPECT_NEAR(shadow.z, last.z, 1e-4f);
            EXPECT_EQ(shadow.w, radius);
            const mat4 placed = Context().GetMatrix(SceneDrawContext::Row("g_mModelToCamWorld"));
            EXPECT_NEAR(placed.m[0][0], 2.0f * radius, 1e-5f);
            EXPECT_NEAR(placed.m[3][1], last.y, 1e-4f);
        }
    }
    m_frame->passes[SceneFrame::kDropShadowBlobs].Resize(0);
}

// A light with beams binds its beam technique over the beams target before its volume and draws
// the volume where the lights go; a light without beams leaves the source alone.
TEST_F(DeferredLightingTest, ALightWithBeamsBindsTheBeamsTargetBeforeItsVolume)
{
    LoadPackText(kBlobPack, "blobs.fxo");
    const s32 sourceA = SceneDrawContext::Row("g_txSourceA");
    for (float beams : {0.0f, 0.5f})
    {
        SCOPED_TRACE(beams);
        PointLightEntry entry = DeferredPoint(vec3{0.0f, 0.0f, -20.0f}, 2.0f);
        entry.beams = beams;
        Texture* bound = nullptr;
        const auto draws = Record(
            [&](SceneDrawContext& context)
            {
                context.SetTexture(sourceA, context.WhiteTexture());
                DrawDeferredPointLight(entry, context, *m_frame, false);
                bound = context.BoundColour(0);
            });
        EXPECT_EQ(Context().GetTexture(sourceA), beams > 0.0f ? PostProcess::Get()->Quarter() : Context().WhiteTexture());
        EXPECT_EQ(bound, PostProcess::Get()->SceneColour()) << "the light targets are bound again";
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(draws.back().technique, "RenderDeferredPointLight");
    }
}
} // namespace

namespace
{
// The screen copy before the refraction and second screen-copy lists: the scene into the post
// temporary, which the screen-image variables then name, with the targets and depth bias kept.
TEST_F(DeferredLightingTest, TheScreenCopyFeedsTheScreenImageAndKeepsTheTargets)
{
    PostProcess& post = *PostProcess::Get();
    Texture* bound = nullptr;
    float bias = 0.0f;
    const auto draws = Record(
        [&](SceneDrawContext& context)
        {
            context.SetDepthBias(0.25f);
            post.CopySceneToScreenImage(context);
            bound = context.BoundColour(0);
            bias = context.DepthBias();
        });
    EXPECT_EQ(Techniques(draws), std::vector<std::string>{"ImageCopy"});
    EXPECT_EQ(bound, post.SceneColour());
    EXPECT_EQ(bias, 0.25f);
    EXPECT_EQ(Context().GetTexture(SceneDrawContext::Row("g_txScreenImage")), post.PostTemporary());
    EXPECT_EQ(Context().GetTexture(SceneDrawContext::Row("g_txScreenImagePoint")), post.PostTemporary());
}
} // namespace

namespace
{
// A light's volume holds the camera for a point light while 1.1 x its radius exceeds the camera's
// distance, for a projected light while its bounds hold the camera; the volume's draws then
// light its far side.
TEST(DeferredLightVolumeTest, TheCameraIsInsideAVolumeWithinItsMargin)
{
    const PointLightEntry point = DeferredPoint(vec3{10.0f, 0.0f, 0.0f}, 10.0f);
    const struct
    {
        vec3 camera;
        bool inside;
    } points[] = {{{10.0f, 0.0f, 0.0f}, true},
                  {{20.5f, 0.0f, 0.0f}, true},   // beyond the radius, within 1.1 x it
                  {{21.5f, 0.0f, 0.0f}, false},  // past 1.1 x the radius
                  {{10.0f, 0.0f, -30.0f}, false}};
    for (const auto& c : points)
        EXPECT_EQ(CameraInsidePointLight(point, c.camera), c.inside) << c.camera.x << " " << c.camera.z;

}

// A projected light's volume holds the camera while the view's near region (the eye and its
// near-plane rectangle) reaches into the light's frustum, not its bounds: an eye just outside the
// frustum whose near plane cuts into it would otherwise lose the volume's near side to clipping.
TEST(DeferredLightVolumeTest, TheCameraIsInsideAProjectedLightWhileItsNearRegionReachesTheFrustum)
{
    // A frustum four units tall over x and z from -1 to 1; a view of 90 degrees, aspect 1, near 0.5
    // reaches sqrt(0.5^2 + (0.5 x 2 x sqrt(2) x 0.5)^2), about 0.866, from its eye.
    ProjectedLightEntry projected;
    projected.frustum = Frustum::FromSweptSphere(vec3{0.0f, 1.0f, 0.0f}, Sphere{vec3{0.0f, 1.0f, 0.0f}, 1.0f}, 2.0f);
    projected.bounds = Box3(vec3{-1.0f, 0.0f, -1.0f}, vec3{1.0f, 4.0f, 1.0f});
    SceneView view;
    view.nearDistance = 0.5f;
    view.diagonalExtent = 2.0f * std::sqrt(2.0f);
    const struct
    {
        vec3 eye;
        bool inside;
    } cases[] = {{{0.0f, 2.0f, 0.0f}, true},
                 {{0.0f, 4.5f, 0.0f}, true},  // outside the bounds, its near plane in the frustum
                 {{1.8f, 2.0f, 0.0f}, true},
                 {{0.0f, 5.0f, 0.0f}, false}, // one unit off: beyond its near region's reach
                 {{2.0f, 2.0f, 0.0f}, false}};
    for (const auto& c : cases)
    {
        view.eye = c.eye;
        EXPECT_EQ(CameraInsideProjectedLight(projected, view), c.inside) << c.eye.x << " " << c.eye.y;
    }
}
} // namespace
