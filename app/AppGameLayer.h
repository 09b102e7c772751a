#pragma once

#include "core/String.h"
#include "core/Types.h"

struct AppSettings;
struct AppViewFocus;
struct BindingWords;
class SessionManagerCallbacks;

// The game layer as the game's application sees it: the session manager and its current game
// session, the running game's rules and interface, the profile's saves and the modal dialog
// queue, and the sound categories the application pauses. The game comes later in the build,
// so it fills this in at start-up; every operation runs on the main thread. Defaults answer as
// a game layer that has no such service would.
struct AppInputEvent;

// What the title's save list shows of one slot; the values stand for an empty slot.
struct SaveSlotDetails
{
    String hero{"none"}; // "mirrow" or "dastro"
    s32 candy = 0;
    s32 level = 0;
    String costumes; // "Name:" per displayed costume, "NameUpgrade:" with its upgrade
    s32 seconds = 100000;
    String topItem;
};

class AppGameLayer
{
public:
    // Slot kinds the application gives session players.
    static constexpr s32 kSlotComputer = 7;
    static constexpr s32 kSlotComputerFlagged = 6;

    virtual ~AppGameLayer() = default;

    // The session manager made from the settings ("GameType", "maxPlayers", "maxTeams",
    // "loadTimeout", "gameTimeout", the flags, the record settings, "gameName") with the
    // application as its callbacks; false when none could be made.
    [[nodiscard]] virtual bool CreateSessionManager(const AppSettings& settings, u64 lobbyToJoin,
                                                    SessionManagerCallbacks* callbacks) = 0;
    virtual void DestroySessionManager() = 0;
    virtual bool HasSessionManager() const = 0;
    virtual void UpdateSessionManager(float dt) = 0;
    virtual bool HasCurrentSession() const = 0;
    // A join of an invited lobby is under way (the configured game waits for it).
    virtual bool IsJoiningInvitedLobby() const { return false; }
    // The link to a session was lost during play in this run.
    virtual bool WasMatchLost() const { return false; }
    // The session's flag that a level load was asked for (by the quit to the menu or a launch).
    virtual bool TakeLevelLoadingFlag() { return false; }
    virtual void SetLevelLoadingFlag() {}
    virtual void SelectProfile(s32 index) { (void)index; }
    virtual void ResetInputRouting() {}
    virtual void UpdateRichPresence(float dt) { (void)dt; }

    // The cause of a session layer's error code in words, for the log.
    virtual const char* DescribeSessionError(s32 code) const
    {
        (void)code;
        return "an error of the session layer";
    }
    // Hosting and joining: 0 when the session was made, else the session layer's code.
    [[nodiscard]] virtual s32 Host(bool network) = 0;
    // Searches and joins the first session found; false when none was joined.
    [[nodiscard]] virtual bool Join() = 0;

    // The current game session's setup; each does nothing without a session, and a player or
    // team outside the session's is ignored.
    virtual s32 GetPlayerCount() const = 0;
    virtual void SetMap(s32 mapId) = 0;
    virtual void SetMission(s32 missionId) = 0;
    // An empty name clears the level file (the map's own level is used).
    virtual void SetLevelFile(const char* file) = 0;
    virtual void SetMissionFile(const char* file) = 0;
    // Whether the level list holds a level (or a mission) of that file name, ignoring case.
    virtual bool KnowsLevelFile(const char* file) const = 0;
    virtual bool KnowsMissionFile(const char* file) const = 0;
    virtual void SetSlot(s32 player, s32 kind) = 0;
    virtual void AssignTeam(s32 team, s32 player) = 0;
    virtual void SetSaveName(const char* name) = 0;
    [[nodiscard]] virtual bool StartMatch() = 0;

    // The running game: a current session whose rules exist; with players, the rules hold one.
    virtual bool IsGameRunning() const = 0;
    virtual bool IsGameRunningWithPlayers() const { return IsGameRunning(); }
    // The current session plays in lock-step with network players joined.
    virtual bool IsLockstepWithJoinedPlayers() const { return false; }
    // The local player's input reads as idle while frozen (the platform's interface is over the game).
    virtual void FreezeLocalPlayerInput(bool frozen) { (void)frozen; }
    // Ends the current game's rules (nothing when no game runs).
    virtual void EndRules() = 0;
    // The lock-step side of a level load: the pause stack emptied, the gateway's pauses
    // released and, when it started or its lobby holds a human player, the gateway stopped.
    virtual void StopGatewayForLevelLoad() {}
    virtual void ResetSessionManager() {}
    virtual void PushPause() {}
    virtual void PopPause() {}
    virtual void ReleaseSessionPause() {}
    // The gateway's quit with the save flag (DoQuitToMenu, QuitToMenu); nothing without a gateway.
    virtual void QuitThroughGateway(bool save) { (void)save; }
    // One more lock-step tick through a pause of the current session's match.
    virtual void StepSimulation() {}
    // An input event no handler of the application used, offered to the rules while the game
    // runs under a lock-step gateway; true when the rules used it.
    virtual bool OfferInputEvent(const AppInputEvent& event)
    {
        (void)event;
        return false;
    }
    // The application closes with a game running: the rules store the save slot in use
    // ("susres.sav") before the game ends.
    virtual void SaveSuspendState() {}

