#include "net/game/SessionManager.h"

#include "app/script/ScriptFunctionTable.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetSession.h"

#include <lua.hpp>

// The "setup" library's functions with which the menu scripts host, find, join, choose the map, start and end a
// match. Each answers nothing when its argument count differs from its own, and works on the global session
// manager and its current game session.

namespace
{
SessionManager* ScriptManager() { return SessionManager::Get(); }

GameSession* ScriptCurrent()
{
    SessionManager* manager = ScriptManager();
    return manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
}

bool ScriptGameRuns()
{
    const GameSession* current = ScriptCurrent();
    return current != nullptr && current->GetGateway() != nullptr;
}

s32 ScriptInteger(lua_State* state, int index) { return s32(float(lua_tonumber(state, index))); }

bool ArgumentsAre(lua_State* state, int count) { return lua_gettop(state) == count; }

int PushNumber(lua_State* state, s32 value)
{
    lua_pushnumber(state, value);
    return 1;
}

int PushBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

int SetupHostGame(lua_State* state)
{
    if (!ArgumentsAre(state, 2))
        return 0;
    SessionManager* manager = ScriptManager();
    if (manager == nullptr || ScriptGameRuns())
        return PushNumber(state, 2);
    return PushNumber(state, manager->HostGame(u32(ScriptInteger(state, 1)), lua_toboolean(state, 2) != 0));
}

int SetupCreateGame(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    SessionManager* manager = ScriptManager();
    if (manager == nullptr || ScriptGameRuns())
        return PushNumber(state, 2);
    const u32 type = lua_gettop(state) == 1 && !lua_isnil(state, 1) ? u32(ScriptInteger(state, 1)) : 0;
    return PushNumber(state, manager->HostGame(type, false));
}

int SetupFindGames(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    SessionManager* manager = ScriptManager();
    if (manager == nullptr || ScriptGameRuns())
        return PushBool(state, false);
    return PushBool(state, manager->FindGames(u32(ScriptInteger(state, 1))));
}

int SetupIsFinding(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    return PushBool(state, manager != nullptr && manager->IsSearching());
}

int SetupGetNumGames(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    return PushNumber(state, manager != nullptr ? s32(manager->GetNumGames()) : 0);
}

int SetupJoinGame(lua_State* state)
{
    if (!ArgumentsAre(state, 1))
        return 0;
    SessionManager* manager = ScriptManager();
    if (manager == nullptr || ScriptGameRuns())
        return PushNumber(state, 2);
    return PushNumber(state, manager->JoinGame(ScriptInteger(state, 1)));
}

int SetupGetJoinStatus(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    GameSession* top = manager != nullptr ? manager->GetTopSession() : nullptr;
    const NetSession* net = top != nullptr ? top->GetNetSession() : nullptr;
    return PushNumber(state, net != nullptr ? s32(net->GetState()) : 0);
}

int SetupSetMap(lua_State* state)
{
    if (lua_gettop(state) < 1 || lua_gettop(state) > 2)
        return 0;
    if (GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent())
        current->SetMap(u32(ScriptInteger(state, 1)));
    return 0;
}

int SetupGetCurrentMap(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    const GameSetupData* game =
        current != nullptr && current->GetSetup() != nullptr ? current->GetSetup()->GetGame() : nullptr;
    return PushNumber(state, game != nullptr ? s32(game->mapId) : 0);
}

int SetupStartGame(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    GameSession* current = ScriptGameRuns() ? nullptr : ScriptCurrent();
    if (manager == nullptr || current == nullptr)
        return PushBool(state, false);
    return PushBool(state, current->StartLaunch(manager->GetParams().inputDelay, manager->GetParams().flags));
}

int SetupEndGame(lua_State* state)
{
    if (lua_gettop(state) > 1)
        return 0;
    SessionManager* manager = ScriptManager();
    if (manager == nullptr || !ScriptGameRuns())
        return PushBool(state, false);
    // The end travels as the gateway's end of the match, reported once its pauses are released.
    ScriptCurrent()->GetGateway()->EndMatch(true);
    return PushBool(state, true);
}

int SetupGetMatchState(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    return PushNumber(state, manager != nullptr ? manager->GetMatchState() : 0);
}

int SetupGetMyPlayerID(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    if (current == nullptr)
        return PushNumber(state, -1);
    return PushNumber(state, current->GetLocalPlayerIndex());
}

int SetupIsHost(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    return PushBool(state, current != nullptr && current->GetNetSession() != nullptr && current->GetNetSession()->IsHost());
}

int SetupGetNumPlayers(lua_State* state)
{
    const GameSession* current = ScriptCurrent();
    return PushNumber(state, current != nullptr && current->GetSetup() != nullptr
                                 ? current->GetSetup()->CountHumanPlayers()
                                 : 0);
}

int SetupGetCreationError(lua_State* state)
{
    SessionManager* manager = ScriptManager();
    return PushNumber(state, manager != nullptr ? manager->GetCreationError() : 0);
}

int SetupReset(lua_State* /*state*/)
{
    SessionManager* manager = ScriptManager();
    if (manager != nullptr && !ScriptGameRuns())
        manager->Reset();
    return 0;
}

const ScriptFunctionEntry kSetup[] = {
    {"reset", &SetupReset},
    {"createGame", &SetupCreateGame},
    {"hostGame", &SetupHostGame},
    {"findGames", &SetupFindGames},
    {"isFinding", &SetupIsFinding},
    {"getNumGames", &SetupGetNumGames},
    {"setMap", &SetupSetMap},
    {"getCurrentMap", &SetupGetCurrentMap},
    {"joinGame", &SetupJoinGame},
    {"isHost", &SetupIsHost},
    {"getJoinStatus", &SetupGetJoinStatus},
    {"getCreationError", &SetupGetCreationError},
    {"getMatchState", &SetupGetMatchState},
    {"startGame", &SetupStartGame},
    {"endGame", &SetupEndGame},
    {"getMyPlayerID", &SetupGetMyPlayerID},
    {"getNumPlayers", &SetupGetNumPlayers},
};
} // namespace

void SessionManager::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Setup, kSetup);
}
