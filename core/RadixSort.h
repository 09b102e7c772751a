#pragma once

#include "core/Types.h"

// Stable counting passes over 32-bit keys with a 32-bit payload: bits 0-10, 11-21 and 22-31.
// Running low (A to B), middle (B to A) and high (A to B) sorts the keys and values into B.
// Counters are 32-bit, so any count a u32 can express is sorted correctly.
void RadixSortPassLow(const u32* keysIn, u32 count, u32* keysOut, const u32* valuesIn, u32* valuesOut);
void RadixSortPassMid(const u32* keysIn, u32 count, u32* keysOut, const u32* valuesIn, u32* valuesOut);
void RadixSortPassHigh(const u32* keysIn, u32 count, u32* keysOut, const u32* valuesIn, u32* valuesOut);

// The three passes in order: the sorted keys and values end in keysB and valuesB; the A buffers
// are scratch.
void RadixSort(u32* keysA, u32* valuesA, u32* keysB, u32* valuesB, u32 count);
