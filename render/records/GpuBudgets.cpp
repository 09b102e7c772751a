/*
 * Keeps name and value pairs in one array that is searched from the front, with no lock, so it
 * must be filled before other threads read it.
 */
#include "render/records/GpuBudgets.h"

#include "core/Array.h"

namespace
{
struct Entry
{
    Name name;
    float value;
};
Array<Entry>& Table()
{
    static Array<Entry> s_table(MemoryTag::Graphics);
    return s_table;
}
} // namespace

namespace GpuBudgets
{
void Set(Name name, float value)
{
    // The comparison is negated so that NaN is refused as well.
    if (name.IsEmpty() || !(value > 0.0f))
        return;
    for (Entry& entry : Table())
        if (entry.name == name)
        {
            entry.value = value;
            return;
        }
    Table().Add(Entry{name, value});
}

float Get(Name name)
{
    for (const Entry& entry : Table())
        if (entry.name == name)
            return entry.value;
    return 0.0f;
}

u32 Count()
{
    return Table().Count();
}

void Clear()
{
    Table().Free();
}
} // namespace GpuBudgets
