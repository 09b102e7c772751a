/*
 * Drives the HUD through its C++ calls and through the Lua functions of the hud table, over a fake
 * flash device, and reads the results back from the movies' variables and the HUD's own fields.
 * The hooks answer for the player, the game and the audio from a HudWorld that the running test
 * can change. Some calls act at once, while others only leave a request or a mark that the next
 * Display or Update carries out, so the order of those calls in a test matters. The last test puts
 * a Direct3D 11 layer in the place of the fake device.
 */
#include "game/hud/QuillHUD.h"

#include "app/script/ScriptFunctionTable.h"
#include "core/Enum.h"
#include "core/Matrix.h"
#include "core/Thread.h"
#include "platform/flash/GFxPlayer.h"
#include "sim/Entity.h"
#include "tests/render/device_d3d11/Dx11RegisteredDevice.h"
#include "tests/ui/FakeFlashDevice.h"
#include "tests/ui/UiFixture.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <typeinfo>
#include <vector>

namespace
{
// What the hooks answer and what they record. Setting hud to null or running to false in the
// middle of a test takes the HUD away from the script functions.
struct HudWorld
{
    QuillHUD* hud = nullptr;
    bool running = true;
    std::vector<std::string> cues;
    int inputBlocks = 0;
};
// The hook lambdas capture nothing and find the fixture's world through this pointer. It is set
// only between SetUp and TearDown.
HudWorld* s_hudWorld = nullptr;

// The canvas is 1280 by 720. At 16:9 the device's -1 to 1 spans the full width, while at 4:3 it
// spans the middle 960, so x = 640 + nx * 480 and the edges land at 160 and 1120. Aspect 1.5 gives
// 1120 too, so it is mapped like 4:3 and not interpolated. Device y points up and canvas y down:
// ny = 1 becomes 0.
TEST(QuillHUDCanvasTest, DevicePointsMapOntoTheCanvasByTheDisplayShape)
{
    struct Case
    {
        float nx, ny, aspect, x, y;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 4.0f / 3.0f, 640.0f, 360.0f},  {-1.0f, 1.0f, 4.0f / 3.0f, 160.0f, 0.0f},
        {1.0f, -1.0f, 4.0f / 3.0f, 1120.0f, 720.0f}, {-1.0f, 0.0f, 16.0f / 9.0f, 0.0f, 360.0f},
        {1.0f, 0.0f, 16.0f / 9.0f, 1280.0f, 360.0f}, {1.0f, 0.0f, 1.5f, 1120.0f, 360.0f},
    };
    for (const Case& c : cases)
    {
        const vec2 at = QuillHUD::DeviceToHud(c.nx, c.ny, c.aspect);
        EXPECT_FLOAT_EQ(at.x, c.x) << c.nx << " " << c.aspect;
        EXPECT_FLOAT_EQ(at.y, c.y) << c.ny;
    }
}

TEST(QuillHUDEnumsTest, ElementBitsReadAndWriteByName)
{
    QuillHUD::RegisterEnums();
    // -1 has every bit set, which is why it can name all the elements at once; a later test passes
    // it to DisplayElement for that purpose.
    EXPECT_EQ(Enum::GetValue(typeid(HUDElements), "kHUD_All"), -1);
    EXPECT_EQ(Enum::GetValue(typeid(HUDElements), "kHUD_Hints"), 1);
    EXPECT_STREQ(Enum::GetName(typeid(HUDElements), -1), "kHUD_All");
    EXPECT_STREQ(Enum::GetName(typeid(LineCodeDisplayPriorities), kLCP_High), "kLCP_High");
}

