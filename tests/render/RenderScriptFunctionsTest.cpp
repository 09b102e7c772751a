#include "render/RenderScriptFunctions.h"
#include "app/GameApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "render/FadeScriptFunctions.h"
#include "render/PostProcess.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/Texture.h"
#include "tests/render/RendererFixture.h"
#include "tests/render/device_d3d9/ManagerTest.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace
{
using RenderScriptFunctionsTest = RendererFixture;

struct ScriptCase
{
    const char* chunk; // runs in a state holding the "sg", "app" and "debug" libraries
    int results;       // values the call returned
    std::function<void(SceneGraph&, GraphicsManager&, lua_State*)> check;
};

// The renderer's script functions called from script: each case's chunk returns what the call
// returned, and the check reads the records the call changed.
TEST_F(RenderScriptFunctionsTest, EachFunctionChangesItsRecordAndWrongCountsDoNothing)
{
    Render_RegisterFadeScriptFunctions();
    Render_RegisterScriptFunctions();
    const std::unique_ptr<lua_State, void (*)(lua_State*)> lua(luaL_newstate(), &lua_close);
    lua_State* state = lua.get();
    lua_pushcfunction(state, &luaopen_base);
    lua_call(state, 0, 0);
    for (const ScriptLibrary library : {ScriptLibrary::Sg, ScriptLibrary::App, ScriptLibrary::Debug})
    {
        GetScriptTable(library).Register(state);
        lua_settop(state, 0);
    }

    GameApp app;
    const RenderOptions defaults;
    const auto noChange = [defaults](SceneGraph& graph, GraphicsManager& manager, lua_State*)
    {
        const RenderOptions& o = graph.Options();
        EXPECT_EQ(o.gamma, defaults.gamma);
        EXPECT_EQ(o.scaleSet2[0], 1.0f);
        EXPECT_EQ(o.scaleSet2[2], 1.0f);
        EXPECT_EQ(o.sceneSwitch, 1);
        EXPECT_EQ(o.cullingScale[3], 1.0f);
        EXPECT_EQ(o.meshLod[3], 1);
        EXPECT_EQ(graph.Shadows().splits[0], 10.0f);
        EXPECT_EQ(manager.GetTexturePool().mipSwitches[1], 0);
        EXPECT_EQ(graph.PendingVerticalSync(), -1);
        EXPECT_FALSE(graph.HdrTargets());
    };
    const auto splits = [](float a, float b, float c, float d)
    {
        return [=](SceneGraph& graph, GraphicsManager&, lua_State*)
        {
            const float* s = graph.Shadows().splits;
            EXPECT_EQ(s[0], a);
            EXPECT_EQ(s[1], b);
            EXPECT_EQ(s[2], c);
            EXPECT_EQ(s[3], d);
        };
    };
    const auto boolean = [](bool expected)
    { return [=](SceneGraph&, GraphicsManager&, lua_State* s) { EXPECT_EQ(lua_toboolean(s, 1) != 0, expected); }; };

    const ScriptCase cases[] = {
        // Wrong argument counts, one per form of check.
        {"return sg.IncreaseDisplayGamma(1)", 0, noChange},
        {"return sg.SetShadowScale()", 0, noChange},
        {"return sg.SetDetailCullingScale(0.5, 1)", 0, noChange},
        {"return sg.ToggleWorldRendering(true)", 0, noChange},
        {"return sg.SetCullingScaleForType(3)", 0, noChange},
        {"return sg.SetMeshLODForType(3, false, 1)", 0, noChange},
        {"return sg.SetShadowSliceDistances()", 0, noChange},
        {"return sg.SetShadowSliceDistances(1, 2, 3, 4)", 0, noChange},
        {"return sg.ForceTextureHighMips()", 0, noChange},
        {"return sg.ForceTextureHighMips(true, true, true)", 0, noChange},
        {"return sg.IsWidescreen(1)", 0, noChange},
        {"return sg.VerticalSyncEnabled(1)", 0, noChange},
        {"return app.GetCurrentVideoMode(1)", 0, noChange},
        {"return app.GetVideoModes(1)", 0, noChange},
        {"return debug.EnableVerticalSync()", 0, noChange},
        {"return debug.ToggleHDRTargets(1)", 0, noChange},
        // Visual types outside the fourteen change nothing.
        {"return sg.SetCullingScaleForType(14, 0.5)", 0, noChange},
        {"return sg.SetMeshLODForType(-1, false)", 0, noChange},

        // Gamma steps of 0.1 either way.
        {"sg.IncreaseDisplayGamma() return sg.IncreaseDisplayGamma()", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*) { EXPECT_NEAR(g.Options().gamma, 0.2f, 1e-6f); }},
        {"return sg.DecreaseDisplayGamma()", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*) { EXPECT_NEAR(g.Options().gamma, 0.1f, 1e-6f); }},
        // Scale set 2 takes at most 2; smaller values, negative ones too, as they come.
        {"return sg.SetShadowScale(5)", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*) { EXPECT_EQ(g.Options().scaleSet2[2], 2.0f); }},
        {"return sg.SetShadowScale(-1)", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*) { EXPECT_EQ(g.Options().scaleSet2[2], -1.0f); }},
        {"return sg.SetDetailCullingScale(0.25)", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*)
         {
             EXPECT_EQ(g.Options().scaleSet2[0], 0.25f);
             EXPECT_EQ(g.Options().scaleSet2[2], -1.0f);
         }},
        // Per visual type.
        {"return sg.SetCullingScaleForType(13, 0.5)", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*) { EXPECT_EQ(g.Options().cullingScale[13], 0.5f); }},
        {"return sg.SetMeshLODForType(0, nil)", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*)
         {
             EXPECT_EQ(g.Options().meshLod[0], 0);
             EXPECT_EQ(g.Options().meshLod[1], 1);
         }},
        // Each toggle flips its own switch.
        {"sg.ToggleWorldRendering() sg.ToggleFrameReplacement() sg.ToggleDetailCulling() "
         "sg.ToggleScreenshotIncludesHUD() return sg.ToggleRender2D()",
         0,
         [](SceneGraph& g, GraphicsManager&, lua_State*)
         {
             const RenderOptions& o = g.Options();
             EXPECT_EQ(o.sceneSwitch, 0);
             EXPECT_EQ(o.frameReplacement, 1);
             EXPECT_EQ(o.detailCulling, 0);
             EXPECT_EQ(o.screenshotIncludesHud, 1);
             EXPECT_EQ(o.finalSwitch, 0);
             EXPECT_EQ(o.terrainSwitch, 0);
         }},
        {"return sg.ToggleWorldRendering()", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*) { EXPECT_EQ(g.Options().sceneSwitch, 1); }},
        // Shadow distances: nil keeps one, the fourth belongs to no script, reset restores all.
        {"return sg.SetShadowSliceDistances(20, nil, 60)", 0, splits(20.0f, 40.0f, 60.0f, 90.0f)},
        {"return sg.SetShadowSliceDistances(5)", 0, splits(5.0f, 40.0f, 60.0f, 90.0f)},
        {"sg.SetShadowSliceDistances(1, 2, 3) return sg.ResetShadowSliceDistances()", 0,
         splits(10.0f, 40.0f, 80.0f, 90.0f)},
        // Mip switches: on with keep (true unless a false second argument), off is (1, 0).
        {"return sg.ForceTextureHighMips(true, false)", 0,
         [](SceneGraph&, GraphicsManager& m, lua_State*)
         {
             EXPECT_EQ(m.GetTexturePool().mipSwitches[0], 0);
             EXPECT_EQ(m.GetTexturePool().mipSwitches[1], 0);
         }},
        {"return sg.ForceTextureHighMips(1, nil)", 0,
         [](SceneGraph&, GraphicsManager& m, lua_State*)
         {
             EXPECT_EQ(m.GetTexturePool().mipSwitches[0], 1);
             EXPECT_EQ(m.GetTexturePool().mipSwitches[1], 1);
         }},
        {"return sg.ForceTextureHighMips(false, true)", 0,
         [](SceneGraph&, GraphicsManager& m, lua_State*)
         {
             EXPECT_EQ(m.GetTexturePool().mipSwitches[0], 1);
             EXPECT_EQ(m.GetTexturePool().mipSwitches[1], 0);
         }},
        // Display facts of the 128 x 72 device without frame-rate synchronisation.
        {"return sg.IsWidescreen()", 1, boolean(true)},
        {"return sg.VerticalSyncEnabled()", 1, boolean(false)},
        {"return debug.VerticalSyncEnabled()", 1, boolean(false)},
        {"return app.GetVideoMode()", 1,
         [](SceneGraph&, GraphicsManager& m, lua_State* s)
         { EXPECT_EQ(lua_tonumber(s, 1), m.GetDevice()->CurrentDisplayMode()); }},
        {"return app.GetCurrentVideoMode()", 1,
         [](SceneGraph&, GraphicsManager& m, lua_State* s)
         { EXPECT_EQ(lua_tonumber(s, 1), double(u32(m.GetDevice()->CurrentDisplayMode()))); }},
        // Vertical sync is asked for only when it differs from the flag.
        {"return debug.EnableVerticalSync(false)", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*) { EXPECT_EQ(g.PendingVerticalSync(), -1); }},
        {"return debug.EnableVerticalSync(0)", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*) { EXPECT_EQ(g.PendingVerticalSync(), 1); }},
        // Full screen is asked of the application only when it differs from the device's mode.
        {"return app.SetFullScreen()", 0,
         [&app](SceneGraph&, GraphicsManager&, lua_State*) { EXPECT_EQ(app.displayChangePending, 0); }},
        {"return app.SetFullScreen(false)", 0,
         [&app](SceneGraph&, GraphicsManager&, lua_State*) { EXPECT_EQ(app.displayChangePending, 0); }},
        {"return app.SetFullScreen(true)", 0,
         [&app](SceneGraph&, GraphicsManager& m, lua_State*)
         {
             EXPECT_EQ(app.displayChangePending, 1);
             app.Update(0.02f);
             EXPECT_EQ(app.displayChangePending, 0);
             EXPECT_TRUE(m.IsFullScreen());
             EXPECT_EQ(PostProcess::Get()->FullWidth(), u32(m.GetScreenWidth()));
         }},
        // The colour targets turn half-float and back, rebuilt each time.
        {"return debug.ToggleHDRTargets()", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*)
         {
             EXPECT_TRUE(g.HdrTargets());
             ASSERT_NE(PostProcess::Get()->SceneColour(), nullptr);
             EXPECT_EQ(PostProcess::Get()->SceneColour()->format, u32(kTEXFMT_A16B16G16R16F));
             EXPECT_EQ(PostProcess::Get()->Albedo()->format, u32(kTEXFMT_8888));
         }},
        {"return debug.ToggleHDRTargets()", 0,
         [](SceneGraph& g, GraphicsManager&, lua_State*)
         {
             EXPECT_FALSE(g.HdrTargets());
             EXPECT_EQ(PostProcess::Get()->SceneColour()->format, u32(kTEXFMT_8888));
         }},
        // A name no resource answers to clears the overlay, as does a duration too short.
        {"return sg.SetOverlayTexture('Textures/Nothing', 2)", 0,
         [](SceneGraph&, GraphicsManager&, lua_State*)
         {
             EXPECT_EQ(PostProcess::Get()->OverlayTexture(), PostProcess::kNoOverlay);
             EXPECT_EQ(PostProcess::Get()->OverlayAlpha(), 0.0f);
         }},
        {"return sg.SetOverlayTexture('Textures/Nothing')", 0,
         [](SceneGraph&, GraphicsManager&, lua_State*)
         { EXPECT_EQ(PostProcess::Get()->OverlayTexture(), PostProcess::kNoOverlay); }},
    };

    for (const ScriptCase& c : cases)
    {
        lua_settop(state, 0);
        ASSERT_EQ(luaL_dostring(state, c.chunk), 0) << c.chunk << ": " << lua_tostring(state, -1);
        EXPECT_EQ(lua_gettop(state), c.results) << c.chunk;
        SCOPED_TRACE(c.chunk);
        c.check(*m_graph, *m_manager, state);
    }

    // Every display mode of the device, in its order, as text.
    lua_settop(state, 0);
    ASSERT_EQ(luaL_dostring(state, "return app.GetVideoModes()"), 0);
    const Array<DisplayMode>& modes = m_manager->GetDisplayModes();
    ASSERT_EQ(u32(lua_gettop(state)), modes.Count());
    for (u32 i = 0; i < modes.Count(); ++i)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%u x %u (%u Hz)", modes[i].width, modes[i].height, modes[i].refreshRate);
        EXPECT_STREQ(lua_tostring(state, int(i) + 1), text);
    }
}

