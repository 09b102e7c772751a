#include "render/RenderSnapshot.h"
#include "render/Renderer.h"
#include "render/ScreenPass.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Texture.h"
#include "render/records/VRAdapter.h"
#include "render/records/VertexBuffer.h"
#include "tests/render/RendererFixture.h"
#include "tests/render/TestHeadset.h"

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace
{
u32 SurfaceId(const Texture* target)
{
    return target->TargetSurface()->LogId();
}

u32 TextureId(const Texture* texture)
{
    return static_cast<const D3D9::IUnknownObject*>(texture->DeviceObject())->Id();
}

class PassOrderTest : public RendererFixture
{
protected:
    // Draws the frame's views inside a scene, as the render thread does, and answers their result.
    bool DrawViews(SceneFrame& frame)
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        const bool result = Renderer::RenderFrameViews(frame, context, false);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        return result;
    }
};

struct PassCase
{
    const char* name;
    std::function<void(SceneFrame&)> setUp;
    std::vector<std::string> passes;
    bool composed; // the view reports that the 2D layer drew
};

TEST_F(PassOrderTest, GoldenPassListPerSwitch)
{
    // With post-processing on (the defaults: bloom, FXAA and colour grading) the view ends with the
    // grading table's blend, the bloom chain, the tone-mapping composite and the FXAA filter into
    // the back buffer.
    const std::vector<std::string> chain = {
        "ImageCopy", "ImageCopyAdditive", "ImageBloomFilterLDR", "ImageBoxFilter4", "ImageBoxFilter4",     "ImageDiamondFilter4",
        "ImageBoxFilter4",     "ImageDiamondFilter4", "ImageBoxFilter4", "ImageDiamondFilter4",
        "ImageMax",            "ImageMax",        "ImageMax",            "ImageMax",
        "ImageAddToneMapLDRColor", "ImageFXAAFilter"};
    const auto join = [](std::vector<std::string> head, const std::vector<std::string>& middle,
                         std::vector<std::string> tail)
    {
        head.insert(head.end(), middle.begin(), middle.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<std::string> full = join({"ImageClear", "ImageReloadSky"}, chain, {"FlashUIComposite"});
    const PassCase cases[] = {
        {"defaults", [](SceneFrame&) {}, full, false},
        {"scene off", [](SceneFrame& f) { f.options.sceneSwitch = 0; }, {"FlashUIComposite"}, false},
        {"post-processing off",
         [](SceneFrame& f) { f.switches.bytes[FrameSwitches::kPostProcessing] = 0; },
         {"ImageClear", "ImageReloadSky", "ImageCopy", "FlashUIComposite"},
         false},
        {"output off",
         [](SceneFrame& f) { f.options.outputOff = 1; },
         join({"ImageClear", "ImageReloadSky"}, chain, {}),
         false},
        {"final switch off",
         [](SceneFrame& f) { f.options.finalSwitch = 0; },
         join({"ImageClear", "ImageReloadSky"}, chain, {}),
         false},
        {"late sky",
         [](SceneFrame& f) { f.options.lateSkySwitch = 1; },
         join({"ImageClear"}, chain, {"FlashUIComposite"}),
         false},
        {"no depth pre-pass", [](SceneFrame& f) { f.options.depthPrePass = 0; }, full, false},
        {"scene and output off", [](SceneFrame& f) { f.options.sceneSwitch = 0, f.options.outputOff = 1; }, {}, false},
    };
    for (const PassCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SceneFrame* frame = BuildFrame();
        ASSERT_NE(frame, nullptr);
        c.setUp(*frame);
        const size_t first = Gfx::Core::Get().Current().draws.size();
        EXPECT_EQ(DrawViews(*frame), c.composed);
        EXPECT_EQ(DrawLabels(first), c.passes);
        m_graph->SubmitFrame();
        SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));
    }
    EXPECT_TRUE(Gfx::Core::Get().Errors().empty()) << Gfx::Core::Get().Errors().front();
}

TEST_F(PassOrderTest, ThePostCopyAndTheCompositionEndOnTheBackBuffer)
{
    SceneFrame* frame = BuildFrame();
    ASSERT_NE(frame, nullptr);
    frame->switches.bytes[FrameSwitches::kPostProcessing] = 0;
    m_graph->SubmitFrame();
    SceneFrame* drawn = m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f);
    ASSERT_EQ(drawn, frame);
    EXPECT_TRUE(m_graph->DrawFrame(*drawn)); // the scene switch presents
    SceneGraph::DestroyFrame(drawn);

    const Gfx::Frame& presented = Gfx::Core::Get().Last();
    ASSERT_EQ(presented.draws.size(), 4u);
    const u32 backBuffer = SurfaceId(m_manager->GetBackBufferTexture());
    const Gfx::DrawRecord& copy = presented.draws[2];
    EXPECT_EQ(copy.pixelLabel, "ImageCopy");
    EXPECT_EQ(copy.targets[0], backBuffer);
    const PostProcess& post = *PostProcess::Get();
    EXPECT_EQ(copy.textures[0], TextureId(post.SceneColour()));
    const Gfx::DrawRecord& composite = presented.draws[3];
    EXPECT_EQ(composite.pixelLabel, "FlashUIComposite");
    EXPECT_EQ(composite.targets[0], backBuffer);
    EXPECT_EQ(composite.textures[0], TextureId(post.Overlay()));
    // The linear depth is filled by image before anything reads it.
    EXPECT_EQ(presented.draws[0].targets[0], SurfaceId(post.LinearDepth()));
}

