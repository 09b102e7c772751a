/*
 * Stores named values in function-local static arrays: one global row, and for each player table a
 * list of rows picked by index. Setting a name overwrites its entry or appends one, and lookups
 * scan the row from the start. Only SetPlayer reports a change through the callback; the global
 * setters and ClearAll do not.
 */
#include "game/rules/GameStatistics.h"

namespace
{
struct NamedStatistic
{
    Name name;
    GameStatistics::Value value;
};

using StatisticRow = Array<NamedStatistic>;

StatisticRow& GlobalStatistics()
{
    static StatisticRow s_values(MemoryTag::Gameplay);
    return s_values;
}

// The table index is not checked here, so callers compare it with kPlayerTableCount first. The
// initializer list has one entry per table and must grow with that count.
Array<StatisticRow>& PlayerStatistics(u32 table)
{
    static Array<StatisticRow> s_tables[GameStatistics::kPlayerTableCount] = {
        Array<StatisticRow>(MemoryTag::Gameplay), Array<StatisticRow>(MemoryTag::Gameplay)};
    return s_tables[table];
}

GameStatistics::ChangedCallback s_statisticsChanged = nullptr;

void StoreStatistic(StatisticRow& row, const Name& name, const GameStatistics::Value& value)
{
    for (NamedStatistic& entry : row)
        if (entry.name == name)
        {
            entry.value = value;
            return;
        }
    row.Add(NamedStatistic{name, value});
}

// The result points into the row's own array, so it should not be kept across a later store or
// ClearAll.
const GameStatistics::Value* FindStatistic(const StatisticRow& row, const Name& name)
{
    for (const NamedStatistic& entry : row)
        if (entry.name == name)
            return &entry.value;
    return nullptr;
}
} // namespace

void GameStatistics::SetGlobal(const Name& name, u32 value)
{
    StoreStatistic(GlobalStatistics(), name, Value::Unsigned(value));
}

void GameStatistics::SetGlobalValue(const Name& name, const Value& value)
{
    StoreStatistic(GlobalStatistics(), name, value);
}

bool GameStatistics::GetGlobal(const Name& name, u32& value)
{
    const Value* found = FindGlobal(name);
    // A text value counts as not found, and the caller's value is left untouched.
    if (found == nullptr || found->kind == Kind::WideText)
        return false;
    value = u32(found->number);
    return true;
}

const GameStatistics::Value* GameStatistics::FindGlobal(const Name& name)
{
    return FindStatistic(GlobalStatistics(), name);
}

void GameStatistics::SetPlayer(u32 table, u32 row, const Name& name, const Value& value)
{
    if (table >= kPlayerTableCount)
        return;
    Array<StatisticRow>& rows = PlayerStatistics(table);
    // Missing rows are filled in as empty ones: writing row 3 when only row 0 exists adds rows 1,
    // 2 and 3.
    while (rows.Count() <= row)
        rows.Add(StatisticRow(MemoryTag::Gameplay));
    StoreStatistic(rows[row], name, value);
    if (s_statisticsChanged != nullptr)
        s_statisticsChanged();
}

const GameStatistics::Value* GameStatistics::FindPlayer(u32 table, u32 row, const Name& name)
{
    if (table >= kPlayerTableCount || row >= PlayerStatistics(table).Count())
        return nullptr;
    return FindStatistic(PlayerStatistics(table)[row], name);
}

u32 GameStatistics::GetPlayerRowCount(u32 table)
{
    return table < kPlayerTableCount ? PlayerStatistics(table).Count() : 0;
}

void GameStatistics::SetChangedCallback(ChangedCallback callback)
{
    s_statisticsChanged = callback;
}

void GameStatistics::ClearAll()
{
    GlobalStatistics().Free();
    for (u32 table = 0; table < kPlayerTableCount; ++table)
        PlayerStatistics(table).Free();
}
