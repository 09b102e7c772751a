#include "ParticleFixture.h"

#include "effects/particles/ParticleRenderer.h"
#include "platform/gfx/GfxCore.h"
#include "render/FrameArenaPool.h"
#include "render/Renderer.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/VertexBuffer.h"
#include "resources/Rs_InstanceMgr.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tools/FxPackWriter.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr const char* kParticlePack = "vshader RenderParticleAdvanced\npshader RenderParticleAdvanced\n"
                                      "vshader RenderRibbonAdvanced\npshader RenderRibbonAdvanced\n"
                                      "pass P0 0 0\npass P0 1 1\n"
                                      "technique RenderParticleAdvanced 0\ntechnique RenderRibbonAdvanced 1\n";

// The device's particle pass on a headless graphics manager: scene frames carry snapshots of
// fixture instances, and everything is read back from the software device's draw log and bytes.
class ParticleRenderTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        m_particles.SetUpFixture();
        CreateManager(64, 64);
        FrameArenaPool::Create();
        FxPackWriter::Pack pack;
        std::string error;
        ASSERT_TRUE(FxPackWriter::Parse(kParticlePack, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), "particle.fxo",
                                                                          m_manager->GetD3DDevice()));
        context.BeginFrame();
        ASSERT_EQ(m_device->BeginScene(), D3D9::D3D_OK);
    }
    void TearDown() override
    {
        (void)m_device->EndScene();
        ParticleRenderer::Get().ReleaseDeviceBuffers();
        context.ReleaseTextures();
        FrameArenaPool::Destroy();
        m_particles.TearDownFixture();
        ManagerTest::TearDown();
    }

    // What the scene renderer does with a frame's particles: the snapshots prepared at the end of
    // the build, the pass, then the transparent list drawn in order.
    void DrawFrame(SceneFrame& frame, std::initializer_list<ParticleSystemInstance*> systems)
    {
        for (ParticleSystemInstance* system : systems)
        {
            ParticleSceneSnapshot* snapshot = ParticleSceneSnapshot::Create(frame, system);
            ASSERT_NE(snapshot, nullptr);
            frame.owning[SceneFrame::kParticles].Add(snapshot);
        }
        frame.FinishBuild();
        ParticleRenderer::Get().DrawPass(frame, context);
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kTransparent])
            snapshot->Draw(context, frame);
    }
    std::vector<Gfx::DrawRecord> DrawsSince(size_t from) const
    {
        const auto& draws = Gfx::Core::Get().Current().draws;
        return std::vector<Gfx::DrawRecord>(draws.begin() + std::ptrdiff_t(from), draws.end());
    }
    // The bytes of a shared buffer as the device holds them.
    const u8* DeviceBytes(ParticleDrawTarget::Buffer buffer)
    {
        D3D9::IDirect3DVertexBuffer9* object = ParticleRenderer::Get().GetBuffer(buffer)->bufferObject->buffer;
        void* bytes = nullptr;
        EXPECT_EQ(object->Lock(0, 0, &bytes, 0), D3D9::D3D_OK);
        (void)object->Unlock();
        return static_cast<const u8*>(bytes);
    }

    // The particle fixture's seeds and instances, used from this device fixture.
    class Particles final : public ParticleTest
    {
    public:
        void TestBody() override {}
        void SetUpFixture() { SetUp(); }
        void TearDownFixture() { TearDown(); }
        using ParticleTest::DropVisible;
        using ParticleTest::Visible;
    } m_particles;
    SceneDrawContext context;
};