// The composite's debug views: each draws its own technique into the back buffer when its switch
// is set and nothing of the composite after it; the depth of field's views replace even the bloom.
TEST_F(PassOrderTest, TheCompositesDebugViewsDrawTheirTechniqueAndNothingElse)
{
    struct DebugCase
    {
        const char* name;
        std::vector<u32> switches;
        std::vector<std::string> tail; // the draws after the bloom chain, or all of them without it
        bool bloomChain;
    };
    const DebugCase cases[] = {
        {"bloom image", {FrameSwitches::kShowBloom}, {"ImageCopy"}, true},
        {"bloom alpha", {FrameSwitches::kShowAlpha}, {"ImageCopyTransform"}, true},
        {"focal debug with fxaa", {FrameSwitches::kFXAA, FrameSwitches::kFocalDebug}, {"ImageDOFDebug"}, false},
        {"focal plane debug, planes off", {FrameSwitches::kFXAA, FrameSwitches::kFocalPlaneDebug}, {"ImageDOFDebug"},
         false},
        {"focal plane debug, planes on", {FrameSwitches::kFocalPlanes, FrameSwitches::kFocalPlaneDebug}, {}, false},
        {"focal debug without fxaa or focal planes", {FrameSwitches::kFocalDebug}, {"ImageAddToneMapLDR"}, true},
    };
    LoadPackText("vshader D\npshader ImageCopyTransform\npshader ImageDOFDebug\npass P0 0 0\npass P0 0 1\n"
                 "technique ImageCopyTransform 0\ntechnique ImageDOFDebug 1\n",
                 "debug.fxo");
    PostProcess& post = *PostProcess::Get();
    const u32 backBuffer = SurfaceId(m_manager->GetBackBufferTexture());
    for (const DebugCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SceneFrame* frame = BuildFrame();
        ASSERT_NE(frame, nullptr);
        for (u32 off : {FrameSwitches::kFXAA, FrameSwitches::kCameraLens, FrameSwitches::kFocalPlanes,
                        FrameSwitches::kColourGrading})
            frame->switches.bytes[off] = 0;
        for (u32 index : c.switches)
            frame->switches.bytes[index] = 1;
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        ASSERT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        const size_t first = Gfx::Core::Get().Current().draws.size();
        post.Run(context, *frame);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        std::vector<Gfx::DrawRecord> draws(Gfx::Core::Get().Current().draws.begin() + first,
                                           Gfx::Core::Get().Current().draws.end());
        const mat4 transform = context.GetMatrix(SceneDrawContext::Row("g_mImageCopyTransform"));
        m_graph->SubmitFrame();
        SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));

        const size_t chain = c.bloomChain ? 12 : 0;
        ASSERT_EQ(draws.size(), chain + c.tail.size());
        for (size_t i = 0; i < c.tail.size(); ++i)
        {
            EXPECT_EQ(draws[chain + i].pixelLabel, c.tail[i]);
            EXPECT_EQ(draws[chain + i].targets[0], backBuffer);
        }
        if (c.tail == std::vector<std::string>{"ImageCopy"})
        {
            EXPECT_EQ(draws.back().textures[0], TextureId(post.BloomSource()));
        }
        if (c.tail == std::vector<std::string>{"ImageCopyTransform"})
        {
            for (u32 row = 0; row < 4; ++row)
                EXPECT_EQ(transform.Row(row), vec3(0.0f, 0.0f, 0.0f)) << row;
        }
    }
}

