#pragma once

#include "core/Array.h"
#include "core/Types.h"

// Variable-length unsigned integers, big-endian, with the length in the first byte's high bits:
// 1 byte below 0x80 (first byte 1xxxxxxx), 2 below 0x4000 (01xxxxxx), 3 below 0x200000
// (001xxxxx), 4 below 0x10000000 (0001xxxx), otherwise 5 (0x08 and the four bytes).
namespace VarInt
{
// Appends the encoding of `value` and returns its length.
u32 Write(Array<u8>& bytes, u32 value);

// The length that the encoding starting with `first` has.
u32 LengthOf(u8 first);

// Decodes the integer at `position` and advances past it. False, with position and value
// unchanged, when the encoding would run past `end` (which is never read).
[[nodiscard]] bool Read(const u8*& position, const u8* end, u32& value);
} // namespace VarInt
