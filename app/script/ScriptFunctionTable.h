#pragma once

#include "core/Types.h"

struct lua_State;
struct luaL_Reg;

using LuaCFunction = int (*)(lua_State*);

// The script function table of one library: the (name, function) entries its owners append at
// start-up, handed to a Lua state as a library.
//
// Each table carries the catalogue of the names it will hold, in their final order. An owner
// appends a name of the catalogue; the entry takes that name's place, so the table holds the
// names registered so far in catalogue order whatever order the owners register in. Entries
// sit in slots 0..stored-1 of an array of capacity + 1 slots whose last slot is never written,
// so the array always ends with the null name at which Lua's registration stops.
//
// Appends run on the main thread during start-up; afterwards the tables are only read.
class ScriptFunctionTable
{
public:
    // Take the first free place of the name in the catalogue.
    static constexpr u32 kFirstFree = ~0u;

    // `entries` holds capacity + 1 zeroed slots and `slots` one function per catalogue name;
    // both are static arrays, so tables exist before any code runs.
    constexpr ScriptFunctionTable(const char* libraryName, luaL_Reg* entries, u32 capacity,
                                  const char* const* catalogue, u32 catalogueCount, LuaCFunction* slots)
        : m_libraryName(libraryName), m_entries(entries), m_capacity(capacity), m_catalogue(catalogue),
          m_catalogueCount(catalogueCount), m_slots(slots)
    {
    }
    ScriptFunctionTable(const ScriptFunctionTable&) = delete;
    ScriptFunctionTable& operator=(const ScriptFunctionTable&) = delete;

    // Stores the function at the place of the name in the catalogue: its `occurrence`-th
    // appearance (0 based) for a name the catalogue lists twice, else its first free one. A pair
    // offered to a full table is dropped, as the count of offers still advances; a name outside
    // the catalogue, or whose place is taken, is refused with a log line.
    void Append(const char* name, LuaCFunction function, u32 occurrence = kFirstFree);

    // Registers the entries under the library name (or `asName`) with luaL_register, leaving
    // the library table on the stack. A name that is a non-table global raises the language's
    // "name conflict" error.
    void Register(lua_State* state, const char* asName = nullptr) const;

    const char* GetLibraryName() const { return m_libraryName; }
    const luaL_Reg* GetEntries() const { return m_entries; }
    // Pairs offered so far (may exceed the capacity); the stored ones are min(count, capacity).
    u32 GetCount() const { return m_count; }
    u32 GetStoredCount() const { return m_count < m_capacity ? m_count : m_capacity; }
    u32 GetCapacity() const { return m_capacity; }

    u32 GetCatalogueCount() const { return m_catalogueCount; }
    const char* GetCatalogueName(u32 index) const { return m_catalogue[index]; }
    // The function registered at a place of the catalogue, or null while it is unowned.
    LuaCFunction GetCatalogueFunction(u32 index) const { return m_slots[index]; }

private:
    void Rebuild();

    const char* m_libraryName;
    luaL_Reg* m_entries;
    u32 m_count = 0;
    u32 m_capacity;
    const char* const* m_catalogue;
    u32 m_catalogueCount;
    LuaCFunction* m_slots;
};

// The libraries of the program, in the order of their catalogue.
enum class ScriptLibrary : u32
{
    App,
    Test,
    Input,
    Game,
    Dialog,
    Rs,
    Debug,
    Anim,
    Sound,
    Music,
    Domain,
    Hud,
    Setup,
    Profile,
    Session,
    Cutscenes,
    Sg,
    Rtti,
    GlobalDebug, // registered into the global table
    Quill,
    Battle,
    Frontend,
    Flash,
    History,
    Leaderboard,
    Console,
    Count
};

ScriptFunctionTable& GetScriptTable(ScriptLibrary library);

// Shorthand of the owners' registration functions.
inline void AppendScriptFunction(ScriptLibrary library, const char* name, LuaCFunction function,
                                 u32 occurrence = ScriptFunctionTable::kFirstFree)
{
    GetScriptTable(library).Append(name, function, occurrence);
}

// One row of an owner's list of script functions for one library.
struct ScriptFunctionEntry
{
    const char* name;
    LuaCFunction function;
};

// Appends a whole list, in its order.
template <u32 N>
void AppendScriptFunctions(ScriptLibrary library, const ScriptFunctionEntry (&entries)[N])
{
    for (const ScriptFunctionEntry& entry : entries)
        AppendScriptFunction(library, entry.name, entry.function);
}
