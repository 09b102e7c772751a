#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "net/game/GameProfile.h"
#include "net/game/GameSession.h"
#include "net/game/SessionStack.h"
#include "net/lobby/NetLobby.h"
#include "net/platform/NetNotifier.h"
#include "reflection/RTTIObject.h"

class File;
class NetSessionInfo;
class NetVoiceChat;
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
        kDemoMode = 0x800,
        kWriteStats = 0x1000,
        kTelemetry = 0x2000,
        kSyncedInputDelay = 0x4000,
    };

    String classPrefix;
    s32 maxPlayers = 0;
    s32 maxTeams = 0;
    s32 gameTimeout = 1;
    s32 loadTimeout = 30;
    // The program's build numbers (the first also names crash dumps).
    u32 buildNumberA = 1;
    u32 buildNumberB = 1;
    u32 flags = kPolice | kSkillFilter | kAutoHD | kSyncedInputDelay;
    String gameName;
    s32 inputDelay = 2;
    // Lock-step input files: 0 off, 1 record, 2 play back; the folder (ending in its separator) and the file to
    // play back (empty: the newest automatic recording).
    s32 recordMode = 0;
    String recordDirectory;
    String playbackFile;
    // A platform lobby to join once the manager runs ("+connect_lobby"; 0: none).
    u64 connectLobby = 0;
};

// The local date and time a match began.
struct MatchStartTime
{
    s32 year = 0;
    u8 month = 0;
    u8 weekday = 0;
    u8 day = 0;
    u8 hour = 0;
    u8 minute = 0;
    u8 second = 0;
};

