/*
 * Checks the sun's shadow maps from cascade set-up to the constants and textures that lit passes
 * read. The fixture builds a SceneFrame by hand; Compute fills its cascades from the cull view,
 * and DrawAtlas then gathers, sorts and draws the casters. CasterProbe stands in for a mesh and
 * logs the device state at each depth draw, so the tests can see which cascade drew it and how.
 * Cascades have to be computed before the atlas is drawn or the receive constants are set, because
 * both read the cascade data in the frame.
 */
#include "core/Memory.h"
#include "core/Quat.h"
#include "render/MeshSnapshot.h"
#include "render/Renderer.h"
#include "render/ShadowCascade.h"
#include "render/ShadowCaster.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/Texture.h"
#include "tests/render/RendererFixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// What was in force when one caster was drawn; viewportY tells the cascade, as each has its own
// band of the atlas.
struct AtlasDraw
{
    int caster;
    u32 viewportY;
    float depthBias;
    float detail;
};

// A caster that records its depth draws: which band of the atlas the viewport selects and the
// depth bias in force.
class CasterProbe final : public MeshSnapshot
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

    int id = 0;
    // Points at the fixture's vector, shared by all probes, so the entries keep the draw order
    // across casters. AddCaster sets it; DrawDepth uses it without a check.
    std::vector<AtlasDraw>* log = nullptr;

    // Reads the viewport back from the device and the bias and detail from the context at the
    // moment of the draw, as they change from one cascade to the next.
    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override
    {
        (void)frame;
        EXPECT_TRUE(context.renderingShadows);
        D3D9::D3DVIEWPORT9 viewport;
        (void)GraphicsManager::Get()->GetD3DDevice()->GetViewport(&viewport);
        log->push_back({id, viewport.Y, context.DepthBias(), context.shadowDetail});
    }

private:
    // Neither this nor DrawMeshDepth logs anything, so the log holds the DrawDepth calls alone.
    void DrawColour(SceneDrawContext& context, const Mesh& mesh) override { (void)context, (void)mesh; }
    void DrawMeshDepth(SceneDrawContext& context, const Mesh& mesh, bool transparentPass) override
    {
        (void)context, (void)mesh, (void)transparentPass;
    }
};

// 10 units up, looking level along -Z.
RenderCamera LevelCamera(float x = 0.0f)
{
    RenderCamera camera;
    camera.position = vec3{x, 10.0f, 0.0f};
    camera.fieldOfView = 60.0f;
    camera.width = 128.0f;
    camera.height = 72.0f;
    camera.nearDistance = 0.5f;
    camera.farDistance = 500.0f;
    return camera;
}

// Owns one frame with a fixed sun and camera. The tests change its options and call Compute again
// to see the effect.
class ShadowPassTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // Made after the renderer, so that it takes an arena from the pool.
        void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
        // Built in place in a block aligned to 16 bytes, so it can't be released with a plain
        // delete; TearDown hands it to SceneGraph::DestroyFrame.
        m_frame = new (block) SceneFrame();
        ASSERT_TRUE(m_frame->HasArena());
        // The direction in which the light travels, mostly downwards, so subtracting it from a
        // point moves towards the sun. Its unit length makes the distances below true world units.
        m_frame->weather.sunDirection = vec3::GetNormalized(vec3{0.2f, -1.0f, 0.1f});
        SetView(LevelCamera());
    }

    void TearDown() override
    {
        // The reverse order of SetUp: the frame goes first, while the renderer it was made after
        // still stands.
        SceneGraph::DestroyFrame(m_frame);
        RendererFixture::TearDown();
    }

    // Gives culling and rendering the same camera. The cascades are computed from the cull view,
    // so a test that moves the camera must call Compute afterwards.
    void SetView(const RenderCamera& camera)
    {
        SceneView::Build(m_frame->cullView, camera, false);
        SceneView::Build(m_frame->renderView, camera, false);
    }

    void Compute() { m_graph->ComputeShadowCascades(*m_frame, m_frame->cullView); }

    // A caster of radius r at p, swept 5 units along the sun, in the dynamic mesh list.
    CasterProbe* AddCaster(int id, const vec3& p, float r)
    {
        CasterProbe* probe = m_frame->AllocRecord<CasterProbe>();
        ShadowCaster* caster = m_frame->AllocRecord<ShadowCaster>();
        EXPECT_TRUE(probe && caster);
        probe->id = id;
        probe->log = &m_draws;
        caster->snapshot = probe;
        caster->start = p;
        caster->end = p + m_frame->weather.sunDirection * 5.0f;
        caster->radius = r;
        // The link runs both ways: the caster names the snapshot to draw, and the snapshot leads
        // back to the caster and its depth key.
        probe->shadowCaster = caster;
        m_frame->owning[SceneFrame::kDynamicMeshes].Add(probe);
        return probe;
    }

    // Gathering fills the caster lists that the sort puts in order and the atlas pass draws, so
    // the three calls keep this order, with the device inside a scene.
    void DrawAtlas()
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        m_frame->GatherShadowCasters();
        Renderer::SortShadowCasters(*m_frame);
        Renderer::RenderShadowAtlas(*m_frame, context);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
    }

    vec4 Var(const char* name) { return m_graph->GetContext().GetVector(SceneDrawContext::Row(name)); }

    SceneFrame* m_frame = nullptr;
    std::vector<AtlasDraw> m_draws;
};