TEST_F(ParticleRenderTest, AFrameFillsEachRegionOnceAndDrawsInstancesAndOneStrip)
{
    SceneFrame frame;
    const size_t before = Gfx::Core::Get().Current().draws.size();
    DrawFrame(frame, {m_particles.Visible(5, false, false, false), m_particles.Visible(64, false, false, false),
                      m_particles.Visible(65, false, false, false), m_particles.Visible(1, true, false, false),
                      m_particles.Visible(5, true, true, false)});
    // One lock of each buffer moved each ring by the frame's whole total: quad regions of 8, 64
    // and 68 records, ribbon regions of 8 and 16 vertices.
    EXPECT_EQ(ParticleRenderer::Get().GetRings().quadCursor, 8u + 64u + 68u);
    EXPECT_EQ(ParticleRenderer::Get().GetRings().ribbonCursor, 8u + 16u);

    const std::vector<Gfx::DrawRecord> draws = DrawsSince(before);
    ASSERT_EQ(draws.size(), 4u); // the 1-particle ribbon is filled but not drawn
    const u32 firstRecords[3] = {0, 8, 72};
    const u32 instances[3] = {5, 64, 65};
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(draws[i].indexed);
        EXPECT_EQ(draws[i].vertexLabel, "RenderParticleAdvanced");
        EXPECT_EQ(draws[i].primitiveCount, 2u); // the unit quad's strip
        EXPECT_EQ(draws[i].streams[0].frequency, D3D9::D3DSTREAMSOURCE_INDEXEDDATA | instances[i]);
        EXPECT_EQ(draws[i].streams[1].frequency, D3D9::D3DSTREAMSOURCE_INSTANCEDATA | 1u);
        EXPECT_EQ(draws[i].streams[1].stride, 64u);
        EXPECT_EQ(draws[i].streams[1].offset, firstRecords[i] * 64u);
    }
    const Gfx::DrawRecord& strip = draws[3];
    EXPECT_FALSE(strip.indexed);
    EXPECT_EQ(strip.vertexLabel, "RenderRibbonAdvanced");
    EXPECT_EQ(strip.primitiveCount, 10u); // 5 particles and the emitter: 12 vertices
    EXPECT_EQ(strip.streams[0].stride, 80u);
    EXPECT_EQ(strip.streams[0].offset, 8u * 80u);
    // The quads' stream frequencies were reset after each instanced draw.
    EXPECT_EQ(strip.streams[0].frequency, 1u);
    EXPECT_EQ(strip.streams[1].frequency, 1u);

    // The regions hold the builders' records: record k of a quad system sits at x = 0.1 k.
    const auto* records = reinterpret_cast<const QuadParticleVertex*>(DeviceBytes(ParticleDrawTarget::kQuads));
    for (u32 i = 0; i < 3; ++i)
        for (u32 k = 0; k < instances[i]; ++k)
            ASSERT_EQ(records[firstRecords[i] + k].x, float(k) * 0.1f) << i << " " << k;
}

TEST_F(ParticleRenderTest, SnapshotsKeepTheirCopiesAndSystemsOutOfEveryListAreNotDrawn)
{
    SceneFrame frame;
    ParticleSystemInstance* live = m_particles.Visible(8, false, false, false);
    ParticleSystemInstance* hidden = m_particles.Visible(8, false, false, false);
    const_cast<ParticleSystemData*>(hidden->data)->TechniqueProperties.hasSceneImage = false;
    ParticleSystemInstance* faded = m_particles.Visible(8, false, false, false);
    faded->drawFade = 0.000009f;
    for (ParticleSystemInstance* system : {live, hidden, faded})
        frame.owning[SceneFrame::kParticles].Add(ParticleSceneSnapshot::Create(frame, system));
    frame.FinishBuild();
    // The live instance moves on after the preparation; the frame draws what it copied.
    live->particles48[0].position.x = 42.0f;
    const size_t before = Gfx::Core::Get().Current().draws.size();
    ParticleRenderer::Get().DrawPass(frame, context);
    for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kTransparent])
        snapshot->Draw(context, frame);
    EXPECT_EQ(frame.passes[SceneFrame::kTransparent].Count(), 1u);
    ASSERT_EQ(DrawsSince(before).size(), 1u);
    EXPECT_EQ(ParticleRenderer::Get().GetRings().quadCursor, 16u); // the faded one takes no region
    const auto* records = reinterpret_cast<const QuadParticleVertex*>(DeviceBytes(ParticleDrawTarget::kQuads));
    EXPECT_EQ(records[0].x, 0.0f);
}

// A blended mesh of the opaque list that is also drawn after the second screen copy.
struct OpaqueListSnapshot final : RenderSnapshot
{
    RenderSnapshot* Clone(SceneFrame&) const override { return nullptr; }
    void Gather(SceneFrame&, const SceneView&, TaskDispatcher*, VirtualArena*) override {}
    void Draw(SceneDrawContext&, SceneFrame&) override {}
    void DrawDepth(SceneDrawContext&, SceneFrame&) override {}
};

