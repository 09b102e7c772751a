/*
 * Lets Lua scripts drive the application through small C handlers that share no state of their
 * own. A handler looks up the application or the game layer at the time of the call, then raises a
 * flag on it, calls it directly or reads an answer back. Its return value is the number of results
 * left on the Lua stack, so commands return 0 and queries return 1. A missing object makes a
 * command do nothing and a query answer false or empty text. The registration at the end ties
 * script names to handlers and has to run before scripts can call them.
 */
#include "app/QuillApp.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/FrontEnd.h"
#include "app/script/LuaNumber.h"
#include "app/script/ScriptFunctionTable.h"

#include <lua.hpp>

// The "app" library's functions that make requests of the game's application: levels, saves,
// quitting, pausing and the loading screen. Most set a request that the next frame acts on.

namespace
{
constexpr u32 kWaitWithoutLimit = ~0u;

const char* const kScriptLevelTexture = "UI/Textures/LoadingTextures/HR2_Unknown";
const char* const kShowFloorLevel = "Worlds/HR2_Suburbs/HR2_Suburbs";

// Can be null, so callers test the result before using it.
AppGameLayer* Game()
{
    return AppLayers::Get().game;
}

// The optional boolean argument at the index; absent means true.
// An optional flag that is true when missing or nil.
bool OptionalTrue(lua_State* state, int index)
{
    // The count test is needed because Lua reports a missing argument as "none", not nil, and
    // would convert it to false. Of the values passed, only false turns the flag off: the number 0
    // is true in Lua.
    return lua_gettop(state) < index || lua_isnil(state, index) || lua_toboolean(state, index) != 0;
}

void RestartShowFloorDemo(QuillApp& app)
{
    // The same value the level functions use when their keep argument is false, so the current
    // level does not stay loaded.
    app.loadLevelRequested = 1;
    app.RequestLevel(kShowFloorLevel, kScriptLevelTexture);
}

int DoQuit(lua_State*)
{
    if (QuillApp* app = QuillApp::GetQuill())
        app->RequestQuit();
    return 0;
}

// Shared by both quit functions. Without a current session nothing happens, and the application is
// told of the quit before the game layer starts it.
int QuitToMenuWithSave(bool save)
{
    if (AppGameLayer* game = Game())
        if (game->HasCurrentSession())
        {
            if (QuillApp* app = QuillApp::GetQuill())
                app->NoteQuitToMenu();
            game->QuitThroughGateway(save);
        }
    return 0;
}

int DoQuitToMenu(lua_State*)
{
    // Arguments are ignored here, so this form always saves, while QuitToMenu lets the script pass
    // false.
    return QuitToMenuWithSave(true);
}

int QuitToMenu(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    return QuitToMenuWithSave(OptionalTrue(state, 1));
}

// Receives the dialog's answer, and anything but 1 leaves the game as it was. The session is
// looked up again because it may have ended since the question was queued. Demo mode restarts the
// demo level instead of going to the menu.
void QuitConfirmed(s32 answer, void*)
{
    QuillApp* app = QuillApp::GetQuill();
    if (answer != 1 || app == nullptr)
        return;
    if (app->GetSettings().PAXDemoMode)
        RestartShowFloorDemo(*app);
    else if (Game() && Game()->HasCurrentSession())
        app->quitToMenuConfirmed = 1;
}

int ConfirmQuitToMenu(lua_State*)
{
    QuillApp* app = QuillApp::GetQuill();
    AppGameLayer* game = Game();
    // A session is required in demo mode too, although the demo branch of QuitConfirmed does not
    // test for one.
    if (app == nullptr || game == nullptr || !game->HasCurrentSession())
        return 0;
    if (app->GetSettings().PAXDemoMode)
        game->ReleaseSessionPause();
    game->QueueDialog("*SYST025TEXT", "*SYST024TEXT", 3, &QuitConfirmed, nullptr);
    return 0;
}

int DoStepSimulation(lua_State*)
{
    if (AppGameLayer* game = Game())
        if (game->HasCurrentSession())
            game->StepSimulation();
    return 0;
}

// Every finished frame let go, however long the render thread takes, then the loading screen.
int RenderSplashScreen(lua_State* state)
{
    QuillApp* app = QuillApp::GetQuill();
    if (lua_gettop(state) != 0 || app == nullptr)
        return 0;
    // Without a render layer the wait is skipped and the loading screen is still shown.
    if (AppRenderLayer* render = AppLayers::Get().render)
        (void)render->ReleaseDoneFrames(kWaitWithoutLimit);
    app->SetLoadingScreenVisible(true);
    return 0;
}

int DoTogglePause(lua_State*)
{
    QuillApp* app = QuillApp::GetQuill();
    if (app == nullptr)
        return 0;
    // The flag is flipped first and its new value drives both steps below: 0 becomes 1, which
    // pauses the game and the three sound categories, and the next call reverses both.
    app->scriptPaused = app->scriptPaused ? 0 : 1;
    if (app->scriptPaused)
        app->PauseGame();
    else
        app->ResumeGame();
    if (AppGameLayer* game = Game())
        for (const char* category : {"Voice", "FX", "music"})
            game->PauseSoundCategory(category, app->scriptPaused != 0);
    return 0;
}

int InPAXDemoMode(lua_State* state)
{
    // With unexpected arguments no result is pushed, so the script gets no value rather than
    // false.
    if (lua_gettop(state) != 0)
        return 0;
    QuillApp* app = QuillApp::GetQuill();
    lua_pushboolean(state, app != nullptr && app->GetSettings().PAXDemoMode);
    return 1;
}

int RestartPAXDemo(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
        RestartShowFloorDemo(*app);
    return 0;
}

int ShowPauseUI(lua_State*)
{
    if (QuillApp* app = QuillApp::GetQuill())
        app->OpenPauseScreen("");
    return 0;
}

int IsPauseUIShowing(lua_State* state)
{
    AppGameLayer* game = Game();
    lua_pushboolean(state, game != nullptr && game->GetInterfaceState() == 1);
    return 1;
}

// The level functions: a fixed world and loading picture, and whether the current game's level
// stays loaded (keep, the default) while the next one loads.
template <const char* const* World, const char* const* Texture>
int LoadFixedLevel(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
    {
        // The script's flag means keep, the stored one means the opposite: no argument stores 0
        // and false stores 1.
        app->loadLevelRequested = OptionalTrue(state, 1) ? 0 : 1;
        app->RequestLevel(*World, *Texture);
    }
    return 0;
}

// The addresses of these pointers serve as template arguments, which string literals cannot do, so
// they have to remain constants at namespace scope.
const char* const kSuburbs = "Worlds/HR_Suburbs/HR_Suburbs";
const char* const kDystopia = "Worlds/HR2_Dystopia/HR2_Dystopia";
const char* const kHR2Suburbs = "Worlds/HR2_Suburbs/HR2_Suburbs";
const char* const kFutureHouse = "Worlds/HR2_FutureHouse/HR2_FutureHouse";
const char* const kBayou = "Worlds/HR2_Bayou/HR2_Bayou";
const char* const kLookDevFuture = "Worlds/HR2_LookDevFuture/HR2_LookDevFuture";
const char* const kDystopiaTexture = "UI/Textures/LoadingTextures/HR2_Dystopia";
const char* const kBayouTexture = "UI/Textures/LoadingTextures/HR2_Bayou";

int LoadNewLevel(lua_State* state)
{
    const int count = lua_gettop(state);
    // Lua counts numbers as strings here, so a numeric level name passes this test too.
    if (count < 1 || count > 2 || !lua_isstring(state, 1))
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
    {
        app->loadLevelRequested = OptionalTrue(state, 2) ? 0 : 1;
        app->RequestLevel(lua_tostring(state, 1), nullptr);
    }
    return 0;
}

int GetLevelShortName(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    QuillApp* app = QuillApp::GetQuill();
    // Lua makes its own copy of the text, so the script's value does not change when the level
    // does.
    lua_pushstring(state, app != nullptr ? app->levelShortName.CStr() : "");
    return 1;
}

int LoadHRSave(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count > 1)
        return 0;
    QuillApp* app = QuillApp::GetQuill();
    if (app == nullptr)
        return 0;
    // With no argument, nil or -1 the current slot stays, and the restart from the autosave is
    // requested all the same. A value Lua cannot convert to a number is read as 0.
    if (count == 1 && !lua_isnil(state, 1))
    {
        const s32 slot = Lua::TruncateToS32(lua_tonumber(state, 1));
        if (slot != -1 && Game())
            Game()->SetSaveSlot(slot);
    }
    app->restartRequested = 1;
    app->continueFromAutosave = 1;
    return 0;
}

