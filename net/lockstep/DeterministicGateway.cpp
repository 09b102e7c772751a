/*
 * Runs one machine's side of a lock-step match, where a tick waits for the front row of a queue
 * with one column for each human. Configure copies the setup and the next Update starts the match,
 * creating the queues that input and ticks need. Local input goes to the other humans and into the
 * own column, remote input into its sender's; GatherTickInput pops the rows, executes commands and
 * returns the tick's input. Checksums travel as such commands and end the match on a mismatch. A
 * playback takes its rows from a file instead of the network.
 */
#include "net/lockstep/DeterministicGateway.h"

#include "audio/Audio.h"
#include "core/Log.h"
#include "input/Input.h"
#include "net/game/SessionManager.h"
#include "net/lockstep/InputMessage.h"
#include "net/lockstep/InputRecording.h"
#include "net/lockstep/LobbyMessages.h"
#include "net/lockstep/LockstepMessages.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetSession.h"
#include "net/transport/NetSocket.h"
#include "resources/File.h"
#include "resources/FileStream.h"
#include "sim/SimulationManager.h"

#include <cstdint>

namespace
{
LockstepServices s_services;
bool s_debugCommandsEnabled = false;

// A delay in ticks as the gateway holds it: an unsigned value at most 10.
s32 ClampDelay(s32 delay) { return u32(delay) > u32(DeterministicGateway::kMaxInputDelay) ? 10 : delay; }

// The socket's time-out from one of the session setup's times in seconds (0: none); nothing without a manager.
void SetGatewaySocketTimeout(s32 seconds)
{
    NetSocket* socket = NetSocket::Get();
    if (socket != nullptr && SessionManager::Get() != nullptr)
        socket->SetTimeout(seconds > 0 ? u32(seconds) * 1000u : 0u);
}
} // namespace

void DeterministicGateway::SetServices(const LockstepServices& services) { s_services = services; }
void DeterministicGateway::SetDebugCommandsEnabled(bool enabled) { s_debugCommandsEnabled = enabled; }
bool DeterministicGateway::AreDebugCommandsEnabled() { return s_debugCommandsEnabled; }

DeterministicGateway::DeterministicGateway(DeterministicGatewayCallbacks* owner, NetSession* session)
    : m_owner(owner), m_session(session), m_recovering(MemoryTag::Network), m_recoveryTable(MemoryTag::Network),
      m_removed(MemoryTag::Network), m_checksumHistory(MemoryTag::Network), m_sentChecksums(MemoryTag::Network),
      m_desyncTicks(MemoryTag::Network), m_earlyDelays(MemoryTag::Network)
{
}

DeterministicGateway::~DeterministicGateway()
{
    // The files, queues and setup belong to the gateway; the owner and session are borrowed and
    // left alone.
    m_sync.Reset();
    delete m_recordingFile;
    delete m_playbackFile;
    delete m_humanQueue;
    delete m_otherQueue;
    delete m_setup;
}

void DeterministicGateway::Configure(const SetupData* setup, s32 localIndex, s32 delay, bool syncedDelay)
{
    // Works once: with a setup already held, a later call changes nothing.
    if (setup == nullptr || m_setup != nullptr)
        return;
    m_setup = new SetupData(setup->GetPlayerCount(), setup->GetTeamCount());
    m_setup->CopyFrom(setup);
    m_localIndex = localIndex >= 0 ? localIndex : 0;
    m_startPending = true;
    // A negative delay counts as a huge unsigned value, so -1 becomes 10, not 0.
    m_configuredDelay = ClampDelay(delay);
    m_targetDelay = m_configuredDelay;
    m_syncedDelay = syncedDelay;
}

s32 DeterministicGateway::GetHumanCount() const { return m_setup != nullptr ? m_setup->CountHumanPlayers() : 0; }

bool DeterministicGateway::IsActive() const { return !m_startPending && GetHumanCount() > 0; }

bool DeterministicGateway::IsPaused() const
{
    return IsActive() && m_humanQueue != nullptr && m_humanQueue->IsPaused();
}

void DeterministicGateway::StepSimulation()
{
    if (m_humanQueue != nullptr)
        m_humanQueue->AddStep();
}