// The overlay shows fully for its duration and fades out over 1 / 0.6 seconds; a handle that is
// not valid clears it.
TEST_F(RenderScriptFunctionsTest, TheOverlayPictureRunsOutAndClears)
{
    PostProcess& post = *PostProcess::Get();
    constexpr u32 kHandle = (7u << 4) | 1u;
    post.SetOverlayTexture(kHandle, 0.72f);
    EXPECT_EQ(post.OverlayTexture(), kHandle);
    EXPECT_NEAR(post.OverlayAlpha(), 2.2f, 1e-6f);
    post.UpdateFade(2.0f);
    EXPECT_NEAR(post.OverlayAlpha(), 1.0f, 1e-5f);
    EXPECT_EQ(post.OverlayTexture(), kHandle);
    post.UpdateFade(1.0f / 0.6f);
    EXPECT_EQ(post.OverlayTexture(), PostProcess::kNoOverlay);
    EXPECT_EQ(post.OverlayAlpha(), 0.0f);

    post.SetOverlayTexture(kHandle, 1.0f);
    post.SetOverlayTexture(0x20u, 1.0f);
    EXPECT_EQ(post.OverlayTexture(), PostProcess::kNoOverlay);
    EXPECT_EQ(post.OverlayAlpha(), 0.0f);
}
} // namespace

