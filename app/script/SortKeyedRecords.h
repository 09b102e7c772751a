#pragma once

#include "core/Types.h"

// Sorts records of 16 bytes ascending by their first field, a signed 32-bit key. Fewer than 16
// records are sorted by selection; more by a four-way merge sort over a scratch area (on the
// stack below 1024 bytes, else from the "Container" tag) whose small runs are sorted by
// selection too. Records with equal keys do not keep their order.
void SortKeyedRecords(void* records, u32 count);

template <class Record>
void SortKeyedRecords(Record* records, u32 count)
{
    static_assert(sizeof(Record) == 16, "keyed records are 16 bytes");
    SortKeyedRecords(static_cast<void*>(records), count);
}