// The end of a view per switch and supersample count: the draws after the bloom chain, each with
// its target, and the size of the targets the supersampling gives.
TEST_F(PassOrderTest, TheCompositeEndsOnTheBackBufferPerSwitchAndSupersampling)
{
    enum Target { kBack, kTemporary, kScene };
    struct Step
    {
        const char* technique;
        Target target;
    };
    struct ChainCase
    {
        const char* name;
        u32 supersample;
        bool bloom, fxaa, grading;
        bool lens, focal; // the camera-lens and focal-planes switches
        u32 width, height;
        std::vector<Step> tail;
    };
    const ChainCase cases[] = {
        {"plain", 1, true, false, false, true, false, 128, 72, {{"ImageAddToneMapLDR", kBack}}},
        {"grading", 1, true, false, true, true, false, 128, 72, {{"ImageAddToneMapLDRColor", kBack}}},
        {"fxaa", 1, true, true, false, true, false, 128, 72,
         {{"ImageAddToneMapLDR", kTemporary}, {"ImageFXAAFilter", kBack}}},
        {"supersampling 2", 2, true, false, false, true, false, 256, 72,
         {{"ImageAddToneMapLDR", kTemporary}, {"ImageCopy", kBack}}},
        {"supersampling 2 with the focal planes", 2, true, false, false, false, true, 256, 72,
         {{"ImageAddToneMapLDR", kTemporary}, {"ImageCopy", kBack}}},
        {"supersampling 4 with fxaa", 4, true, true, false, true, false, 256, 144,
         {{"ImageAddToneMapLDR", kTemporary}, {"ImageFXAAFilter", kScene}, {"ImageCopy", kBack}}},
        {"supersampling 4 with fxaa alone", 4, true, true, false, false, false, 256, 144,
         {{"ImageAddToneMapLDR", kTemporary}, {"ImageFXAAFilter", kScene}, {"ImageCopy", kBack}}},
        // Neither FXAA nor the depth of field: one tone map into the output, no copy.
        {"supersampling 2 without the depth of field", 2, true, false, false, false, false, 256, 72,
         {{"ImageAddToneMapLDR", kBack}}},
        {"supersampling 4 without the depth of field", 4, true, false, false, false, false, 256, 144,
         {{"ImageAddToneMapLDR", kBack}}},
        {"supersampling 4 graded without the depth of field", 4, true, false, true, false, false, 256, 144,
         {{"ImageAddToneMapLDRColor", kBack}}},
        {"bloom off", 1, false, false, false, true, false, 128, 72, {{"ImageAddToneMapLDR", kBack}}},
    };
    PostProcess& post = *PostProcess::Get();
    const u32 backBuffer = SurfaceId(m_manager->GetBackBufferTexture());
    for (const ChainCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        post.SetSupersampleFactor(c.supersample);
        post.RebuildTargets();
        ASSERT_EQ(post.SceneColour()->width, s32(c.width));
        ASSERT_EQ(post.SceneColour()->height, s32(c.height));
        ASSERT_EQ(post.ChainTarget(1, 0)->width, s32(c.width / 2));
        ASSERT_EQ(post.ChainTarget(5, 1)->height, s32(c.height >> 5));
        SceneFrame* frame = BuildFrame();
        ASSERT_NE(frame, nullptr);
        frame->switches.bytes[FrameSwitches::kBloom] = c.bloom;
        frame->switches.bytes[FrameSwitches::kFXAA] = c.fxaa;
        frame->switches.bytes[FrameSwitches::kColourGrading] = c.grading;
        frame->switches.bytes[FrameSwitches::kCameraLens] = c.lens;
        frame->switches.bytes[FrameSwitches::kFocalPlanes] = c.focal;
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        ASSERT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        const size_t first = Gfx::Core::Get().Current().draws.size();
        post.Run(context, *frame);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        std::vector<Gfx::DrawRecord> draws(Gfx::Core::Get().Current().draws.begin() + first,
                                           Gfx::Core::Get().Current().draws.end());
        m_graph->SubmitFrame();
        SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));

        // Grading blends the grading table first: the first table copied, the second added, both
        // the identity while the settings name none.
        if (c.grading)
        {
            ASSERT_GE(draws.size(), 2u);
            EXPECT_EQ(draws[0].pixelLabel, "ImageCopy");
            EXPECT_EQ(draws[1].pixelLabel, "ImageCopyAdditive");
            for (size_t i = 0; i < 2; ++i)
            {
                EXPECT_EQ(draws[i].targets[0], SurfaceId(post.GradingTable())) << i;
                EXPECT_EQ(draws[i].textures[0], TextureId(post.IdentityGrading())) << i;
            }
            draws.erase(draws.begin(), draws.begin() + 2);
            EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txColorGrading")), post.GradingTable());
        }

        // With bloom the chain runs first and ends in the bloom source, which the composite reads
        // beside the scene; without it chain level 4 is cleared to black and read instead.
        const size_t chain = c.bloom ? 12 : 1;
        ASSERT_EQ(draws.size(), chain + c.tail.size());
        Texture* bloom = c.bloom ? post.BloomSource() : post.ChainTarget(4, 0);
        EXPECT_EQ(draws[chain - 1].targets[0], SurfaceId(bloom));
        if (!c.bloom)
        {
            EXPECT_EQ(draws[0].textures[0], TextureId(context.BlackTexture()));
        }
        const Gfx::DrawRecord& composite = draws[chain];
        EXPECT_EQ(composite.textures[0], TextureId(post.SceneColour()));
        EXPECT_EQ(composite.textures[1], TextureId(bloom));
        for (size_t i = 0; i < c.tail.size(); ++i)
        {
            const Step& step = c.tail[i];
            const Gfx::DrawRecord& draw = draws[chain + i];
            EXPECT_EQ(draw.pixelLabel, step.technique) << i;
            const u32 target = step.target == kBack      ? backBuffer
                               : step.target == kScene   ? SurfaceId(post.SceneColour())
                                                         : SurfaceId(post.PostTemporary());
            EXPECT_EQ(draw.targets[0], target) << i;
        }
    }
    post.SetSupersampleFactor(1);
    post.RebuildTargets();
    EXPECT_TRUE(Gfx::Core::Get().Errors().empty()) << Gfx::Core::Get().Errors().front();
}

