#pragma once

#include "core/Array.h"
#include "core/Types.h"

// An array of (key, value) pairs in ascending key order with unique keys, for binary search and
// set operations.
struct SortedPair
{
    u32 key;
    u32 value;
};

namespace SortedPairs
{
// out becomes the sorted pairs of the input, the earliest pair of each key kept; its capacity is
// set to its count exactly.
void Build(u32 count, Array<SortedPair>& out, const SortedPair* pairs);

// Inserts the pair in order unless its key is present.
void InsertIfAbsent(Array<SortedPair>& out, u32 key, u32 value);

// out becomes the pairs of a whose key is not in b.
void Subtract(Array<SortedPair>& out, const Array<SortedPair>& a, const Array<SortedPair>& b);
} // namespace SortedPairs