bool DeterministicGateway::IsReady() const
{
    if (m_loading || !IsActive() || IsPaused() || m_humanQueue == nullptr)
        return false;
    // A playback runs on the rows it has read; once the file is exhausted no tick runs.
    if (m_playbackFile != nullptr)
        return m_humanQueue->GetRowCount() > 0;
    return m_humanQueue->IsFrontRowReady();
}

u32 DeterministicGateway::CountReadyTicks(u32 wanted) const
{
    if (!IsReady())
        return 0;
    // A playback reads on as its rows run out.
    if (m_playbackFile != nullptr)
        return wanted;
    return m_humanQueue->CountReadyTicks(wanted);
}

// Without a session this machine counts as the host, so a local match sends its own delay changes.
bool DeterministicGateway::IsLocalHost() const { return m_session == nullptr || m_session->IsHost(); }

void DeterministicGateway::SendToOthers(NetMessage& message)
{
    if (m_session == nullptr || m_setup == nullptr)
        return;
    // Each other human of the match, one by one: a broadcast would hand the sender a copy of its own input.
    const s32 humans = GetHumanCount();
    for (s32 player = 0; player < humans; ++player)
        if (player != m_localIndex && !IsRemoved(player))
            m_session->SendToPlayer(message, player);
}

void DeterministicGateway::Update()
{
    if (m_startPending)
    {
        // No time-out and no policing while the match starts; then the loading time-out until play begins.
        if (SessionManager* manager = SessionManager::Get())
        {
            SetGatewaySocketTimeout(0);
            manager->StopPolicing();
        }
        // The recorded setup has to replace the configured one before Start, which sizes the queue
        // from it and hands it to the owner.
        if (m_playbackFile != nullptr)
            ReadPlaybackSetup();
        Start();
        // Counted down by AdjustInputDelay: its first call takes 1 to 0, the second takes it to
        // -1, and only then do the game time-out and the owner's startup callback follow.
        m_startupCountdown = 1;
        if (const SessionManager* manager = SessionManager::Get())
            SetGatewaySocketTimeout(manager->GetParams().loadTimeout);
        RequestMissingPlayers();
        return;
    }
    if (GetHumanCount() <= 0)
        return;
    // The first rows of a playback are there before its first tick.
    if (m_playbackFile != nullptr && m_humanQueue != nullptr && m_humanQueue->GetRowCount() == 0)
        ReadPlayback();
    ReportPause();
    // EndMatch sets state 1 and this pass reports the end, held back while this machine's own
    // Pause calls are unmatched. State 2 keeps later passes from reporting it again.
    if (m_endState == 1 && m_pauseCount == 0)
    {
        // A pause the owner still knows of is lifted first, so the owner gets its resume before
        // the end.
        if (m_reportedPause && m_owner != nullptr)
            m_owner->OnResumed();
        if (m_owner != nullptr)
            m_owner->OnMatchEnded();
        m_endState = 2;
    }
}

void DeterministicGateway::ReportPause()
{
    const bool paused = IsPaused();
    if (paused == m_reportedPause)
        return;
    m_reportedPause = paused;
    if (m_owner == nullptr)
        return;
    if (paused)
        m_owner->OnPaused();
    else
        m_owner->OnResumed();
}