TEST_F(ShadowPassTest, CascadeBoundsFollowTheSplitsAndKeepEntriesPastTheCount)
{
    m_frame->perf.ShadowRangeScale = 0.5f;
    m_frame->options.scaleSet2[2] = 0.75f;
    Compute();
    EXPECT_TRUE(m_frame->shadows.shadows);
    EXPECT_FLOAT_EQ(m_frame->shadowRangeScale, 0.5f); // the least of the three scales
    // The bounds are the plain splits at 10, 40 and 80 even with a range scale of 0.5. The fourth
    // entry is 0 because three cascades don't reach it.
    const float near3[4] = {0.0f, 10.0f, 40.0f, 0.0f};
    const float far3[4] = {10.0f, 40.0f, 80.0f, 0.0f};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m_frame->cascadeNear[i], near3[i]) << i;
        EXPECT_EQ(m_frame->cascadeFar[i], far3[i]) << i;
    }
    // Four cascades give cascade 3 the last split; going back to three keeps those entries.
    m_frame->shadows.cascadeCount = 4;
    Compute();
    EXPECT_EQ(m_frame->cascadeNear[3], 80.0f);
    EXPECT_EQ(m_frame->cascadeFar[3], 90.0f);
    m_frame->shadows.cascadeCount = 3;
    Compute();
    EXPECT_EQ(m_frame->cascadeFar[3], 90.0f);

    // Without a field of view, with shadows off or in another render mode, nothing is computed.
    struct Case
    {
        const char* name;
        float fieldOfView;
        u8 shadows;
        s32 mode;
    };
    // Each row spoils one condition and leaves the other two good, so a row can fail for one
    // reason only.
    const Case cases[] = {{"no field of view", 0.0f, 1, 1}, {"shadows off", 60.0f, 0, 1}, {"mode 2", 60.0f, 1, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_frame->cullView.fieldOfView = c.fieldOfView;
        // Has to be set again for each row, because the computation clears this flag when it gives
        // up, as the check below expects.
        m_frame->shadows.shadows = c.shadows;
        m_frame->options.renderMode = c.mode;
        m_graph->ComputeShadowCascades(*m_frame, m_frame->cullView);
        EXPECT_EQ(m_frame->shadows.shadows, 0u);
    }
}

TEST_F(ShadowPassTest, EachCascadeHoldsItsSliceAndTheOverviewIgnoresTheRangeScale)
{
    // Copies, not references: the second Compute overwrites the cascades in the frame.
    Compute();
    const mat4 overview = m_frame->cascades[SceneFrame::kOverviewCascade].lightViewProjection;
    const mat4 second = m_frame->cascades[1].lightViewProjection;
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const ShadowCascade& cascade = m_frame->cascades[i];
        // No slice starts before the camera's near plane at 0.5. Slice takes its start measured
        // from that plane and then a length: cascade 0 gives 0 and 9.5, cascade 1 gives 9.5 and
        // 30.
        const float from = m_frame->cascadeNear[i] > 0.5f ? m_frame->cascadeNear[i] : 0.5f;
        const Frustum slice = Frustum::Slice(m_frame->cullView.worldPlanes, from - 0.5f, m_frame->cascadeFar[i] - from);
        for (const vec3& corner : slice.corners)
        {
            const vec3 p = mat4::TransformPoint(corner, cascade.lightViewProjection);
            // Direct3D clip space: x and y run from -1 to 1 and depth from 0 to 1, with a little
            // room for rounding.
            EXPECT_LE(std::fabs(p.x), 1.0001f);
            EXPECT_LE(std::fabs(p.y), 1.0001f);
            EXPECT_GE(p.z, 0.0f);
            EXPECT_LE(p.z, 1.0001f);
            // 249 units toward the sun is still inside the light box.
            const vec3 above =
                mat4::TransformPoint(corner - m_frame->weather.sunDirection * 249.0f, cascade.lightViewProjection);
            EXPECT_GE(above.z, 0.0f);
        }
        EXPECT_GE(cascade.casterPlaneCount, 3u);
    }
    m_frame->perf.ShadowRangeScale = 0.5f;
    Compute();
    EXPECT_EQ(m_frame->cascades[SceneFrame::kOverviewCascade].lightViewProjection, overview);
    // The halved range must change an ordinary cascade; otherwise the equal overview matrix above
    // would prove nothing.
    EXPECT_FALSE(m_frame->cascades[1].lightViewProjection == second);

    // A slice that ends where it starts still spans one unit.
    ShadowCascade empty, one;
    ShadowCascade::Input input;
    input.sunDirection = m_frame->weather.sunDirection;
    // A slice from 20 to 20 must give the same matrix as one from 20 to 21.
    input.nearDistance = input.farDistance = 20.0f;
    ShadowCascade::Build(empty, m_frame->cullView, input);
    input.farDistance = 21.0f;
    ShadowCascade::Build(one, m_frame->cullView, input);
    EXPECT_EQ(empty.lightViewProjection, one.lightViewProjection);
}

