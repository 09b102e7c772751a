/*
 * Computes an MD5 digest incrementally. Init sets the starting state, Update may then be called
 * repeatedly with pieces of any length, and Final pads the message and writes the digest. Input
 * goes through Transform in 64-byte blocks, and an incomplete block waits in the context until
 * later bytes fill it. The bit count doubles as the fill level of that block, so no separate
 * counter exists.
 */
#include "resources/Md5.h"

#include <cstring>

namespace
{
constexpr u32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr u8 kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must stay within 1 to 31, since a shift by 32 is undefined; the amounts in kShift run from 4
// to 23.
u32 Rotate(u32 x, u32 n) { return (x << n) | (x >> (32 - n)); }

// Little-endian word i of the block, whatever the block's alignment.
u32 Word(const u8* block, u32 i)
{
    const u8* p = block + 4 * i;
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

void PutWord(u8* out, u32 v)
{
    out[0] = u8(v);
    out[1] = u8(v >> 8);
    out[2] = u8(v >> 16);
    out[3] = u8(v >> 24);
}
} // namespace

void Md5::Init(Md5Context& context)
{
    context.bitsLow = 0;
    context.bitsHigh = 0;
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
}

void Md5::Transform(Md5Context& context, const u8* block)
{
    u32 x[16];
    for (u32 i = 0; i < 16; ++i)
        x[i] = Word(block, i);

    u32 a = context.state[0], b = context.state[1], c = context.state[2], d = context.state[3];
    for (u32 step = 0; step < 64; ++step)
    {
        const u32 round = step / 16;
        u32 f;
        u32 g;
        switch (round)
        {
        case 0:
            f = (b & c) | (~b & d);
            g = step;
            break;
        case 1:
            f = (d & b) | (~d & c);
            // The mask wraps the word index within the block: steps 16, 17 and 18 read words 1, 6
            // and 11.
            g = (5 * step + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * step + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * step) & 15;
            break;
        }
        // Computed before the four variables move round, because it needs the old a and b.
        const u32 rotated = b + Rotate(a + f + kSine[step] + x[g], kShift[round][step & 3]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    context.state[0] += a;
    context.state[1] += b;
    context.state[2] += c;
    context.state[3] += d;
}

void Md5::Update(Md5Context& context, const void* bytes, u32 count)
{
    const u8* in = static_cast<const u8*>(bytes);
    // Taken before the count is advanced: it is the number of bytes left over from earlier calls,
    // 0 to 63.
    const u32 used = (context.bitsLow >> 3) & 63;

    const u32 bitsLow = context.bitsLow + (count << 3);
    // A sum smaller than the old value means the low word wrapped, so one is carried.
    if (bitsLow < context.bitsLow)
        ++context.bitsHigh;
    context.bitsLow = bitsLow;
    // These are the three bits that count << 3 pushes out: a count of 0x20000000 adds 0 to the low
    // word and 1 here.
    context.bitsHigh += count >> 29;

    u32 taken = 0;
    if (used != 0)
    {
        const u32 room = 64 - used;
        if (count < room)
        {
            std::memcpy(context.block + used, in, count);
            return;
        }
        std::memcpy(context.block + used, in, room);
        Transform(context, context.block);
        taken = room;
    }
    // Whole blocks are transformed where they lie; Word() reads bytes, so alignment does not matter.
    for (; taken + 64 <= count; taken += 64)
        Transform(context, in + taken);
    // The remainder, under 64 bytes, is kept for the next call.
    std::memcpy(context.block, in + taken, count - taken);
}

void Md5::Final(Md5Context& context, u8 digest[16])
{
    u8 length[8];
    // Saved before padding, because Update counts the padding bytes as well.
    PutWord(length, context.bitsLow);
    PutWord(length + 4, context.bitsHigh);

    const u32 used = (context.bitsLow >> 3) & 63;
    // Brings the fill level to 56, leaving 8 bytes for the length. There is at least one byte of
    // padding and at most 64: 55 used gives 1, 56 used gives 64 and spills into another block.
    const u32 padding = used < 56 ? 56 - used : 120 - used;
    u8 pad[64] = {0x80};
    Update(context, pad, padding);
    Update(context, length, 8);

    for (u32 i = 0; i < 4; ++i)
        PutWord(digest + 4 * i, context.state[i]);
}
