// The options screens' display functions on the Direct3D 11 build, which makes no Direct3D 9
// device: the mode list, the mode in use and its switch come from this layer.

#include "Dx11TestDevice.h"

#include "app/AppLayers.h"
#include "app/GameApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "render/DisplayScriptFunctions.h"
#include "render/RenderDevice.h"
#include "render/SceneGraph.h"
#include "render/device_d3d11/Dx11DisplayRequests.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "tests/app/IdleGameLayer.h"

#include <lua.hpp>

#include <string>

namespace
{
// Takes the game layer's place: QueueDialog keeps the text and the callback and shows nothing, so
// a test can check the dialog and play the user's reply later. Answer calls the kept pointer
// unchecked, so a dialog must have been queued first.
class RevertDialogGame final : public IdleGameLayer
{
public:
    void QueueDialog(const char* title, const char* body, s32, DialogCallback callback, void* user, float) override
    {
        dialog = std::string(title) + "/" + body;
        m_callback = callback;
        m_user = user;
    }
    void Answer(s32 answer) { m_callback(answer, m_user); }

    std::string dialog;

private:
    DialogCallback m_callback = nullptr;
    void* m_user = nullptr;
};

class Dx11DisplayScriptTest : public Dx11TestDevice
{
protected:
    Dx11DisplayScriptTest()
    {
        RegisterDx11GraphicsLayer();
        // The display functions go in before the Game table is registered with the new Lua state,
        // so that the scripts run by the tests find them there.
        Render_RegisterDisplayScriptFunctions();
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        lua_settop(m_state, 0);
        AppLayers::Get().game = &m_game;
        m_app.window = &m_record;
        m_app.Publish(&m_app);
    }
    ~Dx11DisplayScriptTest() override
    {
        // The global layers point at members of this fixture. They are reset here because the
        // members are destroyed right after this body.
        m_app.Publish(nullptr);
        m_app.window = nullptr;
        AppLayers::Get().game = nullptr;
        AppLayers::Get().graphics = nullptr;
        RenderDevice::Set(nullptr);
        Dx11DisplayRequests::Get().Clear();
        lua_close(m_state);
    }
    void Run(const std::string& chunk)
    {
        // luaL_dostring leaves its error message on top of the stack, which is what gets printed.
        // A failed ASSERT returns from Run alone; the calling test carries on.
        ASSERT_EQ(luaL_dostring(m_state, chunk.c_str()), 0) << lua_tostring(m_state, -1);
        lua_settop(m_state, 0);
    }
    u32 Modes() const { return m_manager->Device().displayModes.Count(); }
    u32 Mode() const { return m_manager->Device().currentMode; }
    s32 ClientWidth() const
    {
        const Platform::Rect client = Platform::GetClientRect(m_record.window);
        return client.right - client.left;
    }

    RevertDialogGame m_game;
    GameApp m_app;
    lua_State* m_state = nullptr;
};

TEST_F(Dx11DisplayScriptTest, VideoModeRequestsAModeOfThisLayersList)
{
    ASSERT_GE(Modes(), 2u);
    SceneGraph graph;
    // Indices run from 0 to Modes() - 1, so the count itself is one past the end and must leave
    // the request at -1. With three modes, 3 is refused and 2 is accepted.
    Run("game.SetVideoMode(" + std::to_string(Modes()) + ")");
    EXPECT_EQ(graph.PendingDisplayMode(), -1);
    Run("game.SetVideoMode(" + std::to_string(Modes() - 1) + ")");
    EXPECT_EQ(graph.PendingDisplayMode(), s32(Modes() - 1));
}

TEST_F(Dx11DisplayScriptTest, NewSettingsSwitchThisLayersModeAndTheRevertAnswerRestoresIt)
{
    ASSERT_GE(Modes(), 2u);
    ASSERT_FALSE(m_manager->IsFullScreen());
    const u32 before = Mode();
    // At least two modes exist, so index 1 is valid when 0 is in use.
    const u32 other = before == 0 ? 1 : 0;

    // No SceneGraph exists in this test: the mode has already changed when the script call
    // returns.
    Run("game.ApplyDisplaySettings(" + std::to_string(other) + ", false, false)");
    EXPECT_EQ(Mode(), other);
    EXPECT_EQ(ClientWidth(), s32(m_manager->Device().displayModes[other].width));
    EXPECT_EQ(m_game.dialog, "*BLPC026TEXT/*BLPC030TEXT");

    // The answer 2 goes to the kept callback, which brings the earlier mode and window width back.
    m_game.Answer(2);
    EXPECT_EQ(Mode(), before);
    EXPECT_EQ(ClientWidth(), s32(m_manager->Device().displayModes[before].width));
}

// A vertical-sync choice that differs from the device's only makes the level's instance lists
// start over: what the render thread is then asked to serve leaves the flag as it was.
TEST_F(Dx11DisplayScriptTest, AnotherVerticalSyncChoiceLeavesTheFlag)
{
    SceneGraph graph;
    ASSERT_FALSE(RenderDevice::Get().IsVerticalSync());
    // Passing the mode already in use leaves vertical sync as the setting that differs.
    Run("game.ApplyDisplaySettings(" + std::to_string(Mode()) + ", true, false)");
    EXPECT_EQ(m_game.dialog, "*BLPC026TEXT/*BLPC030TEXT");
    (void)RenderDevice::Get().ServeDisplayRequests(graph.PendingDisplayMode(), graph.PendingVerticalSync());
    EXPECT_FALSE(RenderDevice::Get().IsVerticalSync());
}
} // namespace
