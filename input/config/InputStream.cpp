/*
 * Produces the player states of one simulation step, from the local device, from the session's
 * gateway or from a Lua function. With a gateway, a stream first queues its own heartbeat and then
 * takes the step's states from PlaybackTick, so local input reaches the players only through
 * playback. The pending delay adjustment decides whether a step queues no heartbeat, one or two.
 * The gateway is looked up anew on each call through one registered function, and may be null.
 */
#include "input/config/InputStream.h"

#include "input/Input.h"

#include <lauxlib.h>
#include <lua.h>

#include <cmath>

namespace
{
InputStream::GatewayLookup s_gatewayLookup = nullptr;

// Queues the heartbeat, and a second one when the pending adjustment asked for one more.
void QueueHeartbeat(IInputGateway& gateway, const InputState& state, s32 adjustment)
{
    gateway.SendHeartbeat(state);
    if (adjustment > 0)
        gateway.SendHeartbeat(state);
}

float ReadAxis(lua_State* state, int table, int key)
{
    lua_rawgeti(state, table, key);
    const float v = lua_isnumber(state, -1) ? float(lua_tonumber(state, -1)) : 0.0f;
    lua_pop(state, 1);
    // Quantised as a remote player's stick: q / 127, clamped.
    const float q = std::floor(std::fmax(-1.0f, std::fmin(1.0f, v)) * 127.0f);
    // Turns q back into an axis value: 0.5 gives q = 63 and -1 + 190 / 127, about 0.496. The test
    // below removes the rounding residue that q = 0 can leave, so a centred stick reads exactly 0.
    float value = -1.0f + (2.0f / 254.0f) * (q + 127.0f);
    if (std::fabs(value) <= 0.00001f)
        value = 0.0f;
    return std::fmax(-1.0f, std::fmin(1.0f, value));
}
} // namespace

void InputStream::SetGatewayLookup(GatewayLookup lookup)
{
    s_gatewayLookup = lookup;
}

IInputGateway* InputStream::GetGateway()
{
    return s_gatewayLookup ? s_gatewayLookup() : nullptr;
}

void InputStream::BuildLocalState(InputState& out)
{
    out.Clear();
    const s32 active = Input::Get().GetActiveSlot();
    if (active >= 0)
        Input::Get().GetSlotState(out, active);
}

void RealtimeInputStream::ProduceInput(Array<InputState>& out)
{
    BuildLocalState(out[out.AddDefault()]);
}

bool RealtimeInputStream::GetLocalDeviceIndex(s32& device, s32 player)
{
    // The realtime stream appends one state, for slot 0, so no other player can be local.
    if (player != 0)
        return false;
    const s32 active = Input::Get().GetActiveSlot();
    device = active < 0 ? 0 : active;
    return true;
}

s32 GatewayInputStream::StepDelayAdjustment(IInputGateway& gateway)
{
    // Spreads an adjustment over several steps, one heartbeat each. From 2 the calls answer 2, 1,
    // 0, so two steps send twice and the third sends once; from -1 the first call answers -1 and
    // that step sends nothing.
    const s32 d = gateway.GetPendingDelayAdjustment();
    if (d < 0)
        gateway.SetPendingDelayAdjustment(d + 1);
    else if (d > 0)
        gateway.SetPendingDelayAdjustment(d - 1);
    return d;
}

bool GatewayInputStream::IsReady()
{
    IInputGateway* gateway = GetGateway();
    // Without a gateway the world is not held back; ProduceInput then appends nothing and the
    // slots keep their last state.
    return !gateway || gateway->IsInputReady();
}

void GatewayInputStream::ProduceInput(Array<InputState>& out)
{
    IInputGateway* gateway = GetGateway();
    if (!gateway)
        return;
    const s32 d = StepDelayAdjustment(*gateway);
    if (d >= 0)
    {
        InputState state;
        BuildLocalState(state);
        QueueHeartbeat(*gateway, state, d);
    }
    // Playback runs even when the heartbeat was left out above: leaving one out changes what is
    // queued, not whether this step gets its states.
    gateway->PlaybackTick(out);
    gateway->AdjustInputDelay();
}