// A mode switch and the HDR switch make every target again at its size and format, none kept
// beside the new ones; Destroy gives them all back, and a second Destroy nothing more.
TEST_F(PassOrderTest, RebuildsKeepTheLiveTargetsAndDestroyReleasesThem)
{
    PostProcess& post = *PostProcess::Get();
    const auto live = Gfx::Core::Get().LiveTotal();
    const u32 modes = m_manager->GetDisplayModes().Count();
    ASSERT_GE(modes, 1u);
    post.SetDisplayModeIndex(modes - 1);
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), live);
    ASSERT_NE(post.ChainTarget(4, 1), nullptr);
    for (u32 level = 1; level <= 5; ++level)
    {
        const Texture* half = post.ChainHalfFloatTarget(level, 1);
        ASSERT_NE(half, nullptr) << level;
        EXPECT_EQ(half->format, u32(kTEXFMT_A16B16G16R16F));
        EXPECT_EQ(half->width, post.ChainTarget(level, 1)->width);
        EXPECT_EQ(half->height, post.ChainTarget(level, 1)->height);
    }
    EXPECT_EQ(u32(post.SceneColour()->width), post.FullWidth());
    post.SetDisplayModeIndex(modes); // past the list: the swap chain stays, the targets are made again
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), live);
    // A new client size of the window resizes the back buffer, and the targets follow it; the
    // same size again changes nothing, so nothing is made again.
    EXPECT_TRUE(post.ChangeDisplayMode(96, 64));
    EXPECT_EQ(m_manager->GetScreenWidth(), 96);
    EXPECT_EQ(post.FullWidth(), 96u);
    EXPECT_EQ(post.FullHeight(), 64u);
    EXPECT_EQ(post.ChainTarget(1, 0)->width, 48u);
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), live);
    const u32 colour = TextureId(post.SceneColour());
    EXPECT_FALSE(post.ChangeDisplayMode(96, 64));
    EXPECT_EQ(TextureId(post.SceneColour()), colour);
    EXPECT_TRUE(post.ChangeDisplayMode(128, 72));
    EXPECT_EQ(post.FullWidth(), 128u);
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), live);
    m_graph->SetHdrTargets(!m_graph->HdrTargets());
    post.RebuildTargets();
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), live);
    m_graph->SetHdrTargets(!m_graph->HdrTargets());
    post.RebuildTargets();

    post.Destroy();
    EXPECT_EQ(post.SceneColour(), nullptr);
    EXPECT_EQ(post.ChainTarget(1, 0), nullptr);
    EXPECT_EQ(post.ChainHalfFloatTarget(1, 0), nullptr);
    const auto released = Gfx::Core::Get().LiveTotal();
    EXPECT_LT(released, live);
    post.Destroy();
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), released);
    // The fixture's renderer shuts down over the released targets as over live ones.
}

// The second grading table is added with at most the weight the first leaves.
TEST_F(PassOrderTest, TheGradingTablesBlendByTheirWeights)
{
    PostProcess& post = *PostProcess::Get();
    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
    struct WeightCase
    {
        float first, second, added;
    };
    for (const WeightCase& c : {WeightCase{0.75f, 0.5f, 0.25f}, WeightCase{0.25f, 0.5f, 0.5f},
                                WeightCase{1.0f, 0.0f, 0.0f}})
    {
        PostSettings settings;
        settings.gradingWeights[0] = c.first;
        settings.gradingWeights[1] = c.second;
        settings.ColorGradingTexture = RsRef<Texture>(RsHandle(0x51)); // names a row that holds nothing
        const size_t first = Gfx::Core::Get().Current().draws.size();
        post.BlendGradingTables(context, settings);
        ASSERT_EQ(Gfx::Core::Get().Current().draws.size(), first + 2);
        EXPECT_EQ(Gfx::Core::Get().Current().draws[first].textures[0], TextureId(post.IdentityGrading()));
        EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vImageBlendColor")),
                  (vec4{c.added, c.added, c.added, 1.0f}))
            << c.first << " " << c.second;
    }
    EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
}

