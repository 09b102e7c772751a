#pragma once

#include "core/Array.h"
#include "sim/SimHooks.h"

class DeterministicGateway;

// One game as the simulation sees it. Single-player play runs through the same lock-step
// machinery with one local player: the session owns the match's gateway, feeds the worlds' input
// streams and, while a match runs, is the simulation's active session. Main thread only.
class GameSession final : public ISimSession
{
public:
    // Becomes the current session (the debug switches act on it) unless another one is.
    GameSession();
    // Stops the match; the simulation no longer sees this session.
    ~GameSession() override;
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // Creates the gateway, hands it the session's background-checksum switch, becomes the active
    // session and starts the simulation running.
    void StartLocalMatch(s32 startDelay);
    void StopMatch();

    DeterministicGateway* GetGateway() const { return m_gateway; }
    // Ticks consumed by each world's input stream since the last clear.
    u32 GetConsumedTicks(s32 worldIndex) const;

    void EndTick() override;
    void SetInsideTick(bool inside) override;
    bool IsInputReady(s32 worldIndex) override;
    void ConsumeInput(s32 worldIndex, float period) override;
    bool HasJoinedNetworkPlayers() override { return false; }
    void ClearInputBuffers() override;
    SyncManager* GetSyncManager() override;
    void SetBackgroundChecksums(bool enabled) override { m_backgroundChecksums = enabled; }
    bool GetBackgroundChecksums() const { return m_backgroundChecksums; }

private:
    DeterministicGateway* m_gateway = nullptr;
    Array<u32> m_consumed;
    bool m_backgroundChecksums = false;
};
