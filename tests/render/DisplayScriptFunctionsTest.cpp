/*
 * Runs the display script functions from a real Lua state and checks what they do to the display
 * mode, the window's client size and the dialog they queue. SetUp registers the Game library in a
 * new state and publishes a GameApp whose window and game layer belong to the test. A test passes
 * a chunk to Run, then reads the outcome from the fixture's manager and render graph. DialogGame
 * holds on to the queued callback, so the test gives the dialog's answer itself.
 */
#include "render/DisplayScriptFunctions.h"

#include "app/AppLayers.h"
#include "app/GameApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "platform/PlatformWindow.h"
#include "tests/app/IdleGameLayer.h"
#include "tests/render/RendererFixture.h"

#include <lua.hpp>

#include <memory>
#include <string>

namespace
{
// Records the dialogs the display functions queue; its answer runs the callback as the dialog's
// close would.
class DialogGame final : public IdleGameLayer
{
public:
    // Flattens the call into one string, so a test compares the texts, buttons and timeout at
    // once. The timeout loses its fraction, and a later dialog replaces the text and callback of
    // an earlier one.
    void QueueDialog(const char* title, const char* body, s32 buttons, DialogCallback callback, void* user,
                     float timeout) override
    {
        dialog = std::string(title) + "/" + body + " buttons " + std::to_string(buttons) + " timeout " +
                 std::to_string(int(timeout));
        m_callback = callback;
        m_user = user;
    }
    // The callback stays stored after the call, so a second answer without a new dialog would run
    // it again with the same user pointer.
    void Answer(s32 answer)
    {
        ASSERT_NE(m_callback, nullptr);
        m_callback(answer, m_user);
    }

    // Stays empty until a dialog is queued, which is how a test sees that a refused call queued
    // none.
    std::string dialog;

private:
    DialogCallback m_callback = nullptr;
    void* m_user = nullptr;
};

class DisplayScriptFunctionsTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        Render_RegisterDisplayScriptFunctions();
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        // Drops whatever the registration left on the stack, so the first chunk starts from an
        // empty one.
        lua_settop(m_state, 0);
        AppLayers::Get().game = &m_game;
        m_app.window = &m_record;
        m_app.Publish(&m_app);
    }
    void TearDown() override
    {
        // The published pointers lead to members of this test object, so they are taken back
        // before it is destroyed.
        m_app.Publish(nullptr);
        m_app.window = nullptr;
        AppLayers::Get().game = nullptr;
        lua_close(m_state);
        RendererFixture::TearDown();
    }
    void Run(const std::string& chunk)
    {
        // A load or run error leaves its message on top of the stack, and that is what the failure
        // prints. The assertion returns from Run alone, so the test body carries on after it.
        ASSERT_EQ(luaL_dostring(m_state, chunk.c_str()), 0) << lua_tostring(m_state, -1);
        lua_settop(m_state, 0);
    }
    s32 Mode() const { return m_manager->GetDevice()->CurrentDisplayMode(); }
    // Mode 0 gives 1 and any other mode gives 0, so the result differs from the current mode but
    // needs a list of at least two.
    s32 OtherMode() const { return Mode() == 0 ? 1 : 0; }
    Platform::Rect Client() const { return Platform::GetClientRect(m_window.window); }

    DialogGame m_game;
    GameApp m_app;
    lua_State* m_state = nullptr;
};

TEST_F(DisplayScriptFunctionsTest, VideoModeRequestsOnlyModesOfTheList)
{
    const u32 modes = m_manager->GetDisplayModes().Count();
    ASSERT_GE(modes, 2u);
    for (const std::string& refused : {std::string("-1"), std::to_string(modes), std::string("'x'"),
                                       std::string("0, 1"), std::string("")})
    {
        Run("game.SetVideoMode(" + refused + ")");
        EXPECT_EQ(m_graph->PendingDisplayMode(), -1) << refused;
    }
    // The last index of the list is still accepted. The request shows up as pending in the graph,
    // where the refused calls left -1.
    Run("game.SetVideoMode(" + std::to_string(modes - 1) + ")");
    EXPECT_EQ(m_graph->PendingDisplayMode(), s32(modes - 1));
}

TEST_F(DisplayScriptFunctionsTest, NewSettingsResizeTheWindowAndTheRevertAnswerRestoresThem)
{
    ASSERT_FALSE(m_manager->IsFullScreen());
    const s32 before = Mode();
    const s32 other = OtherMode();
    const DisplayMode size = m_manager->GetDisplayModes()[u32(other)];

    Run("game.ApplyDisplaySettings(" + std::to_string(m_manager->GetDisplayModes().Count()) + ", true, false)");
    EXPECT_EQ(Mode(), before); // outside the list: refused, no dialog
    EXPECT_EQ(m_game.dialog, "");

    Run("game.ApplyDisplaySettings(" + std::to_string(other) + ", false, false)");
    EXPECT_EQ(Mode(), other);
    EXPECT_EQ(Client().right - Client().left, s32(size.width));
    EXPECT_EQ(Client().bottom - Client().top, s32(size.height));
    EXPECT_EQ(m_game.dialog, "*BLPC026TEXT/*BLPC030TEXT buttons 3 timeout 20");
    // The window's new client size reaches the back buffer and the screen targets as the
    // application's resize hands it on.
    m_app.UpdateClientRect();
    m_app.OnResize();
    EXPECT_EQ(m_manager->GetScreenWidth(), s32(size.width));
    EXPECT_EQ(PostProcess::Get()->FullWidth(), size.width);
    EXPECT_EQ(PostProcess::Get()->FullHeight(), size.height);

    m_game.Answer(1); // kept
    EXPECT_EQ(Mode(), other);
    // The first answer kept the other mode, so that is what this call has to return to. If the
    // test began in mode 0, this call sets 0 again and answer 2 leads back to 1, not to the
    // starting mode.
    Run("game.ApplyDisplaySettings(" + std::to_string(before) + ", false, false)");
    m_game.Answer(2); // back to the mode before this call
    EXPECT_EQ(Mode(), other);
    const DisplayMode back = m_manager->GetDisplayModes()[u32(other)];
    EXPECT_EQ(Client().right - Client().left, s32(back.width));
}
} // namespace
