/*
 * Runs console text in the Lua state it was given and keeps a list of timed messages.
 * SubmitCommand offers a command to the gateway and otherwise falls back to Execute, which names
 * the acting player in a Lua global while the text runs. GetCurrentPlayerIndex and
 * GetCurrentPlayerEntity read that global back, so code called from a command can learn whom it
 * serves. Update, AddMessage, ClearMessages and CopyMessages share the message list and take
 * m_lock for it.
 */
#include "app/DebugConsole.h"

#include "app/AppLayers.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaProtected.h"

#include <lua.hpp>

#include <cstring>

namespace
{
constexpr const char* kPlayerGlobal = "__currentPlayer";
constexpr float kMaxClockStep = 1.0f / 30.0f;
} // namespace

DebugConsole::DebugConsole(lua_State* state)
    : m_state(state), m_messages(MemoryTag::Debug), m_line(MemoryTag::Debug), m_savedLine(MemoryTag::Debug),
      m_history(MemoryTag::Debug), m_lastCommand(MemoryTag::Debug)
{
}

DebugConsole::~DebugConsole()
{
    // Closing first gives back the text capture that Open raised. The published pointer is cleared
    // only if it still names this console, so a replacement stays published.
    Close();
    if (s_console == this)
        s_console = nullptr;
}

void DebugConsole::SetColour(float r, float g, float b, float a)
{
    m_colour[0] = r;
    m_colour[1] = g;
    m_colour[2] = b;
    m_colour[3] = a;
}

void DebugConsole::SubmitCommand(const char* text, bool local)
{
    if (text == nullptr)
        return;
    if (!local && s_gateway != nullptr && s_gateway->SendCommand(text))
        return; // it runs on every machine at its tick, through Execute with the sender's index
    Execute(text, -1);
}

void DebugConsole::SetPlayerGlobal(bool set, s32 player)
{
    // -1 is stored as a number, which keeps the local player distinct from the false of no
    // command.
    if (set)
        lua_pushnumber(m_state, double(player));
    else
        lua_pushboolean(m_state, 0);
    (void)Lua::ProtectedSetField(m_state, LUA_GLOBALSINDEX, kPlayerGlobal);
}

void DebugConsole::Execute(const char* text, s32 player)
{
    if (m_state == nullptr || text == nullptr)
        return;
    const int base = lua_gettop(m_state);
    // A command run from within a command (QueueCommand of a local one) gives the outer command
    // its own player back when it ends; between commands the global is false.
    (void)Lua::ProtectedGetField(m_state, LUA_GLOBALSINDEX, kPlayerGlobal);
    // The slot of the saved player value: settop(outer) cuts off what was pushed above it, and
    // settop(base) at the end removes it too.
    const int outer = lua_gettop(m_state);
    SetPlayerGlobal(true, player);

    String expression(MemoryTag::Debug);
    expression.Assign("return ");
    expression.Append(text);
    bool loaded = luaL_loadbuffer(m_state, expression.CStr(), expression.Length(), "") == 0;
    if (!loaded)
    {
        // "1 + 2" compiles with the return in front; "x = 5" does not, so the error message is
        // popped and the plain text compiled. Nothing has run by then, so no effect happens twice.
        lua_settop(m_state, outer);
        loaded = luaL_loadbuffer(m_state, text, std::strlen(text), "") == 0;
    }
    // Results, compile errors and run errors are all dropped with the stack.
    if (loaded)
        (void)lua_pcall(m_state, 0, LUA_MULTRET, 0);
    lua_settop(m_state, outer);

    if (lua_isnumber(m_state, outer))
    {
        lua_pushvalue(m_state, outer);
        (void)Lua::ProtectedSetField(m_state, LUA_GLOBALSINDEX, kPlayerGlobal);
    }
    else
        SetPlayerGlobal(false, 0);
    lua_settop(m_state, base);
}

s32 DebugConsole::GetCurrentPlayerIndex() const
{
    if (m_state == nullptr)
        return -1;
    (void)Lua::ProtectedGetField(m_state, LUA_GLOBALSINDEX, kPlayerGlobal);
    // lua_isnumber is also true for a string that reads as a number.
    const s32 index = lua_isnumber(m_state, -1) ? Lua::TruncateToS32(lua_tonumber(m_state, -1)) : -1;
    lua_pop(m_state, 1);
    return index;
}

Entity* DebugConsole::GetCurrentPlayerEntity() const
{
    if (s_players == nullptr)
        return nullptr; // no game layer, so no rules to ask
    const s32 index = GetCurrentPlayerIndex();
    if (index == -1)
        return s_players->GetLocalPlayer();
    // The cast turns an index below -1 into a huge number, -2 into 4294967294, which then fails
    // the count test.
    return u32(index) < s_players->GetPlayerCount() ? s_players->GetPlayerEntity(u32(index)) : nullptr;
}

void DebugConsole::SetLocalPlayerContext(bool local)
{
    if (m_state != nullptr && s_gateway != nullptr && s_gateway->HasGateway())
        SetPlayerGlobal(local, -1);
}

void DebugConsole::Update(float dt)
{
    ScopedLock lock(m_lock);
    m_clock += dt < kMaxClockStep ? dt : kMaxClockStep;
    for (u32 i = 0; i < m_messages.Count();)
    {
        Message& message = m_messages[i];
        message.remaining -= dt;
        // Removal puts another message at i or ends the list, so i advances only past a survivor.
        // A message at exactly 0 seconds survives this pass.
        if (message.remaining < 0.0f && !message.keep)
            m_messages.RemoveAt(i);
        else
            ++i;
    }
}

void DebugConsole::AddMessage(const char* text, float seconds, bool keep)
{
    Message message;
    message.text = String::FromText(MemoryTag::Debug, text != nullptr ? text : "");
    message.remaining = seconds;
    message.keep = keep ? 1 : 0;
    ScopedLock lock(m_lock);
    m_messages.Add(std::move(message));
}

void DebugConsole::ClearMessages()
{
    ScopedLock lock(m_lock);
    m_messages.Free();
}

Array<DebugConsole::Message> DebugConsole::CopyMessages()
{
    ScopedLock lock(m_lock);
    // The copy is complete before the lock's destructor runs.
    return m_messages;
}

void DebugConsole::Open()
{
    if (m_open)
        return;
    m_open = 1;
    if (AppInputLayer* input = AppLayers::Get().input)
        input->RaiseTextCapture();
}

void DebugConsole::Close()
{
    if (!m_open)
        return;
    m_open = 0;
    if (AppInputLayer* input = AppLayers::Get().input)
        input->LowerTextCapture();
    // Only the edit state is reset; the history and the last command outlast a close.
    m_line = String(MemoryTag::Debug);
    m_savedLine = String(MemoryTag::Debug);
    m_cursor = 0;
    m_historyPosition = -1;
}