void DeterministicGateway::Start()
{
    const s32 humans = GetHumanCount();
    if (m_recordingFile != nullptr)
    {
        // The setup follows the header that OpenRecording wrote and precedes the rows;
        // ReadPlaybackSetup relies on this order.
        FileWriter writer(m_recordingFile, false);
        m_setup->Write(writer);
    }
    m_localColumn = m_localIndex;
    // The pending flag is still set during this callback, so IsActive answers false to an owner
    // that asks.
    if (m_owner != nullptr)
        m_owner->OnStart(*m_setup);
    m_startPending = false;
    m_sync.StartGame();
    m_checkCounter = kDelayCheckInterval;
    m_overTargetChecks = 0;
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetRunning(true);

    // One human plays without delay; with more, every machine queues its own input at least one tick ahead, or
    // each would wait for the other's input of the tick it has not yet run.
    m_initialDelay = humans <= 1 ? 0 : (m_configuredDelay < 1 ? 1 : m_configuredDelay);
    delete m_humanQueue;
    delete m_otherQueue;
    // A local index at or above the human count gives column -1: such a machine has no input of
    // its own, and SendInputMessage drops its messages.
    m_humanQueue = new InputQueue(u32(humans > 0 ? humans : 0), m_localColumn < humans ? m_localColumn : -1);
    m_otherQueue = new InputQueue(0, -1);
    if (m_playbackFile != nullptr)
    {
        // The recording holds every column's rows: nothing is announced or queued ahead.
        m_initialDelay = 0;
        for (s32 c = 0; c < humans; ++c)
            m_humanQueue->StartColumn(u32(c), 0);
        return;
    }
    m_recovering.Resize(0);
    m_recoveryTable.Resize(0);
    if (humans <= 0)
        return;
    // One row for each player who may have to be rebuilt, one entry for each machine that answers.
    // -1 means no answer yet, a value from 0 up the last tick that answer reached.
    m_recoveryTable.Resize(u32(humans));
    for (Array<s32>& row : m_recoveryTable)
    {
        row.Resize(u32(humans));
        for (s32& entry : row)
            entry = -1;
    }
    Log::Get().Printf(kLogAlways, kLogTrace,
                      "Net: the lock-step starts with an input delay of %d tick(s) for %d human(s)%s", m_initialDelay,
                      humans, m_syncedDelay ? ", synced" : "");
    if (m_localColumn < humans)
    {
        NetMsgInputDelay announce(m_initialDelay);
        SendToOthers(announce);
        OnPlayerInputDelay(m_localColumn, m_initialDelay);
    }
    // Delays that other players announced before this machine started.
    for (u32 i = 0; i + 1 < m_earlyDelays.Count(); i += 2)
        OnPlayerInputDelay(m_earlyDelays[i], m_earlyDelays[i + 1]);
    m_earlyDelays.Resize(0);
}

void DeterministicGateway::SendInputMessage(InputMessage* message)
{
    // Takes over the message on every path: it is deleted here or handed to the queue.
    if (message == nullptr)
        return;
    if (m_playbackFile != nullptr || m_humanQueue == nullptr || m_localColumn >= s32(m_humanQueue->GetColumnCount()))
    {
        delete message;
        return;
    }
    // The wire form is built and sent first, because the pointer belongs to the queue after
    // Insert.
    NetMsgInput wire(*message);
    SendToOthers(wire);
    m_humanQueue->Insert(u32(m_localColumn), message);
}

void DeterministicGateway::AddRowInput(const Array<InputMessage*>& messages)
{
    for (u32 i = 0; i < messages.Count(); ++i)
    {
        if (m_humanQueue != nullptr)
            m_humanQueue->Insert(i, messages[i]);
        else
            delete messages[i];
    }
}

void DeterministicGateway::AddRemoteInput(s32 player, InputMessage* message)
{
    const s32 humans = GetHumanCount();
    if (player < 0 || player >= humans || m_humanQueue == nullptr || player == m_localColumn)
    {
        // Input of a player outside the match's columns (or a copy of our own) has nowhere to go.
        Log::Get().Printf(kLogNet, kLogWarning, "lock-step input of player %d (of %d) dropped", player, humans);
        delete message;
        return;
    }
    m_humanQueue->Insert(u32(player), message);
}

void DeterministicGateway::OnPlayerInputDelay(s32 player, s32 ticks)
{
    if (m_humanQueue == nullptr)
    {
        // Announced before this machine started its queues: applied right after the start.
        m_earlyDelays.Add(player);
        m_earlyDelays.Add(ticks);
        return;
    }
    const s32 humans = GetHumanCount();
    if (player < 0 || player >= humans)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "input delay of player %d (of %d) dropped", player, humans);
        return;
    }
    // A peer's value is held to the same range as the own one: 25 and -1 both give 10.
    const s32 delay = ClampDelay(ticks);
    // EndTick starts sending checksums at this tick, the largest delay announced so far.
    if (delay > m_largestStartDelay)
        m_largestStartDelay = delay;
    m_humanQueue->StartColumn(u32(player), u32(delay));
}

