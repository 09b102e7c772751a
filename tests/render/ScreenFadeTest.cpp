/*
 * Checks the screen fade at three levels: a ScreenFade stepped by hand, the pair of fades in
 * PostProcess, and the Lua functions that drive them. The fade level runs from 0, clear, to 1,
 * black; it waits out a hold and then moves towards a target at a rate per second. PostProcess
 * moves one fade by frame time in UpdateFade and the other by simulation time in TickFade, so a
 * start reaches both but each then advances by its own call. The step times are chosen so that
 * results can be worked out by hand: 0.25 s at 0.8 a second is a change of 0.2.
 */
#include "render/ScreenFade.h"
#include "app/script/ScriptFunctionTable.h"
#include "render/FadeScriptFunctions.h"
#include "render/PostProcess.h"
#include "render/Renderer.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "tests/render/RendererFixture.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// One row of the table: start puts a fresh fade into its state, steps are the times passed to Step
// in order, and level is what must be left after the last of them.
struct FadeCase
{
    const char* name;
    std::function<void(ScreenFade&)> start;
    std::vector<float> steps;
    float level;
};

TEST(ScreenFadeTest, HoldRateTargetAndClampingPerStart)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const FadeCase cases[] = {
        // The hold counts down first; the step that ends it moves the level by its whole time.
        {"held, then back at the rate", [](ScreenFade& f) { f.Start(1.0f, 0.0f, -0.8f, 0.66f); }, {0.5f}, 1.0f},
        {"the step past the hold moves", [](ScreenFade& f) { f.Start(1.0f, 0.0f, -0.8f, 0.66f); }, {0.5f, 0.25f}, 0.8f},
        {"the sign of the rate follows the target",
         [](ScreenFade& f) { f.Start(1.0f, 0.0f, 0.8f, 0.0f); },
         {0.5f},
         0.6f},
        {"a longer hold already running is kept",
         [](ScreenFade& f)
         {
             // The hold of 2 s outlasts the 0.05 s that Start asks for, so after 1 s the level has
             // not moved. Had Start replaced the hold, the level would be 0.2.
             f.RaiseHold(2.0f);
             f.Start(1.0f, 0.0f, -0.8f, 0.05f);
         },
         {1.0f},
         1.0f},
        {"a clear drops the hold that was running",
         [](ScreenFade& f)
         {
             // Without the Clear, the 5 s hold would win over the later 0.1 s and the level would
             // still be 1 after the step. With it, the 0.25 s step ends the short hold and takes
             // off 0.25 * 0.8 = 0.2.
             f.Start(1.0f, 0.0f, -0.8f, 5.0f);
             f.Clear();
             f.Start(1.0f, 0.0f, -0.8f, 0.1f);
         },
         {0.25f},
         0.8f},
        {"out to black stops at black", [](ScreenFade& f) { f.SetFadeout(true); }, {0.3f, 0.3f}, 1.0f},
        {"back from black keeps one frame of black",
         [](ScreenFade& f)
         {
             // The full second reaches black first, so that turning the switch off starts from
             // level 1. The 0.04 s step is then used up by the hold and changes nothing.
             f.SetFadeout(true);
             f.Step(1.0f);
             f.SetFadeout(false);
         },
         {0.04f},
         1.0f},
        {"back from black then at 0.8 a second",
         [](ScreenFade& f)
         {
             f.SetFadeout(true);
             f.Step(1.0f);
             f.SetFadeout(false);
         },
         {0.04f, 0.25f},
         0.8f},
        {"a target between stops there", [](ScreenFade& f) { f.Start(0.0f, 0.5f, 2.0f, 0.0f); }, {1.0f}, 0.5f},
        {"a rate that is no number stays", [](ScreenFade& f) { f.Start(0.7f, 0.0f, nan, 0.0f); }, {1.0f}, 0.7f},
        {"an amount above black is black", [](ScreenFade& f) { f.Start(3.0f, 0.0f, -1.0f, 0.0f); }, {0.25f}, 0.75f},
        {"an amount that is no number is clear", [](ScreenFade& f) { f.Start(nan, 1.0f, 1.0f, 0.0f); }, {0.25f}, 0.25f},
        {"a hold that is no number holds nothing",
         [](ScreenFade& f) { f.Start(1.0f, 0.0f, -1.0f, nan); },
         {0.5f},
         0.5f},
    };
    for (const FadeCase& c : cases)
    {
        // A new fade for each row, so no hold or level carries over from the row before.
        ScreenFade fade;
        c.start(fade);
        for (float dt : c.steps)
            fade.Step(dt);
        EXPECT_NEAR(fade.Level(), c.level, 1e-5f) << c.name;
    }
}

