#include "sim/SyncManager.h"

#include "app/script/ScriptFunctionTable.h"
#include "sim/SimHooks.h"

#include <lua.hpp>

// The checksum switches of the "debug" library. Each acts on the current game session's gateway
// and changes nothing without one; the setters take exactly one value, read with Lua truth.

namespace
{
SyncManager* CurrentSync()
{
    ISimSession* session = SimHooks::GetCurrentSession();
    return session != nullptr ? session->GetSyncManager() : nullptr;
}

int SetChecksumEnabled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (SyncManager* sync = CurrentSync())
        sync->SetChecksumEnabled(lua_toboolean(state, 1) != 0);
    return 0;
}

// The getters take any number of values and answer nothing without a gateway.
int PushSwitch(lua_State* state, bool (SyncManager::*get)() const)
{
    SyncManager* sync = CurrentSync();
    if (sync == nullptr)
        return 0;
    lua_pushboolean(state, (sync->*get)() ? 1 : 0);
    return 1;
}

int GetChecksumEnabled(lua_State* state)
{
    return PushSwitch(state, &SyncManager::IsChecksumEnabled);
}

int SetBackgroundChecksumEnabled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    ISimSession* session = SimHooks::GetCurrentSession();
    if (session == nullptr)
        return 0;
    const bool enabled = lua_toboolean(state, 1) != 0;
    session->SetBackgroundChecksums(enabled);
    if (SyncManager* sync = session->GetSyncManager())
        sync->SetBackgroundChecksumEnabled(enabled);
    return 0;
}

int GetBackgroundChecksumEnabled(lua_State* state)
{
    return PushSwitch(state, &SyncManager::IsBackgroundChecksumEnabled);
}

const ScriptFunctionEntry kSyncDebug[] = {
    {"SyncManager_SetChecksumEnabled", &SetChecksumEnabled},
    {"SyncManager_GetChecksumEnabled", &GetChecksumEnabled},
    {"SyncManager_SetBackgroundChecksumEnabled", &SetBackgroundChecksumEnabled},
    {"SyncManager_GetBackgroundChecksumEnabled", &GetBackgroundChecksumEnabled},
};
} // namespace

void SyncManager::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Debug, kSyncDebug);
}
