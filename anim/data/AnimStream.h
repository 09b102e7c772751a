#pragma once

#include "core/Array.h"
#include "core/Types.h"

// Field-by-field readers and writers of the animation and rig chunks. The writer stores each 2-, 4-
// and 8-byte field little-endian, or byte-swapped when it writes for a big-endian target; the reader
// reads little-endian only, so a file for a big-endian target fails at its first tag.
class AnimStreamReader final
{
public:
    AnimStreamReader(const u8* data, u32 size) : m_data(data), m_size(size) {}

    [[nodiscard]] bool ReadU8(u8& v) { return ReadBytes(&v, 1); }
    [[nodiscard]] bool ReadU32(u32& v);
    [[nodiscard]] bool ReadU64(u64& v);
    [[nodiscard]] bool ReadFloat(float& v);
    [[nodiscard]] bool ReadBytes(void* out, u32 n);
    [[nodiscard]] bool Expect(u32 tag);
    [[nodiscard]] bool Skip(u32 n);
    u32 Remaining() const { return m_size - m_pos; }
    u32 Position() const { return m_pos; }
    const u8* Current() const { return m_data + m_pos; }

private:
    const u8* m_data;
    u32 m_size;
    u32 m_pos = 0;
};

class AnimStreamWriter final
{
public:
    explicit AnimStreamWriter(bool swap = false) : m_bytes(MemoryTag::AnimData), m_swap(swap) {}

    void WriteU8(u8 v) { WriteBytes(&v, 1); }
    void WriteU16(u16 v);
    void WriteU32(u32 v);
    void WriteU64(u64 v);
    void WriteFloat(float v);
    void WriteBytes(const void* data, u32 n);
    void PadTo(u32 alignment);
    u32 Position() const { return m_bytes.Count(); }
    const Array<u8>& Bytes() const { return m_bytes; }
    u8* Data() { return m_bytes.Data(); }

private:
    Array<u8> m_bytes;
    bool m_swap;
};
