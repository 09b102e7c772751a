#include "input/config/InputStream.h"

#include "input/Input.h"
#include "input/config/InputMessages.h"

#include <lauxlib.h>
#include <lua.h>

#include <cmath>

namespace
{
InputStream::GatewayLookup s_gatewayLookup = nullptr;

// Queues the message, and a copy when the pending adjustment asked for one more heartbeat.
void QueueHeartbeat(IInputGateway& gateway, InputMessage* message, s32 adjustment)
{
    InputMessage* copy = adjustment > 0 ? message->Clone() : nullptr;
    gateway.SendInputMessage(message);
    if (copy)
        gateway.SendInputMessage(copy);
}

float ReadAxis(lua_State* state, int table, int key)
{
    lua_rawgeti(state, table, key);
    const float v = lua_isnumber(state, -1) ? float(lua_tonumber(state, -1)) : 0.0f;
    lua_pop(state, 1);
    // Quantised as a remote player's stick: q / 127, clamped.
    const float q = std::floor(std::fmax(-1.0f, std::fmin(1.0f, v)) * 127.0f);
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

bool RealtimeInputStream::ProduceInput(Array<InputMessage*>& out)
{
    InputState state;
    BuildLocalState(state);
    out.Add(new InputMessage_RawHeartbeat(state));
    return true;
}

bool RealtimeInputStream::GetLocalDeviceIndex(s32& device, s32 player)
{
    if (player != 0)
        return false;
    const s32 active = Input::Get().GetActiveSlot();
    device = active < 0 ? 0 : active;
    return true;
}

s32 GatewayInputStream::StepDelayAdjustment(IInputGateway& gateway)
{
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
    return !gateway || gateway->IsInputReady();
}

bool GatewayInputStream::ProduceInput(Array<InputMessage*>& out)
{
    IInputGateway* gateway = GetGateway();
    if (!gateway)
        return false;
    const s32 d = StepDelayAdjustment(*gateway);
    if (d >= 0)
    {
        InputState state;
        BuildLocalState(state);
        QueueHeartbeat(*gateway, new InputMessage_Heartbeat(state), d);
    }
    gateway->PlaybackTick(out);
    gateway->AdjustInputDelay();
    return false;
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

InputMessage* LuaInputStream::ReadHeartbeat(s32 player)
{
    InputState state;
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_function);
    lua_pushnumber(L, lua_Number(player));
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_istable(L, -1))
    {
        const int result = lua_gettop(L);
        lua_getfield(L, result, "buttons");
        if (lua_istable(L, -1))
            for (s32 b = 0; b < kBI_Num; ++b)
            {
                lua_rawgeti(L, -1, b);
                state.Buttons[b] = lua_toboolean(L, -1) ? 0xFF : 0;
                lua_pop(L, 1);
            }
        lua_pop(L, 1);
        lua_getfield(L, result, "joysticks");
        if (lua_istable(L, -1))
        {
            const int sticks = lua_gettop(L);
            for (s32 s = 0; s < kSI_Num; ++s)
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
    return new InputMessage_Heartbeat(state);
}

bool LuaInputStream::ProduceInput(Array<InputMessage*>& out)
{
    IInputGateway* gateway = GetGateway();
    if (!gateway)
    {
        if (!m_allPlayers)
            out.Add(ReadHeartbeat(0));
        // Without a session there are no human players to read.
        return true;
    }
    const s32 d = GatewayInputStream::StepDelayAdjustment(*gateway);
    if (d >= 0)
    {
        if (!m_allPlayers)
            QueueHeartbeat(*gateway, ReadHeartbeat(gateway->GetLocalPlayerIndex()), d);
        else
        {
            Array<InputMessage*> batch(MemoryTag::Container);
            for (s32 p = 0; p < gateway->CountHumanPlayers(); ++p)
                batch.Add(ReadHeartbeat(p));
            Array<InputMessage*> copies(MemoryTag::Container);
            if (d > 0)
                for (InputMessage* message : batch)
                    copies.Add(message->Clone());
            gateway->SendInputMessages(batch);
            if (d > 0)
                gateway->SendInputMessages(copies);
        }
    }
    gateway->PlaybackTick(out);
    gateway->AdjustInputDelay();
    return false;
}
