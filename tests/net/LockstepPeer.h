#pragma once

#include "core/Random.h"
#include "net/game/GameSession.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetSession.h"
#include "tests/net/NetSessionPeer.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

// What one process of a lock-step test does, and when (its own tick numbers).
struct LockstepScript
{
    s32 ticks = 1000;
    s32 inputDelay = 2;
    s32 pauseAt = -1;          // pushes a pause after this tick, pops it 40 frames later
    s32 debugCommandAt = -1;   // sends a debug command after this tick
    s32 extraRandomAt = -1;    // draws one extra random number in this tick
    s32 leaveAt = -1;          // leaves the session after this tick and stops
    bool debugCommands = false;
};

// A game session of a test process: a tiny deterministic simulation over the general random generator, driven by
// each tick's row. Every event goes to a log file, one line each, which the test compares across processes.
class LockstepPeer final : public GameSession
{
public:
    explicit LockstepPeer(const std::string& logPath) : m_log(std::fopen(logPath.c_str(), "w"))
    {
        SetNetSession(new NetSession(this));
        SetCurrent(this);
    }
    ~LockstepPeer() override
    {
        if (m_log != nullptr)
            std::fclose(m_log);
    }

    void OnDebugCommand(const char* command, s32 player) override { Log("debug %d %s %d", m_tick, command, player); }
    void OnRemovePlayerCommand(s32 player) override { Log("removed %d %d", player, m_tick); }

    template <class... A>
    void Log(const char* format, A... args)
    {
        if (m_log == nullptr)
            return;
        std::fprintf(m_log, format, args...);
        std::fputc('\n', m_log);
        std::fflush(m_log);
    }

    // Every player of the session human, the gateway created over that setup.
    void StartMatch(u32 players, const LockstepScript& script)
    {
        auto* setup = new SetupData(players, 2);
        setup->Reset();
        for (u32 i = 0; i < players; ++i)
            setup->GetPlayer(s32(i))->kind = kSlotHuman;
        SetSetup(setup);
        GetGeneralRandomGenerator().Reinit(7);
        DeterministicGateway::SetDebugCommandsEnabled(script.debugCommands);
        CreateGateway(script.inputDelay, false);
    }

    // Frames until the script's ticks have run (or it left); false on time-out.
    bool Play(const LockstepScript& script, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        s32 popFrame = -1;
        bool reportedPause = false;
        FrameClock clock;
        for (s32 frame = 0; std::chrono::steady_clock::now() < end; ++frame)
        {
            const float dt = clock.Step();
            PumpNet(dt);
            // A desync ends the match where it is found.
            if (GetGateway() != nullptr && GetGateway()->GetEndState() != 0)
            {
                LogDesyncs();
                Log("match ended %d", m_tick);
                return true;
            }
            Update(dt);
            DeterministicGateway* gateway = GetGateway();
            if (gateway == nullptr)
                return false;
            if (gateway->IsPaused() != reportedPause)
            {
                reportedPause = gateway->IsPaused();
                Log("%s %d", reportedPause ? "paused" : "resumed", m_tick);
            }
            if (frame == popFrame)
                PopPause(false);
            for (int k = 0; k < 4 && m_tick < script.ticks && IsInputReady(0) && gateway->GetEndState() == 0; ++k)
            {
                RunTick(script);
                if (m_tick - 1 == script.pauseAt)
                {
                    PushPause(0.0f);
                    popFrame = frame + 40;
                }
                if (m_tick - 1 == script.debugCommandAt)
                    gateway->SendInputMessage(new InputMessage_DebugCommand("give_gold 5"));
                if (m_tick - 1 == script.leaveAt)
                {
                    GetNetSession()->Leave();
                    PumpNet(clock.Step());
                    return true;
                }
            }
            if (m_tick >= script.ticks && gateway->GetChecksumHistory().Count() > 0 &&
                gateway->GetChecksumHistory()[gateway->GetChecksumHistory().Count() - 1].tick >=
                    script.ticks - DeterministicGateway::kChecksumInterval)
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return false;
    }

    s32 GetTick() const { return m_tick; }

private:
    // One tick: each player's frame drives the random generator; the row and the checksum go to the log.
    void RunTick(const LockstepScript& script)
    {
        InputFrame local;
        local.Clear();
        const s32 self = GetLocalPlayerIndex();
        local.buttons[InputFrame::kFirstPackedButton + u32(self)] = (m_tick + self) % 3 == 0 ? 1 : 0;
        local.sticks[0] = float((m_tick * (self + 1)) % 11) / 10.0f;
        SetLocalInput(local);
        ConsumeInput(0, 0.01f);
        u32 digest = 0;
        const Array<InputFrame>& frames = GetTickFrames();
        for (u32 p = 0; p < frames.Count(); ++p)
        {
            InputMessage_Heartbeat packed;
            packed.Pack(frames[p]);
            digest = digest * 31 + u32(packed.buttonMask) * 7 + u32(u8(packed.axes[0]));
            for (u64 bits = packed.buttonMask; bits != 0; bits >>= 1)
                if (bits & 1)
                    GetGeneralRandomGenerator().NextUInt32();
        }
        if (m_tick == script.extraRandomAt)
            GetGeneralRandomGenerator().NextUInt32();
        Log("tick %d %08x", m_tick, digest);
        GetGateway()->EndTick(m_tick);
        const auto& sent = GetGateway()->GetSentChecksums();
        if (sent.Count() > 0 && sent[sent.Count() - 1].tick == m_tick)
            Log("checksum %d %08x", m_tick, sent[sent.Count() - 1].checksum);
        LogDesyncs();
        ++m_tick;
    }

    void LogDesyncs()
    {
        const auto& desyncs = GetGateway()->GetDesyncTicks();
        for (; m_reportedDesyncs < desyncs.Count(); ++m_reportedDesyncs)
            Log("desync %d", desyncs[m_reportedDesyncs]);
    }

    std::FILE* m_log;
    s32 m_tick = 0;
    u32 m_reportedDesyncs = 0;
};
