/*
 * Converts controller states to frames and back, and passes them through the borrowed gateway.
 * Going out, a frame is packed into a newly allocated heartbeat and handed over; coming back,
 * PlaybackTick gathers one row, turns each column into a frame and then into a state. Calls that
 * need the gateway test it for null first, so they work outside a match too.
 */
#include "net/lockstep/LockstepInputGateway.h"

#include "input/PlayerInput.h"
#include "net/lockstep/DeterministicGateway.h"

LockstepInputGateway::LockstepInputGateway() : m_tickFrames(MemoryTag::Network) {}

// The pairs chosen here must mirror StateFromFrame exactly: UI left is axes 0 and 1, UI right is
// axes 2 and 3, move is sticks 0 and 1, look is sticks 2 and 3. A change on one side alone would
// swap or lose input in playback.
void LockstepInputGateway::FrameFromState(const InputState& state, InputFrame& out)
{
    out.Clear();
    out.axes[0] = state.Sticks[kSI_UI_Left].x;
    out.axes[1] = state.Sticks[kSI_UI_Left].y;
    out.axes[2] = state.Sticks[kSI_UI_Right].x;
    out.axes[3] = state.Sticks[kSI_UI_Right].y;
    out.sticks[0] = state.Sticks[kSI_Move].x;
    out.sticks[1] = state.Sticks[kSI_Move].y;
    out.sticks[2] = state.Sticks[kSI_Look].x;
    out.sticks[3] = state.Sticks[kSI_Look].y;
    out.value = state.Analog;
    for (u32 i = 0; i < InputFrame::kButtonCount; ++i)
        out.buttons[i] = state.Buttons[i];
    for (u32 i = 0; i < 4; ++i)
        out.flags[i] = state.StickFromMouse[i];
}

void LockstepInputGateway::StateFromFrame(const InputFrame& frame, InputState& out)
{
    out.Clear();
    out.Sticks[kSI_UI_Left].x = frame.axes[0];
    out.Sticks[kSI_UI_Left].y = frame.axes[1];
    out.Sticks[kSI_UI_Right].x = frame.axes[2];
    out.Sticks[kSI_UI_Right].y = frame.axes[3];
    out.Sticks[kSI_Move].x = frame.sticks[0];
    out.Sticks[kSI_Move].y = frame.sticks[1];
    out.Sticks[kSI_Look].x = frame.sticks[2];
    out.Sticks[kSI_Look].y = frame.sticks[3];
    out.Analog = frame.value;
    for (u32 i = 0; i < InputFrame::kButtonCount; ++i)
        out.Buttons[i] = frame.buttons[i];
    for (u32 i = 0; i < 4; ++i)
        out.StickFromMouse[i] = frame.flags[i];
}

bool LockstepInputGateway::IsInputReady() const { return m_gateway == nullptr || m_gateway->IsReady(); }

s32 LockstepInputGateway::GetLocalPlayerIndex() const { return m_gateway != nullptr ? m_gateway->GetLocalColumn() : 0; }

s32 LockstepInputGateway::GetPendingDelayAdjustment() const
{
    return m_gateway != nullptr ? m_gateway->GetPendingDelayChange() : 0;
}

void LockstepInputGateway::SetPendingDelayAdjustment(s32 adjustment)
{
    if (m_gateway != nullptr)
        m_gateway->SetPendingDelayChange(adjustment);
}

void LockstepInputGateway::SendFrame(const InputFrame& frame)
{
    if (m_gateway == nullptr)
        return;
    // Allocated only after the null test, so no message is left without a receiver. The gateway
    // gets the pointer and it is not deleted here.
    auto* heartbeat = new InputMessage_Heartbeat;
    heartbeat->Pack(frame);
    m_gateway->SendInputMessage(heartbeat);
}

void LockstepInputGateway::SendHeartbeat(const InputState& state)
{
    InputFrame frame;
    FrameFromState(state, frame);
    SendFrame(frame);
}

// Hands over one heartbeat per state, in array order, as a single batch. Unlike SendHeartbeat this
// goes through AddRowInput, so the position in the array matters and no state may be skipped.
void LockstepInputGateway::SendHeartbeats(const Array<InputState>& states)
{
    if (m_gateway == nullptr)
        return;
    Array<InputMessage*> batch(MemoryTag::Network);
    for (const InputState& state : states)
    {
        InputFrame frame;
        FrameFromState(state, frame);
        auto* heartbeat = new InputMessage_Heartbeat;
        heartbeat->Pack(frame);
        batch.Add(heartbeat);
    }
    m_gateway->AddRowInput(batch);
}

void LockstepInputGateway::PlaybackTick(Array<InputState>& out)
{
    // Emptied before the gateway test, so GetTickFrames never shows an old row after the gateway
    // is gone.
    m_tickFrames.Resize(0);
    if (m_gateway == nullptr)
        return;
    InputQueue::Row row(MemoryTag::Network);
    m_gateway->GatherTickInput(row);
    m_tickFrames.Resize(row.Count());
    for (u32 i = 0; i < row.Count(); ++i)
    {
        InputFrame& frame = m_tickFrames[i];
        // A column with no message, or with another tag, keeps this cleared frame. With a row of
        // three whose column 1 is null, three states are still appended and the second is neutral,
        // so positions keep matching columns.
        frame.Clear();
        if (row[i] != nullptr && row[i]->GetTag() == kInputHeartbeat)
            static_cast<const InputMessage_Heartbeat*>(row[i])->Unpack(frame);
        else if (row[i] != nullptr && row[i]->GetTag() == kInputRawHeartbeat)
            frame = static_cast<const InputMessage_RawHeartbeat*>(row[i])->frame;
        // States are appended to what the caller already has in the array; it must arrive empty if
        // its indices are to equal columns.
        StateFromFrame(frame, out[out.AddDefault()]);
    }
}

void LockstepInputGateway::AdjustInputDelay()
{
    if (m_gateway != nullptr)
        m_gateway->AdjustInputDelay();
}

s32 LockstepInputGateway::CountHumanPlayers() const { return m_gateway != nullptr ? m_gateway->GetHumanCount() : 0; }