// While the bypass is set the identity table stands in for a grading table that has loaded.
TEST_F(PassOrderTest, TheGradingBypassBlendsTheIdentityTableInPlaceOfLoadedTables)
{
    StartResourceRows();
    Texture* table = m_manager->CreateTexture(kTEXFMT_8888, PostProcess::kGradingWidth, PostProcess::kGradingHeight, 1, 0);
    ASSERT_NE(table, nullptr);
    const u32 handle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Texture), table);
    PostProcess& post = *PostProcess::Get();
    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_EQ(m_manager->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
    PostSettings settings;
    settings.gradingWeights[0] = 1.0f;
    settings.ColorGradingTexture = RsRef<Texture>(RsHandle(handle));
    for (const bool bypass : {false, true, false})
    {
        post.SetGradingBypass(bypass);
        const size_t first = Gfx::Core::Get().Current().draws.size();
        post.BlendGradingTables(context, settings);
        ASSERT_EQ(Gfx::Core::Get().Current().draws.size(), first + 2);
        EXPECT_EQ(Gfx::Core::Get().Current().draws[first].textures[0],
                  TextureId(bypass ? post.IdentityGrading() : table))
            << bypass;
    }
    EXPECT_EQ(m_manager->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
    RuntimeRows::Detach(handle);
    context.Forget(table);
    m_manager->ReleaseTexture(table, true);
    StopResourceRows();
}

// The 16-bit value a distortion coordinate is stored as.
u16 DistortionUnit(float c)
{
    return u16(65535.0f * (std::clamp(c, -1.0f, 1.0f) + 1.0f) / 2.0f);
}

// With a head-mounted display active from start-up the renderer makes each eye's distortion
// lookup (texel (i, j) from the texel centre, the second pair first); the frame is drawn twice,
// the left eye's view ending in the left eye target and the right eye's in the right one, and
// each eye's image is then drawn onto its half of the back buffer with "ImageVRBlit" through its
// eye's lookup; the current eye is 0 again afterwards.
TEST_F(PassOrderTest, AHeadMountedDisplayDrawsAViewPerEyeAndBlitsBoth)
{
    IVRAdapter* const previous = VRAdapterHolder::Get();
    TestHeadset headset;
    Renderer::Shutdown();
    VRAdapterHolder::Set(&headset);
    Renderer::Init(0);
    m_graph = SceneGraph::Get();
    ASSERT_NE(m_graph, nullptr);
    PostProcess& post = *PostProcess::Get();
    Texture* const lookups[2] = {m_graph->VRDistortionTexture(0), m_graph->VRDistortionTexture(1)};
    for (u32 eye = 0; eye < 2; ++eye)
    {
        SCOPED_TRACE(eye);
        ASSERT_NE(lookups[eye], nullptr);
        EXPECT_EQ(lookups[eye]->format, u32(kTEXFMT_A16B16G16R16));
        EXPECT_EQ(lookups[eye]->width, 128u);
        void* bits = nullptr;
        s32 pitch = 0;
        ASSERT_TRUE(lookups[eye]->Lock(0, bits, pitch));
        for (const auto& [i, j] : {std::pair<u32, u32>{0, 0}, {127, 0}, {5, 99}})
        {
            const u16* texel = reinterpret_cast<const u16*>(static_cast<const u8*>(bits) + j * u32(pitch)) + i * 4;
            const float u = (float(i) + 0.5f) / 128.0f;
            const float v = (float(j) + 0.5f) / 128.0f;
            EXPECT_EQ(texel[0], DistortionUnit(-u)) << i << "," << j;
            EXPECT_EQ(texel[1], 65535u);
            EXPECT_EQ(texel[2], DistortionUnit(u));
            EXPECT_EQ(texel[3], DistortionUnit(eye == 1 ? -v : v));
        }
        lookups[eye]->Unlock(0);
    }
    ASSERT_NE(post.EyeTarget(0), nullptr);
    ASSERT_NE(post.EyeTarget(1), nullptr);
    SceneFrame* frame = BuildFrame();
    ASSERT_NE(frame, nullptr);
    const size_t first = Gfx::Core::Get().Current().draws.size();
    (void)DrawViews(*frame);
    const std::vector<Gfx::DrawRecord> draws(Gfx::Core::Get().Current().draws.begin() + first,
                                             Gfx::Core::Get().Current().draws.end());
    m_graph->SubmitFrame();
    SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));

    std::vector<u32> viewEnds, blitTargets, blitSources, blitLookups;
    for (const Gfx::DrawRecord& draw : draws)
    {
        if (draw.pixelLabel == "ImageFXAAFilter")
            viewEnds.push_back(draw.targets[0]);
        if (draw.pixelLabel == "ImageVRBlit")
        {
            blitTargets.push_back(draw.targets[0]);
            blitSources.push_back(draw.textures[0]);
            blitLookups.push_back(draw.textures[1]);
        }
    }
    EXPECT_EQ(viewEnds, (std::vector<u32>{SurfaceId(post.EyeTarget(0)), SurfaceId(post.EyeTarget(1))}));
    const u32 backBuffer = SurfaceId(m_manager->GetBackBufferTexture());
    EXPECT_EQ(blitTargets, (std::vector<u32>{backBuffer, backBuffer}));
    EXPECT_EQ(blitSources, (std::vector<u32>{TextureId(post.EyeTarget(0)), TextureId(post.EyeTarget(1))}));
    EXPECT_EQ(blitLookups, (std::vector<u32>{TextureId(lookups[0]), TextureId(lookups[1])}));
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().pixelLabel, "ImageVRBlit");
    EXPECT_EQ(m_graph->GetContext().GetVector(SceneDrawContext::Row("g_vVRViewport")),
              (vec4{0.5f, 0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(m_manager->GetCurrentEye(), 0u);

    // With post-processing off each view's scene is copied to the back buffer, not to its eye.
    SceneFrame* plain = BuildFrame();
    ASSERT_NE(plain, nullptr);
    plain->switches.bytes[FrameSwitches::kPostProcessing] = 0;
    const size_t plainFirst = Gfx::Core::Get().Current().draws.size();
    (void)DrawViews(*plain);
    std::vector<u32> copyTargets;
    for (size_t i = plainFirst; i < Gfx::Core::Get().Current().draws.size(); ++i)
    {
        const Gfx::DrawRecord& draw = Gfx::Core::Get().Current().draws[i];
        if (draw.pixelLabel == "ImageCopy" && draw.textures[0] == TextureId(post.SceneColour()))
            copyTargets.push_back(draw.targets[0]);
    }
    EXPECT_EQ(copyTargets, (std::vector<u32>{backBuffer, backBuffer}));
    m_graph->SubmitFrame();
    SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));

    Renderer::Shutdown();
    VRAdapterHolder::Set(previous);
    Renderer::Init(0);
    m_graph = SceneGraph::Get();
    EXPECT_EQ(PostProcess::Get()->EyeTarget(0), nullptr);
    EXPECT_EQ(m_graph->VRDistortionTexture(0), nullptr);
}

