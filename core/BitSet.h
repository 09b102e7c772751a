#pragma once

#include "core/Types.h"

#include <cstring>

// The first clear bit of a bit set of byteCount bytes (a multiple of 8) in which bit n lives in
// byte n / 8 under the mask 0x80 >> (n % 8); -1 when every bit is set.
s32 BitSetFindFirstClear(const u8* bits, u32 byteCount);

// A fixed set of Bits bits (a multiple of 64), numbered from the most significant bit of each byte.
template <u32 Bits>
class BitSet final
{
public:
    static_assert(Bits % 64 == 0, "bit sets are searched eight bytes at a time");
    static constexpr u32 kByteCount = Bits / 8;

    void Set(u32 n) { m_bits[n / 8] |= u8(0x80u >> (n % 8)); }
    void Clear(u32 n) { m_bits[n / 8] &= u8(~(0x80u >> (n % 8))); }
    bool Test(u32 n) const { return (m_bits[n / 8] & (0x80u >> (n % 8))) != 0; }
    void ClearAll() { std::memset(m_bits, 0, sizeof(m_bits)); }
    void SetAll() { std::memset(m_bits, 0xFF, sizeof(m_bits)); }

    s32 FindFirstClear() const { return BitSetFindFirstClear(m_bits, kByteCount); }

    u8* Bytes() { return m_bits; }

private:
    u8 m_bits[kByteCount] = {};
};
