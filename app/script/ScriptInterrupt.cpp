#include "app/script/ScriptInterrupt.h"

#include "platform/PlatformWindow.h"

#include <lua.hpp>

#include <atomic>

namespace
{
// The configuration's state and the game's state are the most alive at once.
constexpr int kMaxWatched = 4;
std::atomic<lua_State*> s_watched[kMaxWatched];

void StopHook(lua_State* state, lua_Debug*)
{
    if (!Platform::IsCloseSignalPending())
    {
        lua_sethook(state, nullptr, 0, 0); // the request was handled: later scripts run again
        return;
    }
    luaL_error(state, "stopped by a close request");
}

void Hook(lua_State* state)
{
    // Only the fields of the hook are written, as the language's own interpreter does from its
    // interrupt handler. Only instruction counts stop a script: they come from script code, which
    // engine code runs only in protected calls, while call events also come from the engine's own
    // unprotected calls of library functions (opening the libraries, say).
    lua_sethook(state, &StopHook, LUA_MASKCOUNT, 1);
}

// Runs in the signal handler.
void OnCloseSignal()
{
    for (std::atomic<lua_State*>& slot : s_watched)
        if (lua_State* state = slot.load(std::memory_order_acquire))
            Hook(state);
}
} // namespace

void Lua::WatchForCloseRequest(lua_State* state)
{
    Platform::SetCloseSignalHook(&OnCloseSignal);
    for (std::atomic<lua_State*>& slot : s_watched)
    {
        lua_State* empty = nullptr;
        if (slot.compare_exchange_strong(empty, state, std::memory_order_acq_rel))
            break;
    }
    // Published before the test, so a signal either finds the state or is seen here.
    if (Platform::IsCloseSignalPending())
        Hook(state);
}

void Lua::StopWatchingForCloseRequest(lua_State* state)
{
    for (std::atomic<lua_State*>& slot : s_watched)
    {
        lua_State* expected = state;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    lua_sethook(state, nullptr, 0, 0);
}