// Each second view is a record of its own over its target's image: drawing into one draws into
// the other, and a rebuild or release leaves no image behind (the fixture counts them). Only the
// views a pass reads are made: none over the post temporary or the bloom source.
TEST_F(PassOrderTest, TheSecondViewsShareTheirTargetsImages)
{
    const PostProcess& post = *PostProcess::Get();
    const std::pair<Texture*, Texture*> views[] = {{post.SceneColourView(), post.SceneColour()},
                                                   {post.AlbedoLinear(), post.Albedo()}};
    for (const auto& entry : m_manager->GetTexturePool().aliases)
    {
        EXPECT_NE(entry.value, post.PostTemporary());
        EXPECT_NE(entry.value, post.BloomSource());
    }
    for (const auto& [view, target] : views)
    {
        ASSERT_NE(view, nullptr);
        ASSERT_NE(target, nullptr);
        EXPECT_NE(view, target);
        EXPECT_EQ(TextureId(view), TextureId(target));
        EXPECT_EQ(view->width, target->width);
    }
    EXPECT_EQ(post.AlbedoLinear()->flags & 0x10000u, 0u); // written without the sRGB conversion
    EXPECT_NE(post.Albedo()->flags & 0x10000u, 0u);
}

// A deformation-list entry that records the buffer its frame lends it.
struct DeformationProbe final : RenderSnapshot
{
    VertexBufferDesc* buffer = nullptr;
    u32 capacity = 0;
    u32 calls = 0;
    RenderSnapshot* Clone(SceneFrame&) const override { return nullptr; }
    void Gather(SceneFrame&, const SceneView&, TaskDispatcher*, VirtualArena*) override {}
    void Draw(SceneDrawContext&, SceneFrame&) override {}
    void DrawDepth(SceneDrawContext&, SceneFrame&) override {}
    void PrepareDeformation(SceneFrame& frame) override
    {
        buffer = frame.deformationBuffer;
        capacity = frame.deformationCapacity;
        ++calls;
    }
};