TEST(ScreenFadeTest, PredictionAndDarkness)
{
    ScreenFade fade;
    fade.Start(1.0f, 0.0f, -0.8f, 0.5f);
    EXPECT_EQ(fade.Predict(0.25f), 1.0f); // within the hold
    // A step exactly as long as the hold already ends it, and the whole step counts: 1 - 0.5 * 0.8
    // = 0.6.
    EXPECT_NEAR(fade.Predict(0.5f), 0.6f, 1e-6f);
    // Five seconds at 0.8 would take off 4, so the prediction is clamped at the target, 0.
    EXPECT_EQ(fade.Predict(5.0f), 0.0f);
    // Fading back the scene comes slowly (1.3), fading out black comes quickly (0.5).
    fade.Start(0.25f, 0.0f, -0.8f, 0.0f);
    EXPECT_NEAR(fade.Darkness(), std::pow(0.25f, 1.3f), 1e-6f);
    // The same level of 0.25 is now heading for black, so only the direction changes the exponent:
    // 0.25^0.5 is 0.5, while 0.25^1.3 is about 0.16.
    fade.Start(0.25f, 1.0f, 2.0f, 0.0f);
    EXPECT_NEAR(fade.Darkness(), 0.5f, 1e-6f);
}

using PostProcessFadeTest = RendererFixture;

TEST_F(PostProcessFadeTest, FramesMoveTheShownFadeAndTicksTheSimulatedOne)
{
    PostProcess& post = *PostProcess::Get();
    post.StartFade(1.0f, 0.0f, -0.8f, 0.66f);
    EXPECT_EQ(post.FadeLevel(), 1.0f);
    EXPECT_EQ(post.TickFadeLevel(), 1.0f);

    // A long frame clears the screen; the simulation, which has not ticked, still sees black.
    post.UpdateFade(0.7f);
    // The first step outlasts the 0.66 s hold and counts in full: 1 - 0.7 * 0.8 = 0.44. This one
    // takes off a further 0.24, which leaves 0.2.
    post.UpdateFade(0.3f);
    EXPECT_NEAR(post.FadeLevel(), 0.2f, 1e-5f);
    EXPECT_EQ(post.TickFadeLevel(), 1.0f);
    EXPECT_EQ(post.PredictTickFade(1.0f / 60.0f), 1.0f);
    // 39 ticks make 0.65 s, still within the hold of 0.66 s. The 40th ends it and moves the level
    // by one tick, to about 0.987, while the frame fade stays at 0.2.
    for (int tick = 0; tick < 40; ++tick)
        post.TickFade(1.0f / 60.0f);
    EXPECT_LT(post.TickFadeLevel(), 1.0f);
    EXPECT_NEAR(post.FadeLevel(), 0.2f, 1e-5f);

    // A fade-out starts each clock from where it stands.
    post.StartFadeOut(0.0f, 1.0f);
    // The frame fade rises from 0.2 by 0.5 to 0.7. The tick fade starts near 0.987, so the same
    // half second takes it to its limit of 1.
    post.UpdateFade(0.5f);
    post.TickFade(0.5f);
    EXPECT_NEAR(post.FadeLevel(), 0.7f, 1e-5f);
    EXPECT_NEAR(post.TickFadeLevel(), 1.0f, 1e-5f);
    post.SetFadeout(false);
    // Two seconds at 0.8 would take off 1.6, more than either level, so both end exactly at 0
    // although they started apart.
    post.UpdateFade(2.0f);
    post.TickFade(2.0f);
    EXPECT_EQ(post.FadeLevel(), 0.0f);
    EXPECT_EQ(post.TickFadeLevel(), 0.0f);
}

// With post-processing on the fade darkens the tone-mapped image through the frame's colour
// scale, the composite itself drawing at full colour; without it the scene is copied as it is.
TEST_F(PostProcessFadeTest, TheEndOfTheViewDarkensTheSceneByTheFrameFade)
{
    PostProcess& post = *PostProcess::Get();
    post.StartFade(1.0f, 0.0f, -0.8f, 0.0f);
    // The order matters here: BuildFrame below puts the darkness of the frame fade into the frame,
    // so the fade has to be moved before the frame is built.
    post.UpdateFade(0.25f); // 0.8 fading back: the image is 0.8^1.3 dark
    const float dark = std::pow(0.8f, 1.3f);
    const s32 blend = SceneDrawContext::Row("g_vImageBlendColor");
    const s32 colourScale = SceneDrawContext::Row("g_vColorScale");
    for (const u8 postProcessing : {u8(1), u8(0)})
    {
        SceneFrame* frame = BuildFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_NEAR(frame->screenFade, dark, 1e-5f);
        // The switch is set on the built frame, so both passes of the loop start from the same
        // fade and differ in this byte alone.
        frame->switches.bytes[FrameSwitches::kPostProcessing] = postProcessing;
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        ASSERT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        post.SetPostConstants(*frame, context);
        post.Run(context, *frame);
        ASSERT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        // Full white in both cases: a blend colour that also carried the fade would darken the
        // image a second time.
        EXPECT_EQ(context.GetVector(blend), (vec4{1.0f, 1.0f, 1.0f, 1.0f})) << int(postProcessing);
        if (postProcessing)
        {
            const vec4 scale = context.GetVector(colourScale);
            // The scale is what is left of the light: 0.8^1.3 is about 0.748, so the colours are
            // multiplied by about 0.252.
            EXPECT_NEAR(scale.x, 1.0f - dark, 1e-5f);
            EXPECT_NEAR(scale.z, 1.0f - dark, 1e-5f);
            ASSERT_FALSE(DrawLabels().empty());
            EXPECT_EQ(DrawLabels().back(), "ImageFXAAFilter");
        }
        m_graph->SubmitFrame();
        // The submitted frame is taken back from the graph and destroyed, so the next pass builds
        // its own.
        SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));
    }
}
} // namespace

