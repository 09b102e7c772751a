#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"

#include <cstring>

// Reads the fixed-width fields of a binary data file from memory, in the file's byte order.
// A read past the end fails the cursor for good and yields zeros, so a reader can read a whole
// record and check once.
class BinaryReadCursor
{
public:
    BinaryReadCursor(const u8* data, size_t size, bool swap = false) : m_data(data), m_size(size), m_swap(swap) {}

    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    bool GetSwap() const { return m_swap; }
    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_ok ? m_size - m_position : 0; }
    bool AtEnd() const { return m_position == m_size; }

    u8 U8()
    {
        u8 value = 0;
        Bytes(&value, 1);
        return value;
    }
    u16 U16()
    {
        u16 value = 0;
        Bytes(&value, 2);
        return m_swap ? u16(__builtin_bswap16(value)) : value;
    }
    u32 U32()
    {
        u32 value = 0;
        Bytes(&value, 4);
        return m_swap ? __builtin_bswap32(value) : value;
    }
    s32 S32() { return s32(U32()); }
    float F32()
    {
        const u32 bits = U32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // A run of values: one bounds check and one copy, then a swap of each value when needed.
    void F32s(float* out, u32 n)
    {
        Bytes(out, size_t(n) * 4);
        if (!m_swap)
            return;
        for (u32 i = 0; i < n; ++i)
        {
            u32 bits;
            std::memcpy(&bits, &out[i], 4);
            bits = __builtin_bswap32(bits);
            std::memcpy(&out[i], &bits, 4);
        }
    }
    // Three values into a vector's fields (each field by name: the fields are separate objects).
    void Vec3(vec3& out)
    {
        float values[3];
        F32s(values, 3);
        out = vec3(values[0], values[1], values[2]);
    }
    // Raw bytes, never swapped.
    void Bytes(void* out, size_t n)
    {
        if (!m_ok || n > m_size - m_position)
        {
            m_ok = false;
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, m_data + m_position, n);
        m_position += n;
    }
    void Skip(size_t n)
    {
        if (!m_ok || n > m_size - m_position)
            m_ok = false;
        else
            m_position += n;
    }
    // A count of records of at least `minRecordSize` bytes each; fails when the bytes left
    // cannot hold that many, so a reader never sizes an array from a count alone.
    u32 Count(size_t minRecordSize)
    {
        const u32 n = U32();
        if (m_ok && minRecordSize != 0 && u64(n) * minRecordSize > Remaining())
            m_ok = false;
        return m_ok ? n : 0;
    }
    // A counted string read in place: `text` points into the data and `kept` is its length up to
    // its first zero (at most the stored length); false, with nothing kept, when it runs past the
    // end. The characters are not terminated when the data lacks the zero.
    bool StringView(const char*& text, u32& kept)
    {
        text = "";
        kept = 0;
        const u32 length = U32();
        if (!m_ok || length == 0)
            return m_ok;
        if (length > Remaining())
        {
            m_ok = false;
            return false;
        }
        text = reinterpret_cast<const char*>(m_data + m_position);
        const void* zero = std::memchr(text, 0, length);
        kept = zero != nullptr ? u32(static_cast<const char*>(zero) - text) : length;
        m_position += length;
        return true;
    }
    // A counted string (length includes the terminating zero; 0 for none). At most capacity - 1
    // characters are kept in `out` (always terminated); the rest is skipped. Returns the number of
    // characters kept.
    u32 String(char* out, u32 capacity)
    {
        out[0] = 0;
        const u32 length = U32();
        if (!m_ok || length == 0)
            return 0;
        if (length > Remaining())
        {
            m_ok = false;
            return 0;
        }
        const u8* text = m_data + m_position;
        u32 kept = 0;
        while (kept < length && text[kept] != 0 && kept + 1 < capacity)
        {
            out[kept] = char(text[kept]);
            ++kept;
        }
        out[kept] = 0;
        m_position += length;
        return kept;
    }

private:
    const u8* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_swap;
    bool m_ok = true;
};

// Appends the fields of a binary data file to a byte array, swapping each value for a big-endian
// target.
class BinaryWriteCursor
{
public:
    BinaryWriteCursor(Array<u8>& out, bool swap = false) : m_out(out), m_swap(swap) {}

    bool GetSwap() const { return m_swap; }
    void U8(u8 value) { Bytes(&value, 1); }
    void U16(u16 value)
    {
        if (m_swap)
            value = u16(__builtin_bswap16(value));
        Bytes(&value, 2);
    }
    void U32(u32 value)
    {
        if (m_swap)
            value = __builtin_bswap32(value);
        Bytes(&value, 4);
    }
    void S32(s32 value) { U32(u32(value)); }
    void F32(float value)
    {
        u32 bits;
        std::memcpy(&bits, &value, 4);
        U32(bits);
    }
    void F32s(const float* values, u32 n)
    {
        for (u32 i = 0; i < n; ++i)
            F32(values[i]);
    }
    void Vec3(const vec3& value)
    {
        F32(value.x);
        F32(value.y);
        F32(value.z);
    }
    void Bytes(const void* data, size_t n)
    {
        if (n != 0)
            m_out.AppendRange(static_cast<const u8*>(data), u32(n));
    }
    // A counted string: length with the terminator, then the bytes; null writes length 0.
    void String(const char* text)
    {
        if (!text)
        {
            U32(0);
            return;
        }
        const size_t length = std::strlen(text) + 1;
        U32(u32(length));
        Bytes(text, length);
    }

private:
    Array<u8>& m_out;
    bool m_swap;
};