TEST_F(ShadowPassTest, SnappedCascadesKeepTheirTexelGridWhenTheCameraMovesLessThanATexel)
{
    m_frame->shadows.stableCascades = 1;
    // Clip space is 2 wide and covers 1024 texels, so multiplying by 512 turns a clip coordinate
    // into texels: 0.25 becomes 128.
    const float half = 1024.0f / 2.0f;
    for (float x : {0.0f, 0.003f, 0.011f})
    {
        SCOPED_TRACE(x);
        SetView(LevelCamera(x));
        Compute();
        for (u32 i = 0; i < 3; ++i)
        {
            // The world origin is a fixed point. If it lands on a whole texel for every camera
            // position, the grid has moved by whole texels or not at all, and shadow edges don't
            // crawl.
            const vec3 origin = mat4::TransformPoint(vec3{0.0f, 0.0f, 0.0f}, m_frame->cascades[i].lightViewProjection);
            EXPECT_NEAR(origin.x * half, std::round(origin.x * half), 1e-2f);
            EXPECT_NEAR(origin.y * half, std::round(origin.y * half), 1e-2f);
        }
    }
}

TEST_F(ShadowPassTest, ReceiveConstantsFadeOverTheSecondHalfOfTheLastCascade)
{
    Compute();
    SceneDrawContext& context = m_graph->GetContext();
    Renderer::SetShadowReceiveConstants(context, *m_frame);
    EXPECT_EQ(Var("g_vShadowNearDist"), (vec4{0.0f, 10.0f, 40.0f, 0.0f}));
    EXPECT_EQ(Var("g_vShadowFarDist"), (vec4{10.0f, 40.0f, 80.0f, 0.0f}));
    // u = (80 - 40) / 2: the fade runs from 60 to 80.
    const vec4 fade = Var("g_vShadowFade");
    // With u = 20 the scale is 1/u and the offset is the start over u, 60 / 20 = 3, so distance *
    // x - y runs from 0 to 1.
    EXPECT_FLOAT_EQ(fade.x, 1.0f / 20.0f);
    EXPECT_FLOAT_EQ(fade.y, 3.0f);
    EXPECT_FLOAT_EQ(60.0f * fade.x - fade.y, 0.0f);
    EXPECT_FLOAT_EQ(80.0f * fade.x - fade.y, 1.0f);
}