// Pops rows until one is a heartbeat row, which becomes the tick's input and is left to the caller
// to run. Rows before it carry commands and are executed here, so several may run within one tick.
// The output stays empty when the queue runs out before a heartbeat row.
void DeterministicGateway::GatherTickInput(InputQueue::Row& out)
{
    out.Resize(0);
    if (m_humanQueue == nullptr)
        return;
    if (m_playbackFile != nullptr && m_humanQueue->GetRowCount() == 0)
        ReadPlayback();
    for (;;)
    {
        InputQueue::Row row(MemoryTag::Network);
        const InputQueue::RowKind kind = m_humanQueue->PopRow(row);
        // Written before the row is executed or returned, heartbeat and command rows alike, so the
        // file keeps the order in which the rows were played.
        if (m_recordingFile != nullptr && kind != InputQueue::kRowEmpty)
        {
            FileWriter writer(m_recordingFile, false);
            InputRecording::WriteRow(writer, row, m_humanQueue->GetColumnCount());
        }
        if (kind == InputQueue::kRowHeartbeat)
        {
            out = row;
            return;
        }
        // An empty row with others behind it is passed over; only an empty queue ends the search
        // without input.
        if (kind == InputQueue::kRowEmpty && m_humanQueue->GetRowCount() == 0)
            return;
        for (u32 column = 0; column < row.Count(); ++column)
            if (row[column] != nullptr)
                ExecuteCommand(*row[column], s32(column));
    }
}

void DeterministicGateway::RequestMissingPlayers()
{
    // Left to the host, so that one machine asks. A player counts as missing when the session has
    // no such player but the owner still has the entity.
    if (m_session == nullptr || !m_session->IsHost() || m_owner == nullptr)
        return;
    for (s32 player = 0; player < GetHumanCount(); ++player)
        if (player != m_localIndex && m_session->GetPlayers().Get(player) == nullptr && m_owner->HasPlayerEntity(player))
        {
            Log::Get().Printf(kLogAlways, kLogTrace, "Net: the others rebuild the input of player %d", player);
            NetMsgSyncRequest request(player);
            m_session->Broadcast(request);
        }
}

void DeterministicGateway::AdjustInputDelay()
{
    if (m_startupCountdown >= 0 && --m_startupCountdown < 0)
    {
        m_startupCountdown = -1;
        if (const SessionManager* manager = SessionManager::Get())
            SetGatewaySocketTimeout(manager->GetParams().gameTimeout);
        if (m_owner != nullptr)
            m_owner->OnStartupComplete();
    }
    AdjustDelayTarget();
    // Last, every tick: the main thread's pass keeps the socket's service thread from sending keep-alives.
    if (NetSocket* socket = NetSocket::Get())
        socket->CountMainThreadPass();
}

void DeterministicGateway::AdjustDelayTarget()
{
    if (m_checkCounter > 0)
        --m_checkCounter;
    if (m_checkCounter != 0)
        return;
    m_checkCounter = kDelayCheckInterval;
    if (!IsLocalHost() && m_syncedDelay)
        return;
    if (m_humanQueue == nullptr)
        return;
    // The target is the launch's delay when the host syncs it, else this machine's recommended delay, taken as
    // unsigned and held between 1 and 10 (a negative answer is a large one); a lone human plays without delay.
    s32 target = 0;
    if (GetHumanCount() > 1)
    {
        const s32 wanted =
            m_owner == nullptr ? 0 : m_syncedDelay ? m_owner->GetLaunchValue() : m_owner->GetRecommendedInputDelay();
        // 0 becomes 1, 4 stays 4, and 15 or -1 becomes the maximum.
        target = wanted == 0 ? 1 : u32(wanted) > u32(kMaxInputDelay) ? kMaxInputDelay : wanted;
    }
    m_targetDelay = target;
    // The heartbeats waiting in the own column are the delay in effect. One check below the target
    // asks for a raise at once, while lowering waits for five checks above it in a row: with
    // target 3 and 5 queued, four checks only count and the fifth sends the change. A check at or
    // below the target starts the count again. Without a synced delay no message goes out and only
    // the stored target changes.
    const s32 queued = s32(m_humanQueue->CountHeartbeats(u32(m_localColumn)));
    if (queued == target)
        m_overTargetChecks = 0;
    else if (queued < target)
    {
        m_overTargetChecks = 0;
        if (m_syncedDelay && IsLocalHost())
            SendInputMessage(new InputMessage_InputDelay(InputMessage_InputDelay::kRaise));
    }
    else if (++m_overTargetChecks >= 5)
    {
        m_overTargetChecks = 0;
        if (m_syncedDelay && IsLocalHost())
            SendInputMessage(new InputMessage_InputDelay(InputMessage_InputDelay::kLower));
    }
}

