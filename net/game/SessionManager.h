#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "net/game/GameSession.h"
#include "net/game/SessionStack.h"
#include "net/lobby/NetLobby.h"

class GameProfile;
class NetSessionInfo;
class SessionManagerCallbacks;

// The application's network settings (its "net" configuration table).
struct SessionSetupParams
{
    enum Flags : u32
    {
        kNatFilter = 0x1,
        kPolice = 0x2,
        kHostRelay = 0x4,
        kClientServer = 0x8,
        kSyncTracing = 0x100,
        kSkillFilter = 0x200,
        kAutoHD = 0x400,
        kSyncedInputDelay = 0x4000,
    };

    String classPrefix;
    s32 maxPlayers = 0;
    s32 maxTeams = 0;
    s32 gameTimeout = 1;
    s32 loadTimeout = 30;
    u32 flags = kPolice | kSkillFilter | kAutoHD | kSyncedInputDelay;
    String gameName;
    s32 inputDelay = 2;
    // Lock-step input files: 0 off, 1 record, 2 play back; the folder (ending in its separator) and the file to
    // play back (empty: the newest automatic recording).
    s32 recordMode = 0;
    String recordDirectory;
    String playbackFile;
};

// The one object that owns network play: the signed-in player's profile, the lobby that advertises and finds
// sessions, the stack of game sessions and the match state the menus read. The application creates it at start-up,
// updates it every frame and hears of launches, starts, pauses and ends through SessionManagerCallbacks. The game
// derives its own manager, created by name from the application's class prefix. Main thread only.
class SessionManager : public GameSessionCallbacks, public NetLobbyCallbacks
{
public:
    enum MatchState : s32
    {
        kNoSession = 0,
        kInSession = 1,
        kPartyLobby = 2,
        kMatchmaking = 3,
        kMatchLobby = 4,
    };
    using Creator = SessionManager* (*)();

    SessionManager();
    ~SessionManager() override;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // The class named prefix + "SessionManager" (registered beforehand), initialised and made the global one;
    // null when no such class is registered.
    static SessionManager* Create(const SessionSetupParams& params, SessionManagerCallbacks* app);
    static void Destroy();
    static SessionManager* Get();
    static void RegisterClass(const char* name, Creator creator);
    // The "setup" script library's functions.
    static void RegisterScriptFunctions();

    void Initialize(SessionManagerCallbacks* app, const SessionSetupParams& params);
    void Update(float dt);

    // Hosting, searching and joining; result codes as the network session's, plus 2 (no lobby), 5 (host type not
    // allowed for the profile) and 11 (no such search result).
    s32 HostGame(u32 hostType, bool oneTeam);
    bool FindGames(u32 hostType);
    s32 JoinGame(s32 index);
    u32 GetNumGames() const;
    // The lobby's handle of the search result at a position (-1 past the end or without a lobby), and the result
    // of a handle (null when none).
    s32 GetGameHandle(u32 position) const;
    const NetSessionInfo* GetGame(s32 handle) const;
    bool IsSearching() const;
    void FillSessionInfo(NetSessionInfo& info, u32 hostType, bool hosting, bool oneTeam) const;

    GameSession* GetCurrentGameSession() const;
    GameSession* GetTopSession() const;
    SessionStack& GetStack() { return m_stack; }
    void StartMatch(s32 delayTicks);
    void EnterGame();
    void BeginPlay();
    // Connection policing off for every stacked session (while a match loads).
    void StopPolicing();
    // Milliseconds every later Update sleeps (a test of slow frames).
    void SetStall(u32 milliseconds) { m_stall = milliseconds; }
    // Seconds of play before connection policing starts.
    static constexpr float kPolicingDelay = 10.0f;
    void EndMatch(s32 outcome);
    void Reset();
    void SendPlayerInfo();
    // Appends the outcome to the player's "Outcome" statistic, then runs the statistics-changed callback.
    static void RecordPlayerOutcome(s32 player, s32 outcome);

    s32 GetMatchState() const { return m_matchState; }
    void SetMatchState(s32 state) { m_matchState = state; }
    s32 GetCreationError() const { return m_creationError; }
    GameProfile* GetProfile() const { return m_profile; }
    const SessionSetupParams& GetParams() const { return m_params; }
    // The flags word travels with every later launch.
    void SetFlags(u32 flags) { m_params.flags = flags; }
    // The error dialogs the connection check raised (title and text line codes), for the menus and tests.
    u32 GetErrorDialogs() const { return m_errorDialogs; }
    // The system line code of a session error code's text (kLC_ErrorUnknown for a code without one); the NAT
    // class of this machine picks between the texts of codes 11 and 13.
    static s32 GetNetworkErrorLineCode(s32 code, u32 natClass);
    // That line code's text.
    static const char* GetNetworkErrorText(s32 code);
    // The stacked session of a host type (type 0 also matches a session without a network session), from the
    // top down; null when none.
    GameSession* FindSessionByHostType(u32 hostType) const;
    // The lobby advertises the session when the local player hosts its network session.
    void AdvertiseSession(GameSession& session);
    // Pops the stack down to the session of a host type (0 also matches one without a network session), which
    // is advertised and unlocked; the stack emptied means no session.
    void PopToHostType(u32 hostType);
    // The lobby stops searching; while a party searches, only its host's lobby does.
    void StopFind();
    // A party's search ended by its host (NetMsgStopFind): back to the party's lobby.
    void OnPartySearchStopped();
    // Tells a human player of the session that the local player muted (or unmuted) it. Without a voice layer
    // nobody is heard, so nobody is muted or talking here.
    void SetMute(GameSession& session, s32 player, bool muted);
    bool IsMuted(s32 /*player*/) const { return false; }
    bool IsTalking(s32 /*player*/) const { return false; }
    s32 GetLastErrorCode() const { return m_lastErrorCode; }

    // The game's classes.
    virtual GameSession* CreateGameSession() { return new GameSession(this); }
    virtual SetupData* CreateSetupData(u32 players, u32 teams);
    virtual GameProfile* CreateProfile(u32 user);

    // GameSessionCallbacks
    void OnMatchStart(GameSession& session, SetupData& setup) override;
    void OnMatchStartupComplete(GameSession& session) override;
    void OnMatchEnded(GameSession& session) override;
    void OnMatchPaused(GameSession& session) override;
    void OnMatchResumed(GameSession& session) override;
    void OnLaunchReceived(GameSession& session, s32 delay, u32 flags) override;
    // While a game runs in the current session, records the player's outcome.
    void OnPlayerLeft(GameSession& session, s32 player, s32 reason) override;

    // NetLobbyCallbacks
    void OnLobbyEvent(s32 event, s32 handle) override;

private:
    GameSession* PushSession(u32 hostType, const NetSessionInfo& info);
    void PopSession();
    void RetireAll();
    void EnsureLobby(u32 hostType);
    void CheckConnection();
    bool IsGameRunning() const;

    SessionSetupParams m_params;
    SessionManagerCallbacks* m_app = nullptr;
    GameProfile* m_profile = nullptr;
    NetLobby* m_lobby = nullptr;
    SessionStack m_stack;
    s32 m_matchState = kNoSession;
    s32 m_creationError = 0;
    u32 m_errorDialogs = 0;
    u32 m_stall = 0;
    s32 m_lastErrorCode = 0;
    const NetSession* m_reportedLoss = nullptr; // the session whose loss the in-game dialog reported
    bool m_searching = false;
};
