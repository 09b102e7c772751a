/*
 * Lets Lua scripts read and page the active leaderboard. Each function fetches the board anew
 * through Board, as the active one can change or be null, and without one gives a default value or
 * does nothing. Row functions pass the script's index to the board's window getters, so the same
 * index means another row after paging. Paging may only start a request, so a script can follow
 * its progress with getState.
 */
#include "game/profile/GameLeaderboard.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "net/platform/NetProfile.h"
#include "net/platform/NetStatReader.h"

#include <lua.hpp>

// The "leaderboard" library over the active profile's leaderboard. Functions listed with one
// argument take exactly one and return nothing otherwise; row indices count from the window's top.

namespace
{
GameLeaderboard* Board()
{
    return GameLeaderboard::GetActive();
}

// The number that this and the script functions return tells Lua how many results were pushed.
int PushBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

int ScriptGetNumRows(lua_State* state)
{
    GameLeaderboard* board = Board();
    lua_pushnumber(state, board != nullptr ? board->GetVisibleRowCount() : 0);
    return 1;
}

int ScriptLoadDetails(lua_State* state)
{
    // A wrong number of arguments gives no result at all, which a script that stores it sees as
    // nil rather than false.
    if (lua_gettop(state) != 1)
        return 0;
    GameLeaderboard* board = Board();
    return PushBool(state, board != nullptr && board->LoadDetails(Lua::GetInt(state, 1)) == 0);
}

int ScriptAnyMoreRows(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    GameLeaderboard* board = Board();
    return PushBool(state, board != nullptr && board->AnyMoreRows(Lua::GetBool(state, 1)));
}

int ScriptPageUp(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    GameLeaderboard* board = Board();
    // Only code 0 becomes true, and it covers both a finished move and an accepted request whose
    // rows come later.
    return PushBool(state, board != nullptr && board->PageUp(Lua::GetInt(state, 1)) == 0);
}

int ScriptPageDown(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    GameLeaderboard* board = Board();
    return PushBool(state, board != nullptr && board->PageDown(Lua::GetInt(state, 1)) == 0);
}

int ScriptGetState(lua_State* state)
{
    GameLeaderboard* board = Board();
    // This is the requester's status, not the board's own m_state, so the numbers are those of
    // NetStatReader.
    lua_pushnumber(state, board != nullptr ? board->GetRequester()->GetStatus() : 0);
    return 1;
}

int ScriptGetRankAt(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    GameLeaderboard* board = Board();
    const NetStatRow* row = board != nullptr ? board->GetVisibleRow(Lua::GetInt(state, 1)) : nullptr;
    lua_pushnumber(state, row != nullptr ? double(row->rank) : 0.0);
    return 1;
}

int ScriptGetPlayerAt(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    GameLeaderboard* board = Board();
    if (board == nullptr)
    {
        // No board gives an empty string while a missing row gives nil below, so a script can tell
        // them apart.
        lua_pushstring(state, "");
        return 1;
    }
    // The pointer leads into the downloaded row; lua_pushstring copies the text, so the script's
    // string outlives the page.
    const char* name = board->GetPlayerName(Lua::GetInt(state, 1));
    if (name == nullptr)
        lua_pushnil(state);
    else
        lua_pushstring(state, name);
    return 1;
}

int ScriptGetRatingAt(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    GameLeaderboard* board = Board();
    const NetStatRow* row = board != nullptr ? board->GetVisibleRow(Lua::GetInt(state, 1)) : nullptr;
    // A non-null row implies a non-null board, so board needs no second check.
    lua_pushnumber(state, row != nullptr ? board->GetRating(*row) : 0);
    return 1;
}

int ScriptShowSystemCard(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    GameLeaderboard* board = Board();
    NetProfile* profile = board != nullptr ? board->GetProfile() : nullptr;
    const NetStatRow* row = board != nullptr ? board->GetVisibleRow(Lua::GetInt(state, 1)) : nullptr;
    if (profile != nullptr && row != nullptr && profile->IsHostTypeAvailable(2))
        (void)profile->ShowPlayerCard(row->player);
    return 0;
}

int ScriptResetLocal(lua_State* state)
{
    (void)state;
    if (GameLeaderboard* board = Board())
        (void)board->GetRequester()->ResetLocal();
    return 0;
}

int ScriptResetGlobal(lua_State* state)
{
    (void)state;
    if (GameLeaderboard* board = Board())
        (void)board->GetRequester()->ResetGlobal();
    return 0;
}
} // namespace

void GameLeaderboard::RegisterScriptFunctions()
{
    // Keeps a second call from appending the same entries again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    // Static storage keeps the table valid after this call returns.
    static const ScriptFunctionEntry kEntries[] = {
        {"getNumRows", &ScriptGetNumRows},   {"loadDetails", &ScriptLoadDetails},
        {"anyMoreRows", &ScriptAnyMoreRows}, {"pageUp", &ScriptPageUp},
        {"pageDown", &ScriptPageDown},       {"getState", &ScriptGetState},
        {"getRankAt", &ScriptGetRankAt},     {"getPlayerAt", &ScriptGetPlayerAt},
        {"getRatingAt", &ScriptGetRatingAt}, {"showSystemCard", &ScriptShowSystemCard},
        {"resetLocal", &ScriptResetLocal},   {"resetGlobal", &ScriptResetGlobal},
    };
    AppendScriptFunctions(ScriptLibrary::Leaderboard, kEntries);
}
