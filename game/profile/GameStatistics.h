#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/WString.h"

// The running game's statistics: a global table and two per-player tables (rows by player index)
// of typed values by name. Main thread only.
namespace GameStatistics
{
enum class Kind : u8
{
    Unsigned,
    WideText,
    TeamValue,
    Id64,
    LineCode,
};

struct Value
{
    Kind kind = Kind::Unsigned;
    u64 number = 0;
    WString text;

    static Value Unsigned(u32 value) { return Value{Kind::Unsigned, value, WString()}; }
    static Value Team(s32 team) { return Value{Kind::TeamValue, u64(u32(team)), WString()}; }
    static Value Id(u64 id) { return Value{Kind::Id64, id, WString()}; }
    static Value Line(s32 code) { return Value{Kind::LineCode, u64(u32(code)), WString()}; }
    static Value Text(const WString& text) { return Value{Kind::WideText, 0, text}; }
};

constexpr u32 kPlayerTableCount = 2;

struct NamedValue
{
    Name name;
    Value value;
};
using ValueRow = Array<NamedValue>;

// One game's statistics: the game's named values and the per-player rows of each table. A
// finished match's copy keeps what the game wrote; copying shares the names by reference count.
struct Table
{
    ValueRow globals{MemoryTag::Gameplay};
    Array<ValueRow> players[kPlayerTableCount] = {Array<ValueRow>(MemoryTag::Gameplay),
                                                  Array<ValueRow>(MemoryTag::Gameplay)};

    const Value* FindGlobal(const Name& name) const;
    // Null past the table's rows or without the name.
    const Value* FindPlayer(u32 table, u32 row, const Name& name) const;
    u32 GetPlayerRowCount(u32 table) const;
};

// The running game's table.
const Table& GetRunning();

void SetGlobal(const Name& name, u32 value);
void SetGlobalValue(const Name& name, const Value& value);
// False when the name holds no value; the number of any kind but text.
bool GetGlobal(const Name& name, u32& value);
const Value* FindGlobal(const Name& name);

// The table grows to the row + 1 on demand; the statistics-changed callback follows each write.
void SetPlayer(u32 table, u32 row, const Name& name, const Value& value);
const Value* FindPlayer(u32 table, u32 row, const Name& name);
u32 GetPlayerRowCount(u32 table);

using ChangedCallback = void (*)();
// Null in the program, which watches no statistics change; tests set one.
void SetChangedCallback(ChangedCallback callback);

// Empties the global table and both per-player tables.
void ClearAll();
} // namespace GameStatistics
