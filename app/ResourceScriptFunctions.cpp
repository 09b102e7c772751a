#include "app/ResourceScriptFunctions.h"

#include "app/script/ScriptFunctionTable.h"
#include "resources/HdInstall.h"
#include "resources/RsLog.h"

#include <lua.hpp>

// The resource system is earlier in the build order than scripting, so its script functions
// are registered from here. Each checks its arguments itself and raises no script error.

namespace
{
// Arms the resource log on the named file in the write root; exactly one text argument.
int StartRsLog(lua_State* state)
{
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    (void)RsLog::Start(lua_tostring(state, 1));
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
    App_RegisterResourceDebugScriptFunctions();
}