// A point whose projected w is at or below 0 (on or behind the camera plane) lands at (0, 0)
// instead of a position divided by that w.
TEST(QuillHUDProjectionTest, PointsOnOrBehindTheCameraPlaneLandAtTheCorner)
{
    // Static, so that the hook below, which captures nothing, sees the value the loop sets.
    static float s_w = 1.0f;
    QuillHUD::Hooks hooks;
    hooks.isGameRunning = []() { return true; };
    hooks.displayAspect = []() { return 16.0f / 9.0f; };
    // The entity sits at the origin: x = 0.5 w and y = 0, with w chosen by the case.
    hooks.viewProjection = [](mat4& out)
    {
        out = mat4();
        // The origin takes only the matrix's last row, so these two entries are its projected x
        // and w. Dividing gives 0.5 for every positive w, which is why all the cases in front
        // share one expected point, (960, 360).
        out.m[3][0] = 0.5f * s_w;
        out.m[3][3] = s_w;
        return true;
    };
    QuillHUD::SetHooks(&hooks);
    Entity entity;
    const vec2 front = QuillHUD::DeviceToHud(0.5f, 0.0f, 16.0f / 9.0f);
    // The values close in on 0 from both sides: 1e-3 must still be divided normally, while 0 and
    // -1e-9 must already give the corner.
    for (const float w : {2.0f, 1e-3f, 0.0f, -1e-9f, -2.0f})
    {
        s_w = w;
        const vec2 at = QuillHUD::ProjectEntityToHud(&entity, Name());
        const vec2 expected = w > 0.0f ? front : vec2{0.0f, 0.0f};
        EXPECT_FLOAT_EQ(at.x, expected.x) << w;
        EXPECT_FLOAT_EQ(at.y, expected.y) << w;
    }
    QuillHUD::SetHooks(nullptr);
}

class QuillHUDTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        Thread::InitMainThread();
        FlashDevice::Register(&m_device);
        // Every movie that the tests open needs a file here, but its content does not matter
        // beyond the stage size, which matches the HUD's canvas.
        for (const char* movie : {"HUD", "BattleHUD", "HUDInteractions", "CostumeChooser", "SaveScreen", "PressStart"})
            AddMovie(movie, "stage 1280 720\nframes 2\n");
        FlashManager::Create(nullptr)->Init();

        s_hudWorld = &m_world;
        m_world.hud = &m_hud;
        QuillHUD::Hooks hooks;
        hooks.localPlayerHud = []() { return s_hudWorld->hud; };
        hooks.isGameRunning = []() { return s_hudWorld->running; };
        hooks.playCue = [](const char* cue) { s_hudWorld->cues.push_back(cue); };
        // Sums the deltas, so a block that is raised and then taken back leaves 0.
        hooks.blockInput = [](s32 delta) { s_hudWorld->inputBlocks += delta; };
        QuillHUD::SetHooks(&hooks);

        QuillHUD::RegisterScriptFunctions();
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::Hud).Register(m_state);
        // Drops the value that Register leaves on the stack, so that Run starts from an empty one
        // and finds a chunk's first result at index 1.
        lua_pop(m_state, 1);
    }
    void TearDown() override
    {
        lua_close(m_state);
        // m_hud is a member and outlives TearDown, so it has to give up its movies here, while the
        // flash manager and the device still exist.
        m_hud.ReleaseMovies();
        QuillHUD::SetHooks(nullptr);
        s_hudWorld = nullptr;
        FlashManager::Destroy();
        FlashDevice::Register(nullptr);
        UiFixture::TearDown();
    }

    // The chunk's first result as text, "-" for none.
    std::string Run(const std::string& chunk)
    {
        // A script error becomes the returned text, so a failing comparison shows the message.
        // Both ways out empty the stack for the next chunk.
        if (luaL_dostring(m_state, chunk.c_str()) != 0)
        {
            std::string error = lua_tostring(m_state, -1);
            lua_settop(m_state, 0);
            return "error: " + error;
        }
        std::string out = "-";
        // Booleans are spelled out by hand because lua_tostring converts only strings and numbers
        // and returns null for a boolean.
        if (lua_gettop(m_state) > 0)
            out = lua_isboolean(m_state, 1) ? (lua_toboolean(m_state, 1) ? "true" : "false") : lua_tostring(m_state, 1);
        lua_settop(m_state, 0);
        return out;
    }

    // Null means either that the HUD movie is not open or that nothing has set the variable yet.
    const GFxValue* HudValue(const char* name) const
    {
        const DUIMovieInstance* movie = m_hud.GetHudMovie();
        return movie != nullptr ? movie->view->view->FindVariable(name) : nullptr;
    }

    FakeFlashDevice m_device;
    QuillHUD m_hud{nullptr};
    HudWorld m_world;
    lua_State* m_state = nullptr;
};

