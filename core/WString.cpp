/*
 * Fills and compares UTF-16 text whose count includes the terminating zero, so n units of text
 * need n + 1 units of storage. The writers first make the buffer large enough or writable, then
 * write the units and the zero, and set the count last.
 */
#include "core/WString.h"

#include "core/Utf.h"

#include <cstring>

void WString::Assign(const char16_t* text, s32 length)
{
    if (!text || !*text)
    {
        Free();
        return;
    }
    u32 n = 0;
    if (length >= 0)
        n = u32(length);
    else
        while (text[n])
            ++n;
    // Growing could discard the very buffer the text points into, so such text goes through a
    // temporary string first.
    if (m_data && text >= m_data && text < m_data + Capacity())
    {
        WString copy;
        copy.Assign(text, s32(n));
        Assign(copy.CStr(), s32(n));
        return;
    }
    if (!IsExternal() || n + 1 > Capacity())
        Grow(n + 1, true);
    MakeWritable();
    std::memcpy(m_data, text, size_t(n) * sizeof(char16_t));
    m_data[n] = 0;
    SetCount(n + 1);
}

bool WString::AppendUtf8(const char* text, s32 length)
{
    const u32 n = length >= 0 ? u32(length) : text ? u32(std::strlen(text)) : 0;
    if (n == 0)
        return true;
    // Measured before the storage is touched, which is what leaves the string unchanged on invalid
    // input.
    const s32 units = Utf8ToUtf16Length(text, n);
    if (units < 0)
        return false;
    const u32 old = Length();
    // Summed in 64 bits so that an oversized total reaches the limit check instead of wrapping; 3
    // units appended to 2 give 2 + 3 + 1 = 6.
    const u64 count = u64(old) + u32(units) + 1;
    if (count > kMaxCount)
        ArrayStorage::CountOverflow();
    if (Capacity() < count)
        Grow(u32(count), true);
    else
        MakeWritable();
    Utf8ToUtf16(text, n, m_data + old);
    m_data[count - 1] = 0;
    SetCount(u32(count));
    return true;
}

bool WString::AssignUtf8(const char* text, s32 length)
{
    // The old text is already gone when the conversion fails, so a false answer leaves the string
    // empty.
    SetCount(0);
    return AppendUtf8(text, length);
}

void WString::AppendBytes(const char* text)
{
    const u32 n = u32(std::strlen(text));
    const u32 old = Length();
    const u32 count = old + n + 1;
    if (Capacity() < count)
        Grow(count, true);
    else
        MakeWritable();
    // Going through unsigned char keeps byte 0xE9 at 0x00E9; a signed char would widen to 0xFFE9.
    for (u32 i = 0; i < n; ++i)
        m_data[old + i] = char16_t(static_cast<unsigned char>(text[i]));
    m_data[old + n] = 0;
    SetCount(count);
}

bool WString::operator==(const WString& other) const
{
    return Count() == other.Count() &&
           (Count() == 0 || std::memcmp(m_data, other.m_data, size_t(Count()) * sizeof(char16_t)) == 0);
}
