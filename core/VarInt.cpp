/*
 * Packs a 32-bit value into one to five bytes and unpacks it without a branch per length. Write
 * marks the length with the highest set bit of the first byte, LengthOf recovers it, and Read uses
 * it to pick a row of byte offsets and a mask.
 */
#include "core/VarInt.h"

namespace
{
// Per length: which four bytes of the encoding to gather big-endian, and the bits to keep.
constexpr u8 kOffsets[6][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 2}, {0, 1, 2, 3}, {1, 2, 3, 4}};
// The masks strip the length marker and the copies of the first byte that fill the unused high
// positions.
constexpr u32 kMasks[6] = {0, 0x7f, 0x3fff, 0x1fffff, 0xfffffff, 0xffffffff};
} // namespace

namespace VarInt
{
u32 Write(Array<u8>& bytes, u32 value)
{
    u8 encoded[5];
    u32 length;
    if (value < 0x80)
    {
        encoded[0] = u8(value | 0x80);
        length = 1;
    }
    else if (value < 0x4000)
    {
        // The range test leaves the marker bit free: 300 (0x12C) becomes 41 2C.
        encoded[0] = u8((value >> 8) | 0x40);
        encoded[1] = u8(value);
        length = 2;
    }
    else if (value < 0x200000)
    {
        encoded[0] = u8((value >> 16) | 0x20);
        encoded[1] = u8(value >> 8);
        encoded[2] = u8(value);
        length = 3;
    }
    else if (value < 0x10000000)
    {
        encoded[0] = u8((value >> 24) | 0x10);
        encoded[1] = u8(value >> 16);
        encoded[2] = u8(value >> 8);
        encoded[3] = u8(value);
        length = 4;
    }
    else
    {
        // This byte carries no value bits; all 32 follow it.
        encoded[0] = 0x08;
        encoded[1] = u8(value >> 24);
        encoded[2] = u8(value >> 16);
        encoded[3] = u8(value >> 8);
        encoded[4] = u8(value);
        length = 5;
    }
    bytes.AppendRange(encoded, length);
    return length;
}

u32 LengthOf(u8 first)
{
    // The highest set bit of (first | 8) is 7 for one byte down to 3 for five.
    return 8 - u32(31 - __builtin_clz(u32(first) | 8u));
}

bool Read(const u8*& position, const u8* end, u32& value)
{
    if (position >= end)
        return false;
    const u32 length = LengthOf(position[0]);
    // The offsets of a row stay below its length, so this check covers every byte gathered below.
    if (u64(end - position) < length)
        return false;
    const u8* o = kOffsets[length];
    const u8* p = position;
    // For 41 2C the gathered word is 0x4141412C, and the mask 0x3FFF leaves 0x12C, which is 300.
    value = ((u32(p[o[0]]) << 24) | (u32(p[o[1]]) << 16) | (u32(p[o[2]]) << 8) | u32(p[o[3]])) & kMasks[length];
    position += length;
    return true;
}
} // namespace VarInt