TEST_F(QuillHUDTest, DisplayOpensTheMoviesOnceAndTheSaveScreenOnRequest)
{
    m_hud.Display();
    DUIMovieInstance* hud = m_hud.GetHudMovie();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->group, 1);
    EXPECT_NE(m_hud.GetBattleHudMovie(), nullptr);
    EXPECT_NE(m_hud.GetInteractionsMovie(), nullptr);
    EXPECT_EQ(m_hud.GetSaveScreenMovie(), nullptr);
    m_hud.Display();
    // The same pointer shows that a second Display keeps the open movie and does not open another.
    EXPECT_EQ(m_hud.GetHudMovie(), hud);

    EXPECT_EQ(Run("hud.ShowSaveSelectScreen()"), "-");
    // The script call only records the request; the movie is opened, and later released, by
    // Display.
    m_hud.Display();
    ASSERT_NE(m_hud.GetSaveScreenMovie(), nullptr);
    EXPECT_EQ(m_hud.GetSaveScreenMovie()->requestedVisible, 1);
    (void)Run("hud.ShowSaveSelectScreen(false)");
    m_hud.Display();
    EXPECT_EQ(m_hud.GetSaveScreenMovie(), nullptr) << "a cleared request releases the movie";
    (void)Run("hud.ShowSaveSelectScreen(nil)");
    m_hud.Display();
    EXPECT_NE(m_hud.GetSaveScreenMovie(), nullptr) << "nil is an absent flag, which asks for the screen";
}

// A click area's corners are the HUD movie's pixels (its stage 1280 x 720); the area lies where
// the movie shows them on the screen, at every screen size: scaled by height on a wide screen,
// with the movie's middle 4:3 stretched across a narrow one.
TEST_F(QuillHUDTest, ClickAreasCoverWhereTheMovieShowsThemAtEveryScreenSize)
{
    // Height alone sets the scale on wide screens: 1080 / 720 = 1.5 takes (400, 90) to (600, 135).
    // The screen 2560 wide therefore expects the same rectangle as the one 1920 wide.
    const struct
    {
        u32 width, height;
        float left, top, right, bottom; // the screen rectangle of movie (400, 90) to (880, 450)
    } cases[] = {
        {1280, 720, 400.0f, 90.0f, 880.0f, 450.0f},
        {1920, 1080, 600.0f, 135.0f, 1320.0f, 675.0f},
        {640, 360, 200.0f, 45.0f, 440.0f, 225.0f},
        {2560, 1080, 600.0f, 135.0f, 1320.0f, 675.0f},
        {1024, 768, 256.6667f, 96.0f, 768.6667f, 480.0f}, // 4:3: x * 1024 / 960 - 170
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        m_device.screenWidth = c.width;
        m_device.screenHeight = c.height;
        m_hud.Display();
        ASSERT_NE(m_hud.GetHudMovie(), nullptr);
        // The movie stays open from one case to the next, so its viewport is fitted to the new
        // screen size before the area is set through it.
        m_hud.GetHudMovie()->SetupViewport();
        EXPECT_EQ(Run("hud.SetUIClickArea(3, 880, 450, 400, 90)"), "-"); // corners in either order
        const FlashManager& flash = *FlashManager::Get();
        // The probes lie one pixel inside or outside the edges, so an area that is off by more
        // than that fails, while the rounding of the 4:3 case does not matter.
        const struct
        {
            float x, y;
            bool inside;
        } probes[] = {{c.left + 1.0f, c.top + 1.0f, true},         {c.right - 1.0f, c.bottom - 1.0f, true},
                      {(c.left + c.right) / 2, (c.top + c.bottom) / 2, true}, {c.left - 1.0f, c.top + 1.0f, false},
                      {c.right + 1.0f, c.bottom - 1.0f, false},    {c.right - 1.0f, c.bottom + 1.0f, false}};
        for (const auto& probe : probes)
            EXPECT_EQ(flash.IsPointInClickArea(probe.x, probe.y), probe.inside) << probe.x << "," << probe.y;
    }
    EXPECT_EQ(Run("hud.RemoveUIClickArea(3)"), "-");
    // This point lies inside the last case's rectangle, so a miss proves that the area was
    // removed.
    EXPECT_FALSE(FlashManager::Get()->IsPointInClickArea(640.0f, 360.0f));
}