bool GatewayInputStream::GetLocalDeviceIndex(s32& device, s32 player)
{
    IInputGateway* gateway = GetGateway();
    if (!gateway || player != gateway->GetLocalPlayerIndex())
        return false;
    const s32 active = Input::Get().GetActiveSlot();
    device = active < 0 ? 0 : active;
    return true;
}

LuaInputStream::LuaInputStream(lua_State* state, int functionRef, bool allPlayers)
    : m_state(state), m_function(functionRef), m_allPlayers(allPlayers)
{
}

LuaInputStream::~LuaInputStream()
{
    // Releases the registry reference so that Lua can collect the function. The Lua state must
    // still be open when the stream is destroyed.
    if (m_state && m_function != LUA_NOREF && m_function != LUA_REFNIL)
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_function);
}

bool LuaInputStream::IsReady()
{
    if (m_allPlayers)
        return true;
    IInputGateway* gateway = GetGateway();
    return !gateway || gateway->IsInputReady();
}

void LuaInputStream::ReadHeartbeat(s32 player, InputState& state)
{
    state.Clear();
    lua_State* L = m_state;
    // The stack height is kept here and restored at the end, so each way through leaves the stack
    // as it was found. The state is cleared before the call, so a failing function gives a player
    // without input.
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_function);
    lua_pushnumber(L, lua_Number(player));
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_istable(L, -1))
    {
        const int result = lua_gettop(L);
        lua_getfield(L, result, "buttons");
        if (lua_istable(L, -1))
            for (s32 b = kBI_Accept; b < kBI_Num; ++b) // the user-interface buttons do not travel
            {
                lua_rawgeti(L, -1, b);
                // Lua's own truth rule applies: nil and false leave the button up, while the
                // number 0 presses it.
                state.Buttons[b] = lua_toboolean(L, -1) ? 0xFF : 0;
                lua_pop(L, 1);
            }
        lua_pop(L, 1);
        lua_getfield(L, result, "joysticks");
        if (lua_istable(L, -1))
        {
            // Absolute indices are used from here on, because each push would shift a relative
            // one.
            const int sticks = lua_gettop(L);
            for (s32 s : {s32(kSI_Move), s32(kSI_Look)}) // nor do the user-interface sticks
            {
                lua_rawgeti(L, sticks, s);
                if (lua_istable(L, -1))
                {
                    const int axes = lua_gettop(L);
                    state.Sticks[s].x = ReadAxis(L, axes, 0);
                    state.Sticks[s].y = ReadAxis(L, axes, 1);
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top); // an error message or a non-table result is dropped
}

void LuaInputStream::ProduceInput(Array<InputState>& out)
{
    IInputGateway* gateway = GetGateway();
    if (!gateway)
    {
        // Without a session there are no human players for the all-players form.
        if (!m_allPlayers)
            ReadHeartbeat(0, out[out.AddDefault()]);
        return;
    }
    const s32 d = GatewayInputStream::StepDelayAdjustment(*gateway);
    if (d >= 0)
    {
        if (!m_allPlayers)
        {
            InputState state;
            ReadHeartbeat(gateway->GetLocalPlayerIndex(), state);
            QueueHeartbeat(*gateway, state, d);
        }
        else
        {
            // The function runs once per player even when the adjustment asks for two heartbeats;
            // the second send repeats the same batch, so a function that keeps its own state does
            // not advance twice.
            Array<InputState> batch(MemoryTag::Container);
            for (s32 p = 0; p < gateway->CountHumanPlayers(); ++p)
                ReadHeartbeat(p, batch[batch.AddDefault()]);
            gateway->SendHeartbeats(batch);
            if (d > 0)
                gateway->SendHeartbeats(batch);
        }
    }
    gateway->PlaybackTick(out);
    gateway->AdjustInputDelay();
}
