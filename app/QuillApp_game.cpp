#include "app/QuillApp.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/DebugConsole.h"
#include "app/FrontEnd.h"
#include "app/ResourceScriptFunctions.h"
#include "app/SaveHeader.h"
#include "app/SavingIndicator.h"
#include "app/script/LuaGlue.h"
#include "core/Log.h"
#include "core/Thread.h"
#include "platform/PlatformWindow.h"
#include "resources/HdInstall.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <iterator>
#include <lua.hpp>

// The game's start, its end and the requests acted on once a frame.

namespace
{
const char* const kUnknownLevelTexture = "UI/Textures/LoadingTextures/HR2_Unknown";
// A start waits this many updates of the session manager for its session at most.
constexpr u32 kSessionWaitUpdates = 100;
// Until the main world has ticked this often, a faded-out screen waits for every pending load.
constexpr s32 kWholeLoadTicks = 100;

// A local session over the platform service applies its setup when its own messages come back and seats its
// player the same way, so its launch waits for them, as the session itself was waited for.
bool StartMatchWhenReady(AppGameLayer& game)
{
    for (u32 i = 0; i < kSessionWaitUpdates; ++i)
    {
        if (game.StartMatch())
            return true;
        game.UpdateSessionManager(0.0f);
        Thread::Sleep(1);
    }
    return false;
}
} // namespace

bool QuillApp::WaitForSession(AppGameLayer& game)
{
    for (u32 i = 0; i < kSessionWaitUpdates && !game.HasCurrentSession() && !game.IsJoiningInvitedLobby(); ++i)
        game.UpdateSessionManager(0.0f);
    // A join request that arrived meanwhile (an invitation, "+connect_lobby") replaces the configured game.
    if (game.IsJoiningInvitedLobby())
        return true;
    if (!game.HasCurrentSession())
    {
        Log::Get().Printf(kLogGame, kLogError, "game start: no session");
        return false;
    }
    return true;
}

const char* QuillApp::MissingServiceNote() const
{
    return m_settings.net.serviceFolder.IsEmpty()
               ? " (net.serviceFolder is not set: the platform service that carries network games does not run)"
               : "";
}

void QuillApp::LogHostingFailed(const char* kind, s32 code, bool network) const
{
    const AppGameLayer* game = AppLayers::Get().game;
    Log::Get().Printf(kLogGame, kLogError, "%s game: hosting failed (error %d: %s)%s", kind, code,
                      game != nullptr ? game->DescribeSessionError(code) : "no game layer",
                      network ? MissingServiceNote() : "");
}

