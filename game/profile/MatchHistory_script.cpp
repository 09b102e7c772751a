/*
 * Gives Lua read access to the statistics of finished matches through small C functions, each of
 * which checks its argument count, finds a record and pushes one result. The record comes from the
 * active profile's history on every call, so no pointer to it is kept between calls. Team numbers
 * are stored from 1 and handed to scripts from 0, and the conversion happens here in both
 * directions. Absent data becomes a default such as 0, -1, false or a fixed text rather than a Lua
 * error.
 */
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
// The pointer leads into the active ProfileSaves and lives only as long as that object, so fetch
// it again for each call. Null when no saves are active.
const MatchHistory* History()
{
    ProfileSaves* saves = ProfileSaves::GetActive();
    return saves != nullptr ? &saves->GetHistory() : nullptr;
}

// Null covers both no active saves and an index that selects nothing, so callers test only once.
const StatisticsStore* HistoryRecordAt(lua_State* state, int index)
{
    const MatchHistory* history = History();
    return history != nullptr ? history->Select(Lua::GetInt(state, index)) : nullptr;
}

// Callers give their own default on false instead of relying on what `out` then holds.
bool GlobalInteger(const StatisticsStore& record, const char* key, s32& out)
{
    return MatchHistory::GetInteger(record.GetGlobal(), Name::Intern(key), out);
}

// The newest value of a player's list of the kind T; null without the player, the list or the kind.
template <class T>
const T* PlayerValue(const StatisticsStore& record, u32 player, const char* key)
{
    const StatTable* table = record.FindPlayerTable(player);
    return table != nullptr ? StatList::GetAs<T>(*table, Name::Intern(key), -1) : nullptr;
}

// `player` indexes the table array directly and must be below its count. 0 means no team could be
// read; real teams count from 1, so it matches neither side.
s32 PlayerTeam(const StatisticsStore& record, u32 player)
{
    static const Name s_playerTeam = Name::Intern("PlayerTeam");
    s32 team = 0;
    return MatchHistory::GetInteger(*record.GetPlayerTables()[player], s_playerTeam, team) ? team : 0;
}

// Returns 1, the number of Lua results, so a caller can return this call directly. A double holds
// every s32 and u32 exactly.
int PushHistoryNumber(lua_State* state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

int HistoryGetMatchTime(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const StatisticsStore* record = HistoryRecordAt(state, 1);
    if (record == nullptr)
        return PushHistoryNumber(state, 0);
    s32 time = 0;
    // A missing or zero "MatchTime" falls back to the clock of the current session, cut to whole
    // units. Without a session that has rules, `time` keeps the value it had.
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
    const StatisticsStore* record = HistoryRecordAt(state, 1);
    s32 difficulty = 0;
    if (record == nullptr || !GlobalInteger(*record, "Difficulty", difficulty))
        difficulty = 0;
    return PushHistoryNumber(state, difficulty);
}

// An absent record, a missing "MapName" or an invalid code all end in the same fixed text, so the
// script always gets a string.
int HistoryGetMapName(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const StatisticsStore* record = HistoryRecordAt(state, 1);
    const LineCode* code =
        record != nullptr ? StatList::GetAs<LineCode>(record->GetGlobal(), Name::Intern("MapName"), -1) : nullptr;
    const char* text = code != nullptr && code->IsValid() ? LineCode::GetText(*code) : nullptr;
    lua_pushstring(state, text != nullptr ? text : "Unknown!");
    return 1;
}

int HistoryGetMyTeam(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const StatisticsStore* record = HistoryRecordAt(state, 1);
    if (record == nullptr)
        return PushHistoryNumber(state, 0);
    s32 team = 0;
    // A stored team 1 becomes 0 and 2 becomes 1. A record without "MyTeam" gives -1, while no
    // record at all gave 0 above.
    return PushHistoryNumber(state, GlobalInteger(*record, "MyTeam", team) ? team - 1 : -1);
}

int HistoryGetWinner(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const StatisticsStore* record = HistoryRecordAt(state, 1);
    s32 team = 0;
    // Only 1 and 2 count as winners: 2 is returned as 1, and a stored 0 or 3 gives -1, the same as
    // no record.
    const bool known = record != nullptr && GlobalInteger(*record, "WinningTeam", team) && (team == 1 || team == 2);
    return PushHistoryNumber(state, known ? team - 1 : -1);
}

int HistoryGetAIOpponent(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const StatisticsStore* record = HistoryRecordAt(state, 1);
    const u32 rows = record != nullptr ? record->GetPlayerTables().Count() : 0;
    // True needs at least one player and nobody on team 2. Teams 1, 1 give true; teams 1, 2 or an
    // empty record give false.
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
    const StatisticsStore* record = HistoryRecordAt(state, 1);
    const u32 rows = record != nullptr ? record->GetPlayerTables().Count() : 0;
    // Counts both sides and returns the larger: teams 1, 1, 2 make sizes 2 and 1, so the result is
    // 2. Players with any other team number are left out.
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
s32 HistoryPlayerOf(lua_State* state, const StatisticsStore*& record)
{
    // Also hands the record back to the caller. A result of 0 or more implies it is not null;
    // script team 0 is looked up as stored team 1.
    record = HistoryRecordAt(state, 1);
    return record != nullptr ? MatchHistory::FindPlayer(*record, Lua::GetInt(state, 2) + 1, Lua::GetInt(state, 3))
                             : -1;
}

int HistoryGetPlayerName(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    const StatisticsStore* record = nullptr;
    const s32 player = HistoryPlayerOf(state, record);
    const WString* name = player >= 0 ? PlayerValue<WString>(*record, u32(player), "PlayerName") : nullptr;
    Array<char> utf8(MemoryTag::String);
    s32 length = 0;
    if (name != nullptr)
    {
        // Four bytes for each UTF-16 unit plus one is more than UTF-8 can need: a name of 10 units
        // gets 41 bytes.
        utf8.Resize(name->Length() * 4 + 1);
        length = Utf16ToUtf8(name->CStr(), name->Length(), utf8.Data(), utf8.Count());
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
    const StatisticsStore* record = nullptr;
    return PushHistoryNumber(state, HistoryPlayerOf(state, record));
}

int HistoryShowSystemCard(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    const s32 k = Lua::GetInt(state, 2);
    const StatisticsStore* record = HistoryRecordAt(state, 1);
    // Here `k` is the index into the record's player tables, as getPlayerID returns it, not a
    // place within a team. The sign is tested first because the cast to u32 would turn -1 into a
    // huge index.
    if (k >= 0 && record != nullptr)
    {
        const u64* guid = PlayerValue<u64>(*record, u32(k), "PlayerGUID");
        const u64 identity = guid != nullptr ? *guid : 0;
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
    // Later calls return here, so the library's entries are appended only once.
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