int WriteHRSave(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count > 2)
        return 0;
    AppGameLayer* game = Game();
    if (game == nullptr)
        return 0;
    // A nil slot is no slot: the profile's slot stays.
    const s32 slot = count >= 1 && !lua_isnil(state, 1) ? Lua::TruncateToS32(lua_tonumber(state, 1)) : -1;
    // A missing, nil or otherwise non-text name falls back to the default file.
    const char* fileName = count >= 2 && lua_isstring(state, 2) ? lua_tostring(state, 2) : "auto.sav";
    // The script's number is lowered by one, so 3 selects slot 2. The slot changes even when no
    // game is running, while the save itself needs a running game.
    if (slot != -1)
        game->SetSaveSlot(slot - 1);
    if (game->IsGameRunning())
        game->AutoSave(fileName);
    return 0;
}

int RequestContinueGame(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
    {
        app->continueRequested = 1;
        app->GetLoadingScreen().SetBackground(kScriptLevelTexture);
    }
    return 0;
}

int RequestExitGame(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
        app->exitRequested = 1;
    return 0;
}

int HasAutoSave(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    AppGameLayer* game = Game();
    lua_pushboolean(state, game != nullptr && game->HasAutoSave());
    return 1;
}

int SetLoadingScreen(lua_State* state)
{
    if (lua_gettop(state) != 1 || !lua_isstring(state, 1))
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
        app->GetLoadingScreen().SetBackground(lua_tostring(state, 1));
    return 0;
}

