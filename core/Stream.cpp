/*
 * Moves raw bytes between memory and the caller's variables through a cursor that advances by the
 * bytes actually moved. Length-prefixed data goes through ReadLength, which checks the count
 * against GetRemaining before storage is sized from it. The error flag has to be tested straight
 * after a read, before another transfer can replace it.
 */
#include "core/Stream.h"

#include "core/Memory.h"

#include <cstring>

MemReader::MemReader(const void* data, u32 size, u32 owns)
    : m_data(static_cast<const u8*>(data)), m_size(size), m_owns(owns == 1)
{
}

MemReader::MemReader(const Array<u8>& bytes) : m_data(bytes.Data()), m_size(bytes.Count()), m_owns(false) {}

MemReader::~MemReader()
{
    if (m_owns)
        Memory::SafeFree(const_cast<u8*>(m_data));
}

void MemReader::Transfer(void* buffer, u32 length)
{
    // The position never passes the size, so this cannot wrap. At 8 of 10 bytes, a request for 4
    // moves 2 and sets the error.
    const u32 left = m_size - m_position;
    const u32 n = length < left ? length : left;
    if (buffer && n > 0)
        std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    m_error = n != length;
}

ArrayWriter::ArrayWriter(Array<u8>& target) : m_target(target) { m_writing = 1; }

void ArrayWriter::Transfer(void* buffer, u32 length)
{
    // Summed in 64 bits so that the limit check sees the true end; past the limit nothing is
    // written.
    const u64 end = u64(m_written) + length;
    if (end > Array<u8>::kMaxCount)
    {
        m_error = 1;
        return;
    }
    m_target.Resize(u32(end));
    if (length > 0)
        std::memcpy(m_target.Data() + m_written, buffer, length);
    m_written = u32(end);
}

u32 NetEndianMemReader::ReadU32()
{
    u8 bytes[4] = {};
    Transfer(bytes, 4);
    if (HasError())
        return 0;
    return (u32(bytes[0]) << 24) | (u32(bytes[1]) << 16) | (u32(bytes[2]) << 8) | u32(bytes[3]);
}

void NetEndianArrayWriter::WriteU32(u32 value)
{
    // 0x01020304 goes out as 1, 2, 3, 4 on hosts of either byte order.
    u8 bytes[4] = {u8(value >> 24), u8(value >> 16), u8(value >> 8), u8(value)};
    Transfer(bytes, 4);
}


bool Stream::ReadLength(u32& count, u32 unitSize)
{
    count = 0;
    Transfer(&count, 4);
    if (HasError())
        return false;
    // In 32 bits, 0x80000000 units of 2 bytes would wrap to 0 and pass.
    if (u64(count) * unitSize > GetRemaining())
    {
        SetError();
        count = 0;
        return false;
    }
    return true;
}

namespace
{
void SerializeByteArray(Array<u8>& bytes, Stream& stream)
{
    if (stream.IsWriting())
    {
        u32 n = bytes.Count();
        stream.Transfer(&n, 4);
        if (n > 0)
            stream.Transfer(bytes.Data(), n);
        return;
    }

    u32 n = 0;
    if (!stream.ReadLength(n, 1) || n == 0)
    {
        bytes.Free();
        return;
    }
    if (!(bytes.IsExternal() && bytes.Capacity() >= n))
        bytes.SetCapacity(n);
    bytes.Resize(n);
    stream.Transfer(bytes.Data(), n);
}
} // namespace

void SerializeBytes(Array<u8>& bytes, Stream& stream) { SerializeByteArray(bytes, stream); }