TEST_F(ParticleRenderTest, OpaqueAndSkySystemsDrawWithTheSkyAndEffectsPassSystemsAfterTheSecondCopy)
{
    SceneFrame frame;
    ParticleSystemInstance* plain = m_particles.Visible(5, false, false, false);
    ParticleSystemInstance* sky = m_particles.Visible(6, false, false, true);
    sky->opaqueOrSky = 1;
    sky->effectsPass = 1; // the sky wins
    ParticleSystemInstance* effects = m_particles.Visible(7, false, false, false);
    effects->effectsPass = 1;
    for (ParticleSystemInstance* system : {plain, sky, effects})
        frame.owning[SceneFrame::kParticles].Add(ParticleSceneSnapshot::Create(frame, system));
    frame.FinishBuild();
    OpaqueListSnapshot mesh;
    mesh.flags = RenderSnapshot::kBlended | RenderSnapshot::kScreenCopy2;
    frame.passes[SceneFrame::kOpaque].Add(&mesh);
    Renderer::BuildPassLists(frame);

    const auto particle = [&frame](u32 i) { return frame.owning[SceneFrame::kParticles][i]; };
    struct Case
    {
        u32 list;
        std::vector<RenderSnapshot*> holds;
    };
    const Case cases[] = {{SceneFrame::kSky, {particle(1)}},
                          {SceneFrame::kTransparent, {particle(0), &mesh}},
                          {SceneFrame::kScreenCopy2, {particle(2), &mesh}},
                          {SceneFrame::kBloom, {particle(1)}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.list);
        const Array<RenderSnapshot*>& list = frame.passes[c.list];
        EXPECT_EQ(std::vector<RenderSnapshot*>(list.begin(), list.end()), c.holds);
    }
    frame.passes[SceneFrame::kTransparent].Resize(1);
    frame.passes[SceneFrame::kScreenCopy2].Resize(1);
    frame.passes[SceneFrame::kOpaque].Resize(0);

    // The scene's order: the sky list before the particle pass (its system fills its own region
    // then, and the pass fills it again), the transparent list, then the second screen-copy list.
    const size_t before = Gfx::Core::Get().Current().draws.size();
    Renderer::DrawList(2049, context, frame, SceneFrame::kSky);
    EXPECT_EQ(ParticleRenderer::Get().GetRings().quadCursor, 8u);
    ParticleRenderer::Get().DrawPass(frame, context);
    EXPECT_EQ(ParticleRenderer::Get().GetRings().quadCursor, 8u + 8u + 8u + 8u);
    Renderer::DrawList(14, context, frame, SceneFrame::kTransparent);
    Renderer::DrawList(16, context, frame, SceneFrame::kScreenCopy2);
    const std::vector<Gfx::DrawRecord> draws = DrawsSince(before);
    ASSERT_EQ(draws.size(), 3u);
    const u32 instances[3] = {6, 5, 7};
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(draws[i].streams[0].frequency, D3D9::D3DSTREAMSOURCE_INDEXEDDATA | instances[i]) << i;
}

TEST_F(ParticleRenderTest, TheRingWrapsOnceWithADeviceDiscardAndKeepsEachFramesRegions)
{
    u32 wraps = 0;
    u32 last = 0;
    for (int f = 0; f < 10; ++f)
    {
        SCOPED_TRACE(f);
        SceneFrame frame;
        std::vector<ParticleSystemInstance*> systems;
        for (int i = 0; i < 200; ++i)
            frame.owning[SceneFrame::kParticles].Add(
                ParticleSceneSnapshot::Create(frame, m_particles.Visible(64, false, false, false)));
        frame.FinishBuild();
        const size_t before = Gfx::Core::Get().Current().draws.size();
        ParticleRenderer::Get().DrawPass(frame, context);
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kTransparent])
            snapshot->Draw(context, frame);
        const u32 cursor = ParticleRenderer::Get().GetRings().quadCursor;
        const u32 first = cursor - 200u * 64u;
        if (cursor < last)
        {
            ++wraps;
            // The discarding lock poisoned the whole buffer: what lies past this frame's region
            // is no longer an earlier frame's records.
            const u8* bytes = DeviceBytes(ParticleDrawTarget::kQuads);
            EXPECT_EQ(bytes[size_t(cursor) * 64u], Gfx::kDiscardPoison);
        }
        last = cursor;
        // Every draw of this frame reads its own records, none poisoned or reused.
        const auto* records = reinterpret_cast<const QuadParticleVertex*>(DeviceBytes(ParticleDrawTarget::kQuads));
        const std::vector<Gfx::DrawRecord> draws = DrawsSince(before);
        ASSERT_EQ(draws.size(), 200u);
        for (const Gfx::DrawRecord& draw : draws)
        {
            const u32 start = draw.streams[1].offset / 64u;
            ASSERT_GE(start, first);
            for (u32 k = 0; k < 64; ++k)
                ASSERT_EQ(records[start + k].x, float(k) * 0.1f);
        }
        m_particles.DropVisible();
    }
    EXPECT_EQ(wraps, 1u); // 10 frames of 12,800 records pass the 96,000 once
}

