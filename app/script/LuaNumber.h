#pragma once

#include "core/Types.h"

#include <cmath>

namespace Lua
{
// A script number truncated toward zero to 32 bits. Numbers beyond the 32-bit range wrap as
// their 64-bit truncation does (so 4294967295 reads as -1, the bits of an unsigned value);
// NaN and numbers beyond 64 bits read as 0 instead of the undefined conversion.
inline s32 TruncateToS32(double value)
{
    if (!(value > -9.2e18 && value < 9.2e18))
        return 0;
    return s32(u32(u64(s64(value))));
}
} // namespace Lua
