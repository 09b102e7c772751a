#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "reflection/Any.h"
#include "reflection/RTTIObject.h"

#include <typeinfo>

class StatList;

// How a player's match ended for them: 4 when the session closed, 5 when they left it.
struct PlayerOutcome
{
    s32 outcome = 0;
};

// A table of named statistics; it owns its lists.
class StatTable final
{
public:
    StatTable();
    ~StatTable();
    // A copy has lists of its own that share the names and the value holders.
    StatTable(const StatTable& other);
    StatTable& operator=(const StatTable& other);

    StatList* Find(const Name& name) const;
    StatList* FindOrCreate(const Name& name);
    // Destroys every list, releasing its values.
    void Clear();
    u32 Count() const { return m_lists.Count(); }

private:
    HashTable<Name, StatList*> m_lists;
};

// The values of one statistic, oldest first, each a shared value holder (boolean, float, unsigned or text).
class StatList final : public RTTIObject
{
public:
    u32 Count() const { return m_values.Count(); }
    const Any& GetValue(u32 index) const { return m_values[index]; }

    // Replaces the first value of the named list, or makes a list of the one value.
    static void Set(StatTable& table, const Name& name, const Any& value);
    // Appends to the named list, or makes a list of the one value.
    static void Add(StatTable& table, const Name& name, const Any& value);
    // The value at index (-1: the newest) when the list exists, the index is inside it and the value holds the
    // kind; null otherwise.
    static const Any* Get(const StatTable& table, const Name& name, s32 index, const std::type_info& kind);
    template <class T>
    static const T* GetAs(const StatTable& table, const Name& name, s32 index)
    {
        const Any* value = Get(table, name, index, typeid(T));
        return value != nullptr ? value->Get<T>() : nullptr;
    }
    // The list exists and, unless index is -1, holds a value at index.
    static bool Has(const StatTable& table, const Name& name, s32 index);
    // Empties every table of the array, then the array.
    static void ClearTables(Array<StatTable*>& tables);

private:
    friend class StatTable;
    Array<Any> m_values{MemoryTag::Stats};
};

// The statistics of one game: the global table (script statistics, the match time and the rules' game values), the
// team tables, one table per player index (the rules' player values and the players' outcomes), and the callback
// run after a player's table is written. The process-wide store (Get) is the running game's, which the rules, the
// game session and the scripts write; the match history keeps copies of it. Main thread.
class StatisticsStore final
{
public:
    using ChangedCallback = void (*)();

    static StatisticsStore& Get();

    StatisticsStore() = default;
    ~StatisticsStore();
    // Copies the tables; the copy has no callback.
    StatisticsStore(const StatisticsStore& other);
    StatisticsStore& operator=(const StatisticsStore& other);

    StatTable& GetGlobal() { return m_global; }
    const StatTable& GetGlobal() const { return m_global; }
    Array<StatTable*>& GetTeamTables() { return m_teams; }
    Array<StatTable*>& GetPlayerTables() { return m_players; }
    const Array<StatTable*>& GetPlayerTables() const { return m_players; }
    // The table of a player index, growing the array to it.
    StatTable& GetPlayerTable(u32 playerIndex);
    // The table of a player index; null past the array.
    const StatTable* FindPlayerTable(u32 playerIndex) const;
    // StatList::Set or Add on a player's table, then the changed callback.
    void SetPlayerStat(u32 playerIndex, const Name& name, const Any& value);
    void AddPlayerStat(u32 playerIndex, const Name& name, const Any& value);
    // Empties the global table and drops the team and player tables.
    void Clear();

    ChangedCallback GetChangedCallback() const { return m_changed; }
    // Null in the program, which watches no statistics change; tests set one.
    void SetChangedCallback(ChangedCallback callback) { m_changed = callback; }

    // The "game" library's statistics functions.
    static void RegisterScriptFunctions();

private:
    void CopyTables(const StatisticsStore& other);
    void NotifyChanged() const;

    StatTable m_global;
    Array<StatTable*> m_teams;
    Array<StatTable*> m_players;
    ChangedCallback m_changed = nullptr;
};
