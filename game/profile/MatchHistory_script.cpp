#include "game/profile/MatchHistory.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/LineCode.h"
#include "core/Utf.h"
#include "game/profile/ProfileSaves.h"
#include "net/game/SessionManager.h"
#include "net/game/GameProfile.h"
#include "net/platform/NetProfile.h"
#include "net/transport/NetValueTypes.h"

#include <lua.hpp>

// The "history" library. Each function takes exactly the arguments listed and returns nothing
// otherwise; indices are integers, 0 the newest finished match.

namespace
{
using GameStatistics::Kind;
using GameStatistics::Table;
using GameStatistics::Value;

const MatchHistory* History()
{
    ProfileSaves* saves = ProfileSaves::GetActive();
    return saves != nullptr ? &saves->GetHistory() : nullptr;
}

const Table* HistoryRecordAt(lua_State* state, int index)
{
    const MatchHistory* history = History();
    return history != nullptr ? history->Select(Lua::GetInt(state, index)) : nullptr;
}

// A value of another kind than a number counts as absent.
bool HistoryInteger(const Value* value, s32& out)
{
    if (value == nullptr || (value->kind != Kind::Unsigned && value->kind != Kind::TeamValue))
        return false;
    out = s32(u32(value->number));
    return true;
}

bool GlobalInteger(const Table& record, const char* key, s32& out)
{
    return HistoryInteger(record.FindGlobal(Name::Intern(key)), out);
}

s32 PlayerTeam(const Table& record, u32 row)
{
    static const Name s_playerTeam = Name::Intern("PlayerTeam");
    s32 team = 0;
    return HistoryInteger(record.FindPlayer(0, row, s_playerTeam), team) ? team : 0;
}

int PushHistoryNumber(lua_State* state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

int HistoryGetMatchTime(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const Table* record = HistoryRecordAt(state, 1);
    if (record == nullptr)
        return PushHistoryNumber(state, 0);
    s32 time = 0;
    if (!GlobalInteger(*record, "MatchTime", time) || time == 0)
    {
        const SessionManager* manager = SessionManager::Get();
        const GameSession* session = manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
        if (session != nullptr && session->GetRules() != nullptr)
            time = s32(session->GetMatchTime());
    }
    return PushHistoryNumber(state, time);
}

int HistoryGetDifficulty(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const Table* record = HistoryRecordAt(state, 1);
    s32 difficulty = 0;
    if (record == nullptr || !GlobalInteger(*record, "Difficulty", difficulty))
        difficulty = 0;
    return PushHistoryNumber(state, difficulty);
}

int HistoryGetMapName(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const Table* record = HistoryRecordAt(state, 1);
    const Value* value = record != nullptr ? record->FindGlobal(Name::Intern("MapName")) : nullptr;
    const s32 code = value != nullptr && value->kind == Kind::LineCode ? s32(u32(value->number)) : LineCode::kNone;
    const char* text = code != LineCode::kNone ? LineCode::GetText(LineCode(code)) : nullptr;
    lua_pushstring(state, text != nullptr ? text : "Unknown!");
    return 1;
}

int HistoryGetMyTeam(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const Table* record = HistoryRecordAt(state, 1);
    if (record == nullptr)
        return PushHistoryNumber(state, 0);
    s32 team = 0;
    return PushHistoryNumber(state, GlobalInteger(*record, "MyTeam", team) ? team - 1 : -1);
}

int HistoryGetWinner(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const Table* record = HistoryRecordAt(state, 1);
    s32 team = 0;
    const bool known = record != nullptr && GlobalInteger(*record, "WinningTeam", team) && (team == 1 || team == 2);
    return PushHistoryNumber(state, known ? team - 1 : -1);
}

int HistoryGetAIOpponent(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const Table* record = HistoryRecordAt(state, 1);
    const u32 rows = record != nullptr ? record->GetPlayerRowCount(0) : 0;
    bool opponent = rows > 0;
    for (u32 row = 0; row < rows; ++row)
        if (PlayerTeam(*record, row) == 2)
            opponent = false;
    lua_pushboolean(state, opponent ? 1 : 0);
    return 1;
}

int HistoryGetTeamSize(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const Table* record = HistoryRecordAt(state, 1);
    const u32 rows = record != nullptr ? record->GetPlayerRowCount(0) : 0;
    u32 sizes[2] = {0, 0};
    for (u32 row = 0; row < rows; ++row)
    {
        const s32 team = PlayerTeam(*record, row);
        if (team == 1 || team == 2)
            ++sizes[team - 1];
    }
    return PushHistoryNumber(state, sizes[0] > sizes[1] ? sizes[0] : sizes[1]);
}

// The player the three arguments (record, team counted from 0, k) name; -1 when none.
s32 HistoryPlayerOf(lua_State* state, const Table*& record)
{
    record = HistoryRecordAt(state, 1);
    return record != nullptr ? MatchHistory::FindPlayer(*record, Lua::GetInt(state, 2) + 1, Lua::GetInt(state, 3))
                             : -1;
}

int HistoryGetPlayerName(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    const Table* record = nullptr;
    const s32 player = HistoryPlayerOf(state, record);
    const Value* value = player >= 0 ? record->FindPlayer(0, u32(player), Name::Intern("PlayerName")) : nullptr;
    Array<char> utf8(MemoryTag::String);
    s32 length = 0;
    if (value != nullptr && value->kind == Kind::WideText)
    {
        utf8.Resize(value->text.Length() * 4 + 1);
        length = Utf16ToUtf8(value->text.CStr(), value->text.Length(), utf8.Data(), utf8.Count());
    }
    if (length > 0)
        lua_pushlstring(state, utf8.Data(), size_t(length));
    else
        lua_pushstring(state, "");
    return 1;
}

int HistoryGetPlayerID(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    const Table* record = nullptr;
    return PushHistoryNumber(state, HistoryPlayerOf(state, record));
}

int HistoryShowSystemCard(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    const s32 k = Lua::GetInt(state, 2);
    const Table* record = HistoryRecordAt(state, 1);
    if (k >= 0 && record != nullptr)
    {
        const Value* value = record->FindPlayer(0, u32(k), Name::Intern("PlayerGUID"));
        const u64 identity = value != nullptr && value->kind == Kind::Id64 ? value->number : 0;
        const SessionManager* manager = SessionManager::Get();
        const GameProfile* profile = manager != nullptr ? manager->GetProfile() : nullptr;
        if (NetProfile* net = profile != nullptr ? profile->GetNetProfile() : nullptr)
            (void)net->ShowPlayerCard(NetPlayerGUID(identity));
    }
    return PushHistoryNumber(state, 0);
}
} // namespace

void MatchHistory::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const ScriptFunctionEntry kEntries[] = {
        {"getMatchTime", &HistoryGetMatchTime},   {"GetDifficulty", &HistoryGetDifficulty},
        {"GetMapName", &HistoryGetMapName},       {"getMyTeam", &HistoryGetMyTeam},
        {"GetWinner", &HistoryGetWinner},         {"getAIOpponent", &HistoryGetAIOpponent},
        {"getTeamSize", &HistoryGetTeamSize},     {"getPlayerName", &HistoryGetPlayerName},
        {"getPlayerID", &HistoryGetPlayerID},     {"ShowSystemCard", &HistoryShowSystemCard},
    };
    AppendScriptFunctions(ScriptLibrary::History, kEntries);
}