// The scripts' fade functions, called as a script calls them: a wrong argument count does
// nothing and returns nothing.
TEST_F(PostProcessFadeTest, TheScriptFunctionsDriveBothClocks)
{
    Render_RegisterFadeScriptFunctions();
    // The deleter closes the Lua state on every way out of the test, including the early return of
    // a failed ASSERT.
    const std::unique_ptr<lua_State, void (*)(lua_State*)> lua(luaL_newstate(), &lua_close);
    const ScriptFunctionTable& table = GetScriptTable(ScriptLibrary::Sg);
    // Looks the function up by name in the Sg catalogue and calls it on an emptied stack.
    // lua_pcall removes the function and its arguments and, with LUA_MULTRET, leaves every result,
    // so the stack top is the number of results. They stay there until the next call, the first at
    // index 1, where the checks below read it.
    const auto call = [&](const char* name, std::initializer_list<double> arguments)
    {
        LuaCFunction function = nullptr;
        for (u32 i = 0; i < table.GetCatalogueCount(); ++i)
            if (std::strcmp(table.GetCatalogueName(i), name) == 0)
                function = table.GetCatalogueFunction(i);
        EXPECT_NE(function, nullptr) << name;
        lua_State* state = lua.get();
        lua_settop(state, 0);
        lua_pushcfunction(state, function);
        for (double argument : arguments)
            lua_pushnumber(state, argument);
        EXPECT_EQ(lua_pcall(state, int(arguments.size()), LUA_MULTRET, 0), 0) << name;
        return lua_gettop(state);
    };
    PostProcess& post = *PostProcess::Get();
    // Expects both clocks at the same level, for the points where they have been given equal time.
    const auto levels = [&](float level)
    {
        EXPECT_NEAR(post.FadeLevel(), level, 1e-5f);
        EXPECT_NEAR(post.TickFadeLevel(), level, 1e-5f);
    };

    // Black at once, then a hold the clocks count down each by its own time.
    EXPECT_EQ(call("SetAlphaFadeout", {1.0}), 0);
    levels(1.0f);
    // The hold is set before the fade is started: the 0.75 s step outlasts its 0.5 s and counts in
    // full, 1 - 0.75 * 0.8 = 0.4.
    EXPECT_EQ(call("SetFadeHoldPeriod", {0.5}), 0);
    EXPECT_EQ(call("FadeToScene", {}), 0);
    post.UpdateFade(0.75f);
    EXPECT_NEAR(post.FadeLevel(), 0.4f, 1e-5f);
    EXPECT_EQ(post.TickFadeLevel(), 1.0f);
    post.TickFade(0.75f);
    levels(0.4f);

    // The switch as scripts read it, toggled; strength sets the level, clamped.
    ASSERT_EQ(call("GetFadeoutEnabled", {}), 1);
    EXPECT_FALSE(lua_toboolean(lua.get(), 1));
    EXPECT_EQ(call("ToggleFadeout", {}), 0);
    ASSERT_EQ(call("GetFadeoutEnabled", {}), 1);
    EXPECT_TRUE(lua_toboolean(lua.get(), 1));
    EXPECT_EQ(call("SetFadeoutStrength", {0.25}), 0);
    levels(0.25f);
    EXPECT_EQ(call("SetFadeoutStrength", {7.0}), 0);
    levels(1.0f);
    EXPECT_EQ(call("SetFadeoutStrength", {std::nan("")}), 0);
    levels(0.0f);
    EXPECT_EQ(call("FadeToBlack", {}), 0);
    // The NaN strength left both levels at 0, so a quarter second towards black gives 0.5, a rate
    // of 2 a second.
    post.UpdateFade(0.25f);
    post.TickFade(0.25f);
    levels(0.5f);

    // Wrong counts change nothing.
    EXPECT_EQ(call("GetFadeoutEnabled", {1.0}), 0);
    EXPECT_EQ(call("SetFadeoutStrength", {}), 0);
    EXPECT_EQ(call("SetFadeoutStrength", {0.1, 0.2}), 0);
    EXPECT_EQ(call("SetAlphaFadeout", {}), 0);
    EXPECT_EQ(call("FadeToScene", {1.0}), 0);
    EXPECT_EQ(call("SetFadeHoldPeriod", {}), 0);
    levels(0.5f);
    // Still on, so the FadeToScene call with one argument too many did not turn the switch off
    // either.
    EXPECT_TRUE(post.IsFadeoutOn());
}