TEST_F(QuillHUDTest, DeviceLossReleasesTheMoviesAtTheNextUpdateAndDisplayReopensThem)
{
    m_hud.Display();
    ASSERT_NE(m_hud.GetHudMovie(), nullptr);
    QuillHUD::OnDeviceLost(&m_hud);
    EXPECT_NE(m_hud.GetHudMovie(), nullptr) << "the callback only marks the HUD";
    // The subtitle serves as a clock: its elapsed time shows whether an update went on to its
    // timers or ended after the release.
    m_hud.subtitle = LineCode::FromName("SUB_LINE");
    m_hud.subtitleDuration = 5.0f;
    m_hud.Update(1.0f);
    EXPECT_EQ(m_hud.GetHudMovie(), nullptr);
    EXPECT_EQ(m_hud.GetInteractionsMovie(), nullptr);
    EXPECT_FLOAT_EQ(m_hud.subtitleElapsed, 0.0f) << "that update ends with the release";
    m_hud.Update(1.0f);
    EXPECT_FLOAT_EQ(m_hud.subtitleElapsed, 1.0f);
    m_hud.Display();
    EXPECT_NE(m_hud.GetHudMovie(), nullptr);
}

// The prompt shows only when the controller asked for it this tick, in exploration and unhidden.
TEST_F(QuillHUDTest, InteractionPromptNeedsThisTicksRequestExplorationAndNoHide)
{
    struct Case
    {
        bool requested;
        s32 mode;
        s32 hides;
        bool shown;
    };
    const Case cases[] = {
        {true, 0, 0, true},
        {false, 0, 0, false},
        {true, 1, 0, false},
        {true, 0, 1, false},
    };
    for (const Case& c : cases)
    {
        m_hud.mode = c.mode;
        m_hud.hideCount = c.hides;
        // No Update runs between the cases, so the flag that an earlier case raised is cleared by
        // hand.
        if (c.requested)
            m_hud.SetInteractionPrompt(nullptr, Name::Intern("Talk"));
        else
            m_hud.interactionRequested = 0;
        m_hud.Display();
        const GFxValue* show = m_hud.GetInteractionsMovie()->view->view->FindVariable("interaction_show");
        ASSERT_NE(show, nullptr);
        // A hidden HUD hides the whole prompt movie, whatever its values say.
        const bool visible = m_hud.GetInteractionsMovie()->requestedVisible != 0;
        EXPECT_EQ(visible, c.hides == 0);
        // The movie's value and its visibility are taken together, because interaction_show may
        // still be true while the whole movie is hidden.
        EXPECT_EQ(show->boolean && visible, c.shown) << c.requested << c.mode << c.hides;
    }
    m_hud.mode = 0;
    m_hud.hideCount = 0;
    m_hud.SetInteractionPrompt(nullptr, Name::Intern("Talk"));
    m_hud.Display();
    EXPECT_EQ(m_hud.GetInteractionsMovie()->view->view->FindVariable("interaction_type")->string, "Talk");
}

