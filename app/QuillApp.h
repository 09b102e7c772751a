#pragma once

#include "app/GameApp.h"
#include "app/LoadingScreen.h"
#include "app/SessionManagerCallbacks.h"

class AppGameLayer;

// Something shown over the game until the current player presses confirm (a notice, a reward);
// the application owns it (made with new), updates it every rendered frame and destroys it on the
// press or when the game returns to the front end.
class PendingPopup
{
public:
    virtual ~PendingPopup() = default;
    virtual void Update(float dt) = 0;
};

// The display mode as the game layer's settings file holds it.
struct DisplaySettingsRecord
{
    bool fullscreen = true;
    s32 width = 0; // 0: the desktop's size in full screen, else the application's default
    s32 height = 0;
    s32 refreshRate = 0;
    bool vsync = true;
};

// The game layer's services that the application reaches by registration, since the game comes
// later in the build: the display settings file and the level's environment.
struct QuillGameHooks
{
    // False when the file is missing or unreadable.
    bool (*readDisplaySettings)(DisplaySettingsRecord& record) = nullptr;
    void (*writeDisplaySettings)(const DisplaySettingsRecord& record) = nullptr;
    void (*createEnvironment)() = nullptr;
};

// The game's application: its own command-line options and the configuration files, read
// before the engine registers its types; the game's start-up, the configured game and the
// requests the scripts make of it, acted on once a frame; focus and pause handling. It reaches
// the game's sessions, rules, saves and dialogs through the registered AppGameLayer and hears of
// the game's launch and end as the session manager's callbacks. Main thread only, except the
// loading screen's record, which its thread shares.
class QuillApp : public GameApp, public SessionManagerCallbacks
{
public:
    enum Phase : s32
    {
        kPhaseNone = 0,
        kPhaseFrontEnd = 1,
        kPhaseStarting = 2,
        kPhaseCamera = 3,
    };
    // The configured game ("netMode").
    enum NetMode : s32
    {
        kNetModeNone = 0,
        kNetModeAI = 1,
        kNetModeServer = 2,
        kNetModeServerCoop = 3,
        kNetModeClient = 4,
    };

    QuillApp();
    ~QuillApp() override;

    static void SetGameHooks(const QuillGameHooks& hooks);
    // The display settings file decides the window: full screen unless forced into a window,
    // the desktop's size at 240 Hz in full screen when the file leaves a value at 0, else the
    // file's non-zero size over the defaults; vertical sync as the file says. Without a readable
    // file the defaults are written.
    void ApplyDisplaySettings() override;
    bool CreateEnvironment() override;
    // The engine's start-up, then the installation, the string tables and language, the loading
    // screen, the clumps, the session manager, the sounds and the configured game.
    bool Init() override;
    void Shutdown() override;
    void Update(float dt) override;
    bool ShouldRender(float dt) override;
    void ParseCommandLine(int argc, char** argv) override;
    void RegisterTypes() override;
    // The engine's libraries, then the game's own: "quill" (empty) and "battle".
    void RegisterScriptLibraries() override;
    // The configuration's audio settings.
    void GetAudioSettings(AudioSettings& out) override;
    bool ClipCursorInWindow() override { return m_settings.ClipCursorInWindowedMode; }
    bool UseSystemCursor() override { return m_settings.ShowSystemCursor; }
    void OnActivate() override;
    void OnDeactivate() override;
    void SetLoadingScreenVisible(bool visible) override;
    // With the configured camera inversion ("bInvertCameraHorizontal", "bInvertCameraVertical").
    void CreateFreeCamera() override;
    bool IsLoadingScreenShowing() const override { return m_loadingScreen.IsShowing(); }

    // SessionManagerCallbacks
    void LaunchGame(SetupData& setup) override;
    void OnGameBegun() override {}
    void EndGame() override;
    // The lock-step pause silences the game's sound categories ("music", "FX", "Voice",
    // "GUI/HUD"); its end lets them play again.
    void OnGamePaused() override;
    void OnGameResumed() override;
    // A window without the focus loses it now (OnDeactivate).
    void OnFocusCheck() override;
    // The platform's interface silences the effects, voices and HUD sounds (the music plays on) and
    // freezes the local player's input while a game with players runs; its end lets all four
    // categories play and the input go again.
    void OnSystemUIShown() override;
    void OnSystemUIHidden() override;

