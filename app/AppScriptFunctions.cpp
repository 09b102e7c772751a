/*
 * Binds engine state to Lua: small C callbacks read or change the GameApp object and the graphics
 * layer, and GameApp::RegisterScriptFunctions enters them in the script function table. Each
 * callback returns the number of values it has pushed, so returning 0 gives the script no result.
 * Three of them go to the debug library, the rest to the app library. App() is the common way to
 * the application object, and its callers test it for null.
 */
#include "app/GameApp.h"

#include "app/AppLayers.h"
#include "app/DebugConsole.h"
#include "app/DebugScriptFunctions.h"
#include "app/ResourceScriptFunctions.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/BuildStamp.h"

#include <lua.hpp>

// The "app" library's functions that read or change the engine's application.

namespace
{
// The cast is unchecked, so it holds only while the running LWApp is a GameApp; null passes
// through to the caller.
GameApp* App()
{
    return static_cast<GameApp*>(LWApp::Get());
}

// Answers whether the application window is the active one.
int HasFocus(lua_State* state)
{
    GameApp* app = App();
    lua_pushboolean(state, app && app->active != 0);
    return 1;
}

// The next frame is not rendered, nor any while the main world's tick count stays the same.
int ScriptKillCurrentFrame(lua_State*)
{
    GameApp::KillCurrentFrameOfApp();
    return 0;
}

// A call with arguments gets no result at all, while a missing graphics layer answers false.
int IsFullScreen(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    AppGraphicsLayer* graphics = AppLayers::Get().graphics;
    lua_pushboolean(state, graphics && graphics->IsFullScreen());
    return 1;
}

// (on): switches between window and full screen when the device is not already so.
int EnableFullScreen(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    AppGraphicsLayer* graphics = AppLayers::Get().graphics;
    GameApp* app = App();
    // ApplyDisplayChange is not told the wanted mode, so this comparison is the only use of the
    // script's value: asking for full screen while already in it does nothing.
    if (app != nullptr && graphics != nullptr && graphics->IsFullScreen() != (lua_toboolean(state, 1) != 0))
        app->ApplyDisplayChange();
    return 0;
}

// Lua takes only nil and false as false, so DisableSave(0) sets the flag too; DisableSave(nil)
// still counts as one argument and clears it.
int DisableSave(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (GameApp* app = App())
        app->saveDisabled = lua_toboolean(state, 1) ? 1 : 0;
    return 0;
}

int GetCodeBuildVersion(lua_State* state)
{
    lua_pushnumber(state, double(BuildStamp::GetChangeNumber()));
    return 1;
}

int ToggleArtPerformanceStats(lua_State*)
{
    if (GameApp* app = App())
        app->artPerfStatsShown = app->artPerfStatsShown ? 0 : 1;
    return 0;
}

int PrerendersEnabled(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    GameApp* app = App();
    lua_pushboolean(state, app && app->prerendersEnabled != 0);
    return 1;
}

int EnablePrerenders(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (GameApp* app = App())
        app->prerendersEnabled = lua_toboolean(state, 1) ? 1 : 0;
    return 0;
}

int GetDataBuildVersion(lua_State* state)
{
    GameApp* app = App();
    lua_pushnumber(state, app ? double(app->dataBuildVersion) : 0.0);
    return 1;
}
} // namespace

void GameApp::KillCurrentFrame()
{
    AppSimulationLayer* simulation = AppLayers::Get().simulation;
    killFrame = 1;
    // Without a running simulation there is no tick count to remember, and -1 is stored instead.
    killTick = (simulation && simulation->IsRunning()) ? simulation->GetMainWorldTickCount() : -1;
}

void GameApp::KillCurrentFrameOfApp()
{
    if (GameApp* app = App())
        app->KillCurrentFrame();
}

void GameApp::RegisterScriptFunctions()
{
    // Lets a second call return early, so that no function is appended to the table twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::App, "HasFocus", &HasFocus);
    AppendScriptFunction(ScriptLibrary::App, "KillCurrentFrame", &ScriptKillCurrentFrame);
    AppendScriptFunction(ScriptLibrary::App, "EnableFullScreen", &EnableFullScreen);
    AppendScriptFunction(ScriptLibrary::App, "IsFullScreen", &IsFullScreen);
    AppendScriptFunction(ScriptLibrary::App, "DisableSave", &DisableSave);
    AppendScriptFunction(ScriptLibrary::App, "GetCodeBuildVersion", &GetCodeBuildVersion);
    AppendScriptFunction(ScriptLibrary::App, "GetDataBuildVersion", &GetDataBuildVersion);
    AppendScriptFunction(ScriptLibrary::Debug, "ToggleArtPerformanceStats", &ToggleArtPerformanceStats);
    AppendScriptFunction(ScriptLibrary::Debug, "PrerendersEnabled", &PrerendersEnabled);
    AppendScriptFunction(ScriptLibrary::Debug, "EnablePrerenders", &EnablePrerenders);
    App_RegisterResourceScriptFunctions();
    App_RegisterDebugScriptFunctions();
    RegisterRemapScriptFunctions();
    DebugConsole::RegisterScriptFunctions();
}
