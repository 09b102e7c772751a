#include "core/BitSet.h"

s32 BitSetFindFirstClear(const u8* bits, u32 byteCount)
{
    for (u32 word = 0; word < byteCount / 8; ++word)
    {
        u64 value = 0;
        std::memcpy(&value, bits + word * 8, 8);
        if (value == ~u64(0))
            continue;
        // Byte-reversing the inverted little-endian word puts byte 0's mask 0x80 at the top, so
        // the count of leading zeros is the bit's number within the word.
        const u64 clear = __builtin_bswap64(~value);
        return s32(word * 64 + u32(__builtin_clzll(clear)));
    }
    return -1;
}
