#include "render/DisplayScriptFunctions.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/GameApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "render/PostProcess.h"
#include "render/SceneGraph.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/device_d3d9/GraphicsManager.h"

#include <lua.hpp>

namespace
{
constexpr float kRevertSeconds = 20.0f;
constexpr s32 kTwoButtons = 3;
constexpr s32 kRevertAnswer = 2;

// The display as it stood before the last ApplyDisplaySettings, for the dialog's revert answer.
struct DisplayState
{
    s32 mode = -1;
    bool verticalSync = false;
    bool fullScreen = false;
};
DisplayState s_beforeChange;

GraphicsManager* ValidManager()
{
    GraphicsManager* manager = GraphicsManager::Get();
    return manager != nullptr && manager->GetDevice() != nullptr ? manager : nullptr;
}

// A script's mode index that names an entry of the device's list; the list is where the mode's
// size is read from, so an index outside it is refused.
bool ModeArg(lua_State* state, int index, const GraphicsManager& manager, s32& mode)
{
    if (!lua_isnumber(state, index))
        return false;
    const lua_Number value = lua_tonumber(state, index);
    if (!(value >= 0.0 && value < double(manager.GetDisplayModes().Count())))
        return false;
    mode = s32(value);
    return true;
}

DisplayState CurrentState(const GraphicsManager& manager)
{
    DisplayState state;
    state.mode = manager.GetDevice()->CurrentDisplayMode();
    state.verticalSync = (manager.GetFlags() & GraphicsManager::kFlagVSync) != 0;
    state.fullScreen = manager.IsFullScreen();
    return state;
}

// Switches to the mode with the device held, makes the screen targets again, and in a window
// gives the client area the mode's size.
void SwitchMode(GraphicsManager& manager, s32 mode)
{
    SceneGraph* graph = SceneGraph::Get();
    if (graph)
        graph->AcquireDevice();
    manager.SetDisplayMode(u32(mode));
    if (PostProcess* post = PostProcess::Get())
        post->RebuildTargets();
    if (graph)
        graph->ReleaseDevice();
    if (!manager.IsFullScreen())
        if (LWApp* app = LWApp::Get())
        {
            const DisplayMode& size = manager.GetDisplayModes()[u32(mode)];
            app->SetClientSize(s32(size.width), s32(size.height));
        }
}

// The level's instance lists start over under a changed vertical sync; the flag itself stays.
void RefreshForVerticalSync()
{
    SceneGraph* graph = SceneGraph::Get();
    if (graph == nullptr)
        return;
    graph->AcquireDevice();
    graph->RequestVerticalSync(true);
    graph->ReleaseDevice();
}

void SwitchFullScreen()
{
    if (GameApp* app = dynamic_cast<GameApp*>(LWApp::Get()))
        app->ApplyDisplayChange();
}

void ApplyDisplayState(GraphicsManager& manager, const DisplayState& wanted)
{
    const DisplayState now = CurrentState(manager);
    if (wanted.mode != now.mode)
        SwitchMode(manager, wanted.mode);
    if (wanted.verticalSync != now.verticalSync)
        RefreshForVerticalSync();
    if (wanted.fullScreen != now.fullScreen)
        SwitchFullScreen();
}

void OnDisplayDialogAnswered(s32 answer, void*)
{
    GraphicsManager* manager = ValidManager();
    if (answer != kRevertAnswer || manager == nullptr)
        return;
    ApplyDisplayState(*manager, s_beforeChange);
}

// SetVideoMode(mode): the render thread switches at its next turn.
int SetVideoMode(lua_State* state)
{
    const GraphicsManager* manager = ValidManager();
    SceneGraph* graph = SceneGraph::Get();
    s32 mode = -1;
    if (lua_gettop(state) != 1 || manager == nullptr || graph == nullptr || !ModeArg(state, 1, *manager, mode))
        return 0;
    graph->RequestDisplayMode(mode);
    return 0;
}

// ApplyDisplaySettings(mode, vertical sync, full screen)
int ApplyDisplaySettings(lua_State* state)
{
    GraphicsManager* manager = ValidManager();
    DisplayState wanted;
    if (lua_gettop(state) != 3 || manager == nullptr || !ModeArg(state, 1, *manager, wanted.mode))
        return 0;
    wanted.verticalSync = lua_toboolean(state, 2) != 0;
    wanted.fullScreen = lua_toboolean(state, 3) != 0;
    s_beforeChange = CurrentState(*manager);
    ApplyDisplayState(*manager, wanted);
    if (AppGameLayer* game = AppLayers::Get().game)
        game->QueueDialog("*BLPC026TEXT", "*BLPC030TEXT", kTwoButtons, &OnDisplayDialogAnswered, nullptr,
                          kRevertSeconds);
    return 0;
}

const ScriptFunctionEntry kDisplayGameEntries[] = {
    {"SetVideoMode", &SetVideoMode},
    {"ApplyDisplaySettings", &ApplyDisplaySettings},
};
} // namespace

void Render_RegisterDisplayScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kDisplayGameEntries);
}
