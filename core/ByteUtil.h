#pragma once

#include "core/Types.h"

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
