#include "app/ResourceScriptFunctions.h"

#include "app/AppLayers.h"
#include "app/DebugConsole.h"
#include "app/script/ScriptFunctionTable.h"
#include "resources/HdInstall.h"
#include "resources/RsLog.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"

#include <lua.hpp>

// The resource system is earlier in the build order than scripting, so its script functions
// are registered from here. Each checks its arguments itself and raises no script error.

namespace
{
constexpr u32 kShippedLanguages = 6;

// Arms the resource log on the named file in the write root; exactly one text argument. A line
// typed at this machine's console may name an absolute path; a game script, a cutscene's command
// or a peer's stays in the write root.
int StartRsLog(lua_State* state)
{
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    (void)RsLog::Start(lua_tostring(state, 1), DebugConsole::IsRunningTypedLine());
    return 0;
}

int StopRsLog(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    RsLog::Stop();
    return 0;
}

int IsInstalling(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    lua_pushboolean(state, HdInstall::Get().IsInstalling() ? 1 : 0);
    return 1;
}

// 1 when nothing is to be copied, so a script can divide by nothing unguarded.
int GetInstallCompletion(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    u64 copied = 0;
    u64 total = 0;
    (void)HdInstall::Get().GetProgress(copied, total);
    lua_pushnumber(state, (double(copied) + 1.0) / (double(total) + 1.0));
    return 1;
}

// Opens the pack named relative to the data root and mounts it in the current language; false,
// with nothing left registered, for a pack that cannot be opened or read (or one mounted already).
int RegisterPackfile(lua_State* state)
{
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    const bool mounted = Rs_MountPackPath(lua_tostring(state, 1), false, Rs_GetCurrentLanguage()) != nullptr;
    lua_pushboolean(state, mounted ? 1 : 0);
    return 1;
}

// Switches the localised pack to the language, once every pending load is done, with the device
// held so that the render thread reads none of the rows that move. A number outside the shipped
// languages would select no pack at all: it is refused and nothing changes.
int SetLocalizedPackFile(lua_State* state)
{
    if (lua_gettop(state) != 1 || !lua_isnumber(state, 1))
        return 0;
    const lua_Number language = lua_tonumber(state, 1);
    if (!(language >= 0.0 && language < double(kShippedLanguages)))
        return 0;
    AppRenderLayer* render = AppLayers::Get().render;
    if (render)
        render->AcquireDevice();
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        for (int i = 0; i < 4; ++i)
            (void)rows->WaitForAllPending(false, nullptr, nullptr);
    Localization::SetLanguage(u32(language));
    if (render)
        render->ReleaseDevice();
    return 0;
}

const ScriptFunctionEntry kRsEntries[] = {
    {"RegisterPackfile", &RegisterPackfile},
    {"SetLocalizedPackFile", &SetLocalizedPackFile},
};

const ScriptFunctionEntry kDebugEntries[] = {
    {"StartRsLog", &StartRsLog},
    {"StopRsLog", &StopRsLog},
};

const ScriptFunctionEntry kFrontendEntries[] = {
    {"IsInstalling", &IsInstalling},
    {"GetInstallCompletion", &GetInstallCompletion},
};
} // namespace

void App_RegisterResourceScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Debug, kDebugEntries);
    AppendScriptFunctions(ScriptLibrary::Frontend, kFrontendEntries);
    AppendScriptFunctions(ScriptLibrary::Rs, kRsEntries);
    App_RegisterResourceDebugScriptFunctions();
}
