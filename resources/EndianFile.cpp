/*
 * Reads and writes 32-bit values, floats and length-prefixed strings at the file's current
 * position. Numbers pass through ReadU32 and WriteU32, which reverse their bytes when m_swap is
 * set. A string is a u32 length that counts the terminating zero, followed by its bytes unswapped,
 * so "ab" is stored as 3, 'a', 'b', 0.
 */
#include "resources/EndianFile.h"

#include "core/Memory.h"
#include "core/String.h"
#include "resources/File.h"

#include <cstring>

namespace
{
u32 Swapped(u32 value, bool swap) { return swap ? __builtin_bswap32(value) : value; }

// Four bytes of value in host order.
void PutHost(u8 out[4], u32 value) { std::memcpy(out, &value, 4); }
u32 GetHost(const u8 in[4])
{
    u32 value;
    std::memcpy(&value, in, 4);
    return value;
}
} // namespace

s32 EndianFile::ReadU32(u32& value)
{
    u8 bytes[4];
    const s32 n = m_file->Read(bytes, 4);
    if (n != 4)
        return 0;
    value = Swapped(GetHost(bytes), m_swap);
    return 1;
}

s32 EndianFile::WriteU32(u32 value)
{
    u8 bytes[4];
    PutHost(bytes, Swapped(value, m_swap));
    const s32 n = m_file->Write(bytes, 4);
    return n == 4 ? 1 : 0;
}

s32 EndianFile::WriteFloat(float value)
{
    u32 bits;
    std::memcpy(&bits, &value, 4);
    return WriteU32(bits);
}

s32 EndianFile::WriteMatrix34(const float* values)
{
    for (u32 i = 0; i < 12; ++i)
        WriteFloat(values[i]);
    return 48;
}

// Refuses a length greater than the bytes left after the prefix, before a caller allocates for it:
// at the start of a 100-byte file, 96 passes and 97 fails.
bool EndianFile::ReadLength(u32& length)
{
    if (ReadU32(length) != 1)
        return false;
    const s64 left = m_file->GetSize() - m_file->Tell();
    return s64(length) <= left;
}

s32 EndianFile::ReadString(String& out)
{
    u32 length = 0;
    if (!ReadLength(length))
    {
        out.Free();
        return -1;
    }
    if (length == 0)
    {
        out.Free();
        return 0;
    }
    // The length is bounded by the file's size, so this block is never larger than the file.
    char* text = static_cast<char*>(Memory::Alloc(length, MemoryTag::String));
    const s32 n = m_file->Read(text, length);
    if (n == s32(length))
        out.SetText(text, length - 1); // count = length: the stored zero is the terminator
    else
        out.Free();
    Memory::Free(text);
    return n == s32(length) ? n : (n < 0 ? n : -1);
}

// On success the caller owns the block and releases it with Memory::Free; out is null for an empty
// string and after a failure.
s32 EndianFile::ReadAllocString(char*& out)
{
    out = nullptr;
    u32 length = 0;
    if (!ReadLength(length))
        return -1;
    if (length == 0)
        return 0;
    out = static_cast<char*>(Memory::Alloc(length, MemoryTag::String));
    const s32 n = m_file->Read(out, length);
    if (n != s32(length))
    {
        Memory::Free(out);
        out = nullptr;
        return n < 0 ? n : -1;
    }
    // Overwrites the last byte, so the text is terminated even if the stored one was not.
    out[length - 1] = 0;
    return n;
}

s32 EndianFile::ReadStringBuf(char* buffer, u32 size)
{
    u32 length = 0;
    if (ReadU32(length) != 1)
        return -1;
    if (length == 0)
    {
        if (size > 0)
            buffer[0] = 0;
        return 0;
    }
    // A string too long for the buffer is cut. With length 10 and size 4, three characters and a
    // zero remain, the seek skips the other 6 bytes so the next read starts after the string, and
    // the result is still 10.
    const u32 n = length < size ? length : size;
    if (n > 0)
    {
        const s32 got = m_file->Read(buffer, n);
        if (got != s32(n))
        {
            buffer[0] = 0;
            return got < 0 ? got : -1;
        }
        buffer[n - 1] = 0;
    }
    if (length > n)
        m_file->Seek(length - n, File::kFromCurrent);
    return s32(length);
}

s32 EndianFile::WriteString(const char* text)
{
    if (!text)
    {
        WriteU32(0);
        return 0;
    }
    const u32 length = u32(std::strlen(text)) + 1;
    WriteU32(length);
    // The result leaves out the 4-byte prefix: "ab" puts 7 bytes in the file and answers 3.
    return m_file->Write(text, length);
}

s32 EndianFile::ExpectU32(u32 expected)
{
    u32 value = 0;
    return ReadU32(value) == 1 && value == expected ? 1 : 0;
}

s32 EndianFile::WriteU32Checked(u32 value) { return WriteU32(value) == 1 ? 1 : 0; }

void EndianFile::WritePadding(u32 alignment)
{
    const s64 position = m_file->Tell();
    if (position < 0 || position >= (s64(1) << 32))
        return;
    const u8 zero = 0;
    // The mask test needs a power of two: from position 13 with alignment 8, three zeros are
    // written, up to 16.
    for (u32 p = u32(position); (p & (alignment - 1)) != 0; ++p)
        if (m_file->Write(&zero, 1) != 1)
            return;
}