TEST_F(QuillHUDTest, PressStartOpensAndGoesAtOnce)
{
    (void)Run("hud.ShowPressStart()");
    // Unlike the save screen, this movie is there right after the script call, with no Display in
    // between, and it goes the same way.
    ASSERT_NE(m_hud.GetPressStartMovie(), nullptr);
    EXPECT_EQ(m_hud.GetPressStartMovie()->navigatorInput, 1);
    (void)Run("hud.ShowPressStart(false)");
    EXPECT_EQ(m_hud.GetPressStartMovie(), nullptr);
}

TEST_F(QuillHUDTest, SubtitleSwitchFollowsTheElementsAndTheDisableCount)
{
    m_hud.Display();
    (void)Run("hud.DisplayElement(2, true)");
    ASSERT_NE(HudValue("bHUD_Subtitles"), nullptr);
    EXPECT_TRUE(HudValue("bHUD_Subtitles")->boolean);
    EXPECT_EQ(Run("return hud.IsDisplayingElement(2)"), "true");

    (void)Run("hud.DisableAllElements(true)");
    EXPECT_FALSE(HudValue("bHUD_Subtitles")->boolean);
    EXPECT_EQ(Run("return hud.IsDisplayingElement(2)"), "false");
    EXPECT_EQ(Run("return hud.GetAllElementsDisabled()"), "true");
    (void)Run("hud.DisableAllElements(false)");
    // Disabling is a count laid over the element bits and does not clear them, so the subtitles
    // return without being asked for again. The call with -1 below clears the bits themselves.
    EXPECT_TRUE(HudValue("bHUD_Subtitles")->boolean);

    (void)Run("hud.DisplayElement(-1, false)");
    EXPECT_FALSE(HudValue("bHUD_Subtitles")->boolean);
}

// A cutscene's hold hides the elements once however often it is announced, and its end shows them.
TEST_F(QuillHUDTest, CutsceneModeHidesTheElementsWhileItHolds)
{
    m_hud.Display();
    (void)Run("hud.DisplayElement(2, true)");
    for (bool skippable : {true, false})
    {
        m_hud.SetCutsceneMode(true, skippable);
        m_hud.SetCutsceneMode(true, skippable);
        EXPECT_TRUE(m_hud.IsInCutsceneMode());
        EXPECT_FALSE(HudValue("bHUD_Subtitles")->boolean);
        EXPECT_EQ(Run("return hud.IsDisplayingElement(2)"), "false");
        m_hud.SetCutsceneMode(false, skippable);
        EXPECT_FALSE(m_hud.IsInCutsceneMode());
        EXPECT_TRUE(HudValue("bHUD_Subtitles")->boolean);
        // Two announcements and one end leave the count at 0, so the second announcement did not
        // raise it again.
        EXPECT_EQ(m_hud.elementDisableCount, 0);
    }
    m_hud.SetCutsceneMode(false, true); // leaving twice takes nothing more away
    EXPECT_EQ(m_hud.elementDisableCount, 0);
}

TEST_F(QuillHUDTest, HideNestsAndOnlyTheFirstHideClearsTheBars)
{
    m_hud.Display();
    (void)Run("hud.SetDialogBar('Plain words', 3)");
    EXPECT_EQ(HudValue("dialogBarText")->string, "Plain words") << "a text that names no line shows itself";
    (void)Run("hud.Hide()");
    EXPECT_EQ(HudValue("dialogBarText")->string, "");
    (void)Run("hud.SetDialogBar('Again', 3) hud.Hide()");
    // The text was set while the HUD was already hidden, and the second hide leaves it alone.
    EXPECT_EQ(HudValue("dialogBarText")->string, "Again");
    EXPECT_EQ(m_hud.hideCount, 2);
    (void)Run("hud.Show() hud.Show() hud.Show()");
    // Three shows answer two hides; the count stops at 0 and does not go negative, so a later
    // single hide still works.
    EXPECT_EQ(m_hud.hideCount, 0);
}

