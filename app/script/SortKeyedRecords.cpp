#include "app/script/SortKeyedRecords.h"

#include "core/Memory.h"

#include <cstring>

namespace
{
constexpr u32 kRecordSize = 16;
constexpr u32 kStackScratch = 1024;

// A record as bytes: the key is read by copying, so records need no particular alignment.
struct Record
{
    u8 bytes[kRecordSize];
};
static_assert(sizeof(Record) == kRecordSize);

s32 KeyOf(const Record& record)
{
    s32 key = 0;
    std::memcpy(&key, record.bytes, sizeof(key));
    return key;
}

// Swaps the smallest remaining record (the first of equal ones) into each place in turn.
void SelectionSort(Record* records, u32 count)
{
    for (u32 i = 0; i + 1 < count; ++i)
    {
        u32 smallest = i;
        for (u32 j = i + 1; j < count; ++j)
        {
            if (KeyOf(records[j]) < KeyOf(records[smallest]))
                smallest = j;
        }
        if (smallest != i)
        {
            const Record held = records[i];
            records[i] = records[smallest];
            records[smallest] = held;
        }
    }
}

// The second run gives the next record only when its key is strictly smaller.
void Merge(const Record* first, u32 firstCount, const Record* second, u32 secondCount, Record* out)
{
    u32 i = 0;
    u32 j = 0;
    while (i < firstCount && j < secondCount)
        *out++ = KeyOf(second[j]) < KeyOf(first[i]) ? second[j++] : first[i++];
    while (i < firstCount)
        *out++ = first[i++];
    while (j < secondCount)
        *out++ = second[j++];
}

// Sorts the four quarters, merges each half's pair into the scratch area and the two halves back.
// The nested calls reuse the scratch area before this level writes to it.
void MergeSort(Record* records, u32 count, Record* scratch)
{
    if (count < 7)
    {
        SelectionSort(records, count);
        return;
    }
    const u32 a = count / 2;
    const u32 c = (count - a) / 2;
    MergeSort(records, a / 2, scratch);
    MergeSort(records + a / 2, a - a / 2, scratch);
    MergeSort(records + a, c, scratch);
    MergeSort(records + a + c, count - a - c, scratch);
    Merge(records, a / 2, records + a / 2, a - a / 2, scratch);
    Merge(records + a, c, records + a + c, count - a - c, scratch + a);
    Merge(scratch, a, scratch + a, count - a, records);
}
} // namespace

void SortKeyedRecords(void* records, u32 count)
{
    Record* base = static_cast<Record*>(records);
    if (count < 16)
    {
        SelectionSort(base, count);
        return;
    }
    const size_t bytes = size_t(count) * kRecordSize;
    if (bytes < kStackScratch)
    {
        alignas(16) Record scratch[kStackScratch / kRecordSize];
        MergeSort(base, count, scratch);
        return;
    }
    // Alloc stops the process when the heap refuses, after the out-of-memory callback ran.
    Record* scratch = static_cast<Record*>(Memory::Alloc(bytes, MemoryTag::Container));
    MergeSort(base, count, scratch);
    Memory::Free(scratch);
}
