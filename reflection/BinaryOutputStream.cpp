/*
 * Appends zero padding and 32-bit values to one byte array, with alignment measured from the start
 * of that array.
 */
#include "reflection/BinaryOutputStream.h"

#include <cassert>

void BinaryOutputStream::Align(u32 alignment)
{
    assert(alignment != 0 && (alignment & (alignment - 1)) == 0);
    if (alignment > m_largestAlignment)
        m_largestAlignment = alignment;
    const u32 count = m_bytes.Count();
    // Rounds up by clearing the low bits: count 5 with alignment 4 gives 8, so three zero bytes
    // follow.
    const u32 padded = (count + alignment - 1) & ~(alignment - 1);
    if (padded > count)
        m_bytes.AddZeroed(padded - count);
}

void BinaryOutputStream::WriteUInt32(u32 value)
{
    u8 bytes[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
    if (m_swap)
    {
        const u8 swapped[4] = {bytes[3], bytes[2], bytes[1], bytes[0]};
        m_bytes.AppendRange(swapped, 4);
        return;
    }
    m_bytes.AppendRange(bytes, 4);
}
