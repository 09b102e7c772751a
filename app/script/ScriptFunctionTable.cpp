/*
 * Fills a library's entry array from functions that arrive in any order. Append finds the name's
 * place in the catalogue, and Rebuild packs the filled places to the front. Register hands the
 * packed array to Lua.
 */
#include "app/script/ScriptFunctionTable.h"

#include "core/Log.h"

#include <lua.hpp>

#include <cstring>

void ScriptFunctionTable::Append(const char* name, LuaCFunction function, u32 occurrence)
{
    if (m_count >= m_capacity)
    {
        ++m_count; // a full table drops the pair; the count records the offer
        return;
    }
    u32 place = m_catalogueCount;
    u32 seen = 0;
    for (u32 i = 0; i < m_catalogueCount; ++i)
    {
        if (std::strcmp(m_catalogue[i], name) != 0)
            continue;
        // With the catalogue A, B, A, occurrence 1 of A passes place 0 and takes place 2;
        // kFirstFree takes the first A whose slot is empty.
        if (occurrence == kFirstFree ? m_slots[i] == nullptr : seen == occurrence)
        {
            place = i;
            break;
        }
        ++seen;
    }
    if (place == m_catalogueCount || m_slots[place] != nullptr || function == nullptr)
    {
        Log::Get().Printf(kLogLua, kLogError, "script library %s: no free place for %s", m_libraryName, name);
        return;
    }
    m_slots[place] = function;
    ++m_count;
    Rebuild();
}

void ScriptFunctionTable::Rebuild()
{
    u32 stored = 0;
    for (u32 i = 0; i < m_catalogueCount && stored < m_capacity; ++i)
    {
        if (m_slots[i] == nullptr)
            continue;
        m_entries[stored].name = m_catalogue[i];
        m_entries[stored].func = m_slots[i];
        ++stored;
    }
}

void ScriptFunctionTable::Register(lua_State* state, const char* asName) const
{
    luaL_register(state, asName != nullptr ? asName : m_libraryName, m_entries);
}
