#include "core/SortedPairs.h"

#include "core/Memory.h"
#include "core/RadixSort.h"

namespace SortedPairs
{
void Build(u32 count, Array<SortedPair>& out, const SortedPair* pairs)
{
    out.Resize(0);
    if (count == 0)
    {
        out.SetCapacity(0);
        return;
    }
    // Four arrays of count words: keys and values, twice.
    u32* scratch = static_cast<u32*>(Memory::Alloc(sizeof(u32) * 4 * size_t(count), MemoryTag::Container));
    u32* keysA = scratch;
    u32* valuesA = keysA + count;
    u32* keysB = valuesA + count;
    u32* valuesB = keysB + count;
    for (u32 i = 0; i < count; ++i)
    {
        keysA[i] = pairs[i].key;
        valuesA[i] = pairs[i].value;
    }
    RadixSort(keysA, valuesA, keysB, valuesB, count);

    out.Reserve(count);
    out.Add({keysB[0], valuesB[0]});
    for (u32 i = 1; i < count; ++i)
    {
        if (keysB[i] != keysB[i - 1])
            out.Add({keysB[i], valuesB[i]});
    }
    out.SetCapacity(out.Count());
    Memory::Free(scratch);
}

void InsertIfAbsent(Array<SortedPair>& out, u32 key, u32 value)
{
    // The first pair with a greater key.
    u32 low = 0;
    u32 high = out.Count();
    while (low < high)
    {
        const u32 mid = low + (high - low) / 2;
        if (out[mid].key <= key)
            low = mid + 1;
        else
            high = mid;
    }
    if (low > 0 && out[low - 1].key == key)
        return;
    out.InsertAt(low, {key, value});
}

void Subtract(Array<SortedPair>& out, const Array<SortedPair>& a, const Array<SortedPair>& b)
{
    out.Resize(0);
    if (b.IsEmpty())
    {
        out.AppendRange(a.Data(), a.Count());
        return;
    }
    if (a.IsEmpty())
        return;
    out.Reserve(a.Count());
    u32 i = 0;
    u32 j = 0;
    while (i < a.Count() && j < b.Count())
    {
        if (a[i].key < b[j].key)
            out.Add(a[i++]);
        else if (a[i].key == b[j].key)
            ++i, ++j;
        else
            ++j;
    }
    if (j == b.Count())
        out.AppendRange(a.Data() + i, a.Count() - i);
}
} // namespace SortedPairs