// The particle pass's shader state, from the snapshot and the settings' technique properties.
TEST_F(ParticleRenderTest, ADrawSetsTheParticleShaderVariables)
{
    auto row = [](const char* name) { return SceneDrawContext::Row(name); };
    auto value = [&](const char* name) { return context.GetVector(row(name)); };
    const vec4 untouched{7.0f, 7.0f, 7.0f, 7.0f};

    ParticleSystemInstance* additive = m_particles.Visible(4, false, false, false);
    auto* data = const_cast<ParticleSystemData*>(additive->data);
    data->TechniqueProperties.BlendMode = kBLEND_Additive;
    data->TechniqueProperties.LightingModel = ShaderVars::LIGHTINGMODEL_TopDownMix;
    data->TechniqueProperties.TopDownMixLighting = {0.5f, 2.0f};
    data->TechniqueProperties.Opaque = true;
    data->TechniqueProperties.SoftParticle = true;
    additive->tint = {0.5f, 1.0f, 0.0f, 3.0f};
    additive->emitterPosition = {1.0f, 2.0f, 3.0f};
    SceneFrame frame;
    frame.renderView.eye = {1.0f, 0.0f, 0.0f};
    frame.weather.sunColor = {1.0f, 0.5f, 0.25f};
    frame.weather.skyColor = {0.5f, 0.25f, 1.0f}; // the top light: the sky's half of the hemisphere
    frame.weather.skyIntensity = 2.0f;
    context.SetVector(row("g_fParticle3DRotation"), untouched);
    context.SetVector(row("g_ParticleAnimFrames"), untouched);
    DrawFrame(frame, {additive});

    EXPECT_EQ(value("g_vParticleToCamWorld"), (vec4{0.0f, 2.0f, 3.0f, 0.0f})); // emitter less the eye
    const vec4 tint = value("g_vParticleTintColor");
    EXPECT_NEAR(tint.x, std::pow(0.5f, 2.2f), 1e-6f);
    EXPECT_EQ(tint.y, 1.0f);
    EXPECT_EQ(tint.z, 0.0f);
    EXPECT_EQ(tint.w, 3.0f); // the intensity is kept
    EXPECT_EQ(value("g_vFogColor"), (vec4{0.0f, 0.0f, 0.0f, 0.0f})); // additive: no fog colour
    const vec4 topDown = value("g_vTopDownMixLightColor");
    EXPECT_NEAR(topDown.x, std::pow(2.0f, 2.2f), 1e-5f); // 2 x the top light, linear, not the sun
    EXPECT_NEAR(topDown.y, 1.0f, 1e-6f);
    EXPECT_NEAR(topDown.z, std::pow(4.0f, 2.2f), 1e-4f);
    const vec4 sun = value("g_vParticleSunLightDiffuseColor");
    EXPECT_NEAR(sun.x, std::pow(0.5f, 2.2f), 1e-6f); // the sun scaled by 0.5, linear
    EXPECT_EQ(value("g_bSoftParticle").x, 0.0f);     // opaque turns soft particles off
    EXPECT_EQ(value("g_fParticleCamScaledOceanHeight").x, 2000000.0f); // UserVec.w 0
    EXPECT_EQ(value("g_vPivotCenter"), (vec4{-0.5f, -0.5f, 0.0f, 0.0f}));
    // Neither the free rotation nor the animation frames belong to these settings.
    EXPECT_EQ(value("g_fParticle3DRotation").x, untouched.x);
    EXPECT_EQ(value("g_ParticleAnimFrames").x, untouched.x);

    // A ribbon: the inverse of its total ribbon coordinate, 0.00001 for a zero length.
    SceneFrame ribbons;
    ParticleSystemInstance* ribbon = m_particles.Visible(5, true, false, false);
    DrawFrame(ribbons, {ribbon});
    const auto* drawn = static_cast<const ParticleSceneSnapshot*>(ribbons.owning[SceneFrame::kParticles][0]);
    const float length = drawn->particles.ribbonLength.x;
    EXPECT_EQ(value("g_fInvRibbonLength").x, length < 0.00001f ? 0.00001f : 1.0f / length);
}

