/*
 * Stores statistics as named lists of typed values and lets scripts write and read the global
 * ones. A StatTable maps each name to a StatList that it owns, and the store holds one global
 * table plus arrays of team and player tables. The static StatList functions find a list in a
 * given table and work on its values; the script setters and getters check their Lua arguments,
 * then call those functions on the global table. Writing creates a missing list, reading does not.
 */
#include "net/game/StatList.h"

#include "app/script/ScriptFunctionTable.h"
#include "core/String.h"

#include <lua.hpp>

#include <cmath>

StatTable::StatTable() : m_lists(MemoryTag::Stats) { m_lists.Resize(1); }

StatTable::~StatTable() { Clear(); }

// Delegating to the default constructor gives m_lists its tag and size before the assignment fills
// it.
StatTable::StatTable(const StatTable& other) : StatTable() { *this = other; }

StatTable& StatTable::operator=(const StatTable& other)
{
    // Without this test, Clear would delete the very lists about to be copied.
    if (this == &other)
        return *this;
    Clear();
    for (auto& entry : other.m_lists)
    {
        // The list is duplicated rather than shared, because each table deletes its own lists.
        StatList* list = new StatList();
        list->m_values = entry.value->m_values;
        m_lists.Set(entry.key, list);
    }
    return *this;
}

StatList* StatTable::Find(const Name& name) const
{
    StatList* const* list = m_lists.Find(name);
    return list != nullptr ? *list : nullptr;
}

StatList* StatTable::FindOrCreate(const Name& name)
{
    if (StatList* list = Find(name))
        return list;
    StatList* list = new StatList();
    m_lists.Set(name, list);
    return list;
}

void StatTable::Clear()
{
    // The map holds plain pointers, so the lists are deleted here before their entries go.
    for (auto& entry : m_lists)
        delete entry.value;
    m_lists.Clear();
}

// Replaces the oldest value and leaves later ones alone: setting 9 on a list of 1, 2, 3 gives 9,
// 2, 3, and index -1 still reads 3.
void StatList::Set(StatTable& table, const Name& name, const Any& value)
{
    StatList* list = table.FindOrCreate(name);
    if (list->m_values.IsEmpty())
        list->m_values.Add(value);
    else
        list->m_values[0] = value;
}

void StatList::Add(StatTable& table, const Name& name, const Any& value) { table.FindOrCreate(name)->m_values.Add(value); }

// Index 0 is the oldest value and -1 the newest: with three values, -1 reads element 2, while 3
// and -2 give null. A value of another type also gives null, with no conversion. The pointer
// refers to the element inside the list, so it must not be kept across a change to that list.
const Any* StatList::Get(const StatTable& table, const Name& name, s32 index, const std::type_info& kind)
{
    const StatList* list = table.Find(name);
    if (list == nullptr || list->m_values.IsEmpty() || index < -1 || (index >= 0 && u32(index) >= list->Count()))
        return nullptr;
    const Any& value = list->m_values[index == -1 ? list->Count() - 1 : u32(index)];
    return value.IsTypeInfo(kind) ? &value : nullptr;
}

// For index -1 it is enough that the list exists. The type is not looked at, so this can be true
// where Get returns null.
bool StatList::Has(const StatTable& table, const Name& name, s32 index)
{
    const StatList* list = table.Find(name);
    if (list == nullptr)
        return false;
    return index == -1 || (index >= 0 && u32(index) < list->Count());
}

void StatList::ClearTables(Array<StatTable*>& tables)
{
    for (StatTable* table : tables)
        delete table;
    tables.Resize(0);
}

StatisticsStore& StatisticsStore::Get()
{
    static StatisticsStore s_store;
    return s_store;
}

StatisticsStore::~StatisticsStore() { Clear(); }

StatisticsStore::StatisticsStore(const StatisticsStore& other) { CopyTables(other); }