// With the deformation-buffer switch on the frame holds the scene graph's 180000-byte buffer of
// morph vertices while its first and third deformation lists blend, and gives it back once it
// is prepared; with the switch off it borrows nothing. Each list is emptied by its hand-over.
TEST_F(PassOrderTest, TheFrameBorrowsTheDeformationBufferWhileItIsPrepared)
{
    VertexBufferDesc* buffer = m_graph->DeformationBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->count * 36u, 180000u);
    EXPECT_EQ(buffer->kind, VertexBuffer::kDynamic);
    EXPECT_EQ(buffer->memoryTag, MemoryTag::Blendshapes);
    for (const u8 on : {u8(1), u8(0)})
    {
        SCOPED_TRACE(int(on));
        SceneFrame* frame = BuildFrame();
        ASSERT_NE(frame, nullptr);
        frame->switches.bytes[FrameSwitches::kDeformationBuffer] = on;
        DeformationProbe first, third;
        frame->deformation[0].Add(&first);
        frame->deformation[2].Add(&third);
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        ASSERT_EQ(m_manager->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        Renderer::PrepareFrame(*frame, context);
        EXPECT_EQ(m_manager->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        for (const DeformationProbe* probe : {&first, &third})
        {
            EXPECT_EQ(probe->calls, 1u);
            EXPECT_EQ(probe->buffer, on ? buffer : nullptr);
            EXPECT_EQ(probe->capacity, on ? 180000u : 0u);
        }
        EXPECT_TRUE(frame->deformation[0].IsEmpty());
        EXPECT_TRUE(frame->deformation[2].IsEmpty());
        EXPECT_EQ(frame->deformationBuffer, nullptr);
        EXPECT_EQ(frame->deformationCapacity, 0u);
        m_graph->SubmitFrame();
        SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));
    }
}

// A bloom-list entry that records what its draw found bound.
struct BloomProbe final : RenderSnapshot
{
    bool bloom = false;
    Texture* colour = nullptr;
    Texture* depth = nullptr;
    s32 passKind = 0;
    u32 draws = 0;
    RenderSnapshot* Clone(SceneFrame&) const override { return nullptr; }
    void Gather(SceneFrame&, const SceneView&, TaskDispatcher*, VirtualArena*) override {}
    void Draw(SceneDrawContext& context, SceneFrame&) override
    {
        bloom = context.GetBool(SceneDrawContext::Row("g_bBloom"));
        colour = context.BoundColour(0);
        depth = context.BoundDepth();
        passKind = context.passKind;
        ++draws;
    }
    void DrawDepth(SceneDrawContext&, SceneFrame&) override {}
};

// The bloom list draws into the bloom source over the half depth with g_bBloom set, after the
// bright parts are filtered there, and only with the bloom-list switch on.
TEST_F(PassOrderTest, TheBloomListAddsToTheBloomSourceWhileItsSwitchIsOn)
{
    PostProcess& post = *PostProcess::Get();
    for (const u8 bloomList : {u8(1), u8(0)})
    {
        SCOPED_TRACE(int(bloomList));
        SceneFrame* frame = BuildFrame();
        ASSERT_NE(frame, nullptr);
        frame->switches.bytes[FrameSwitches::kBloomList] = bloomList;
        BloomProbe probe;
        frame->passes[SceneFrame::kBloom].Add(&probe);
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        ASSERT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        const size_t first = Gfx::Core::Get().Current().draws.size();
        frame->switches.bytes[FrameSwitches::kColourGrading] = 0;
        post.Run(context, *frame);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        const std::vector<std::string> labels = DrawLabels(first);
        frame->passes[SceneFrame::kBloom].Remove(&probe);
        m_graph->SubmitFrame();
        SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));

        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front(), "ImageBloomFilterLDR");
        EXPECT_EQ(probe.draws, bloomList ? 1u : 0u);
        if (!bloomList)
            continue;
        EXPECT_TRUE(probe.bloom);
        EXPECT_EQ(probe.colour, post.BloomSource());
        EXPECT_EQ(probe.depth, post.HalfDepth());
        EXPECT_EQ(probe.passKind, 64);
        EXPECT_FALSE(context.GetBool(SceneDrawContext::Row("g_bBloom")));
    }
}

TEST_F(PassOrderTest, AFrameThatDrawsNothingIsNotPresented)
{
    SceneFrame* frame = BuildFrame();
    ASSERT_NE(frame, nullptr);
    frame->options.sceneSwitch = 0;
    const u64 presents = Gfx::Core::Get().Total().presents;
    EXPECT_FALSE(m_graph->DrawFrame(*frame));
    EXPECT_EQ(Gfx::Core::Get().Total().presents + Gfx::Core::Get().Current().counters.presents, presents);
    m_graph->SubmitFrame();
    SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));
}

// The loading screen's thread draws and presents its own pictures meanwhile: a game frame must
// neither reach the screen between two of them nor leave its draws in the back buffer they use.
TEST_F(PassOrderTest, FramesWhileTheLoadingScreenShowsAreNeitherDrawnNorPresented)
{
    const u64 presents = Gfx::Core::Get().Total().presents;
    const size_t draws = Gfx::Core::Get().Current().draws.size();
    m_graph->SetLoadingScreenUp(true);
    SceneFrame* frame = BuildFrame();
    ASSERT_NE(frame, nullptr);
    m_graph->SubmitFrame();
    SceneFrame* drawn = m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f);
    EXPECT_FALSE(m_graph->DrawFrame(*drawn));
    SceneGraph::DestroyFrame(drawn);
    EXPECT_EQ(Gfx::Core::Get().Total().presents + Gfx::Core::Get().Current().counters.presents, presents);
    EXPECT_EQ(Gfx::Core::Get().Current().draws.size(), draws);

    m_graph->SetLoadingScreenUp(false);
    frame = BuildFrame();
    ASSERT_NE(frame, nullptr);
    m_graph->SubmitFrame();
    drawn = m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f);
    EXPECT_TRUE(m_graph->DrawFrame(*drawn));
    SceneGraph::DestroyFrame(drawn);
    EXPECT_EQ(Gfx::Core::Get().Total().presents, presents + 1);
}

