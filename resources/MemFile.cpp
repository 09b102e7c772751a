/*
 * Implements the File interface over a block of memory, either a writable buffer that is replaced
 * by a larger one on demand or a read-only view. Write, Seek and Reserve all get their room
 * through Grow, and the position never passes the size, so written data has no undefined gaps.
 */
#include "resources/MemFile.h"

#include "core/Memory.h"

#include <cstring>

namespace
{
constexpr u32 kGrowableCapacity = 32768;
}

MemFile::MemFile(const char* name, u8* buffer, u32 size, u32 capacity, bool owns, bool writable)
    : File(name), m_buffer(buffer), m_size(size), m_capacity(capacity), m_ownsBuffer(owns), m_writable(writable)
{
}

MemFile::MemFile(void* buffer, u32 capacity, const char* name)
    : MemFile(name, static_cast<u8*>(buffer), 0, capacity, true, true)
{
}

MemFile* MemFile::CreateGrowable(const char* name)
{
    void* buffer = Memory::Alloc(kGrowableCapacity, MemoryTag::File);
    return new MemFile(buffer, kGrowableCapacity, name);
}

MemFile* MemFile::CreateView(const void* data, u32 size, const char* name)
{
    return new MemFile(name, static_cast<u8*>(const_cast<void*>(data)), size, size, false, false);
}

MemFile::~MemFile()
{
    if (m_ownsBuffer)
        Memory::SafeFree(m_buffer);
}

// Bytes beyond m_size are left uninitialised in the new block. On failure the old buffer and its
// contents stay in place.
bool MemFile::Grow(u64 needed)
{
    if (needed < m_capacity)
        return true;
    if (needed > 0xFFFFFFFFull)
        return false;
    // Starts from 1 when there is no capacity, as doubling 0 would loop forever. From 32768, a
    // need of 70000 gives 131072.
    u64 capacity = m_capacity ? m_capacity : 1;
    while (capacity < needed)
        capacity *= 2;
    // Doubling in 64 bits can reach 4 GB, one more than m_capacity can hold.
    if (capacity > 0xFFFFFFFFull)
        capacity = 0xFFFFFFFFull;
    u8* block = static_cast<u8*>(Memory::Alloc(capacity, MemoryTag::File));
    if (!block)
        return false;
    if (m_size)
        std::memcpy(block, m_buffer, m_size);
    if (m_ownsBuffer)
        Memory::SafeFree(m_buffer);
    m_buffer = block;
    m_capacity = u32(capacity);
    m_ownsBuffer = true;
    return true;
}

s32 MemFile::Read(void* buffer, u32 length)
{
    if (m_position >= m_size)
        return 0;
    const u32 left = m_size - m_position;
    const u32 n = length < left ? length : left;
    std::memcpy(buffer, m_buffer + m_position, n);
    m_position += n;
    return s32(n);
}

s32 MemFile::Write(const void* buffer, u32 length)
{
    if (!m_writable)
        return 0;
    // The sum is made in 64 bits so that it cannot wrap; Grow then refuses an end beyond 32 bits,
    // which keeps the addition to m_position below in range.
    if (!Grow(u64(m_position) + length))
        return -1;
    std::memcpy(m_buffer + m_position, buffer, length);
    m_position += length;
    if (m_position > m_size)
        m_size = m_position;
    return s32(length);
}

s64 MemFile::Seek(s64 offset, u32 origin)
{
    s64 target;
    if (origin == kFromStart)
        target = offset;
    else if (origin == kFromCurrent)
        target = s64(m_position) + offset;
    else if (origin == kFromEnd)
        target = s64(m_size) - offset;
    else
        return -1;
    if (target < 0)
        target = 0;

    if (target > s64(m_size))
    {
        if (!m_writable || !Grow(u64(target)))
            return -1;
        // Clears the whole tail after growing, so the skipped range reads as zeros.
        std::memset(m_buffer + m_size, 0, m_capacity - m_size);
        m_size = u32(target);
    }
    m_position = u32(target);
    return target;
}

// Only capacity changes; size and position stay as they are, and a failed allocation goes
// unreported.
void MemFile::Reserve(s64 size)
{
    if (m_writable && size > 0)
        (void)Grow(u64(size));
}