    // The rules' in-game interface: the pause request, the screen state (1: the pause screen)
    // and whether the current screen is the main one.
    virtual bool TakePauseRequest() { return false; }
    // A pause press on the active input device this frame; countersDiffer: the current player's
    // two pause counters differ.
    virtual bool TakePausePress(bool& countersDiffer)
    {
        countersDiffer = false;
        return false;
    }
    virtual s32 GetInterfaceState() const { return 0; }
    virtual bool IsOnMainScreen() const { return false; }
    // The rules' screen lock: while it is above 0 no in-game screen may open.
    virtual s32 GetScreenLock() const { return 0; }
    // Opens the named screen (the empty name: the pause screen) and pauses the local player's
    // controller.
    virtual void OpenScreen(const char* name) { (void)name; }
    virtual void LeaveInterface() {}
    virtual void ResetHud() {}
    // The local player's HUD pushes its values into its movies; once per rendered frame of a running game.
    virtual void DisplayHud() {}
    // The running game's HUD movie (its first that exists) on or off the Flash layer's update
    // list, which feeds the listed movies the players' input: off while a modal dialog shows, on
    // again once none does. The rules keep whether it is listed; a new game's HUD starts unlisted.
    virtual void ListHudForUpdate(bool listed) { (void)listed; }
    virtual bool IsSimulationIdle() const { return false; }
    // The frame's viewer: the render camera of a game with players and the local player; false
    // when no camera exists.
    virtual bool GetViewFocus(AppViewFocus& focus)
    {
        (void)focus;
        return false;
    }
    // The current player's confirm button is held.
    virtual bool IsConfirmDown() const { return false; }
    // The remote debug service, which can hold the start-up until a debugger connects: started
    // (when the settings ask for it) before the start-up's wait and stopped at shut-down; whether it
    // exists and whether a debugger is connected now. SetDebugServiceWaiting(true) comes as the
    // start-up begins to wait for a debugger, (false) once the start-up is done, just before the
    // front end.
    virtual void StartDebugService(const AppSettings& settings) { (void)settings; }
    virtual void StopDebugService() {}
    virtual bool HasDebugService() const { return false; }
    virtual bool PollDebugConnection() { return true; }
    virtual void SetDebugServiceWaiting(bool waiting) { (void)waiting; }

    // The user's music and effects volume factors from the options; 1.0 each without options.
    virtual void GetVolumeFactors(float& music, float& effects) const { music = effects = 1.0f; }
    // Sound: categories by name, every sound, the music.
    virtual void PauseSoundCategory(const char* category, bool paused)
    {
        (void)category;
        (void)paused;
    }
    virtual void StopAllSounds() {}
    virtual void SetNoMusic() {}
    // A music still fading out stops at once.
    virtual void StopMusicFade() {}
    // Switches the music by name ("Title", "Credits").
    virtual void PlayMusic(const char* name) { (void)name; }

    // The front end. The reason the session manager last reset for (0 for none), cleared as read;
    // 3 is a change of profile.
    virtual s32 TakeResetReason() { return 0; }
    // Asks the profile to read its slots' details.
    virtual void BeginLoadSaveDetails() {}
    // The slot's details from its save text; false for an empty, unreadable or damaged slot.
    virtual bool ReadSaveSlotDetails(s32 slot, SaveSlotDetails& out)
    {
        (void)slot, (void)out;
        return false;
    }
    // Deletes the save of the selected slot when it is 0 to 2.
    virtual void DeleteSelectedSave() {}
    // The first player whose start or confirm button is down becomes the current player (the two
    // players' devices swap); answers that player's index, -1 when nobody presses.
    virtual s32 AssignPlayerWithStartOrConfirm() { return -1; }

    // Saves. The selected slot's save text, under the profile's lock, when the save system is
    // ready and not busy; false otherwise.
    [[nodiscard]] virtual bool ReadSlotText(String& text)
    {
        (void)text;
        return false;
    }
    // The profile's custom keyboard (or game-pad) bindings become these; false without a profile.
    virtual bool StoreProfileBindings(bool keyboard, const BindingWords& bindings)
    {
        (void)keyboard, (void)bindings;
        return false;
    }
    // The dialog that tells the player a stored file could not be used.
    virtual void ShowStorageDialog() {}
    virtual bool HasAutoSave() { return false; }
    virtual void SetSaveSlot(s32 slot) { (void)slot; }
    virtual void AutoSave(const char* fileName) { (void)fileName; }

    // The modal dialog queue. A text that begins with '*' names a line code; timeout is in seconds
    // (-1 for none).
    using DialogCallback = void (*)(s32 answer, void* user);
    virtual void QueueDialog(const char* title, const char* body, s32 buttonSet, DialogCallback callback, void* user,
                             float timeout = -1.0f)
    {
        (void)title, (void)body, (void)buttonSet, (void)callback, (void)user, (void)timeout;
    }
    virtual u32 GetDialogCount() const { return 0; }
    virtual u32 GetDialogChangeCount() const { return 0; }
    // The newest dialog's title and body (UTF-8) and button set.
    virtual void GetNewestDialog(String& title, String& body, s32& type) const
    {
        title = String();
        body = String();
        type = 0;
    }
};
