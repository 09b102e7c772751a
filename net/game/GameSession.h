#pragma once

#include "core/Array.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/LockstepInputGateway.h"
#include "net/session/NetSessionCallbacks.h"
#include "sim/SimHooks.h"

class GameProfile;
class GameSession;
class NetMsgPlayerInfo;
class Stream;
class NetSession;
class NetSessionInfo;
class RTTIObject;
class SetupData;

// What a game session reports to its owner, the session manager, and asks of it.
class GameSessionCallbacks
{
public:
    virtual ~GameSessionCallbacks() = default;
    // The network session started (hosted or joined): a non-zero answer is an error code that fails it.
    virtual s32 OnSessionStarted(GameSession& /*session*/) { return 0; }
    // Someone knocked at the host's session (a party match's expiry is pushed back).
    virtual void OnMatchActivity(GameSession& /*session*/) {}
    virtual s32 GetLocalPlayerForHostType(u32 /*hostType*/) { return -1; }
    virtual u64 GetSessionIdForHostType(u32 /*hostType*/) { return 0; }
    // A joiner of a party asks for a seat: true with the slot (-1: the first free one), false refuses it.
    virtual bool AssignPartySlot(GameSession& /*session*/, u64 /*partyId*/, s32 requested, s32& slot)
    {
        slot = requested;
        return true;
    }
    // The host's verdict on a joiner's join information: 0 accepts, else an error code.
    virtual s32 ValidateJoin(GameSession& /*session*/, Stream& /*stream*/) { return 0; }
    // What a joiner sends with its request.
    virtual void WriteJoinInfo(Stream& /*stream*/) {}
    virtual bool IsCurrentSession(const GameSession* /*session*/) const { return true; }
    virtual void OnJoinTypeChanged(GameSession& /*session*/, u32 /*joinType*/) {}
    virtual void OnHostChanged(GameSession& /*session*/, s32 /*host*/) {}
    virtual void OnMatchStart(GameSession& /*session*/, SetupData& /*setup*/) {}
    virtual void OnMatchStartupComplete(GameSession& /*session*/) {}
    virtual void OnMatchEnded(GameSession& /*session*/) {}
    virtual void OnMatchPaused(GameSession& /*session*/) {}
    virtual void OnMatchResumed(GameSession& /*session*/) {}
    virtual void OnPlayerJoined(GameSession& /*session*/, s32 /*player*/) {}
    // Told first, for every leave the network session reports (reason 23: the session is closing).
    virtual void OnPlayerLeft(GameSession& /*session*/, s32 /*player*/, s32 /*reason*/) {}
    // The launch message of the host reached this machine.
    virtual void OnLaunchReceived(GameSession& /*session*/, s32 /*delay*/, u32 /*flags*/) {}
};

// One game as the lobby and the match see it: its network session (null for a local game), its setup, the
// lock-step gateway while a match is played and a stack of pause requests. A networked session's setup changes
// are sent to the host and applied when they come back; a local one applies them at once. While a match runs the
// session is the simulation's active session and feeds the worlds' input from the gateway. Main thread only.
class GameSession : public DeterministicGatewayCallbacks, public NetSessionCallbacks, public ISimSession
{
public:
    explicit GameSession(GameSessionCallbacks* owner = nullptr);
    ~GameSession() override;
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // The session nearly every query works on, and the one that owns a network session.
    static GameSession* GetCurrent();
    static void SetCurrent(GameSession* session);
    static GameSession* FindByNetSession(const NetSession* session);