bool QuillApp::StartConfiguredGame()
{
    m_phase = kPhaseCamera;
    AppGameLayer* game = AppLayers::Get().game;
    if (game == nullptr || !game->HasSessionManager())
        return false;
    const s32 netMode = m_settings.test.netMode;
    if (netMode < 0)
        return true; // no game configured: the front end stays
    // A demo session's host whose match was lost has nothing to play: hosting again would wait for ever for a
    // client that has gone on without it. It ends as a client whose session is lost does.
    if (netMode < kNetModeClient && !m_settings.demoSession.IsEmpty() && game->WasMatchLost())
    {
        Log::Get().Printf(kLogAlways, kLogError,
                          "Game: the demo session's match was lost and the host has no session to go on with: the "
                          "application quits");
        RequestQuitWithExitCode(kExitStartFailed);
        return true;
    }
    game->SelectProfile(0);
    game->ResetInputRouting();
    if (netMode >= kNetModeClient)
    {
        const bool joined = game->Join();
        Log::Get().Printf(kLogGame, joined ? kLogTrace : kLogWarning, "client game: %s%s",
                          joined ? "joined a session" : "no session joined", joined ? "" : MissingServiceNote());
        return joined;
    }
    const bool network = netMode >= kNetModeServer;
    const s32 hosted = game->Host(network);
    if (hosted != 0)
    {
        LogHostingFailed(network ? "network" : "local", hosted, network);
        return false;
    }
    if (!WaitForSession(*game))
        return false;
    if (game->IsJoiningInvitedLobby())
    {
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: the configured game gives way to an invited lobby");
        return true;
    }

    const AppSettings::Test& test = m_settings.test;
    switch (netMode)
    {
    case kNetModeNone:
        return StartDefaultLocalGame(*game);
    case kNetModeAI:
        game->SetSlot(1, AppGameLayer::kSlotComputerFlagged);
        game->SetSlot(2, AppGameLayer::kSlotComputerFlagged);
        game->AssignTeam(0, 0);
        game->AssignTeam(0, 1);
        game->AssignTeam(1, 2);
        for (s32 k = 0; k < test.extraAIAvatarsPerTeam; ++k)
        {
            game->SetSlot(3 + k, AppGameLayer::kSlotComputerFlagged);
            game->AssignTeam(0, 3 + k);
            game->SetSlot(4 + k, AppGameLayer::kSlotComputerFlagged);
            game->AssignTeam(1, 4 + k);
        }
        if (!game->StartMatch())
        {
            Log::Get().Printf(kLogGame, kLogError, "computer game: the match did not start");
            return false;
        }
        m_settings.test.netMode = kNetModeNone;
        return true;
    case kNetModeServer:
    {
        game->SetMap(m_settings.DefaultLevel);
        game->SetMission(m_settings.DefaultMission);
        const String& level = m_settings.levelPath;
        const String& mission = m_settings.missionOverride;
        if (!level.IsEmpty() && game->KnowsLevelFile(level.CStr()))
            game->SetLevelFile(level.CStr());
        if (!mission.IsEmpty() && game->KnowsMissionFile(mission.CStr()))
            game->SetMissionFile(mission.CStr());
        const s32 players = game->GetPlayerCount();
        for (s32 i = 0; i < players; ++i)
            game->AssignTeam(i % 2, i);
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: network game hosted: %d player slot(s)", players);
        return true;
    }
    default: // kNetModeServerCoop
    {
        const s32 count = test.netPlayerCount;
        for (s32 i = 0; i < count; ++i)
            game->AssignTeam(0, i);
        const s32 half = game->GetPlayerCount() / 2;
        for (s32 i = 0; i < count; ++i)
        {
            game->AssignTeam(1, half + i);
            game->SetSlot(half + i, AppGameLayer::kSlotComputerFlagged);
        }
        m_settings.test.netMode = kNetModeServer;
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: cooperative network game hosted");
        return true;
    }
    }
}

bool QuillApp::StartDefaultLocalGame(AppGameLayer& game)
{
    const AppSettings::Test& test = m_settings.test;
    game.SetMap(m_settings.DefaultLevel);
    game.SetMission(m_settings.DefaultMission);
    if (!m_settings.levelPath.IsEmpty())
        game.SetLevelFile(m_settings.levelPath.CStr());
    if (!m_settings.missionOverride.IsEmpty())
        game.SetMissionFile(m_settings.missionOverride.CStr());
    game.AssignTeam(0, 0);
    game.SetSlot(1, test.enemyFaction == 0 ? AppGameLayer::kSlotComputer : AppGameLayer::kSlotComputerFlagged);
    game.AssignTeam(1, 1);
    for (s32 k = 0; k < test.extraAIAvatarsPerTeam; ++k)
    {
        game.SetSlot(2 + k, AppGameLayer::kSlotComputerFlagged);
        game.AssignTeam(1, 2 + k);
    }
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: local game: map %d, mission %d", m_settings.DefaultLevel,
                      m_settings.DefaultMission);
    if (!StartMatchWhenReady(game))
    {
        Log::Get().Printf(kLogGame, kLogError, "local game: the match did not start");
        return false;
    }
    return true;
}

