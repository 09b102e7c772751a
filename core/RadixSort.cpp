/*
 * Sorts 32-bit keys in ascending order, each carrying a value, by counting passes over the low 11,
 * middle 11 and top 10 bits. Each pass is stable, so it keeps the order set by the earlier ones
 * among equal digits. Data goes A to B, B to A, A to B: the result ends in B, and A is
 * overwritten.
 */
#include "core/RadixSort.h"

namespace
{
template <u32 Shift, u32 Buckets>
void CountingPass(const u32* keysIn, u32 count, u32* keysOut, const u32* valuesIn, u32* valuesOut)
{
    // 16-bit counters would wrap at 65536 keys in one bucket and scatter keys over each other.
    u32 offsets[Buckets] = {};
    for (u32 i = 0; i < count; ++i)
        ++offsets[(keysIn[i] >> Shift) & (Buckets - 1)];
    // Turns counts into start slots: 2, 0, 3 become 0, 2, 2.
    u32 sum = 0;
    for (u32 b = 0; b < Buckets; ++b)
    {
        const u32 n = offsets[b];
        offsets[b] = sum;
        sum += n;
    }
    for (u32 i = 0; i < count; ++i)
    {
        const u32 slot = offsets[(keysIn[i] >> Shift) & (Buckets - 1)]++;
        keysOut[slot] = keysIn[i];
        valuesOut[slot] = valuesIn[i];
    }
}
} // namespace

void RadixSortPassLow(const u32* keysIn, u32 count, u32* keysOut, const u32* valuesIn, u32* valuesOut)
{
    CountingPass<0, 2048>(keysIn, count, keysOut, valuesIn, valuesOut);
}

void RadixSortPassMid(const u32* keysIn, u32 count, u32* keysOut, const u32* valuesIn, u32* valuesOut)
{
    CountingPass<11, 2048>(keysIn, count, keysOut, valuesIn, valuesOut);
}

void RadixSortPassHigh(const u32* keysIn, u32 count, u32* keysOut, const u32* valuesIn, u32* valuesOut)
{
    CountingPass<22, 1024>(keysIn, count, keysOut, valuesIn, valuesOut);
}

void RadixSort(u32* keysA, u32* valuesA, u32* keysB, u32* valuesB, u32 count)
{
    RadixSortPassLow(keysA, count, keysB, valuesA, valuesB);
    RadixSortPassMid(keysB, count, keysA, valuesB, valuesA);
    RadixSortPassHigh(keysA, count, keysB, valuesA, valuesB);
}
