#pragma once

#include "core/Types.h"

#include <cstring>

// Small byte- and integer-level helpers of the containers and the chunked readers.

// The eight bytes of `value` in reverse order.
constexpr u64 ByteSwap64(u64 value)
{
    return __builtin_bswap64(value);
}

constexpr u32 MinU(u32 a, u32 b)
{
    return a < b ? a : b;
}

constexpr u32 MaxU(u32 a, u32 b)
{
    return a < b ? b : a;
}

// The largest power of two not above n; 0 for 0.
constexpr u32 HighestPowerOfTwo(u32 n)
{
    return n == 0 ? 0 : u32(1) << (31 - __builtin_clz(n));
}

template <class T>
constexpr const T& Identity(const T& value)
{
    return value;
}

// The `Word` at `bytes`, which need not be aligned.
template <class Word>
inline Word LoadUnaligned(const char* bytes)
{
    Word word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

// Whether `length` bytes (at least 1) of two texts are equal, compared a word at a time without
// reading a byte past either text: the last word overlaps the one before it instead of running
// over the end.
inline bool SameBytes(const char* a, const char* b, u32 length)
{
    if (length >= 8)
    {
        const u32 last = length - 8;
        for (u32 i = 0; i < last; i += 8)
            if (LoadUnaligned<u64>(a + i) != LoadUnaligned<u64>(b + i))
                return false;
        return LoadUnaligned<u64>(a + last) == LoadUnaligned<u64>(b + last);
    }
    if (length >= 4)
        return LoadUnaligned<u32>(a) == LoadUnaligned<u32>(b) &&
               LoadUnaligned<u32>(a + length - 4) == LoadUnaligned<u32>(b + length - 4);
    // 1 to 3 bytes: the first, the middle and the last (some of them the same byte).
    return a[0] == b[0] && a[length / 2] == b[length / 2] && a[length - 1] == b[length - 1];
}