bool QuillApp::StartLocalGame(bool continueGame)
{
    AppGameLayer* game = AppLayers::Get().game;
    if (game == nullptr || !game->HasSessionManager())
        return false;
    game->UpdateSessionManager(0.0f);
    const s32 hosted = game->Host(false);
    if (hosted != 0)
    {
        LogHostingFailed("local", hosted, false);
        return false;
    }
    if (!WaitForSession(*game))
        return false;
    game->SetLevelFile(useNextLevel ? nextLevel.CStr() : "");
    game->SetMission(m_settings.DefaultMission);
    const String& mission = m_settings.missionOverride;
    if (!mission.IsEmpty() && game->KnowsMissionFile(mission.CStr()))
        game->SetMissionFile(mission.CStr());
    game->AssignTeam(0, 0);
    Thread::Sleep(1);
    loadRequested = continueGame ? 1 : 0;
    if (continueGame)
        game->SetSaveName("auto.sav");
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: local game on \"%s\"%s", useNextLevel ? nextLevel.CStr() : "",
                      continueGame ? ", continuing" : "");
    return StartMatchWhenReady(*game);
}

bool QuillApp::ShouldRender(float dt)
{
    if (!GameApp::ShouldRender(dt))
        return false;
    AppViewFocus focus;
    if (m_phase == kPhaseStarting && AppLayers::Get().game && AppLayers::Get().game->GetViewFocus(focus))
        m_phase = kPhaseCamera;
    // The HUD draws unless a debug text covers the screen: it shows with none, the player's
    // position and the Flash layer's.
    AppGameLayer* game = AppLayers::Get().game;
    const bool hudText = debugTextMode == 0 || debugTextMode == 6 || debugTextMode == 13;
    if (game && game->IsGameRunningWithPlayers() && hudText && (m_console == nullptr || !m_console->IsOpen()))
        game->DisplayHud();
    if (m_pendingPopup)
        m_pendingPopup->Update(dt);
    return true;
}

void QuillApp::SetPendingPopup(PendingPopup* popup)
{
    if (popup == m_pendingPopup)
        return;
    DestroyPendingPopup();
    m_pendingPopup = popup;
}

void QuillApp::DestroyPendingPopup()
{
    PendingPopup* popup = m_pendingPopup;
    m_pendingPopup = nullptr;
    delete popup;
}

bool QuillApp::ReturnToFrontEnd()
{
    m_returnPending = false;
    if (m_console)
        m_console->ClearMessages();
    const AppInputLayer* input = AppLayers::Get().input;
    const bool cameraAsked = m_freeCameraMade;
    const bool hadCamera = input != nullptr && input->HasFreeCamera();
    const bool hadPopup = m_pendingPopup != nullptr;
    DestroyFreeCamera();
    AppGameLayer* game = AppLayers::Get().game;
    // The session's own end of the game calls back into EndGame; that end is this one.
    m_returning = true;
    if (game != nullptr)
        game->EndRules();
    DestroyPendingPopup();
    // What went: a camera whose entity went with the level earlier is only a request dropped.
    const bool cameraLeft = input != nullptr && input->HasFreeCamera();
    const char* camera = cameraLeft    ? "free camera not destroyed"
                         : hadCamera   ? "free camera destroyed"
                         : cameraAsked ? "free camera dropped (its entity went with the level)"
                                       : "no free camera";
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: back to the front end: %s, %s", camera,
                      hadPopup ? "popup destroyed" : "no popup");
    if (game != nullptr)
    {
        game->ResetSessionManager();
        Thread::Sleep(10);
        game->StopAllSounds();
        game->SetNoMusic();
        game->StopMusicFade();
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: back to the front end: session manager reset");
    }
    m_returning = false;
    m_menuQuit = false;
    UnloadLevelResources();
    if (m_luaState != nullptr)
    {
        const int before = lua_gc(m_luaState, LUA_GCCOUNT, 0);
        lua_gc(m_luaState, LUA_GCCOLLECT, 0);
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: back to the front end: full Lua collection, %d KB to %d KB",
                          before, lua_gc(m_luaState, LUA_GCCOUNT, 0));
    }
    if (m_settings.bSkipToLobby)
    {
        // A session the reset kept waiting in its lobby is the lobby already: the configured game
        // starts only when none is left, as a frame without a session would start it.
        const bool inLobby = game != nullptr && game->HasCurrentSession();
        if (inLobby)
            m_phase = kPhaseCamera;
        if (inLobby || StartConfiguredGame())
        {
            Log::Get().Printf(kLogAlways, kLogTrace, "Game: back to the front end: skipping to the lobby%s",
                              inLobby ? " (the session waits in its lobby)" : "");
            return true;
        }
    }
    m_phase = kPhaseFrontEnd;
    return false;
}

