/*
 * Hashes texts byte by byte and byte ranges four bytes at a time; every result ends in a step that
 * spreads the last input over the whole word.
 */
#include "core/Hash.h"

u32 HashString(u32 basis, const char* text)
{
    u32 h = basis;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        h = (h ^ *p) * kFnvPrime;
    return HashFinish(h);
}

u32 HashString(u32 basis, const char* text, u32 length)
{
    u32 h = basis;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (u32 i = 0; i < length; ++i)
        h = (h ^ p[i]) * kFnvPrime;
    return HashFinish(h);
}

u32 HashBytes(const void* data, u32 length, u32 start)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    u32 h = start ^ length;
    u32 left = length;
    while (left >= 4)
    {
        // Building the word from single bytes gives the same value on any byte order and needs no
        // alignment.
        u32 k = u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
        k *= kMurmurMultiplier;
        k ^= k >> 24;
        k *= kMurmurMultiplier;
        h = (h * kMurmurMultiplier) ^ k;
        p += 4;
        left -= 4;
    }
    // The cases fall through: 7 bytes leave 3, which enter as one little-endian number before a
    // single multiply.
    switch (left)
    {
    case 3:
        h ^= u32(p[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= u32(p[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= u32(p[0]);
        h *= kMurmurMultiplier;
        break;
    default:
        break;
    }
    h ^= h >> 13;
    h *= kMurmurMultiplier;
    h ^= h >> 15;
    return h;
}