void DeterministicGateway::EndTick(s32 mainWorldTicks)
{
    if (m_playbackFile != nullptr)
        return;
    // Counted from the largest start delay: with a delay of 3 the checksums fall on tick 3, then
    // on 3 plus each multiple of kChecksumInterval.
    if (IsActive() && mainWorldTicks >= m_largestStartDelay &&
        (mainWorldTicks - m_largestStartDelay) % kChecksumInterval == 0)
    {
        const u32 checksum = m_sync.ComputeChecksum();
        m_sentChecksums.Add(ChecksumRecord{mainWorldTicks, checksum});
        // Queued as input like the rest, so this machine's value returns through ExecuteCommand
        // into RecordChecksum just as the peers' do.
        SendInputMessage(new InputMessage_Checksum(u32(mainWorldTicks), checksum));
    }
    m_sync.EndTick(mainWorldTicks);
}

void DeterministicGateway::Pause()
{
    // Pauses nest and only the first one reaches the queue: two calls send one message, and it
    // takes two Unpause calls, or one with all set, to end the pause.
    if (m_pauseCount == 0)
    {
        if (m_playbackFile != nullptr && m_humanQueue != nullptr)
            m_humanQueue->SetLocalPause(true);
        else
            SendInputMessage(new InputMessage_Pause);
    }
    ++m_pauseCount;
}

void DeterministicGateway::Unpause(bool all)
{
    // A call without a pause is ignored. The same message starts and ends a pause, so one sent now
    // would pause the match.
    if (m_pauseCount == 0)
        return;
    m_pauseCount = all ? 0 : m_pauseCount - 1;
    if (m_pauseCount != 0)
        return;
    if (m_playbackFile != nullptr && m_humanQueue != nullptr)
        m_humanQueue->SetLocalPause(false);
    else
        SendInputMessage(new InputMessage_Pause);
}

void DeterministicGateway::CloseRecording()
{
    if (m_recordingFile == nullptr)
        return;
    (void)m_recordingFile->Flush();
    delete m_recordingFile;
    m_recordingFile = nullptr;
}

bool DeterministicGateway::OpenRecording(const char* folder)
{
    if (m_recordingFile != nullptr || m_playbackFile != nullptr)
        return false;
    String name;
    InputRecording::ChooseAutoRecordingName(folder, name);
    String path(folder);
    // Joined without a separator, so the folder has to end in one.
    path.Append(name);
    m_recordingFile = File::OpenNative(path.CStr(), File::kCreate | File::kTruncate | File::kWrite);
    if (m_recordingFile == nullptr)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "input recording \"%s\" cannot be created", path.CStr());
        return false;
    }
    FileWriter writer(m_recordingFile, false);
    InputRecording::WriteHeader(writer);
    return !writer.HasError();
}

bool DeterministicGateway::OpenPlayback(const char* folder, const char* fileName)
{
    if (m_recordingFile != nullptr || m_playbackFile != nullptr)
        return false;
    String name(fileName);
    if (name.Length() == 0 && !InputRecording::FindLatestAutoRecording(folder, name))
        return false;
    String path(folder);
    path.Append(name);
    File* file = File::OpenNative(path.CStr(), File::kRead | File::kShareRead);
    if (file == nullptr)
        return false;
    FileReader reader(file, false);
    if (!InputRecording::ReadHeader(reader))
    {
        Log::Get().Printf(kLogNet, kLogWarning, "\"%s\" is not an input recording", path.CStr());
        delete file;
        return false;
    }
    // The file now stands just behind the header, where ReadPlaybackSetup goes on; the path is
    // kept for log messages.
    m_playbackFile = file;
    m_playbackPath = path;
    return true;
}

void DeterministicGateway::ReadPlaybackSetup()
{
    if (m_setup == nullptr)
        return;
    // The recorded setup replaces the configured one; the local player stays.
    SetupData* recorded = SessionManager::Get() != nullptr
                              ? SessionManager::Get()->CreateSetupData(m_setup->GetPlayerCount(), m_setup->GetTeamCount())
                              : new SetupData(m_setup->GetPlayerCount(), m_setup->GetTeamCount());
    FileReader reader(m_playbackFile, false);
    recorded->Read(reader);
    delete m_setup;
    m_setup = recorded;
    m_playbackProgress = 0.0f;
}