void QuillApp::UnloadLevelResources()
{
    AppRenderLayer* render = AppLayers::Get().render;
    if (render)
    {
        render->AcquireDevice();
        render->ReleaseResidentResources();
    }
    Thread::Sleep(10);
    const char* const kTypes[] = {"Mesh", "Texture", "AnimResource", "PhysicsRigidBody", "Rig"};
    u32 counts[std::size(kTypes)] = {};
    for (u32 i = 0; i < std::size(kTypes); ++i)
        if (const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(kTypes[i]))
            counts[i] = App_UnloadUnreferencedRows(*type, true, false);
    if (render)
        render->ReleaseDevice();
    Thread::Sleep(10);
    Log::Get().Printf(kLogAlways, kLogTrace,
                      "Game: back to the front end: unloaded %u Mesh, %u Texture, %u AnimResource, %u PhysicsRigidBody "
                      "and %u Rig rows",
                      counts[0], counts[1], counts[2], counts[3], counts[4]);
}

void QuillApp::ContinueFromSave()
{
    AppGameLayer* game = AppLayers::Get().game;
    if (game == nullptr)
        return;
    String text;
    String saveTitle;
    String level;
    if (!game->ReadSlotText(text) || !SaveHeader::Read(text, saveTitle, level))
    {
        // A save that cannot be used starts a new game, after telling the player why.
        Log::Get().Printf(kLogGame, kLogWarning, "continue: the save could not be read; a new game starts");
        game->ShowStorageDialog();
        (void)ReturnToFrontEnd();
        useNextLevel = 0;
        SetLoadingScreenVisible(true);
        if (game->Host(false) == 0 && WaitForSession(*game))
            (void)StartDefaultLocalGame(*game);
        return;
    }
    (void)ReturnToFrontEnd();
    nextLevel = level;
    useNextLevel = level.IsEmpty() ? 0 : 1;
    SetLoadingScreenVisible(true);
    (void)StartLocalGame(true);
}

void QuillApp::CreateFreeCamera()
{
    GameApp::CreateFreeCamera();
    if (AppInputLayer* input = AppLayers::Get().input)
        input->SetFreeCameraInversion(m_settings.bInvertCameraHorizontal, m_settings.bInvertCameraVertical);
}

void QuillApp::DeleteSaveSlot()
{
    if (AppGameLayer* game = AppLayers::Get().game)
        game->DeleteSelectedSave();
}

void QuillApp::LaunchGame(SetupData&)
{
    OnGameStarting();
}

void QuillApp::OnGameStarting()
{
    // A game launched since the last one ended is the one to play.
    m_returnPending = false;
    m_menuQuit = false;
    AppLayers& layers = AppLayers::Get();
    AppGameLayer* game = layers.game;
    if (game)
        game->PauseSoundCategory("FX", true);
    if (m_phase == kPhaseFrontEnd)
    {
        if (FrontEnd* frontEnd = FrontEnd::Get())
            frontEnd->ReleaseMovies();
        m_phase = kPhaseStarting;
    }
    // The level's world is usually yet to load: the camera manager then makes the free camera with
    // the level's cameras.
    CreateFreeCamera();
    if (game)
        game->PauseSoundCategory("FX", false);
    // The game loads behind the loading screen: wait until its thread shows a screen past the
    // rating. A game launched with no loading screen asked for asks for one, since the thread
    // waits for that request.
    if (m_loadingScreen.IsThreadRunning())
    {
        if (!m_loadingScreen.IsActive() && m_loadingScreen.GetScreen() == LoadingScreen::kNothing)
            m_loadingScreen.SetActive(true);
        const bool pump = layers.graphics && layers.graphics->SwapChainFullScreen();
        for (s32 screen = m_loadingScreen.GetScreen(); screen < LoadingScreen::kPressStart || screen == LoadingScreen::kNothing;
             screen = m_loadingScreen.GetScreen())
        {
            // The window keeps answering (moves, repaints, a close request) while the game loads.
            if (pump)
                PumpWindowMessages();
            Thread::Sleep(100);
        }
    }
    if (layers.render)
        layers.render->StartFade(1.0f, 0.0f, -0.8f, 0.66f);
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: game starting behind loading screen %d",
                      m_loadingScreen.GetScreen());
}

