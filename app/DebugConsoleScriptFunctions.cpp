#include "app/DebugConsole.h"

#include "app/script/ScriptFunctionTable.h"

#include <lua.hpp>

// The console's script functions: the spam switch of the "app" library and the command queue and
// the command's player of the "game" library.

namespace
{
int ToggleConsoleSpam(lua_State*)
{
    if (DebugConsole* console = DebugConsole::Get())
        console->ToggleSpam();
    return 0;
}

int IsConsoleSpamEnabled(lua_State* state)
{
    const DebugConsole* console = DebugConsole::Get();
    lua_pushboolean(state, console != nullptr && console->IsSpamEnabled());
    return 1;
}

// (text, local): a text that is not a string does nothing.
int QueueCommand(lua_State* state)
{
    if (lua_gettop(state) != 2 || !lua_isstring(state, 1))
        return 0;
    if (DebugConsole* console = DebugConsole::Get())
        console->SubmitCommand(lua_tostring(state, 1), lua_toboolean(state, 2) != 0);
    return 0;
}

// The player the running command acts for; outside a command, the rules' local player.
int GetCommandPlayerIndex(lua_State* state)
{
    const DebugConsole* console = DebugConsole::Get();
    s32 index = console != nullptr ? console->GetCurrentPlayerIndex() : -1;
    if (index < 0)
    {
        const DebugConsolePlayers* players = DebugConsole::GetPlayers();
        index = players != nullptr ? players->GetLocalPlayerIndex() : -1;
    }
    lua_pushnumber(state, double(index));
    return 1;
}
} // namespace

void DebugConsole::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::App, "ToggleConsoleSpam", &ToggleConsoleSpam);
    AppendScriptFunction(ScriptLibrary::App, "IsConsoleSpamEnabled", &IsConsoleSpamEnabled);
    AppendScriptFunction(ScriptLibrary::Game, "GetCommandPlayerIndex", &GetCommandPlayerIndex);
    AppendScriptFunction(ScriptLibrary::Game, "QueueCommand", &QueueCommand);
}