StatisticsStore& StatisticsStore::operator=(const StatisticsStore& other)
{
    if (this != &other)
    {
        Clear();
        CopyTables(other);
    }
    return *this;
}

// Appends to the team and player arrays, so both must be empty on entry: the copy constructor
// starts that way and the assignment clears first. m_changed is not copied, so an assignment
// leaves the target's callback in place.
void StatisticsStore::CopyTables(const StatisticsStore& other)
{
    m_global = other.m_global;
    for (const StatTable* table : other.m_teams)
        m_teams.Add(new StatTable(*table));
    for (const StatTable* table : other.m_players)
        m_players.Add(new StatTable(*table));
}

void StatisticsStore::Clear()
{
    m_global.Clear();
    StatList::ClearTables(m_teams);
    StatList::ClearTables(m_players);
}

// Creates every table up to the index: a first call with 3 adds tables 0 to 3, which leaves no
// gaps. Each table is a separate object, so a returned reference survives growth of the array, but
// not Clear.
StatTable& StatisticsStore::GetPlayerTable(u32 playerIndex)
{
    while (m_players.Count() <= playerIndex)
        m_players.Add(new StatTable());
    return *m_players[playerIndex];
}

// Unlike GetPlayerTable this adds nothing, and a player without a table yet gives null.
const StatTable* StatisticsStore::FindPlayerTable(u32 playerIndex) const
{
    return playerIndex < m_players.Count() ? m_players[playerIndex] : nullptr;
}

void StatisticsStore::SetPlayerStat(u32 playerIndex, const Name& name, const Any& value)
{
    StatList::Set(GetPlayerTable(playerIndex), name, value);
    NotifyChanged();
}

void StatisticsStore::AddPlayerStat(u32 playerIndex, const Name& name, const Any& value)
{
    StatList::Add(GetPlayerTable(playerIndex), name, value);
    NotifyChanged();
}

// Called after the value is stored, so the callback already sees it. Script writes to the global
// table do not pass through here.
void StatisticsStore::NotifyChanged() const
{
    if (m_changed != nullptr)
        m_changed();
}