TEST_F(QuillHUDTest, TimersClearSubtitlesAndDebugTextAtTheirTicks)
{
    m_hud.subtitle = LineCode::FromName("SUB_LINE");
    m_hud.subtitleDuration = 2.0f;
    // The elapsed time is checked first and then increased: the updates see 0, 1 and 2, so only
    // the third finds the duration of 2 reached.
    m_hud.Update(1.0f);
    m_hud.Update(1.0f);
    EXPECT_NE(m_hud.subtitle.GetCode(), LineCode::kNone) << "the check comes before the time is added";
    m_hud.Update(1.0f);
    EXPECT_EQ(m_hud.subtitle.GetCode(), LineCode::kNone);

    (void)Run("hud.ShowSubtitleLineCode('NO_SUCH_RECORD')");
    // A line code without a record gets a duration of 0, so the very next update removes it.
    EXPECT_FLOAT_EQ(m_hud.subtitleDuration, 0.0f);
    m_hud.Update(0.1f);
    EXPECT_EQ(m_hud.subtitle.GetCode(), LineCode::kNone);

    (void)Run("hud.SetDebugDisplayString('kept', 0)");
    // A duration of 0 means no limit for the debug text, whereas for a subtitle it means immediate
    // removal.
    m_hud.Update(100.0f);
    EXPECT_STREQ(m_hud.debugText.CStr(), "kept");
    (void)Run("hud.SetDebugDisplayString('brief', 1)");
    m_hud.Update(0.5f);
    m_hud.Update(0.5f);
    // Here the second half second already clears the text, so this timer takes effect in the
    // update that reaches its duration, one update sooner than the subtitle's.
    EXPECT_TRUE(m_hud.debugText.IsEmpty());
}

TEST_F(QuillHUDTest, CandyLevelIsShownAsGivenAndItsCueClamped)
{
    m_hud.Display();
    (void)Run("hud.TriggerGetCandy(7)");
    EXPECT_DOUBLE_EQ(HudValue("getCandyLevel")->number, 7.0);
    (void)Run("hud.TriggerGetCandy(-2)");
    EXPECT_DOUBLE_EQ(HudValue("getCandyLevel")->number, -2.0);
    // The cue's number is held between 1 and 4, so 7 plays 4 and -2 plays 1, while the movie
    // receives the raw level.
    EXPECT_EQ(m_world.cues, (std::vector<std::string>{"UI/Experience/GUI_CandyCollection_4",
                                                      "UI/Experience/GUI_CandyCollection_1"}));
}

TEST_F(QuillHUDTest, MessageBoxBlocksInputUntilItsResult)
{
    m_hud.Display();
    (void)Run("hud.ShowMessageBox('*MSG_QUESTION')");
    EXPECT_EQ(m_world.inputBlocks, 1);
    EXPECT_EQ(Run("return hud.IsMessageBoxResultReady()"), "false");
    (void)Run("hud.SetMessageBoxResult(true)");
    EXPECT_EQ(m_world.inputBlocks, 0);
    EXPECT_EQ(Run("return hud.IsMessageBoxResultReady()"), "true");
    EXPECT_EQ(Run("return hud.GetLastMessageBoxResult()"), "true");
    // Answering the box also takes the navigator input away from the HUD movie.
    EXPECT_EQ(m_hud.GetHudMovie()->navigatorInput, 0);
    // A second result without a box open takes away no block it did not raise.
    (void)Run("hud.SetMessageBoxResult(false)");
    EXPECT_EQ(m_world.inputBlocks, 0);
}

