#pragma once

#include "core/Array.h"
#include "core/Types.h"

struct InputState;
struct lua_State;

// What the input streams need of the lock-step gateway of the current game session. The gateway
// carries states in its own message form (packed heartbeats); the networking layer implements this
// over it and registers the lookup (InputStream::SetGatewayLookup).
class IInputGateway
{
public:
    virtual ~IInputGateway() = default;
    // Whether the next tick's input is complete.
    virtual bool IsInputReady() const = 0;
    virtual s32 GetLocalPlayerIndex() const = 0;
    // Heartbeats to add (positive) or leave out (negative); the streams step it toward 0.
    virtual s32 GetPendingDelayAdjustment() const = 0;
    virtual void SetPendingDelayAdjustment(s32 adjustment) = 0;
    // Queues one heartbeat of the local player into the next tick.
    virtual void SendHeartbeat(const InputState& state) = 0;
    // Queues one heartbeat per player (index order) as one batch.
    virtual void SendHeartbeats(const Array<InputState>& states) = 0;
    // The row of the tick to simulate, one state per player slot (a cleared state for an empty one).
    virtual void PlaybackTick(Array<InputState>& out) = 0;
    virtual void AdjustInputDelay() = 0;
    // Human players of the session's setup.
    virtual s32 CountHumanPlayers() const = 0;
};

// The source of one simulation world's player input.
class InputStream
{
public:
    enum Kind : s32
    {
        kRealtime = 0,
        kDeterministic = 1,
        kLua = 2,
        kLuaAll = 3,
    };

    virtual ~InputStream() = default;
    // Whether the world may take its next step.
    virtual bool IsReady() = 0;
    // Appends the states of the next step, entry i for player slot i.
    virtual void ProduceInput(Array<InputState>& out) = 0;
    // True when the player is this machine's local one; the local device index then (0 without
    // an active device).
    virtual bool GetLocalDeviceIndex(s32& device, s32 player) = 0;

    // The gateway of the current game session, or null.
    using GatewayLookup = IInputGateway* (*)();
    static void SetGatewayLookup(GatewayLookup lookup);
    static IInputGateway* GetGateway();
    // The local state of the active device (cleared without one).
    static void BuildLocalState(InputState& out);
};

class RealtimeInputStream final : public InputStream
{
public:
    bool IsReady() override { return true; }
    void ProduceInput(Array<InputState>& out) override;
    bool GetLocalDeviceIndex(s32& device, s32 player) override;
};

// Input passes through the gateway so that every machine simulates the same input at the same
// tick.
class GatewayInputStream final : public InputStream
{
public:
    bool IsReady() override;
    void ProduceInput(Array<InputState>& out) override;
    bool GetLocalDeviceIndex(s32& device, s32 player) override;

    // Steps the gateway's pending adjustment toward 0; answers the value before the step.
    static s32 StepDelayAdjustment(IInputGateway& gateway);
};

// Input computed by a Lua function of the player index that answers a table
// {buttons = {[i] = bool}, joysticks = {[stick] = {[0] = x, [1] = y}}}. Only what a heartbeat
// carries reaches the players (the game buttons from kBI_Accept on, the move and look sticks),
// quantised as the network does.
class LuaInputStream final : public InputStream
{
public:
    // Takes over the registry reference of the function.
    LuaInputStream(lua_State* state, int functionRef, bool allPlayers);
    ~LuaInputStream() override;

    bool IsReady() override;
    void ProduceInput(Array<InputState>& out) override;
    bool GetLocalDeviceIndex(s32&, s32) override { return false; }

    // The heartbeat of one player as a state.
    void ReadHeartbeat(s32 player, InputState& out);

private:
    lua_State* m_state;
    int m_function;
    bool m_allPlayers;
};