TEST_F(ShadowPassTest, CastersDrawIntoTheBandsOfTheCascadesTheyReach)
{
    Compute();
    AddCaster(0, vec3{0.0f, 8.0f, -5.0f}, 2.0f);   // cascade 0: 0 to 10
    AddCaster(1, vec3{0.0f, 8.0f, -25.0f}, 2.0f);  // cascade 1: 10 to 40
    AddCaster(2, vec3{0.0f, 8.0f, -60.0f}, 2.0f);  // cascade 2: 40 to 80
    AddCaster(3, vec3{0.0f, 8.0f, -60.0f}, 0.01f); // too small for any map
    AddCaster(4, vec3{0.0f, 8.0f, 30.0f}, 2.0f);   // behind the camera
    DrawAtlas();
    // All five are gathered, including the tiny one and the one behind the camera; those two are
    // missing only from the draws.
    EXPECT_EQ(m_frame->passes[SceneFrame::kAllCasters].Count(), 5u);
    ASSERT_EQ(m_draws.size(), 3u);
    // Cascade i is the band (n - 1 - i) of the 1024-texel maps, drawn from cascade 0 on.
    const u32 bands[3] = {2048, 1024, 0};
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_draws[i].caster, int(i));
        EXPECT_EQ(m_draws[i].viewportY, bands[i]);
        // The bias grows threefold with each cascade, 0.11, 0.33 and 0.99 world units, and is
        // divided by the depth of the light box to give a share of its 0 to 1 depth range.
        const float expected = std::pow(3.0f, float(i)) * 0.11f / m_frame->cascades[i].depthExtent;
        EXPECT_FLOAT_EQ(m_draws[i].depthBias, expected);
        // Farther cascades draw their casters with less detail.
        EXPECT_EQ(m_draws[i].detail, (std::array<float, 3>{1.0f, 0.9f, 0.65f}[i]));
    }
    // The last cascade drew at 0.65, so the pass has to put the detail back or later draws would
    // inherit it.
    EXPECT_EQ(m_graph->GetContext().shadowDetail, 1.0f);
    // The atlas reaches the lit passes through the cascade matrices and the textures.
    const SceneDrawContext& context = m_graph->GetContext();
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txShadowMapAtlas")), m_graph->ShadowAtlas());
    const mat4 band1 = context.GetMatrix(SceneDrawContext::Row("g_amViewToShadowTexture"), 1);
    EXPECT_EQ(band1, m_frame->cascades[1].viewToAtlas);
    // One map wide and three bands high: 3 * 1024 = 3072.
    EXPECT_EQ(Var("g_vShadowMapSize"), (vec4{1024.0f, 3072.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(context.renderingShadows);

    // Filtered shadows take the smaller bias.
    m_draws.clear();
    m_frame->shadows.filteredShadows[1] = 1;
    DrawAtlas();
    ASSERT_EQ(m_draws.size(), 3u);
    EXPECT_FLOAT_EQ(m_draws[0].depthBias, 0.01f / m_frame->cascades[0].depthExtent);

    // Another render mode draws no atlas.
    m_draws.clear();
    m_frame->options.renderMode = 2;
    DrawAtlas();
    EXPECT_TRUE(m_draws.empty());
}

TEST_F(ShadowPassTest, CastersSortByLightDepthKeepingTheOrderOfEqualKeys)
{
    for (u32 count : {5u, 40u})
    {
        SCOPED_TRACE(count);
        m_frame->Clear();
        for (u32 i = 0; i < count; ++i)
        {
            CasterProbe* probe = AddCaster(int(i), vec3{0.0f, 0.0f, 0.0f}, 1.0f);
            // 7919 leaves 4 when divided by 5, so the keys run 0, 4, 3, 2, 1 and repeat. Five
            // casters have all different keys; forty have eight of each.
            probe->shadowCaster->depthKey = s64((i * 7919u) % 5u); // many equal keys
            // Put straight into the list that the sort works on, so the keys set here are not
            // replaced by gathering.
            m_frame->passes[SceneFrame::kCasters].Add(probe);
        }
        Renderer::SortShadowCasters(*m_frame);
        const Array<RenderSnapshot*>& list = m_frame->passes[SceneFrame::kCasters];
        ASSERT_EQ(list.Count(), count);
        for (u32 i = 1; i < count; ++i)
        {
            const auto* a = static_cast<const CasterProbe*>(list[i - 1]);
            const auto* b = static_cast<const CasterProbe*>(list[i]);
            ASSERT_LE(a->shadowCaster->depthKey, b->shadowCaster->depthKey);
            if (a->shadowCaster->depthKey == b->shadowCaster->depthKey)
            {
                // The ids follow the order of adding, so among equal keys they must still rise.
                EXPECT_LT(a->id, b->id);
            }
        }
    }
}

TEST_F(ShadowPassTest, LitPassesReceiveTheAtlasOnlyWithShadowsOrOcclusion)
{
    SceneDrawContext& context = m_graph->GetContext();
    const s32 atlasRow = SceneDrawContext::Row("g_txShadowMapAtlas");
    const s32 overlayRow = SceneDrawContext::Row("g_txShadowOverlay");
    struct Case
    {
        const char* name;
        bool receive;
        u8 shadows;
        u8 occlusion;
        bool bound;
    };
    const Case cases[] = {{"shadows", true, 1, 0, true},
                          {"occlusion only", true, 0, 1, true},
                          {"neither", true, 0, 0, false},
                          {"not receiving", false, 1, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_frame->shadows.shadows = c.shadows;
        m_frame->shadows.ambientOcclusion = c.occlusion;
        Renderer::BindShadowTextures(*m_frame, context, c.receive);
        // A pass that gets no shadows still has a texture bound: the white one takes the place of
        // both the atlas and the overlay.
        EXPECT_EQ(context.GetTexture(atlasRow), c.bound ? m_graph->ShadowAtlas() : context.WhiteTexture());
        EXPECT_EQ(context.GetTexture(overlayRow),
                  c.bound ? PostProcess::Get()->ShadowOverlay() : context.WhiteTexture());
        // The flag follows the receive argument alone: it stays on in the "neither" row, where the
        // textures are white.
        EXPECT_EQ(Var("g_bShadowRec").x != 0.0f, c.receive);
    }
}
} // namespace
