/*
 * Keeps one table of named values for the running game and hands out pointers into it. Writes go
 * through StoreStatistic, which holds a single entry per name in a row, and lookups go through
 * FindStatistic; both scan the row from the start. Only SetPlayer reports a change: global writes
 * and ClearAll do not call the callback.
 */
#include "game/profile/GameStatistics.h"

namespace
{
GameStatistics::Table& Running()
{
    static GameStatistics::Table s_running;
    return s_running;
}

GameStatistics::ChangedCallback s_statisticsChanged = nullptr;

void StoreStatistic(GameStatistics::ValueRow& row, const Name& name, const GameStatistics::Value& value)
{
    for (GameStatistics::NamedValue& entry : row)
        if (entry.name == name)
        {
            entry.value = value;
            return;
        }
    row.Add(GameStatistics::NamedValue{name, value});
}

// The pointer aims into the row itself: a later store under the same name changes what it shows,
// and it must not be kept across ClearAll.
const GameStatistics::Value* FindStatistic(const GameStatistics::ValueRow& row, const Name& name)
{
    for (const GameStatistics::NamedValue& entry : row)
        if (entry.name == name)
            return &entry.value;
    return nullptr;
}
} // namespace

const GameStatistics::Value* GameStatistics::Table::FindGlobal(const Name& name) const
{
    return FindStatistic(globals, name);
}

const GameStatistics::Value* GameStatistics::Table::FindPlayer(u32 table, u32 row, const Name& name) const
{
    // The table is tested first because the second test indexes the fixed array with it.
    if (table >= kPlayerTableCount || row >= players[table].Count())
        return nullptr;
    return FindStatistic(players[table][row], name);
}

u32 GameStatistics::Table::GetPlayerRowCount(u32 table) const
{
    return table < kPlayerTableCount ? players[table].Count() : 0;
}

const GameStatistics::Table& GameStatistics::GetRunning()
{
    return Running();
}

void GameStatistics::SetGlobal(const Name& name, u32 value)
{
    StoreStatistic(Running().globals, name, Value::Unsigned(value));
}

void GameStatistics::SetGlobalValue(const Name& name, const Value& value)
{
    StoreStatistic(Running().globals, name, value);
}

bool GameStatistics::GetGlobal(const Name& name, u32& value)
{
    const Value* found = FindGlobal(name);
    if (found == nullptr || found->kind == Kind::WideText)
        return false;
    // Keeps the low 32 bits: team -1 is stored as 4294967295 and casts back to -1, while an Id64
    // of 4294967301 reads as 5.
    value = u32(found->number);
    return true;
}

const GameStatistics::Value* GameStatistics::FindGlobal(const Name& name)
{
    return Running().FindGlobal(name);
}

void GameStatistics::SetPlayer(u32 table, u32 row, const Name& name, const Value& value)
{
    if (table >= kPlayerTableCount)
        return;
    Array<ValueRow>& rows = Running().players[table];
    // Writing row 3 of a table with one row adds rows 1, 2 and 3; the rows passed over stay empty
    // but count in GetPlayerRowCount.
    while (rows.Count() <= row)
        rows.Add(ValueRow(MemoryTag::Gameplay));
    StoreStatistic(rows[row], name, value);
    // Called after the store, so the callback can already read the new value.
    if (s_statisticsChanged != nullptr)
        s_statisticsChanged();
}

const GameStatistics::Value* GameStatistics::FindPlayer(u32 table, u32 row, const Name& name)
{
    return Running().FindPlayer(table, row, name);
}

u32 GameStatistics::GetPlayerRowCount(u32 table)
{
    return Running().GetPlayerRowCount(table);
}

void GameStatistics::SetChangedCallback(ChangedCallback callback)
{
    s_statisticsChanged = callback;
}

void GameStatistics::ClearAll()
{
    Running().globals.Free();
    for (Array<ValueRow>& rows : Running().players)
        rows.Free();
}