// The pass lends each draw its environment map and lighting colours: without a loaded Sparkle a
// system gets the pass's default map (none here) and colour; an unlit system leaves both lighting
// colours as they were; the draw goes ahead once an albedo (the default here) is bound.
TEST_F(ParticleRenderTest, EnvironmentAndLightingColoursComeFromThePass)
{
    auto row = [](const char* name) { return SceneDrawContext::Row(name); };
    auto value = [&](const char* name) { return context.GetVector(row(name)); };
    const vec4 untouched{7.0f, 7.0f, 7.0f, 7.0f};
    struct Case
    {
        const char* name;
        ShaderVars::ParticleLightingModel model;
        bool lightingKept;
    };
    const Case cases[] = {
        {"unlit", ShaderVars::LIGHTINGMODEL_None, true},
        {"top-down mix", ShaderVars::LIGHTINGMODEL_TopDownMix, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystemInstance* system = m_particles.Visible(4, false, false, false);
        auto* data = const_cast<ParticleSystemData*>(system->data);
        data->TechniqueProperties.LightingModel = c.model;
        data->Sparkle = RsRef<Texture>(RsHandle::FromRow(40)); // named, never loaded
        SceneFrame frame;
        frame.weather.sunColor = {1.0f, 1.0f, 1.0f};
        context.SetVector(row("g_vTopDownMixLightColor"), untouched);
        context.SetVector(row("g_vParticleSunLightDiffuseColor"), untouched);
        context.SetVector(row("g_vEnvironmentMapColor"), untouched);
        DrawFrame(frame, {system});
        EXPECT_EQ(context.GetTexture(row("g_txEnvironmentCubemap")), nullptr);
        EXPECT_EQ(value("g_vEnvironmentMapColor").x, 0.0f);
        EXPECT_EQ(value("g_vTopDownMixLightColor").x == untouched.x, c.lightingKept);
        EXPECT_EQ(value("g_vParticleSunLightDiffuseColor").x == untouched.x, c.lightingKept);
        EXPECT_EQ(context.GetTexture(row("g_txParticleAlbedo")), context.WhiteTexture());
        m_particles.DropVisible();
    }
}

// A system whose named albedo stopped being resident between the frame's build and its draw (its
// last user released it) is not drawn, rather than drawn with the default texture in its place.
TEST_F(ParticleRenderTest, ASystemWhoseAlbedoWentBeforeTheDrawIsNotDrawn)
{
    ParticleSystemInstance* system = m_particles.Visible(4, false, false, false);
    auto* data = const_cast<ParticleSystemData*>(system->data);
    data->Albedo = RsRef<Texture>(RsHandle::FromRow(40)); // named, not resident
    SceneFrame frame;
    const size_t before = Gfx::Core::Get().Current().draws.size();
    DrawFrame(frame, {system});
    EXPECT_TRUE(DrawsSince(before).empty());
    m_particles.DropVisible();
}

// A frame built from another carries prepared copies with their own records, and draws them.
TEST_F(ParticleRenderTest, AClonedFrameDrawsItsOwnCopies)
{
    SceneFrame base;
    ParticleSystemInstance* system = m_particles.Visible(6, false, false, false);
    base.owning[SceneFrame::kParticles].Add(ParticleSceneSnapshot::Create(base, system));
    base.FinishBuild();
    SceneFrame blended;
    SceneFrame::CloneSnapshots(blended, base);
    ASSERT_EQ(blended.passes[SceneFrame::kTransparent].Count(), 1u);
    auto* original = static_cast<ParticleSceneSnapshot*>(base.owning[SceneFrame::kParticles][0]);
    auto* copy = static_cast<ParticleSceneSnapshot*>(blended.owning[SceneFrame::kParticles][0]);
    EXPECT_NE(copy->particles.particles48, original->particles.particles48);
    EXPECT_EQ(copy->particles.count, 6u);
    original->particles.particles48[0].position.x = 42.0f; // the base frame is cleared or reused
    const size_t before = Gfx::Core::Get().Current().draws.size();
    ParticleRenderer::Get().DrawPass(blended, context);
    for (RenderSnapshot* snapshot : blended.passes[SceneFrame::kTransparent])
        snapshot->Draw(context, blended);
    ASSERT_EQ(DrawsSince(before).size(), 1u);
    const auto* records = reinterpret_cast<const QuadParticleVertex*>(DeviceBytes(ParticleDrawTarget::kQuads));
    EXPECT_EQ(records[0].x, 0.0f);
    EXPECT_EQ(records[5].x, 0.5f);
}

// A frame blended between two built ones draws its particles from its own eye: the offset from
// the eye to the emitter follows the blended view, so a system stays where it is in the world
// while the camera moves between the frames.
TEST_F(ParticleRenderTest, ABlendedFrameDrawsParticlesFromItsOwnEye)
{
    const auto view = [](SceneFrame& frame, float x)
    {
        frame.renderView.eye = {x, 0.0f, 0.0f};
        frame.renderView.fieldOfView = 60.0f;
        frame.renderView.nearDistance = 0.1f;
        frame.renderView.farDistance = 100.0f;
        frame.renderView.width = frame.renderView.height = 64.0f;
    };
    ParticleSystemInstance* system = m_particles.Visible(4, false, false, false);
    system->emitterPosition = {1.0f, 2.0f, 3.0f};
    SceneFrame base;
    SceneFrame other;
    view(base, 1.0f);
    view(other, 5.0f);
    base.owning[SceneFrame::kParticles].Add(ParticleSceneSnapshot::Create(base, system));
    base.FinishBuild();
    SceneFrame blended;
    SceneFrame::Interpolate(blended, base, other, 0.25f);
    ASSERT_EQ(blended.renderView.eye, (vec3{2.0f, 0.0f, 0.0f}));
    ParticleRenderer::Get().DrawPass(blended, context);
    for (RenderSnapshot* snapshot : blended.passes[SceneFrame::kTransparent])
        snapshot->Draw(context, blended);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vParticleToCamWorld")), (vec4{-1.0f, 2.0f, 3.0f, 0.0f}));
    const auto* original = static_cast<const ParticleSceneSnapshot*>(base.owning[SceneFrame::kParticles][0]);
    EXPECT_EQ(original->particles.viewOffset, (vec3{0.0f, 2.0f, 3.0f})); // the base frame keeps its own
}
} // namespace