// The one object that owns network play: the signed-in player's profile, the lobby that advertises and finds
// sessions, the notifier, the voice layer, the stack of game sessions and the match state the menus read. The application creates it at start-up,
// updates it every frame and hears of launches, starts, pauses and ends through SessionManagerCallbacks. The game
// derives its own manager, created by name from the application's class prefix. Main thread only.
// Reflected so that data can name the classes, which only Create makes: a manager owns the process's
// network state, so neither type record has a factory.
class SessionManager : public RTTIObject,
                       public GameSessionCallbacks,
                       public NetLobbyCallbacks,
                       public GameProfileCallbacks,
                       public NetNotifierCallbacks
{
    QUILL_RTTI(SessionManager)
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
    // The profile follows the user; without one, one is made for the user and bound to the voice layer, the
    // stacked sessions and the lobby.
    void SelectProfile(u32 user, bool fresh);

    // Hosting, searching and joining; result codes as the network session's, plus 2 (no lobby, or for a LAN
    // session no free port of the LAN lobby to advertise it), 5 (host type not allowed for the profile) and 11
    // (no such search result).
    s32 HostGame(u32 hostType, bool oneTeam);
    bool FindGames(u32 hostType);
    s32 JoinGame(s32 index);
    u32 GetNumGames() const;
    // The lobby's handle of the search result at a position (-1 past the end or without a lobby), and the result
    // of a handle (null when none).
    s32 GetGameHandle(u32 position) const;
    const NetSessionInfo* GetGame(s32 handle) const;
    bool IsSearching() const;
    void FillSessionInfo(NetSessionInfo& info, u32 hostType, bool hosting, bool oneTeam);

    // Party matchmaking. The party's host joins the next search result that seats the party, or hosts a party
    // match for the party's players when none does; a result code.
    s32 MatchmakeNext();
    // Joins the lobby of the notifier's pending join request through a platform lobby; whether the join started.
    bool JoinInvitedLobby();
    // Joins the session of a platform identifier (a party match the party's host announced); 0 joins nothing.
    // Whether the join started, also kept as the invited join under way.
    bool JoinSessionById(u64 sessionId);
    // The local host changes the kind of its lobby: NetMsgMutateType with the new setup goes to the session.
    // False for a type the profile may not use, a session that is not the local host's lobby, or one holding more
    // players than the type has slots.
    bool MutateType(u32 hostType, bool oneTeam);
    // Every member takes a type the host sent: the session's description and game setup, its advertisement, and
    // the match state between a party's lobby (type 5) and a match lobby.
    void ApplySessionType(u32 hostType, bool oneTeam, const SetupData& received);
    // A party member could not follow into the party match of this identifier: the match fails (error 24), which
    // takes the party back to its lobby.
    void OnPartyJoinFailed(u64 sessionId);
    // Every player of the party match is ready: its host's network session starts the launch arbitration.
    void StartPartyMatchLaunch();
    // An expired hosted match tells its players (every frame of matchmaking).
    void SendMatchExpired();
    // The voice layer, made once a session is hosted or joined.
    void CreateVoiceChat();
    // An accepted lobby invitation or "+connect_lobby": the current game ends, or a reset joins the lobby.
    void OnJoinRequested(u32 user) override;
    // Seconds a newly seated party and a joiner's knock push a party match's expiry on.
    static constexpr float kPartySeatedWait = 30.0f;
    static constexpr float kJoinerWait = 10.0f;

    // In party matchmaking the party's session; otherwise the topmost session past its connecting states.
    GameSession* GetCurrentGameSession() const;
    GameSession* GetTopSession() const;
    SessionStack& GetStack() { return m_stack; }
    void StartMatch(s32 delayTicks);
    // The host's launch arrived: the lobby stops advertising, the players are ordered and every session enters the
    // game.
    void EnterGame();
    // Humans first, then the two computer kinds in turn, in the network session's player table and the setup alike.
    static void OrderPlayers(GameSession& session);
    // Play began after loading: the telemetry clock and the match's start time, policing after a delay.
    void BeginPlay();
    // Connection policing off for every stacked session (while a match loads).
    void StopPolicing();
    // Milliseconds every later Update sleeps (a test of slow frames).
    void SetStall(u32 milliseconds) { m_stall = milliseconds; }
    // Seconds of play before connection policing starts.
    static constexpr float kPolicingDelay = 10.0f;
    // Seconds between two writes of the telemetry log.
    static constexpr float kTelemetryInterval = 5.0f;
    // Outcome 0: no result (a reset); 4: the match was left; others are results of the game, kept among the
    // profile's recent matches.
    void EndMatch(s32 outcome);
    void Reset();
    // NetMsgPlayerInfo of the local profile on every stacked session; part 1 adds the leaderboard page.
    void SendPlayerInfo(u32 parts);
    // Appends the outcome to the player's "Outcome" statistic, then runs the statistics-changed callback.
    static void RecordPlayerOutcome(s32 player, s32 outcome);
    // Writes the match's telemetry file anew (through WriteTelemetry) and restarts its clock.
    void WriteTelemetryLog();
    // "Telemetry/Telemetry_<month><day><year>_<hour><minute><second>.log" of the match's start, under the user
    // folder.
    static void GetTelemetryFileName(const MatchStartTime& start, String& name);
    const MatchStartTime& GetMatchStartTime() const { return m_matchStart; }
    // NetMsgExitMatch: the next Reset ends the match with outcome 4.
    void SetEndWithOutcome4() { m_endWithOutcome4 = true; }
    NetNotifier* GetNotifier() const { return m_notifier; }
    s32 GetMatchmakingCounter() const { return m_matchmakingCounter; }
    s32 GetPlayerLimit() const { return m_playerLimit; }
    bool IsInviteJoinUnderway() const { return m_inviteJoin; }

    s32 GetMatchState() const { return m_matchState; }
    void SetMatchState(s32 state) { m_matchState = state; }
    s32 GetCreationError() const { return m_creationError; }
    s32 GetLobbyState() const { return m_lobbyState; }
    GameProfile* GetProfile() const { return m_profile; }
    // Why the session last started over for the title screens: kResetProfileChanged once the
    // profile changed, 0 for none; cleared as read.
    static constexpr s32 kResetProfileChanged = 3;
    s32 TakeResetReason()
    {
        const s32 reason = m_resetReason;
        m_resetReason = 0;
        return reason;
    }
    NetVoiceChat* GetVoice() const { return m_voice; }
    NetLobby* GetLobby() const { return m_lobby; }
    const SessionSetupParams& GetParams() const { return m_params; }
    // The flags word travels with every later launch.
    void SetFlags(u32 flags) { m_params.flags = flags; }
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
    // Mutes (or unmutes) a human player of the session for the local player: the voice layer, the player, and the
    // player's voice permission.
    void SetMute(GameSession& session, s32 player, bool muted);
    bool IsMuted(s32 player) const;
    bool IsTalking(s32 player) const;
    // Every human player of every stacked session hears again whether the local player mutes it.
    void ResendMuteStates();
    // Whether the local player hears a player: a human other than the local one, not muted either way, on the
    // local team, or on another team where the session allows it (a party match over, outside play, or a game of
    // two). Given to the network session and the voice layer, and answered.
    bool UpdateVoicePermission(GameSession& session, s32 player);
    void RefreshVoicePermissions();
    s32 GetLastErrorCode() const { return m_lastErrorCode; }
    // Whether the link to a session was lost during play since the manager was made (resets keep it).
    bool WasMatchLost() const { return m_matchLost; }

    // The game's classes.
    virtual GameSession* CreateGameSession() { return new GameSession(this); }
    virtual SetupData* CreateSetupData(u32 players, u32 teams);
    virtual GameProfile* CreateProfile(u32 user);

    // The manager's hooks, in the order the game's manager may replace them.
    virtual void SetMode(s32 mode) { m_mode = mode; }
    virtual s32 GetMode() const { return m_mode; }
    // Creates the map and mission lists when needed and empties the map lists, which the registry's map source
    // fills again (before every host and join).
    virtual void ClearMapLists();
    virtual void OnInitialized() {}
    virtual void OnFullReset() {}
    // A newcomer to the current session receives the current map.
    virtual void OnPlayerJoinedCurrent(s32 player, GameSession& session);
    virtual void ApplySetupDefaults(SetupData& /*setup*/, u32 /*hostType*/) {}
    virtual u32 GetSearchFlags() const { return 0; }
    virtual void OnSessionInfoFilled(bool /*hosting*/, NetSessionInfo& /*info*/) {}
    // The lobby's next untried search result, -1 when none.
    virtual s32 NextJoinCandidate();
    // A non-zero answer is an error code that fails a session as it starts.
    virtual s32 CheckSessionStart(GameSession& /*session*/) { return 0; }
    // The advertised name: the settings' game name, else the player's; its length.
    virtual u32 GetGameName(WString& name) const;
    // Seconds added to a new party match's expiry.
    virtual float GetMatchWait() const { return 0.0f; }
    // The telemetry of the match into its file; nothing is written here.
    virtual void WriteTelemetry(File& /*file*/) {}

    // GameSessionCallbacks
    u32 GetBuildNumberA() const { return m_params.buildNumberA; }
    u32 GetBuildNumberB() const { return m_params.buildNumberB; }
    s32 OnSessionStarted(GameSession& session) override;
    void OnMatchActivity(GameSession& session) override;
    s32 GetLocalPlayerForHostType(u32 hostType) override;
    u64 GetSessionIdForHostType(u32 hostType) override;
    void WriteJoinInfo(Stream& stream) override;
    bool IsCurrentSession(const GameSession* session) const override;
    // A party member asks for a seat in a party match: the party's own members keep the slot they asked for (one
    // of the match's records), a foreign party gets the first free record unless another party is seated already.
    bool AssignPartySlot(GameSession& session, u64 partyId, s32 requested, s32& slot) override;
    // The host's verdict on a joiner's one byte (whether it is matchmaking): 0, 15 or 16.
    s32 ValidateJoin(GameSession& session, Stream& stream) override;
    void OnPlayerJoined(GameSession& session, s32 player) override;
    // While a game runs in the current session, records the player's outcome.
    void OnPlayerLeft(GameSession& session, s32 player, s32 reason) override;
    void OnJoinTypeChanged(GameSession& session, u32 joinType) override;
    void OnHostChanged(GameSession& session, s32 host) override;
    void OnMatchStart(GameSession& session, SetupData& setup) override;
    void OnMatchStartupComplete(GameSession& session) override;
    void OnMatchEnded(GameSession& session) override;
    void OnMatchPaused(GameSession& session) override;
    void OnMatchResumed(GameSession& session) override;
    void OnLaunchReceived(GameSession& session, s32 delay, u32 flags) override;

    // NetLobbyCallbacks
    void OnLobbyEvent(s32 event, s32 handle) override;

    // GameProfileCallbacks
    void OnProfileChanged(bool changed) override;
    void OnControllerLost() override;
    void OnProfileReady() override;
    void ViewInvites() override;
    bool InvitePlayer() override { return false; }

    // NetNotifierCallbacks
    void OnMuteListChanged() override;
    // The platform's overlay opened over the game and closed again: the application pauses and
    // resumes its sounds and the local player's input.
    void OnOverlayOpened() override;
    void OnOverlayClosed() override;
    void OnStorageChanged() override;
    void OnStorageRefreshed() override;

protected:
    // The local clock at the start of play.
    virtual MatchStartTime GetLocalTime() const;

private:
    void PopSession();
    void RetireAll();
    void EnsureLobby(u32 hostType);
    // The platform lobby for the join of an identifier, made and bound to the profile when needed.
    void EnsurePlatformLobby();
    // The search result being joined failed: it leaves the results, and the next untried one takes its position.
    void MarkCandidateTried();
    // A party match that failed or was lost while the party matchmakes: back to the party, and its host searches
    // again.
    void RecoverFailedPartyMatch(GameSession& failed);
    // A new session of a host type on the stack, its setup from the description (copied from `source` when given).
    GameSession* PushSession(const NetSessionInfo& info, const SetupData* source);
    // The socket's relay permission and play time-out from the settings.
    void ConfigureSocket();
    void BindProfile();
    // Makes the input device the active one, updating the input layer once first when it has no such device yet;
    // false (logged) when the device still does not exist.
    static bool ActivateInputDevice(s32 device);
    void CheckConnection();
    // Reset's way back to a lobby: a party match is left for its party, and a lobby the profile may keep is reset
    // for the next match (lobby state 2).
    void ReturnToLobby();
    // The in-game answer to a lost connection or a closed sign-in dialog: the gateway is released and ended.
    static void EndLostGame(GameSession& session);
    void ShowProfileEvent();
    static void OnEventDialogClosed(s32 result, void* manager);
    static void OnControllerDialogClosed(s32 result, void* manager);
    bool IsGameRunning() const;
    // The rules' readiness check; true without rules.
    bool AreRulesReady() const;
    void PauseRules();

    SessionSetupParams m_params;
    SessionManagerCallbacks* m_app = nullptr;
    GameProfile* m_profile = nullptr;
    s32 m_mode = 1;
    NetVoiceChat* m_voice = nullptr;
    NetNotifier* m_notifier = nullptr;
    NetLobby* m_lobby = nullptr;
    SessionStack m_stack;
    s32 m_matchState = kNoSession;
    s32 m_lobbyState = 0;
    s32 m_creationError = 0;
    s32 m_joinCandidate = -1;
    s32 m_pendingInvite = -1;
    bool m_returnToParty = false;
    bool m_inviteJoin = false;
    s32 m_resetReason = 0;
    bool m_endWithOutcome4 = false;
    s32 m_matchmakingCounter = -1;
    s32 m_playerLimit = 0;
    const NetSession* m_refusedMutation = nullptr; // the session whose too small new type the log named
    float m_telemetryTimer = 1000000000.0f;
    MatchStartTime m_matchStart;
    String m_telemetryStamp;
    u32 m_stall = 0;
    s32 m_lastErrorCode = 0;
    const NetSession* m_reportedLoss = nullptr; // the session whose loss the in-game dialog reported
    bool m_matchLost = false;
    bool m_searching = false;
};
