#include "render/DisplayScriptFunctions.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/GameApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/SceneGraph.h"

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

// The device layer the program draws with (either build's), while it has a device.
RenderDevice* ValidDevice()
{
    RenderDevice& device = RenderDevice::Get();
    return device.HasDevice() ? &device : nullptr;
}

// A script's mode index that names an entry of the device's list; the list is where the mode's
// size is read from, so an index outside it is refused.
bool ModeArg(lua_State* state, int index, const RenderDevice& device, s32& mode)
{
    if (!lua_isnumber(state, index))
        return false;
    const lua_Number value = lua_tonumber(state, index);
    if (!(value >= 0.0 && value < double(device.GetDisplayModeCount())))
        return false;
    mode = s32(value);
    return true;
}

DisplayState CurrentState(const RenderDevice& device)
{
    DisplayState state;
    state.mode = device.GetCurrentDisplayMode();
    state.verticalSync = device.IsVerticalSync();
    state.fullScreen = device.IsFullScreen();
    return state;
}

// Switches to the mode with the device held, makes the screen targets again, and in a window
// gives the client area the mode's size.
void SwitchMode(RenderDevice& device, s32 mode)
{
    if (PostProcess* post = PostProcess::Get())
        post->SetDisplayModeIndex(u32(mode));
    else
        device.SetDisplayMode(u32(mode));
    // The level's ambient cells start over at the new size, with the device held.
    if (SceneGraph* graph = SceneGraph::Get())
    {
        graph->AcquireDevice();
        graph->ResetAmbientWindow();
        graph->ReleaseDevice();
    }
    s32 width = 0;
    s32 height = 0;
    if (!device.IsFullScreen() && device.GetDisplayModeSize(u32(mode), width, height))
        if (LWApp* app = LWApp::Get())
            app->SetClientSize(width, height);
}

// The level's instance lists start over under a changed vertical sync, with the device held;
// the flag itself stays (a request of the render thread's would set it on a layer that serves it).
void RefreshForVerticalSync()
{
    SceneGraph* graph = SceneGraph::Get();
    if (graph == nullptr)
        return;
    graph->AcquireDevice();
    graph->ResetAmbientWindow();
    graph->ReleaseDevice();
}

void SwitchFullScreen()
{
    if (GameApp* app = dynamic_cast<GameApp*>(LWApp::Get()))
        app->ApplyDisplayChange();
}

void ApplyDisplayState(RenderDevice& device, const DisplayState& wanted)
{
    const DisplayState now = CurrentState(device);
    if (wanted.mode != now.mode)
        SwitchMode(device, wanted.mode);
    if (wanted.verticalSync != now.verticalSync)
        RefreshForVerticalSync();
    if (wanted.fullScreen != now.fullScreen)
        SwitchFullScreen();
}

void OnDisplayDialogAnswered(s32 answer, void*)
{
    RenderDevice* device = ValidDevice();
    if (answer != kRevertAnswer || device == nullptr)
        return;
    ApplyDisplayState(*device, s_beforeChange);
}

// SetVideoMode(mode): the render thread switches at its next turn.
int SetVideoMode(lua_State* state)
{
    const RenderDevice* device = ValidDevice();
    SceneGraph* graph = SceneGraph::Get();
    s32 mode = -1;
    if (lua_gettop(state) != 1 || device == nullptr || graph == nullptr || !ModeArg(state, 1, *device, mode))
        return 0;
    graph->RequestDisplayMode(mode);
    return 0;
}

// ApplyDisplaySettings(mode, vertical sync, full screen)
int ApplyDisplaySettings(lua_State* state)
{
    RenderDevice* device = ValidDevice();
    DisplayState wanted;
    if (lua_gettop(state) != 3 || device == nullptr || !ModeArg(state, 1, *device, wanted.mode))
        return 0;
    wanted.verticalSync = lua_toboolean(state, 2) != 0;
    wanted.fullScreen = lua_toboolean(state, 3) != 0;
    s_beforeChange = CurrentState(*device);
    ApplyDisplayState(*device, wanted);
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