void QuillApp::EndGame()
{
    if (m_returning)
        return;
    if (AppGameLayer* game = AppLayers::Get().game)
    {
        game->StopAllSounds();
        game->SetNoMusic();
    }
    m_phase = kPhaseFrontEnd;
    // The player's quit to the menu keeps the session for the menus; a match the session ended by
    // itself returns to the front end in this frame's requests.
    const bool toMenu = m_menuQuit;
    m_menuQuit = false;
    m_returnPending = !toMenu;
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: game ended%s", toMenu ? "" : " by the session");
}

namespace
{
const char* const kPausedCategories[] = {"music", "FX", "Voice", "GUI/HUD"};

void PauseGameSounds(bool paused)
{
    AppGameLayer* game = AppLayers::Get().game;
    if (game == nullptr)
        return;
    for (const char* category : kPausedCategories)
        game->PauseSoundCategory(category, paused);
}
} // namespace

void QuillApp::OnGamePaused()
{
    PauseGameSounds(true);
}

void QuillApp::OnGameResumed()
{
    PauseGameSounds(false);
}

void QuillApp::OnFocusCheck()
{
    if (!active)
        OnDeactivate();
}

void QuillApp::OnSystemUIShown()
{
    AppGameLayer* game = AppLayers::Get().game;
    if (game == nullptr)
        return;
    for (const char* category : {"FX", "Voice", "GUI/HUD"})
        game->PauseSoundCategory(category, true);
    if (game->IsGameRunningWithPlayers())
        game->FreezeLocalPlayerInput(true);
}

void QuillApp::OnSystemUIHidden()
{
    AppGameLayer* game = AppLayers::Get().game;
    if (game == nullptr)
        return;
    PauseGameSounds(false);
    if (game->IsGameRunning())
        game->FreezeLocalPlayerInput(false);
}

void QuillApp::RequestLevel(const char* worldPath, const char* textureName)
{
    requestedLevel.Assign(worldPath ? worldPath : "");
    if (textureName != nullptr)
        m_loadingScreen.SetBackground(textureName);
    SetLoadingScreenVisible(true);
    if (AppRenderLayer* render = AppLayers::Get().render)
        render->StartFade(1.0f, 0.0f, -0.8f, 0.05f);
    if (AppGameLayer* game = AppLayers::Get().game)
        game->ResetHud();
}

void QuillApp::SetLoadingScreenVisible(bool visible)
{
    const bool was = m_loadingScreen.IsActive();
    m_loadingScreen.SetActive(visible);
    if (was && !visible)
        m_loadingScreen.ClearBackground();
}

void QuillApp::OpenPauseScreen(const char* screenName)
{
    AppGameLayer* game = AppLayers::Get().game;
    if (game == nullptr || debugInput || game->IsSimulationIdle())
    {
        pausePending = 1;
        return;
    }
    const s32 state = game->GetInterfaceState();
    if (state == 1)
        pausePending = 0;
    else if (state == 0 && game->IsOnMainScreen())
        pausePending = 0;
    else if (state == 0 && m_loadingScreen.GetScreen() == LoadingScreen::kNothing)
    {
        game->OpenScreen(screenName ? screenName : "");
        pausePending = 0;
    }
    else
        pausePending = 1; // tried again next frame
}

