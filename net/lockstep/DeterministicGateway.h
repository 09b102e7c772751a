#pragma once

#include "core/Array.h"
#include "net/lockstep/InputQueue.h"
#include "sim/SyncManager.h"

class File;
class InputMessage;
class NetMessage;
class NetSession;
class SetupData;

// What the gateway tells the game session that owns it.
class DeterministicGatewayCallbacks
{
public:
    virtual ~DeterministicGatewayCallbacks() = default;
    virtual void OnStart(SetupData& /*setup*/) {}
    virtual void OnStartupComplete() {}
    virtual void OnMatchEnded() {}
    virtual void OnPaused() {}
    virtual void OnResumed() {}
    // The lock-step commands that reach the rules: a departed player's removal and a team's surrender (team + 1).
    virtual void OnRemovePlayerCommand(s32 /*player*/) {}
    virtual void OnSurrenderCommand(s32 /*teamPlusOne*/) {}
    // A debug command of the stream, as the player of the column (only when debug commands are enabled).
    virtual void OnDebugCommand(const char* /*command*/, s32 /*player*/) {}
    // Ending the match for every machine: the rules' end of game when they may end now.
    virtual void OnEndGame() {}
    // The input delay in ticks the links ask for (the target of the delay adjustment when the delay is not synced).
    virtual s32 GetRecommendedInputDelay() { return 0; }
    // The input delay the host's launch carries (the target when the delay is synced).
    virtual s32 GetLaunchValue() const { return 0; }
    // Whether the rules hold a player entity for the player (a human who left it behind can be rebuilt).
    virtual bool HasPlayerEntity(s32 /*player*/) { return false; }
};

// What the end of a match stops: by default every sound and every game pad's rumble; a test may watch them instead.
struct LockstepServices
{
    void (*stopAllSounds)() = nullptr; // null: the sound system's
    void (*stopAllRumble)() = nullptr; // null: the input system's
};

// The lock-step engine of a running match. It owns the match's copy of the setup and the input queues, decides
// whether the next simulation tick may run, hands each tick's row to the input stream, carries out commands
// between ticks, adds a checksum to the stream every 30 ticks and compares the players' checksums, and rebuilds
// the input of a player who leaves from the others' copies. Local input travels to every other connected human
// player; each machine thus runs the same rows. Main thread only.
class DeterministicGateway final
{
public:
    struct ChecksumRecord
    {
        s32 tick;
        u32 checksum;
    };
    struct ChecksumHistory
    {
        s32 tick;
        Array<u32> values;
        Array<u8> present;
    };

    static constexpr s32 kChecksumInterval = 30;
    static constexpr u32 kDelayCheckInterval = 15;
    static constexpr s32 kMaxInputDelay = 10;

    DeterministicGateway(DeterministicGatewayCallbacks* owner, NetSession* session);
    ~DeterministicGateway();
    DeterministicGateway(const DeterministicGateway&) = delete;
    DeterministicGateway& operator=(const DeterministicGateway&) = delete;

    static void SetServices(const LockstepServices& services);
    // Debug commands in the stream of a match of several humans run only while this is on (off by default).
    static void SetDebugCommandsEnabled(bool enabled);
    static bool AreDebugCommandsEnabled();

    // Copies the setup; the next Update starts the match. `localIndex` is the local player's slot.
    void Configure(const SetupData* setup, s32 localIndex, s32 delay, bool syncedDelay);
    void Update();

    bool IsActive() const;
    bool IsPaused() const;
    bool IsReady() const;
    // How many of the next `wanted` ticks may run on the input there is now (none while not ready).
    u32 CountReadyTicks(u32 wanted) const;
    bool IsStartPending() const { return m_startPending; }
    s32 GetHumanCount() const;

    // Input; every call takes ownership of the messages.
    void SendInputMessage(InputMessage* message);
    void AddRowInput(const Array<InputMessage*>& messages);
    void AddRemoteInput(s32 player, InputMessage* message);
    void OnPlayerInputDelay(s32 player, s32 ticks);

    // One tick: the row, the delay control, and after the tick the checksum.
    void GatherTickInput(InputQueue::Row& out);
    void AdjustInputDelay();
    void EndTick(s32 mainWorldTicks);

    // Set while the rules load or unload a level or spawn the players: no tick runs meanwhile.
    void SetLoadingMark(bool loading) { m_loading = loading; }
    bool IsLoading() const { return m_loading; }

    void Pause();
    void Unpause(bool all);
    // Lets a paused match run one more tick (the debug library's single step).
    void StepSimulation();
    void EndMatch(bool endGame);

