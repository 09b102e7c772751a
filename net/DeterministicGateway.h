#pragma once

#include "core/Array.h"
#include "sim/SyncManager.h"

// The lock-step engine of a running match: decides whether the next simulation tick may run,
// marks the ticks and every 30 ticks produces the local checksum. This holds what a match with
// one local player needs; the network match completes it.
class DeterministicGateway final
{
public:
    // One checksum produced for the other players: {tick, checksum}.
    struct ChecksumRecord
    {
        s32 tick;
        u32 checksum;
    };

    static constexpr s32 kChecksumInterval = 30;

    DeterministicGateway() : m_sentChecksums(MemoryTag::Network) {}
    ~DeterministicGateway() { m_sync.Reset(); }
    DeterministicGateway(const DeterministicGateway&) = delete;
    DeterministicGateway& operator=(const DeterministicGateway&) = delete;

    // Starts the match; ticks before the start delay produce no checksum.
    void Start(s32 startDelay);
    void Stop() { m_active = false; }
    void Pause() { ++m_pauseCount; }
    void Unpause()
    {
        if (m_pauseCount > 0)
            --m_pauseCount;
    }

    // Asked before each tick: active, not paused, and the input of the tick is there (a local
    // player's always is).
    bool IsReady() const { return m_active && m_pauseCount == 0; }
    // With t the main world's tick count: a checksum when t is at or past the start delay and
    // (t - start delay) is a multiple of 30; then the synchronisation manager's tick ends.
    void EndTick(s32 mainWorldTicks);
    void SetInsideTick(bool inside) { m_insideTick = inside; }
    bool IsInsideTick() const { return m_insideTick; }

    bool IsActive() const { return m_active; }
    bool IsPaused() const { return m_pauseCount != 0; }
    SyncManager& GetSyncManager() { return m_sync; }
    const Array<ChecksumRecord>& GetSentChecksums() const { return m_sentChecksums; }

private:
    SyncManager m_sync;
    Array<ChecksumRecord> m_sentChecksums;
    s32 m_startDelay = 0;
    u32 m_pauseCount = 0;
    bool m_active = false;
    bool m_insideTick = false;
};