namespace
{
// The index argument at position 2: the number truncated, -1 (the newest) when it is missing or nil, and an
// index that no list can hold (-2) for a value that is not a number or out of range.
s32 ScriptIndex(lua_State* state)
{
    if (lua_gettop(state) < 2 || lua_isnil(state, 2))
        return -1;
    if (!lua_isnumber(state, 2))
        return -2;
    // Truncation goes toward zero: 2.9 becomes 2 and -1.5 becomes -1. The range is tested before
    // the cast because converting a double that does not fit is undefined; NaN fails the
    // comparisons and gives -2.
    const double index = std::trunc(lua_tonumber(state, 2));
    return (index >= -1.0 && index < 2147483647.0) ? s32(index) : -2;
}

// The value at position 2 in its holder; empty for a type the statistics do not store.
Any ScriptValue(lua_State* state)
{
    // lua_type reports the actual type without conversion, so the string "12" is stored as a
    // String, although lua_isnumber would accept it.
    switch (lua_type(state, 2))
    {
    case LUA_TBOOLEAN:
        return Any::NewHolder<bool>(lua_toboolean(state, 2) != 0, MemoryTag::Stats);
    case LUA_TNUMBER:
        return Any::NewHolder<float>(float(lua_tonumber(state, 2)), MemoryTag::Stats);
    case LUA_TSTRING:
        return Any::NewHolder<String>(String(lua_tostring(state, 2)), MemoryTag::Stats);
    default:
        return Any();
    }
}

bool ScriptName(lua_State* state, Name& name)
{
    // lua_isstring also accepts numbers, so a number can serve as a name; lua_tostring then turns
    // it into a string on the Lua stack.
    if (!lua_isstring(state, 1))
        return false;
    name = Name::Intern(lua_tostring(state, 1));
    return true;
}

StatTable& Global() { return StatisticsStore::Get().GetGlobal(); }

// (name, value)
int GameSetStat(lua_State* state)
{
    Name name;
    if (lua_gettop(state) != 2 || !ScriptName(state, name))
        return 0;
    const Any value = ScriptValue(state);
    // A nil or a table is ignored, so passing nil does not remove a stat.
    if (!value.IsEmpty())
        StatList::Set(Global(), name, value);
    return 0;
}

// (name, value)
int GameAddStat(lua_State* state)
{
    Name name;
    if (lua_gettop(state) != 2 || !ScriptName(state, name))
        return 0;
    const Any value = ScriptValue(state);
    if (!value.IsEmpty())
        StatList::Add(Global(), name, value);
    return 0;
}

bool GetterArguments(lua_State* state, Name& name, s32& index)
{
    const int count = lua_gettop(state);
    if ((count != 1 && count != 2) || !ScriptName(state, name))
        return false;
    index = ScriptIndex(state);
    return true;
}

// The arguments of a getter and the value it asks for (null when there is none); false when the arguments do
// not fit, and the getter answers nothing.
template <class T>
bool GetterValue(lua_State* state, const T*& value)
{
    Name name;
    s32 index = -1;
    if (!GetterArguments(state, name, index))
        return false;
    // A missing stat or one of another type leaves value null but still returns true, so the
    // caller answers with its default instead of nothing.
    value = StatList::GetAs<T>(Global(), name, index);
    return true;
}

// (name [, index])
int GameHasStat(lua_State* state)
{
    Name name;
    s32 index = -1;
    if (!GetterArguments(state, name, index))
        return 0;
    lua_pushboolean(state, StatList::Has(Global(), name, index));
    return 1;
}

int GameGetBoolStat(lua_State* state)
{
    const bool* value = nullptr;
    if (!GetterValue(state, value))
        return 0;
    lua_pushboolean(state, value != nullptr && *value);
    return 1;
}

int GameGetFloatStat(lua_State* state)
{
    const float* value = nullptr;
    if (!GetterValue(state, value))
        return 0;
    // A missing value reads as -1 here, but as 0 in GameGetUIntStat.
    lua_pushnumber(state, value != nullptr ? double(*value) : -1.0);
    return 1;
}

int GameGetUIntStat(lua_State* state)
{
    // Looks for values held as u32; ScriptValue holds numbers as float, which GameGetFloatStat
    // reads.
    const u32* value = nullptr;
    if (!GetterValue(state, value))
        return 0;
    lua_pushnumber(state, value != nullptr ? double(*value) : 0.0);
    return 1;
}

int GameGetStringStat(lua_State* state)
{
    const String* value = nullptr;
    if (!GetterValue(state, value))
        return 0;
    // lua_pushstring makes its own copy, so the script's string does not depend on the stored one
    // staying alive.
    lua_pushstring(state, value != nullptr ? value->CStr() : "");
    return 1;
}

int GameClearTeamStats(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    StatList::ClearTables(StatisticsStore::Get().GetTeamTables());
    return 0;
}
} // namespace

void StatisticsStore::RegisterScriptFunctions()
{
    // The flag is shared by all stores, so the functions are appended once however often this is
    // called.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "SetStat", &GameSetStat);
    AppendScriptFunction(ScriptLibrary::Game, "AddStat", &GameAddStat);
    AppendScriptFunction(ScriptLibrary::Game, "HasStat", &GameHasStat);
    AppendScriptFunction(ScriptLibrary::Game, "GetBoolStat", &GameGetBoolStat);
    AppendScriptFunction(ScriptLibrary::Game, "GetFloatStat", &GameGetFloatStat);
    AppendScriptFunction(ScriptLibrary::Game, "GetUIntStat", &GameGetUIntStat);
    AppendScriptFunction(ScriptLibrary::Game, "GetStringStat", &GameGetStringStat);
    AppendScriptFunction(ScriptLibrary::Game, "ClearTeamStats", &GameClearTeamStats);
}
