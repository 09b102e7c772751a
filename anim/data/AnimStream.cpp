/*
 * Reads go through one bounds-checked copy that advances a cursor over memory the reader does not
 * own; writes append to the writer's own growing array, with multi-byte fields swapped first when
 * the target needs it.
 */
#include "anim/data/AnimStream.h"

#include <cstring>

bool AnimStreamReader::ReadBytes(void* out, u32 n)
{
    // Subtracting keeps the test free of overflow, since m_pos never exceeds m_size; a refused
    // read moves nothing.
    if (n > m_size - m_pos)
        return false;
    if (n)
        std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
}

bool AnimStreamReader::ReadU32(u32& v) { return ReadBytes(&v, 4); }
bool AnimStreamReader::ReadU64(u64& v) { return ReadBytes(&v, 8); }
bool AnimStreamReader::ReadFloat(float& v) { return ReadBytes(&v, 4); }

bool AnimStreamReader::Skip(u32 n)
{
    if (n > m_size - m_pos)
        return false;
    m_pos += n;
    return true;
}

bool AnimStreamReader::Expect(u32 tag)
{
    // A wrong tag is still consumed: only a short stream leaves the position unchanged.
    u32 v = 0;
    return ReadU32(v) && v == tag;
}

void AnimStreamWriter::WriteBytes(const void* data, u32 n)
{
    const u32 at = m_bytes.Count();
    m_bytes.Resize(at + n);
    if (n)
        std::memcpy(m_bytes.Data() + at, data, n);
}

void AnimStreamWriter::WriteU16(u16 v)
{
    if (m_swap)
        v = __builtin_bswap16(v);
    WriteBytes(&v, 2);
}

void AnimStreamWriter::WriteU32(u32 v)
{
    if (m_swap)
        v = __builtin_bswap32(v);
    WriteBytes(&v, 4);
}

void AnimStreamWriter::WriteU64(u64 v)
{
    if (m_swap)
        v = __builtin_bswap64(v);
    WriteBytes(&v, 8);
}

void AnimStreamWriter::WriteFloat(float v)
{
    // Going through the bits lets WriteU32 apply the byte swap.
    u32 bits;
    std::memcpy(&bits, &v, 4);
    WriteU32(bits);
}

void AnimStreamWriter::PadTo(u32 alignment)
{
    // The alignment must not be zero; 10 bytes padded to 8 become 16.
    while (m_bytes.Count() % alignment)
        WriteU8(0);
}