int ShowLoadingScreen(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
        app->SetLoadingScreenVisible(OptionalTrue(state, 1));
    return 0;
}

int ShowPAXSplashScreen(lua_State* state)
{
    // The argument is required, unlike in ShowLoadingScreen, but an explicit nil is accepted and
    // counts as false.
    if (lua_gettop(state) != 1)
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
        app->GetLoadingScreen().ShowPressStart(lua_toboolean(state, 1) != 0);
    return 0;
}

int ShowPAXEndScreen(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
        app->GetLoadingScreen().ShowEndScreen();
    return 0;
}

// Without an application the answer is false for either screen, so IsLoadingScreenInactive is
// false then as well.
int AnswerScreen(lua_State* state, s32 screen)
{
    if (lua_gettop(state) != 0)
        return 0;
    QuillApp* app = QuillApp::GetQuill();
    lua_pushboolean(state, app != nullptr && app->GetLoadingScreen().GetScreen() == screen);
    return 1;
}

int IsLoadingScreenInactive(lua_State* state)
{
    return AnswerScreen(state, LoadingScreen::kNothing);
}

int IsPAXEndScreenActive(lua_State* state)
{
    return AnswerScreen(state, LoadingScreen::kEnd);
}

int EnableMusicFade(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (QuillApp* app = QuillApp::GetQuill())
    {
        app->musicFadeEnabled = lua_toboolean(state, 1) ? 1 : 0;
        // Cleared whether the fade is being turned on or off.
        app->musicFadeCompanion = 0;
    }
    return 0;
}
} // namespace

// The front end's registration is called every time, as it comes before the guard. The rest runs
// once per process, so repeated calls do not append the same entries again.
void QuillApp::RegisterAppScriptFunctions()
{
    FrontEnd::RegisterScriptFunctions();
    static bool s_done = false;
    if (s_done)
        return;
    // Set before the work starts, so a nested call would return at the guard.
    s_done = true;
    GameApp::RegisterScriptFunctions();
    // A new script function needs a line here. The table lasts only for this call, but the names
    // are literals and outlive it.
    const struct
    {
        const char* name;
        LuaCFunction function;
    } functions[] = {
        {"DoQuit", &DoQuit},
        {"DoQuitToMenu", &DoQuitToMenu},
        {"DoTogglePause", &DoTogglePause},
        {"DoStepSimulation", &DoStepSimulation},
        {"RenderSplashScreen", &RenderSplashScreen},
        {"InPAXDemoMode", &InPAXDemoMode},
        {"ShowPauseUI", &ShowPauseUI},
        {"IsPauseUIShowing", &IsPauseUIShowing},
        {"QuitToMenu", &QuitToMenu},
        {"LoadLevelSuburbs", &LoadFixedLevel<&kSuburbs, &kScriptLevelTexture>},
        {"LoadLevelDystopia", &LoadFixedLevel<&kDystopia, &kDystopiaTexture>},
        {"LoadLevelHR2Suburbs", &LoadFixedLevel<&kHR2Suburbs, &kScriptLevelTexture>},
        {"LoadLevelFutureHouse", &LoadFixedLevel<&kFutureHouse, &kScriptLevelTexture>},
        {"LoadLevelBayou", &LoadFixedLevel<&kBayou, &kBayouTexture>},
        {"LoadLevelLookDevFuture", &LoadFixedLevel<&kLookDevFuture, &kScriptLevelTexture>},
        {"LoadNewLevel", &LoadNewLevel},
        {"GetLevelShortName", &GetLevelShortName},
        {"RestartPAXDemo", &RestartPAXDemo},
        {"LoadHRSave", &LoadHRSave},
        {"WriteHRSave", &WriteHRSave},
        {"RequestContinueGame", &RequestContinueGame},
        {"RequestExitGame", &RequestExitGame},
        {"HasAutoSave", &HasAutoSave},
        {"ConfirmQuitToMenu", &ConfirmQuitToMenu},
        {"SetLoadingScreen", &SetLoadingScreen},
        {"ShowLoadingScreen", &ShowLoadingScreen},
        {"ShowPAXSplashScreen", &ShowPAXSplashScreen},
        {"ShowPAXEndScreen", &ShowPAXEndScreen},
        {"IsLoadingScreenInactive", &IsLoadingScreenInactive},
        {"IsPAXEndScreenActive", &IsPAXEndScreenActive},
        {"EnableMusicFade", &EnableMusicFade},
    };
    for (const auto& entry : functions)
        AppendScriptFunction(ScriptLibrary::App, entry.name, entry.function);
}
