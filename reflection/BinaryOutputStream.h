#pragma once

#include "core/Array.h"

// A growable byte buffer for the binary forms the resource writers build before writing them
// out. It records the largest alignment its contents need and whether 32-bit values are stored
// byte-swapped (for big-endian targets). Not a data stream: no text form, no virtual operations.
class BinaryOutputStream
{
public:
    BinaryOutputStream() : m_bytes(MemoryTag::Container) {}

    // Records the alignment (a power of two) and pads with zero bytes up to a multiple of it.
    void Align(u32 alignment);
    // The value in the machine's order (little-endian), reversed when the swap flag is set.
    void WriteUInt32(u32 value);

    Array<u8>& GetBytes() { return m_bytes; }
    const Array<u8>& GetBytes() const { return m_bytes; }
    u32 GetLargestAlignment() const { return m_largestAlignment; }
    bool GetSwap() const { return m_swap; }
    void SetSwap(bool swap) { m_swap = swap; }

private:
    Array<u8> m_bytes;
    u32 m_largestAlignment = 1;
    bool m_swap = false;
};