    // Takes ownership of the network session and of the setup.
    void SetNetSession(NetSession* session);
    void SetSetup(SetupData* setup);
    NetSession* GetNetSession() const { return m_net; }
    SetupData* GetSetup() const { return m_setup; }
    DeterministicGateway* GetGateway() const { return m_gateway; }
    bool IsNetworked() const;
    bool IsLocalHost() const;
    s32 GetLocalPlayerIndex() const;
    // The game's rules object: made by class name when the match launches, deleted with the match. A session
    // makes "GameRules"; the game's session its own class.
    virtual RTTIObject* CreateRules();
    void CreateRulesObject();
    void DestroyRules();
    RTTIObject* GetRules() const { return m_rules; }
    // Seconds the match has run unpaused.
    float GetMatchTime() const { return m_matchTime; }
    // Appends the match time to the global statistic "MatchTime", then OnMatchTimeRecorded; party sessions record
    // none.
    void RecordMatchTime(s32 outcome);
    // The rules' start and end of the game (OnGameStart, OnGameEnd), when the rules have them.
    void StartRules();
    void EndRules();
    // A match runs from the gateway's start until it is deleted.
    bool IsGameRunning() const { return m_gateway != nullptr && !m_gateway->IsStartPending(); }
    bool IsMatchRunning() const { return m_matchRunning; }
    void SetMatchRunning(bool running) { m_matchRunning = running; }
    // Connection policing starts once this many seconds of the running match have passed (0: not counting).
    void SetPolicingCountdown(float seconds) { m_policingCountdown = seconds; }
    float GetPolicingCountdown() const { return m_policingCountdown; }
    GameSessionCallbacks* GetOwner() const { return m_owner; }
    // The manager's profile (borrowed; the manager keeps it current); the network session takes its platform
    // profile.
    void SetProfile(GameProfile* profile);
    GameProfile* GetProfile() const { return m_profile; }

    // A game of one local human: a setup of one player, the gateway started at once.
    void StartLocalMatch(s32 inputDelay = 0);
    // Creates the gateway over the session's setup; the next Update starts it.
    void CreateGateway(s32 delay, bool syncedDelay);
    void StopGateway();
    void StopMatch() { StopGateway(); }
    // The local player's team gives up: a surrender command in the gateway's next tick (the manager's current
    // session only).
    void Surrender();
    // Leaving the running match on this machine: every pause released and the gateway ended (the rules' end of
    // game when `sameUser` is set); the end reaches the application at the next update.
    void QuitMatch(bool sameUser);
    void Update(float dt);

    // Setup commands: networked, sent to the host; else applied.
    // A map of the working list (0: none); one that a human player lacks gives way to the next playable one
    // forwards (or backwards), and when there is none nothing changes. An unlisted id is ignored.
    void SetMap(u32 mapId, bool backwards = false);
    // The map of that file name, listed under a new id when unknown; no playability check.
    void SetMapFile(const char* file);
    // A listed mission only.
    void SetMission(s32 missionId);
    void SetMissionFile(const char* file);
    void SetSlot(s32 player, s32 kind);
    void AssignTeam(s32 team, s32 player);
    // Networked from the lobby on: sent; else the game setup's difficulty.
    void SetAIDifficulty(s32 difficulty);
    // A team request, decided by the host; a local session moves the player at once. Nothing past the lobby,
    // outside the setup or in a one-team session.
    void RequestTeam(s32 team, s32 player);
    // The first free record from index 1 on becomes a computer player (kind 6 with the flag, else 7) on the
    // team; its index, -1 when none is free.
    s32 AddAI(s32 team, bool flagged);
    // A single team: the setup has one team, or the session is a party.
    bool IsOneTeam() const;
    // Map 0 always; another only when every human player's map list holds it.
    bool IsMapPlayable(u32 mapId) const;
    // A local session's one human player, named by the profile's name, ready at once, with every listed map.
    void SeatLocalPlayer();
    // The id of every map of the working list: the maps this machine has.
    static void ListLevelIds(Array<u32>& ids);
    // The host's launch once every player is ready (a local session launches at once): false when refused. A
    // party match launches again once its players entered the game through the arbitration's pre-launch.
    bool StartLaunch(s32 delay, u32 flags);
    // Called before the pre-launch and the launch messages go out.
    virtual void OnPreLaunch() {}
    // A player's skill rating for the lobby screens; no rating here.
    virtual s32 GetSkill(s32 /*player*/) const { return 0; }
    // The session was just reset for its lobby (the clocks cleared, the players not yet sorted out).
    virtual void OnResetForLobby() {}
    // The host's type change reached this machine: the network session takes the description and the game setup
    // follows the received one; the host then spreads its players over the teams again. False (and nothing
    // changed) when the network session refuses the description.
    bool ApplySessionInfo(const NetSessionInfo& info, const SetupData& received);
    // The host's sync tracing (launch flag 0x100) and synced input delay (0x4000), from the pre-launch or the
    // launch; the tracing turns the sync manager's background checksums on.
    void TakeLaunchFlags(u32 flags);
    bool GetSyncTracing() const { return m_syncTracing; }
    // The host's synced-input-delay flag of the last launch (the session's own flags in a local game).
    bool GetSyncedInputDelay() const { return m_syncedInputDelay; }
    void OnSetupReceived(s32 player);
    // After a match: the clocks, the expiry and the match flag cleared, the network session back in its lobby
    // state, OnResetForLobby, then every slot that no longer holds a connected human cleared.
    void ResetForLobby();
    // The host's launch: the match starts with the launch's delay when the host synchronises the delay, else with
    // this machine's recommended delay.
    void OnLaunch(s32 delay, u32 flags);
    // The delay the host's launch carries, the target of a synced delay: the configured input delay (the worst link
    // of the session is looked at, not turned into ticks).
    s32 GetLaunchValue() const override;
    // This machine's estimate of its links (the host scores are brought up to date on the way); 0 answered, which
    // the gateway raises to its least delay of 1 when more than one human plays.
    s32 GetRecommendedInputDelay() override;