// Reads rows up to and including the next heartbeat row, enough for one tick, and leaves the file
// there for the next call. The human queue must exist, as both callers check before.
void DeterministicGateway::ReadPlayback()
{
    const s64 size = m_playbackFile->GetSize();
    const u32 columns = m_humanQueue->GetColumnCount();
    FileReader reader(m_playbackFile, false);
    while (m_playbackFile->Tell() < size)
    {
        InputQueue::Row row(MemoryTag::Network);
        if (!InputRecording::ReadRow(reader, columns, row))
        {
            // A cut or unreadable record ends the playback's rows; what was read stays.
            Log::Get().Printf(kLogNet, kLogWarning, "input recording \"%s\" ends in a cut or unreadable row",
                              m_playbackPath.CStr());
            // At the end of the file the loop test fails from now on, so later calls add no rows
            // and the progress below becomes 1.
            m_playbackFile->Seek(0, File::kFromEnd);
            break;
        }
        // Determined before the call below, which may remove entries from the row and hand it
        // over.
        const bool heartbeat = InputQueue::KindOf(row) == InputQueue::kRowHeartbeat;
        AddRecordedRow(row);
        if (heartbeat)
            break;
    }
    // At byte 500 of 2000 the progress is 0.25; an empty file counts as finished.
    m_playbackProgress = size > 0 ? float(double(m_playbackFile->Tell()) / double(size)) : 1.0f;
}

void DeterministicGateway::AddRecordedRow(InputQueue::Row& row)
{
    // Pause messages toggle their column at once; the rest of the row goes behind the queue's rows as it was.
    bool any = false;
    for (u32 c = 0; c < row.Count(); ++c)
    {
        if (row[c] != nullptr && row[c]->GetTag() == kInputPause)
        {
            m_humanQueue->TogglePause(c);
            delete row[c];
            row[c] = nullptr;
        }
        any = any || row[c] != nullptr;
    }
    // A row of pause messages alone has nothing left and is not queued.
    if (any)
        m_humanQueue->AppendRow(row);
}

void DeterministicGateway::CyclePlayer()
{
    const s32 humans = GetHumanCount();
    // Only a playback may switch, since live input is queued in the local column. With three
    // humans the order is 0, 1, 2, 0.
    if (m_playbackFile != nullptr && IsActive() && humans > 0)
        m_localColumn = (m_localColumn + 1) % humans;
}

void DeterministicGateway::EndMatch(bool endGame)
{
    if (!m_startPending && !IsActive())
        return;
    if (endGame && m_owner != nullptr)
        m_owner->OnEndGame();
    // Only noted here; the next Update that finds no open Pause call tells the owner.
    m_endState = 1;
    if (s_services.stopAllSounds != nullptr)
        s_services.stopAllSounds();
    else
        Audio::StopAllSounds();
    if (s_services.stopAllRumble != nullptr)
        s_services.stopAllRumble();
    else
        (void)Input::Get().StopAllRumble();
}

void DeterministicGateway::ExecuteCommand(InputMessage& message, s32 column)
{
    switch (message.GetTag())
    {
    case kInputDebugCommand:
    {
        const char* command = static_cast<InputMessage_DebugCommand&>(message).command.CStr();
        // Every machine decides alike: the setting is shared by the match's machines, the column is a player of
        // the match's own setup. In a match of one human the commands of this machine's own column come from its
        // own console, not the network, and run without the setting.
        const s32 humans = GetHumanCount();
        const bool ownCommand = humans == 1 && column == m_localColumn;
        if ((!s_debugCommandsEnabled && !ownCommand) || column < 0 || column >= humans)
        {
            Log::Get().Printf(kLogNet, kLogWarning, "debug command \"%s\" of player %d dropped", command, column);
            return;
        }
        if (m_owner != nullptr)
            m_owner->OnDebugCommand(command, column);
        return;
    }
    case kInputChecksum:
    {
        const auto& checksum = static_cast<InputMessage_Checksum&>(message);
        RecordChecksum(column, s32(checksum.tick), checksum.checksum);
        return;
    }
    case kInputRemovePlayer:
        if (m_owner != nullptr)
            m_owner->OnRemovePlayerCommand(static_cast<InputMessage_RemovePlayer&>(message).player);
        return;
    case kInputSurrender:
        if (m_owner != nullptr)
            // The team is a peer's: the highest one wraps to the lowest instead of overflowing.
            m_owner->OnSurrenderCommand(s32(u32(static_cast<InputMessage_Surrender&>(message).team) + 1u));
        return;
    case kInputDelay:
        // The issuing machine moves its own pending change; the input stream then sends one heartbeat more or
        // one fewer.
        if (column == m_localColumn)
            m_pendingDelayChange +=
                static_cast<InputMessage_InputDelay&>(message).change == InputMessage_InputDelay::kRaise ? 1 : -1;
        return;
    default: return;
    }
}

