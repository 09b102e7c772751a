#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "input/InputIds.h"

// Names (logical, alias and physical input names) to the physical ids bound to them, as the
// active device's configuration publishes them. Keys are not copied: they are enumerator names
// and alias texts, which live for the whole run. Entries are never removed. Main thread only.
class InputBindings final
{
public:
    static InputBindings& Get();

    // Inserts (true) or replaces the list of the existing entry (false); a null name binds nothing.
    bool Set(const char* name, const s32* ids, u32 count);
    // The bound ids, or null for a name never bound.
    const Array<s32>* Find(const char* name) const { return m_table.Find(name); }
    void Clear() { m_table.Clear(); }

private:
    HashTable<const char*, Array<s32>> m_table;
};