void QuillApp::OnDeactivate()
{
    AppGameLayer* game = AppLayers::Get().game;
    if (!m_settings.PauseOnLostFocus || focusPaused || game == nullptr || !game->IsGameRunning() ||
        m_loadingScreen.GetScreen() != LoadingScreen::kNothing)
        return;
    focusPaused = 1;
    game->PushPause();
    game->PauseSoundCategory("Master", true);
}

void QuillApp::OnActivate()
{
    AppGameLayer* game = AppLayers::Get().game;
    if (!m_settings.PauseOnLostFocus || !focusPaused || game == nullptr || !game->IsGameRunning())
        return;
    focusPaused = 0;
    game->PopPause();
    game->PauseSoundCategory("Master", false);
}

void QuillApp::Update(float dt)
{
    AppLayers& layers = AppLayers::Get();
    AppGameLayer* game = layers.game;
    // 1
    u64 copied = 0;
    u64 total = 0;
    (void)HdInstall::Get().GetProgress(copied, total);

    // 2: a level that is starting loads whole while the screen is faded out.
    const AppSimulationLayer* simulation = layers.simulation;
    const bool starting = game == nullptr || !game->IsGameRunning() || simulation == nullptr ||
                          simulation->GetMainWorldTickCount() < kWholeLoadTicks;
    loadAllWhileFadedOut = (m_settings.loadAllOnFadeOut && starting) ? 1 : 0;

    // 3
    if (game)
    {
        if (game->HasCurrentSession())
            game->UpdateRichPresence(dt);
        else
        {
            // The frame's update of the sessions, which the presence update above gives them while one is
            // current: their clocks run while none is too, or the lookup and join of an invited lobby (retried
            // and timed out on those clocks) never end.
            game->UpdateSessionManager(dt);
            // A client whose session is gone and that finds none to join again cannot go on: it ends as a client
            // that finds none at its start does, after an orderly shut-down. An invited lobby being joined keeps
            // the configured game waiting.
            if (!game->IsJoiningInvitedLobby() && !StartConfiguredGame() &&
                m_settings.test.netMode >= kNetModeClient)
            {
                Log::Get().Printf(kLogAlways, kLogError,
                                  "Game: the client has no session to go on with: the application quits");
                RequestQuitWithExitCode(kExitStartFailed);
            }
        }
    }

    // 4
    bool levelLoadStarted = false;
    if (game && game->IsGameRunning() && game->TakeLevelLoadingFlag())
    {
        m_loadingScreen.SetBackground(kUnknownLevelTexture);
        levelLoadStarted = true;
        game->StopGatewayForLevelLoad();
    }

    // 5
    if (m_loadingScreen.IsShowing())
        SavingIndicator::Get().HideMovie();

    // 6
    GameApp::Update(dt);

    // 7
    const float fade = layers.render ? layers.render->GetFadeAmount() : 0.0f;
    if (fade > 0.00001f && layers.input)
        layers.input->BlockInputThisFrame();

    // 8
    if (levelLoadStarted)
        SetLoadingScreenVisible(true);
    else if (m_loadingScreen.IsPressStartHeld())
        SetLoadingScreenVisible(false);
    else
        SetLoadingScreenVisible(fade > 0.99999f);

    // 9
    if (game)
    {
        if (game->HasCurrentSession() && game->TakePauseRequest())
            pausePending = 1;
        bool countersDiffer = false;
        const bool pressed = game->TakePausePress(countersDiffer);
        if (pausePending || (pressed && (countersDiffer || (overlayCount <= 0 && overlayCooldown == 0))))
            OpenPauseScreen("");
    }

    // 10
    if (FrontEnd* frontEnd = FrontEnd::Get())
        frontEnd->Update(game);

    // 11
    if (game && layers.render)
    {
        AppViewFocus focus;
        if (game->GetViewFocus(focus))
            layers.render->SetViewFocus(focus);
    }

    // 12
    if (m_pendingPopup && game && game->IsConfirmDown())
    {
        DestroyPendingPopup();
        game->ReleaseSessionPause();
    }

    // The demo session's requests are acted on in the same frame.
    UpdateDemoSession(dt);

    // 13
    ActOnRequests();
}

