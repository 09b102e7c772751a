#pragma once

#include "core/Array.h"
#include "input/config/InputStream.h"
#include "net/lockstep/InputMessage.h"

class DeterministicGateway;

// The input streams' view of a match's lock-step gateway. Local states travel as packed heartbeats into the
// local column; each tick's row comes back as one state per column (a cleared state where the column has no
// heartbeat), and the row is kept as frames for the session's readers. Without a gateway it answers ready, sends
// nothing and plays back nothing. Main thread only.
class LockstepInputGateway final : public IInputGateway
{
public:
    LockstepInputGateway();

    // Borrowed: the session clears it before deleting the gateway.
    void SetGateway(DeterministicGateway* gateway) { m_gateway = gateway; }
    DeterministicGateway* GetGateway() const { return m_gateway; }

    // The local heartbeat of one frame, queued into the next tick.
    void SendFrame(const InputFrame& frame);
    // The last played row, one frame per column.
    const Array<InputFrame>& GetTickFrames() const { return m_tickFrames; }

    // The two forms of a controller state: the input layer's and the one the lock-step messages carry.
    static void FrameFromState(const InputState& state, InputFrame& out);
    static void StateFromFrame(const InputFrame& frame, InputState& out);

    // IInputGateway
    bool IsInputReady() const override;
    s32 GetLocalPlayerIndex() const override;
    s32 GetPendingDelayAdjustment() const override;
    void SetPendingDelayAdjustment(s32 adjustment) override;
    void SendHeartbeat(const InputState& state) override;
    void SendHeartbeats(const Array<InputState>& states) override;
    void PlaybackTick(Array<InputState>& out) override;
    void AdjustInputDelay() override;
    s32 CountHumanPlayers() const override;

private:
    DeterministicGateway* m_gateway = nullptr;
    Array<InputFrame> m_tickFrames;
};