TEST_F(PassOrderTest, ScreenPassRectangleSetsThePixelVariables)
{
    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
    const PostProcess& post = *PostProcess::Get();
    Texture* target = post.SceneColour();
    ASSERT_EQ(target->width, 128);
    ASSERT_EQ(target->height, 72);
    const ScreenRect right{0.5f, 0.0f, 1.0f, 1.0f};
    ScreenPass::Draw(vec4{1, 1, 1, 1}, &right, context, post.Overlay(), target, "ImageCopy");
    const vec4 rect = context.GetVector(SceneDrawContext::Row("g_vDestPixelRect"));
    EXPECT_EQ(rect, (vec4{64.0f, 0.0f, 64.0f, 72.0f}));
    const vec4 texel = context.GetVector(SceneDrawContext::Row("g_vDestPixelToTexel"));
    EXPECT_FLOAT_EQ(texel.x, 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(texel.y, 1.0f / 72.0f);
    ASSERT_FALSE(DrawLabels().empty());
    EXPECT_EQ(DrawLabels().back(), "ImageCopy");

    // No source: nothing is drawn and nothing changes; an unknown technique sets up but draws nothing.
    const size_t draws = Gfx::Core::Get().Current().draws.size();
    ScreenPass::Draw(vec4{1, 1, 1, 1}, nullptr, context, nullptr, target, "ImageCopy");
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vDestPixelRect")), rect);
    ScreenPass::Draw(vec4{1, 1, 1, 1}, nullptr, context, post.Overlay(), target, "NoSuchTechnique");
    EXPECT_EQ(Gfx::Core::Get().Current().draws.size(), draws);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vDestPixelRect")), (vec4{0.0f, 0.0f, 128.0f, 72.0f}));

    const ScreenRect full;
    // Two sources over the whole target draw the context's triangle, a part of it the quad; no
    // target means the back buffer.
    const struct
    {
        const char* name;
        const ScreenRect* destination;
        bool indexed;
        u32 vertices;
    } twoSourceCases[] = {{"whole", nullptr, false, 3}, {"full rectangle", &full, false, 3},
                          {"right half", &right, true, 4}};
    for (const auto& c : twoSourceCases)
    {
        SCOPED_TRACE(c.name);
        ScreenPass::Draw2(context, post.Overlay(), post.SceneColour(), nullptr, "ImageMax", nullptr, c.destination);
        const Gfx::DrawRecord& draw = Gfx::Core::Get().Current().draws.back();
        EXPECT_EQ(draw.pixelLabel, "ImageMax");
        EXPECT_EQ(draw.indexed, c.indexed);
        EXPECT_EQ(draw.vertexCount, c.vertices);
        EXPECT_EQ(draw.targets[0], SurfaceId(m_manager->GetBackBufferTexture()));
    }
    EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
}
// Snapshots that only carry a sort key.
struct SortedSnapshot final : RenderSnapshot
{
    RenderSnapshot* Clone(SceneFrame&) const override { return nullptr; }
    void Gather(SceneFrame&, const SceneView&, TaskDispatcher*, VirtualArena*) override {}
    void Draw(SceneDrawContext&, SceneFrame&) override {}
    void DrawDepth(SceneDrawContext&, SceneFrame&) override {}
};

// Lengths around the insertion runs and the merge widths, with many equal keys: the order must be
// the one a stable sort gives, entry for entry.
TEST(PassListSortTest, SortsByKeyAndKeepsTheOrderOfEqualKeys)
{
    std::mt19937 random(3);
    for (u32 count : {0u, 1u, 2u, 7u, 8u, 9u, 16u, 17u, 31u, 33u, 100u, 1000u})
    {
        SCOPED_TRACE(count);
        std::vector<SortedSnapshot> snapshots(count);
        std::vector<RenderSnapshot*> ours;
        for (SortedSnapshot& s : snapshots)
        {
            s.sortKey = s64(random() % 5) - 2;
            ours.push_back(&s);
        }
        std::vector<RenderSnapshot*> expected = ours;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const RenderSnapshot* a, const RenderSnapshot* b) { return a->sortKey < b->sortKey; });
        std::vector<RenderSnapshot*> scratch(count + 1);
        Renderer::SortByKey(ours.data(), count, scratch.data());
        EXPECT_EQ(ours, expected);
    }
}
} // namespace