    // The launched game starts loading: the front end's movies go, and the loading screen's thread
    // shows a screen past the rating before the load goes on.
    void OnGameStarting();
    // Starts the game of "netMode"; false when it cannot (then netMode is unchanged).
    // The note that names the missing rendezvous folder when network games cannot run, else "".
    const char* MissingServiceNote() const;
    void LogHostingFailed(const char* kind, s32 code, bool network) const;
    bool StartConfiguredGame();
    // A local game on nextLevel (when useNextLevel), continuing from "auto.sav" when asked.
    bool StartLocalGame(bool continueGame);
    // Ends the running game and returns to the front end; with "bSkipToLobby" the configured
    // game starts again (its result is answered when true).
    bool ReturnToFrontEnd();
    // The player quits the match for the menu: its end keeps the session, which the menus use,
    // where a match the session ends by itself returns to the front end.
    void NoteQuitToMenu() { m_menuQuit = true; }
    // Continues the selected slot's save: its header names the level. A save that cannot be
    // read or whose header is wrong shows the storage dialog and starts a new game.
    void ContinueFromSave();
    void OpenPauseScreen(const char* screenName);
    // The profile's selected slot loses its save (slots 0 to 2 only).
    void DeleteSaveSlot();
    // Shows the popup over the game, taking it (a popup shown before is destroyed).
    void SetPendingPopup(PendingPopup* popup);
    PendingPopup* GetPendingPopup() const { return m_pendingPopup; }
    // A level asked for by the scripts: taken over by the next frame, which schedules the restart.
    // A null texture name leaves the background as it is; an empty one clears it.
    void RequestLevel(const char* worldPath, const char* textureName);

    // Runs the configuration files and "-cfg" chunks into the settings.
    void LoadConfiguration();
    // "Data/Main.Clumps", then with loose files every other "Data/*.Clumps" but the engine's and
    // the test's lists.
    void LoadClumpLists();
    // Every "Data/*.Clumps" but the main, engine and test lists, with loose files.
    void LoadOtherClumpLists();
    // Creates the line table through the text layer, which chooses the language and mounts its
    // localised pack; without the layer only the configured language's pack is mounted.
    void StartText();

    const Array<String>& GetConfigChunks() const { return m_configChunks; }
    u64 GetLobbyToJoin() const { return m_lobbyToJoin; }
    AppSettings& GetMutableSettings() { return m_settings; }
    LoadingScreen& GetLoadingScreen() { return m_loadingScreen; }
    s32 GetPhase() const { return m_phase; }
    bool IsFocusPaused() const { return focusPaused != 0; }

    // The published application as the game's, or null.
    static QuillApp* GetQuill();
    // The "app" functions of the game application (and the engine application's); once.
    static void RegisterAppScriptFunctions();

    // Requests and state the script functions write and Update consumes; each request is a
    // one-frame signal, cleared when acted on.
    String requestedLevel;
    String nextLevel;
    u8 useNextLevel = 0;
    u8 restartRequested = 0;
    u8 continueFromAutosave = 0;
    u8 loadLevelRequested = 0;
    u8 quitToMenuConfirmed = 0;
    u8 continueRequested = 0;
    u8 exitRequested = 0;
    // The next game loads a save (set with its save name); the rules then restore the checkpoint they
    // already hold rather than read the save again.
    u8 loadRequested = 0;
    u8 pausePending = 0;
    u8 hudMemory = 1;
    u8 popupsEnabled = 1;
    // The configuration's test.enablePopups: on sets the popups flag; off clears it only while no
    // popup is pending, so the one queued is still shown.
    void ApplyPopupsSetting(bool enabled);
    // The configuration's resource switches, before the types register; the included
    // intermediate-data paths are replaced only when the configuration lists them.
    void ApplyResourceSwitches();
    // After the types register: demo mode on an installation that has its manifest marks the
    // resource layer's demo build.
    void ApplyDemoSwitch();
    u8 focusPaused = 0;
    u8 scriptPaused = 0;
    u8 debugInput = 0;

private:
    // Updates the session manager with no time passing until it has a current game session.
    bool WaitForSession(AppGameLayer& game);
    // A new local game on the configured level and mission, with its computer players, in the
    // session just made.
    bool StartDefaultLocalGame(AppGameLayer& game);
    void StartSounds();
    void ActOnRequests();
    void StartDemoSession();
    void UpdateDemoSession(float dt);
    void DestroyPendingPopup();
    void WaitForDebugger();
    // The level's meshes, textures, animations, rigid bodies and rigs that nothing holds, with the
    // device held; the counts are logged.
    void UnloadLevelResources();

    Array<String> m_configChunks;
    u64 m_lobbyToJoin = 0;
    s32 m_phase = kPhaseNone;
    LoadingScreen m_loadingScreen;
    bool m_returning = false;
    // The session ended the match: the frame's requests return to the front end, outside the
    // session's own update, which the reset would delete under it.
    bool m_returnPending = false;
    bool m_menuQuit = false;
    bool m_sessionManagerMade = false;
    bool m_demoSessionRunning = false;
    PendingPopup* m_pendingPopup = nullptr;
};