void QuillApp::ActOnRequests()
{
    AppGameLayer* game = AppLayers::Get().game;
    if (m_returnPending)
        (void)ReturnToFrontEnd();
    if (restartRequested)
    {
        restartRequested = 0;
        (void)ReturnToFrontEnd();
        useNextLevel = (useNextLevel || loadLevelRequested) ? 1 : 0;
        if (useNextLevel || continueFromAutosave)
            (void)StartLocalGame(continueFromAutosave != 0);
        continueFromAutosave = 0;
        loadLevelRequested = 0;
    }
    if (!requestedLevel.IsEmpty())
    {
        nextLevel = requestedLevel;
        useNextLevel = 1;
        restartRequested = 1;
        requestedLevel = String();
    }
    if (continueRequested)
    {
        continueRequested = 0;
        ContinueFromSave();
    }
    if (quitToMenuConfirmed)
    {
        quitToMenuConfirmed = 0;
        NoteQuitToMenu();
        m_loadingScreen.SetBackground(kUnknownLevelTexture);
        SetLoadingScreenVisible(true);
        if (game)
        {
            game->ResetHud();
            game->LeaveInterface();
            game->SetLevelLoadingFlag();
        }
    }
    if (exitRequested)
    {
        exitRequested = 0;
        if (game)
        {
            if (game->IsGameRunning())
                game->SaveSuspendState();
            game->EndRules();
            game->StopAllSounds();
            game->SetNoMusic();
        }
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: exit requested: the application quits");
        RequestQuit();
    }
}

void QuillApp::StartDemoSession()
{
    const char* path = m_settings.demoSession.CStr();
    if (m_settings.demoSession.IsEmpty() || m_luaState == nullptr)
        return;
    if (Lua::LoadChunkFromResource(m_luaState, path) != 0 || lua_pcall(m_luaState, 0, 0, 0) != 0)
    {
        const char* message = lua_tostring(m_luaState, -1);
        Log::Get().Printf(kLogAlways, kLogError, "demo session \"%s\" not started: %s", path,
                          message ? message : "(no message)");
        lua_settop(m_luaState, 0);
        return;
    }
    m_demoSessionRunning = true;
    Log::Get().Printf(kLogAlways, kLogTrace, "demo session \"%s\" started", path);
}

void QuillApp::UpdateDemoSession(float dt)
{
    if (!m_demoSessionRunning)
        return;
    lua_State* state = m_luaState;
    const int top = lua_gettop(state);
    lua_getglobal(state, "DemoSession");
    if (lua_istable(state, -1))
        lua_getfield(state, -1, "Update");
    else
        lua_pushnil(state);
    if (!lua_isfunction(state, -1))
    {
        Log::Get().Printf(kLogAlways, kLogError, "demo session: no DemoSession.Update; the session ends");
        m_demoSessionRunning = false;
    }
    else
    {
        // The main world's tick count lets a session act on the simulation's clock, which is the same in
        // every run of the same input, where dt follows the wall clock.
        const AppSimulationLayer* simulation = AppLayers::Get().simulation;
        lua_pushnumber(state, double(dt));
        lua_pushnumber(state, simulation != nullptr ? double(simulation->GetMainWorldTickCount()) : -1.0);
        if (lua_pcall(state, 2, 0, 0) != 0)
        {
            const char* message = lua_tostring(state, -1);
            // A close request (SIGINT, SIGTERM) stops a running script by raising an error in it: no failure.
            if (Platform::IsCloseSignalPending())
                Log::Get().Printf(kLogAlways, kLogTrace, "demo session stopped by a close request");
            else
                Log::Get().Printf(kLogAlways, kLogError, "demo session failed: %s; the session ends",
                                  message ? message : "(no message)");
            m_demoSessionRunning = false;
        }
    }
    lua_settop(state, top);
}