TEST_F(QuillHUDTest, TalkBubbleWithoutASpeakerNameIsInactive)
{
    m_hud.SetTalkBubble("Hello", "", nullptr, true, 2, Name(), vec2{1.0f, 2.0f}, vec2{3.0f, 4.0f});
    EXPECT_EQ(m_hud.GetBubble(false).active, 0);
    m_hud.Display();
    // The reference stays valid over the second Display because that call keeps the open movie.
    const GFxMovieView& view = *m_hud.GetInteractionsMovie()->view->view;
    ASSERT_NE(view.FindVariable("bTalkBubbleActive"), nullptr);
    EXPECT_FALSE(view.FindVariable("bTalkBubbleActive")->boolean);
    // An inactive bubble writes only its switch; the text variable does not exist until a bubble
    // becomes active.
    EXPECT_EQ(view.FindVariable("sTalkBubbleText"), nullptr);

    m_hud.SetTalkBubble("Hello", "Wren", nullptr, true, 2, Name(), vec2{1.0f, 2.0f}, vec2{3.0f, 4.0f});
    m_hud.Display();
    EXPECT_TRUE(view.FindVariable("bTalkBubbleActive")->boolean);
    EXPECT_EQ(view.FindVariable("sTalkCharacterName")->string, "Wren");
    // The 4 is the y of the last vector passed to SetTalkBubble.
    EXPECT_DOUBLE_EQ(view.FindVariable("TalkBubbleScreenOverrideY")->number, 4.0);
    m_hud.Reset();
    EXPECT_EQ(m_hud.GetBubble(false).active, 0);
}

TEST_F(QuillHUDTest, LineCodeFunctionsCheckTheirArgumentsAndWorkWithoutAHud)
{
    // Four arguments or a single one give no result and raise no script error, which Run would
    // have returned as text.
    EXPECT_EQ(Run("return hud.DisplayLineCode('A', false, 3, 4)"), "-");
    EXPECT_EQ(Run("return hud.DisplayLineCode('A')"), "-");
    m_world.hud = nullptr;
    EXPECT_EQ(Run("return hud.GetAllElementsDisabled()"), "false");
    // Without a HUD this function returns nothing at all, while the two queries around it answer
    // false.
    EXPECT_EQ(Run("return hud.IsDisplayingElement(1)"), "-");
    EXPECT_EQ(Run("return hud.IsMessageBoxResultReady()"), "false");
    m_world.hud = &m_hud;
    m_world.running = false;
    EXPECT_EQ(Run("return hud.GetAllElementsDisabled()"), "false") << "no game, no HUD";
}

// The HUD reaches the device through the registered layer: on the Direct3D 11 one too, a
// full-screen switch reaches it as a reset and the script reads that layer's back buffer.
TEST_F(QuillHUDTest, OnTheDirect3D11LayerASwitchReleasesTheMoviesAndTheScreenSizeIsItsBackBuffer)
{
    Dx11RegisteredDevice layer;
    Dx11GraphicsManager& manager = layer.Manager();
    const u32 callbacksBefore = manager.ResetCallbacks().Count();
    {
        // A HUD of its own, because m_hud was constructed before the layer existed. The block ends
        // its life before the last count is taken.
        QuillHUD hud(nullptr);
        EXPECT_EQ(manager.ResetCallbacks().Count(), callbacksBefore + 1);
        EXPECT_EQ(Run("local w, h = hud.GetScreenResolution() return w .. ' ' .. h"), "320 200");
        hud.Display();
        ASSERT_NE(hud.GetHudMovie(), nullptr);
        manager.ToggleFullScreen();
        // The second switch restores the mode the layer started in, and the mark must survive both
        // until Update acts on it.
        manager.ToggleFullScreen();
        EXPECT_NE(hud.GetHudMovie(), nullptr) << "the callback only marks the HUD";
        hud.Update(1.0f);
        EXPECT_EQ(hud.GetHudMovie(), nullptr);
    }
    EXPECT_EQ(manager.ResetCallbacks().Count(), callbacksBefore) << "the HUD's callback goes with it";
}
} // namespace
