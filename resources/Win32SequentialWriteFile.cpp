/*
 * Buffers written bytes and passes them on in whole sectors, in order from the file's start. Write
 * appends and Pump sends out what fills sectors; Flush also sends the unfinished sector, padded,
 * and then steps back over it. Between calls m_fileOffset plus the buffered count is the number of
 * bytes accepted, which Tell answers and the destructor uses as the final length.
 */
#include "resources/Win32SequentialWriteFile.h"

#include <cstring>

namespace
{
constexpr u64 kGrowStep = 64 * 1024;
}

Win32SequentialWriteFile::Win32SequentialWriteFile(const char* name, NativeFile::Handle handle)
    : File(name), m_handle(handle), m_buffer(MemoryTag::File), m_sector(GetSectorSize())
{
    m_buffer.Reserve(m_sector);
    // Starting from the existing size keeps Pump from shortening a longer file while it writes.
    const s64 size = NativeFile::GetSize(handle);
    m_fileLength = size > 0 ? u64(size) : 0;
}

// Flush needs the open handle and the cut needs the buffered count, so closing and freeing come
// last.
Win32SequentialWriteFile::~Win32SequentialWriteFile()
{
    (void)Flush();
    // The file grew in 64 KB steps and the last sector was padded: cut it to what was written.
    (void)NativeFile::SetSize(m_handle, m_fileOffset + m_buffer.Count());
    NativeFile::Close(m_handle);
    m_buffer.Free();
}

s32 Win32SequentialWriteFile::Read(void*, u32) { return 0; }

s32 Win32SequentialWriteFile::Write(const void* buffer, u32 length)
{
    if (length == 0)
        return 0;
    m_lock.Enter();
    const u32 old = m_buffer.Count();
    m_buffer.Resize(old + length);
    std::memcpy(m_buffer.Data() + old, buffer, length);
    Pump();
    m_lock.Leave();
    return s32(length);
}

void Win32SequentialWriteFile::Pump()
{
    const u32 buffered = m_buffer.Count();
    if (buffered < m_sector)
        return;
    const u32 whole = buffered - buffered % m_sector;
    const u32 rest = buffered - whole;

    if (m_fileLength < m_fileOffset + whole)
    {
        const u64 wanted = m_fileOffset + whole;
        // Rounded up to the next 64 KB step: 70000 wanted bytes make the file 131072 long.
        m_fileLength = (wanted + kGrowStep - 1) / kGrowStep * kGrowStep;
        (void)NativeFile::SetSize(m_handle, m_fileLength);
    }
    (void)NativeFile::WriteAt(m_handle, m_buffer.Data(), whole, m_fileOffset);
    m_fileOffset += whole;

    std::memmove(m_buffer.Data(), m_buffer.Data() + whole, rest);
    m_buffer.Resize(rest);
}

s64 Win32SequentialWriteFile::Seek(s64, u32) { return 0; }

s64 Win32SequentialWriteFile::Tell()
{
    m_lock.Enter();
    const u64 position = m_fileOffset + m_buffer.Count();
    m_lock.Leave();
    return s64(position);
}

s64 Win32SequentialWriteFile::GetSize() { return 0; }

int Win32SequentialWriteFile::Flush()
{
    m_lock.Enter();
    {
        const u32 buffered = m_buffer.Count();
        const u32 partial = buffered % m_sector;
        if (partial == 0)
            Pump();
        else
        {
            // Write the partial sector padded with zeros, then keep its bytes buffered and step the offset back,
            // so that the sector is written again, complete, by later writes or at close.
            u8 kept[4096];
            u8* keep = partial <= sizeof(kept) ? kept : nullptr;
            Array<u8> large(MemoryTag::File);
            if (!keep)
            {
                large.Resize(partial);
                keep = large.Data();
            }
            // Saved first because Pump empties the buffer once it is padded to whole sectors.
            std::memcpy(keep, m_buffer.Data() + buffered - partial, partial);
            const u32 padded = buffered + m_sector - partial;
            m_buffer.Resize(padded);
            std::memset(m_buffer.Data() + buffered, 0, padded - buffered);
            Pump();
            m_buffer.Resize(partial);
            std::memcpy(m_buffer.Data(), keep, partial);
            // With 2048-byte sectors and 5000 bytes buffered, Pump writes 6144 and advances by as
            // much; stepping back 2048 leaves a gain of 4096 with 904 bytes buffered, so Tell is
            // unchanged.
            m_fileOffset -= m_sector;
            large.Free();
        }
    }
    m_lock.Leave();
    // Outside the lock, so a writer need not wait for the system's flush.
    return NativeFile::Sync(m_handle) ? 1 : 0;
}