    // Lock-step input and delay announcements of other players that arrive before this machine's gateway has
    // started (the peers do not start at the same moment); handed to the gateway once it has. Takes ownership.
    void KeepEarlyInput(s32 sender, InputMessage* message);
    void KeepEarlyDelay(s32 sender, s32 ticks);

    // A party match counts as expired once its elapsed time passes the expiry (0: never).
    void ExtendExpiry(float seconds);
    bool IsMatchExpired() const { return m_expiry > 0.0f && m_expiry < m_elapsed; }
    float GetExpiry() const { return m_expiry; }
    float GetElapsed() const { return m_elapsed; }
    // The host type of the network session's description, 0 without one.
    u32 GetHostType() const;
    // The setup's player records, 0 without a setup.
    u32 GetPlayerCount() const;
    // Players of that player's team whom the network session reports connected.
    s32 CountConnectedTeammates(s32 player) const;
    // The local player's information for the other players: name, identity and maps, the leaderboard page with
    // part 1 of the mask and the shared options with part 2 (both from the profile, when the session has one).
    void FillLocalPlayerInfo(NetMsgPlayerInfo& info, u32 parts) const;
    // Flushes and closes the gateway's recording (the crash filter's last step).
    void CloseRecording();
    // Hooks of the match's end: the local side lost (a party match), a player left a running party match, the
    // match time was recorded, the match's outcome.
    virtual void OnMatchLost(s32 /*outcome*/) {}
    // A player left a party match in play: outcome 2 closed its game, 4 was lost. Logged here.
    virtual void OnPlayerLeftMatch(s32 player, s32 outcome);
    virtual void OnMatchTimeRecorded(s32 /*outcome*/) {}
    virtual void OnMatchOutcome(s32 /*outcome*/) {}
    // A party match that entered the game.
    virtual void OnEnteredGame() {}
    // A party match whose local player is the last of its team connected is lost; otherwise the local player
    // leaves it.
    void EndCurrentMatch();

    void PushPause(float duration);
    void PopPause(bool all);
    u32 GetPauseDepth() const { return m_pauseStack.Count(); }
    // One tick through the lock-step pause, once the gateway's match runs the main world.
    void StepSimulation();

    // The local player's controller state for the next tick when no input stream feeds the main world (the idle
    // frame until set).
    void SetLocalInput(const InputFrame& frame) { m_localFrame = frame; }
    // The last tick's row as each player's frame (a zero frame for an empty slot).
    const Array<InputFrame>& GetTickFrames() const { return m_input.GetTickFrames(); }
    // The input streams' view of this session's gateway.
    LockstepInputGateway& GetInputGateway() { return m_input; }
    // Points the input streams at the current session's gateway (program start-up).
    static void RegisterInputGateway();
    // Gives the debug console the current session's gateway for its commands (program start-up).
    static void RegisterConsoleGateway();
    u32 GetConsumedTicks(s32 worldIndex) const;