namespace
{
// The renderer over the demo data, with a sprite technique for pictures drawn over the output.
class OverlayDrawTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartResourceSystem(QUILL_DATA_DIR);
        RendererFixture::SetUp();
    }
    void TearDown() override
    {
        m_manager->PurgeUnusedTextures();
        RendererFixture::TearDown();
        StopResourceSystem();
    }

    // The labels of one view's end drawn for a frame with the post-processing switch as given.
    std::vector<std::string> EndOfView(u8 postProcessing)
    {
        SceneFrame* frame = BuildFrame();
        EXPECT_NE(frame, nullptr);
        if (frame == nullptr)
            return {};
        frame->switches.bytes[FrameSwitches::kPostProcessing] = postProcessing;
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        const size_t first = Gfx::Core::Get().Current().draws.size();
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        PostProcess::Get()->Run(context, *frame);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        m_graph->SubmitFrame();
        SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));
        return DrawLabels(first);
    }
};

// A named picture is drawn over the output while its timer runs, at the clamped timer raised
// to 1.3; without post-processing, and once the timer ran out, only the copy is drawn.
TEST_F(OverlayDrawTest, TheScriptsPictureIsDrawnOverTheOutputWhileItsTimerRuns)
{
    Render_RegisterScriptFunctions();
    const std::unique_ptr<lua_State, void (*)(lua_State*)> lua(luaL_newstate(), &lua_close);
    lua_State* state = lua.get();
    GetScriptTable(ScriptLibrary::Sg).Register(state);
    ASSERT_EQ(luaL_dostring(state, "sg.SetOverlayTexture('Renderer/Textures/Common/White', 0.3)"), 0);
    PostProcess& post = *PostProcess::Get();
    ASSERT_NE(post.OverlayTexture(), PostProcess::kNoOverlay);
    EXPECT_NEAR(post.OverlayAlpha(), 1.5f, 1e-6f);

    // The view's end with post-processing on is the composite (FXAA into the output last), with
    // the picture after it while it shows; without post-processing only the copy is drawn.
    const std::vector<std::string> copyOnly{"ImageCopy/P0"};
    const auto last = [](const std::vector<std::string>& labels) { return labels.empty() ? "" : labels.back(); };
    EXPECT_EQ(last(EndOfView(1)), "ImageSpriteCopy/P0");
    EXPECT_EQ(m_graph->GetContext().GetVector(SceneDrawContext::Row("g_vImageBlendColor")).w, 1.0f);
    EXPECT_EQ(EndOfView(0), copyOnly);

    post.UpdateFade(1.0f); // 0.9 left: partly seen
    EXPECT_EQ(last(EndOfView(1)), "ImageSpriteCopy/P0");
    EXPECT_NEAR(m_graph->GetContext().GetVector(SceneDrawContext::Row("g_vImageBlendColor")).w, std::pow(0.9f, 1.3f),
                1e-5f);
    post.UpdateFade(2.0f);
    EXPECT_EQ(post.OverlayTexture(), PostProcess::kNoOverlay);
    EXPECT_EQ(last(EndOfView(1)), "ImageFXAAFilter/P0");
}
} // namespace