// A system's own textures, once resident: its Sparkle is the environment map with the own-map
// colour, and an animated albedo's aspect gives the frame count and its inverse.
TEST_F(ParticleRenderTest, ResidentOwnTexturesGiveTheEnvironmentMapAndTheAnimationFrames)
{
    auto row = [](const char* name) { return SceneDrawContext::Row(name); };
    Rs_InstanceMgr rows;
    const u32 first = rows.AddRows(2, nullptr, 0);
    Texture* albedo = m_manager->CreateTexture(kTEXFMT_8888, 512, 64, 1, 0);
    Texture* sparkle = m_manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    ASSERT_NE(albedo, nullptr);
    ASSERT_NE(sparkle, nullptr);
    rows.GetRow(first)->instance = reinterpret_cast<uptr>(albedo);
    rows.GetRow(first + 1)->instance = reinterpret_cast<uptr>(sparkle);

    ParticleSystemInstance* system = m_particles.Visible(4, false, false, false);
    auto* data = const_cast<ParticleSystemData*>(system->data);
    data->Albedo = RsRef<Texture>(RsHandle::FromRow(first));
    data->Sparkle = RsRef<Texture>(RsHandle::FromRow(first + 1));
    data->TechniqueProperties.AnimationType = ShaderVars::ANIMATION_Looping;
    context.overrides.environmentColour = vec3{0.5f, 0.25f, 1.0f};
    SceneFrame frame;
    const size_t before = Gfx::Core::Get().Current().draws.size();
    DrawFrame(frame, {system});
    EXPECT_EQ(DrawsSince(before).size(), 1u);
    EXPECT_EQ(context.GetTexture(row("g_txParticleAlbedo")), albedo);
    EXPECT_EQ(context.GetTexture(row("g_txEnvironmentCubemap")), sparkle);
    EXPECT_EQ(context.GetVector(row("g_vEnvironmentMapColor")), (vec4{0.5f, 0.25f, 1.0f, 0.0f}))
        << "a system's own map takes the frame's environment colour";
    const vec4 frames = context.GetVector(row("g_ParticleAnimFrames"));
    EXPECT_EQ(frames.x, 8.0f);
    EXPECT_EQ(frames.y, 0.125f);

    m_particles.DropVisible();
    context.ReleaseTextures();
    rows.GetRow(first)->instance = 0;
    rows.GetRow(first + 1)->instance = 0;
    m_manager->ReleaseTexture(albedo, true);
    m_manager->ReleaseTexture(sparkle, true);
}