void DeterministicGateway::RecordChecksum(s32 column, s32 tick, u32 value)
{
    if (column < 0 || column >= GetHumanCount())
        return;
    // The tick is a peer's: the window is counted wide.
    while (!m_checksumHistory.IsEmpty() && s64(m_checksumHistory[0].tick) < s64(tick) - 10)
        m_checksumHistory.RemoveAt(0);
    // A value for tick 100 has just dropped the leading records below 90. The search runs from the
    // newest back.
    ChecksumHistory* record = nullptr;
    for (u32 i = m_checksumHistory.Count(); i-- > 0;)
        if (m_checksumHistory[i].tick == tick)
        {
            record = &m_checksumHistory[i];
            break;
        }
    if (record == nullptr)
    {
        record = &m_checksumHistory[m_checksumHistory.AddDefault()];
        record->tick = tick;
    }
    // Columns report in any order, so a first value from column 2 adds entries 0 to 2; the present
    // flag tells a missing value from a real checksum of 0.
    while (record->values.Count() < u32(column) + 1)
    {
        record->values.Add(0);
        record->present.Add(0);
    }
    record->values[u32(column)] = value;
    record->present[u32(column)] = 1;
    CompareChecksums(*record);
}

void DeterministicGateway::CompareChecksums(ChecksumHistory& record)
{
    // Compared once every remaining player's value of the tick is in; removed players do not count.
    const s32 humans = GetHumanCount();
    s32 first = -1;
    for (s32 c = 0; c < humans; ++c)
    {
        if (IsRemoved(c))
            continue;
        if (u32(c) >= record.present.Count() || record.present[u32(c)] == 0)
            return;
        if (first < 0)
            first = c;
    }
    if (first < 0)
        return;
    bool same = true;
    for (s32 c = first + 1; c < humans; ++c)
        if (!IsRemoved(c) && record.values[u32(c)] != record.values[u32(first)])
            same = false;
    // Marks the record compared so that a late duplicate does not report it again.
    for (u8& present : record.present)
        present = 2;
    if (same)
        return;
    Log::Get().Printf(kLogNet, kLogError, "desync at tick %d", record.tick);
    for (u32 c = 0; c < record.values.Count(); ++c)
        Log::Get().Printf(kLogNet, kLogError, "  player %u checksum %08x", c, record.values[c]);
    m_desyncTicks.Add(record.tick);
    NetMsgDesync report;
    // The report is the tick followed by one checksum for each column, so two players give three
    // values.
    report.values.Add(u32(record.tick));
    for (u32 v : record.values)
        report.values.Add(v);
    // The own report is stored directly because SendToOthers leaves this machine out.
    m_sync.StoreDesync(u32(m_localColumn), report.values);
    SendToOthers(report);
    // The machines no longer play the same game: each one that sees the mismatch ends the match, as the
    // match's own end would.
    Log::Get().Printf(kLogNet, kLogError, "desync at tick %d: the match ends", record.tick);
    EndMatch(true);
}

// Disconnects the player and starts rebuilding the lost input: each machine sends the messages it
// holds for that player, who is removed once the needed answers are in.
void DeterministicGateway::OnSyncRequest(s32 player)
{
    const s32 humans = GetHumanCount();
    if (player < 0 || player >= humans)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "sync request for player %d (of %d) dropped", player, humans);
        return;
    }
    if (m_session != nullptr)
        m_session->DisconnectPlayer(player, 24);
    if (IsRecovering(player))
        return;
    // Entered before the response is made, because OnSyncResponse below calls this method again
    // and would otherwise never stop. The entry also frees recoveries that were waiting for an
    // answer from this player, so they are checked again.
    m_recovering.Add(player);
    CheckRecoveries();
    if (m_humanQueue == nullptr)
        return;
    NetMsgSyncResponse response;
    response.player = player;
    response.startTick = m_humanQueue->BuildSyncResponse(u32(player), response.entries);
    SendToOthers(response);
    // This machine's own copy counts as its answer.
    OnSyncResponse(m_localColumn, player, response.startTick, response.entries);
}