    // DeterministicGatewayCallbacks
    void OnStart(SetupData& setup) override;
    void OnStartupComplete() override;
    void OnMatchEnded() override;
    void OnPaused() override;
    void OnResumed() override;
    // Runs on every machine at the command's tick, on behalf of the player who sent it.
    void OnDebugCommand(const char* command, s32 player) override;
    bool HasPlayerEntity(s32 player) override;
    // The rules' removal of the player's entity (when they hold one) and their surrender of a team.
    void OnRemovePlayerCommand(s32 player) override;
    void OnSurrenderCommand(s32 teamPlusOne) override;

    // NetSessionCallbacks
    s32 OnStarted() override;
    void WriteJoinInfo(Stream& stream) override;
    void OnMatchActivity() override;
    s32 GetLocalPlayerForHostType(u32 hostType) override;
    u64 GetSessionIdForHostType(u32 hostType) override;
    void OnJoinTypeChanged(u32 joinType) override;
    s32 ValidateJoin(Stream& stream) override;
    bool AssignPartySlot(u64 partyId, s32 requested, s32& slot) override;
    // Every player passed the launch arbitration: the pre-launch message with the manager's flags.
    void OnAllReady() override;
    void OnPlayerJoined(s32 slot) override;
    void OnPlayerLeft(s32 slot, s32 reason, bool local) override;
    void OnPlayerReset(s32 slot) override;
    void OnHostChanged(s32 host) override;
    void RunDeferred(NetMessage* message) override;

    // ISimSession
    void EndTick() override;
    void SetInsideTick(bool inside) override;
    bool IsInsideTick() const override;
    bool IsInputReady(s32 worldIndex) override;
    u32 CountReadyTicks(s32 worldIndex, u32 wanted) override;
    void ConsumeInput(s32 worldIndex, float period) override;
    bool HasJoinedNetworkPlayers() override;
    void ClearInputBuffers() override;
    SyncManager* GetSyncManager() override;
    void SetBackgroundChecksums(bool enabled) override { m_backgroundChecksums = enabled; }
    void TickRules(float dt) override;
    bool GetBackgroundChecksums() const { return m_backgroundChecksums; }
    // Whether the match's checksums cover the simulation: the host's launch flag in a networked session, the
    // session's own switch or the launch flag in a local one.
    bool TracesChecksums() const;

protected:
    static RTTIObject* CreateRulesNamed(const char* className);

private:
    // The platform's presence of the profile's player: playing, paused, playing again, the match over.
    enum Presence : s32
    {
        kPresencePlaying = 0,
        kPresencePaused = 1,
        kPresenceResumed = 2,
        kPresenceEnded = 3,
    };
    void SetPresence(s32 state) const;
    void SyncDroppedPlayers();
    // The log's line for a player who left the running match or whose link was lost.
    void ReportPlayerGone(s32 slot, s32 reason) const;
    void ApplyMap(u32 mapId);
    void ApplyMission(s32 missionId);
    void HandOverEarlyInput();
    void DropEarlyInput();

    struct EarlyInput
    {
        s32 sender;
        s32 ticks;               // a delay announcement when message is null
        InputMessage* message;
    };
    static constexpr u32 kMaxEarlyInput = 4096;

    GameSessionCallbacks* m_owner;
    GameProfile* m_profile = nullptr;
    NetSession* m_net = nullptr;
    SetupData* m_setup = nullptr;
    DeterministicGateway* m_gateway = nullptr;
    RTTIObject* m_rules = nullptr;
    Array<float> m_pauseStack;
    Array<EarlyInput> m_early;
    Array<u32> m_consumed;
    LockstepInputGateway m_input;
    InputFrame m_localFrame;
    bool m_matchRunning = false;
    bool m_backgroundChecksums = false;
    bool m_syncedInputDelay = false;
    bool m_syncTracing = false;
    float m_elapsed = 0.0f;
    float m_matchTime = 0.0f;
    float m_policingCountdown = 0.0f;
    float m_expiry = 0.0f;
};