    // Recording and playback of the match's input file. Recording writes the header and, at the start, the setup,
    // then every consumed row; false when the file cannot be created. Playback opens `folder` + `fileName` (the
    // newest "Auto_<digit>.input" of the folder when the name is empty); false, and live input, for a missing file
    // or a wrong header.
    bool OpenRecording(const char* folder);
    bool OpenPlayback(const char* folder, const char* fileName);
    bool IsRecording() const { return m_recordingFile != nullptr; }
    // Flushes the recording and closes it; nothing when not recording.
    void CloseRecording();
    bool IsPlayingBack() const { return m_playbackFile != nullptr; }
    float GetPlaybackProgress() const { return m_playbackProgress; }
    // During playback, the next human player's column becomes the local one.
    void CyclePlayer();

    // Recovery of a player who left.
    void OnSyncRequest(s32 player);
    void OnSyncResponse(s32 sender, s32 player, s32 startTick, const Array<Array<u8>>& entries);
    void RemovePlayer(s32 player, s32 tick);

    void ExecuteCommand(InputMessage& message, s32 column);
    void RecordChecksum(s32 column, s32 tick, u32 value);

    SyncManager& GetSyncManager() { return m_sync; }
    SetupData* GetSetup() const { return m_setup; }
    InputQueue* GetHumanQueue() const { return m_humanQueue; }
    s32 GetLocalColumn() const { return m_localColumn; }
    s32 GetLargestStartDelay() const { return m_largestStartDelay; }
    s32 GetInitialDelay() const { return m_initialDelay; }
    // The number of queued local heartbeats the delay control aims at, as its last check set it.
    s32 GetTargetDelay() const { return m_targetDelay; }
    s32 GetPendingDelayChange() const { return m_pendingDelayChange; }
    void SetPendingDelayChange(s32 change) { m_pendingDelayChange = change; }
    s32 GetEndState() const { return m_endState; }
    u32 GetPauseCount() const { return m_pauseCount; }
    void SetInsideTick(bool inside) { m_insideTick = inside; }
    bool IsInsideTick() const { return m_insideTick; }
    bool IsRecovering(s32 player) const { return m_recovering.Find(player) >= 0; }
    bool IsRemoved(s32 player) const { return m_removed.Find(player) >= 0; }
    const Array<ChecksumRecord>& GetSentChecksums() const { return m_sentChecksums; }
    const Array<ChecksumHistory>& GetChecksumHistory() const { return m_checksumHistory; }
    // Ticks whose compared checksums differed.
    const Array<s32>& GetDesyncTicks() const { return m_desyncTicks; }

private:
    void Start();
    void ReportPause();
    void SendToOthers(NetMessage& message);
    bool IsLocalHost() const;
    // At the start, the host asks the others to rebuild the input of each human who is not connected but has a
    // player entity in the rules.
    void RequestMissingPlayers();
    // Every 15 ticks: the delay target and the raise or lower messages it calls for.
    void AdjustDelayTarget();
    bool IsRecoveryComplete(s32 player, s32& removalTick) const;
    void CheckRecoveries();
    void CompareChecksums(ChecksumHistory& record);
    void ReadPlayback();
    void ReadPlaybackSetup();
    void AddRecordedRow(InputQueue::Row& row);

    DeterministicGatewayCallbacks* m_owner;
    NetSession* m_session;
    SyncManager m_sync;
    SetupData* m_setup = nullptr;
    InputQueue* m_humanQueue = nullptr;
    InputQueue* m_otherQueue = nullptr;
    u32 m_pauseCount = 0;
    s32 m_localIndex = 0;
    s32 m_localColumn = 0;
    bool m_startPending = false;
    bool m_reportedPause = false;
    bool m_syncedDelay = true;
    bool m_insideTick = false;
    bool m_loading = false;
    s32 m_endState = 0;
    s32 m_configuredDelay = 0;
    s32 m_initialDelay = 0;
    s32 m_targetDelay = 0;
    s32 m_pendingDelayChange = 0;
    s32 m_largestStartDelay = 0;
    s32 m_startupCountdown = -1;
    u32 m_checkCounter = 0;
    u32 m_overTargetChecks = 0;
    Array<s32> m_recovering;
    Array<Array<s32>> m_recoveryTable;
    Array<s32> m_removed;
    Array<ChecksumHistory> m_checksumHistory;
    Array<ChecksumRecord> m_sentChecksums;
    Array<s32> m_desyncTicks;
    // Input delays announced before the queues existed: {player, ticks}.
    Array<s32> m_earlyDelays;
    File* m_recordingFile = nullptr;
    File* m_playbackFile = nullptr;
    String m_playbackPath; // for the log
    float m_playbackProgress = 0.0f;
};