void DeterministicGateway::OnSyncResponse(s32 sender, s32 player, s32 startTick, const Array<Array<u8>>& entries)
{
    const s32 humans = GetHumanCount();
    if (player < 0 || player >= humans || sender < 0 || sender >= humans || m_humanQueue == nullptr)
    {
        Log::Get().Printf(kLogNet, kLogWarning, "sync response of player %d for player %d dropped", sender, player);
        return;
    }
    // A response may overtake the request; this starts the recovery then, and this machine's own
    // answer is entered first.
    OnSyncRequest(player);
    Array<s32>& row = m_recoveryTable[u32(player)];
    // Only a sender's first answer counts. The call above may have filled the own entry already.
    if (row[u32(sender)] >= 0)
        return;
    // Ticks already consumed are skipped. With 100 consumed, a start tick of 98 and five full
    // entries, 98 and 99 are passed over, 100 to 102 are merged and last becomes 102. Starting
    // last at base means an answer with nothing new is still recorded as given.
    const s32 base = s32(m_humanQueue->GetConsumed());
    s32 last = base;
    for (u32 k = 0; k < entries.Count(); ++k)
    {
        // The first tick is the peer's: counted wide, so that ticks past the 32-bit range end the entries.
        const s64 tick = s64(startTick) + s64(k);
        if (tick > s64(INT32_MAX))
            break;
        if (tick < base || entries[k].IsEmpty())
            continue;
        InputMessage* message = InputMessage::CreateFromBytes(entries[k].Data(), entries[k].Count());
        if (message == nullptr)
            continue;
        m_humanQueue->MergeSyncMessage(u32(player), s32(tick), message);
        last = s32(tick);
    }
    row[u32(sender)] = last;
    s32 removalTick = 0;
    if (IsRecoveryComplete(player, removalTick))
        RemovePlayer(player, removalTick);
}

// Complete when each machine that is neither recovering nor removed has answered. The removal tick
// is the largest last tick among them: answers of 102, 104 and 103 give 104, while a single -1
// gives false and leaves a tick that must not be used.
bool DeterministicGateway::IsRecoveryComplete(s32 player, s32& removalTick) const
{
    const Array<s32>& row = m_recoveryTable[u32(player)];
    removalTick = 0;
    for (u32 a = 0; a < row.Count(); ++a)
    {
        if (IsRecovering(s32(a)) || IsRemoved(s32(a)))
            continue;
        if (row[a] < 0)
            return false;
        if (row[a] > removalTick)
            removalTick = row[a];
    }
    return true;
}

void DeterministicGateway::CheckRecoveries()
{
    if (m_humanQueue == nullptr)
        return;
    for (u32 i = 0; i < m_recovering.Count(); ++i)
    {
        const s32 player = m_recovering[i];
        s32 removalTick = 0;
        // Players stay in the list after removal, so the non-blocking test keeps them from being
        // removed again.
        if (!m_humanQueue->IsNonBlocking(u32(player)) && IsRecoveryComplete(player, removalTick))
            RemovePlayer(player, removalTick);
    }
}

void DeterministicGateway::RemovePlayer(s32 player, s32 tick)
{
    if (m_humanQueue == nullptr || player < 0 || player >= GetHumanCount())
        return;
    if (m_humanQueue->IsNonBlocking(u32(player)) && player != m_localColumn)
        return;
    // The host alone puts the removal into the input stream, so the command reaches the others
    // with its tick once.
    if (m_session != nullptr && m_session->IsHost())
        SendInputMessage(new InputMessage_RemovePlayer(player, tick));
    m_humanQueue->AddNonBlocking(u32(player));
    // From here on sending, checksum comparison and recovery all pass over this player.
    if (!IsRemoved(player))
        m_removed.Add(player);
}
