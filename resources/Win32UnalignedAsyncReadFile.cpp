/*
 * Serves reads of any alignment by cutting them into up to three parts, and holds the outcome
 * until it is asked for. Read does the transfers at once, records each part's error and sets
 * m_pendingLength; WaitForCompletion collects the errors, clears the parts and moves m_position if
 * none failed. A Tell made between the two still answers the position before the read.
 */
#include "resources/Win32UnalignedAsyncReadFile.h"

#include <cstring>

Win32UnalignedAsyncReadFile::Win32UnalignedAsyncReadFile(const char* name, NativeFile::Handle handle)
    : Win32File(name, handle)
{
}

Win32UnalignedAsyncReadFile::~Win32UnalignedAsyncReadFile()
{
    if (m_pendingLength >= 0)
        (void)WaitForCompletion();
}

bool Win32UnalignedAsyncReadFile::LoadSector(u8 which, s64 sector, u32 wantedEnd)
{
    const s64 n = NativeFile::ReadAt(m_handle, m_sectors[which], kSectorSize, u64(sector));
    if (n < 0)
    {
        // The failed read may have overwritten part of the buffer, so it must no longer count as a
        // cached sector.
        m_sectorOf[which] = -1;
        return false;
    }
    m_sectorOf[which] = sector;
    m_validBytes[which] = u32(n);
    // A sector cut short by the end of the file is kept, but the wanted bytes must all be in it: copying past
    // what was read would hand the caller stale bytes of an earlier sector.
    return u32(n) >= wantedEnd;
}

void Win32UnalignedAsyncReadFile::Complete(Part& part, s32 error)
{
    part.error = error;
    part.active = false;
    if (error == 0 && part.buffer != kCallerMemory)
        std::memcpy(part.destination, m_sectors[part.buffer] + part.offsetInSector, part.length);
}

s32 Win32UnalignedAsyncReadFile::Read(void* buffer, u32 length)
{
    if (m_pendingLength >= 0)
        (void)WaitForCompletion(); // one read at a time: a caller that did not wait loses nothing

    s64 position = m_position;
    u64 left = length;
    u8* destination = static_cast<u8*>(buffer);

    if (left > 0 && position % kSectorSize != 0)
    {
        Part& head = m_parts[kHead];
        const s64 sector = position - position % kSectorSize;
        const u32 inSector = u32(position - sector);
        // Position 5000 and length 6000: the sector starts at 4096, 904 bytes earlier, so the head
        // takes 1144 bytes up to 6144, the middle 4096 up to 10240 and the tail the last 760.
        const u32 n = u32(left < kSectorSize - inSector ? left : kSectorSize - inSector);
        head = Part{true, 0, u16(inSector), n, destination, 0};
        s32 error = 0;
        // Either buffer may hold the sector; near the end of the file its valid bytes must also
        // reach far enough.
        if (m_sectorOf[0] == sector && m_validBytes[0] >= inSector + n)
            head.buffer = 0;
        else if (m_sectorOf[1] == sector && m_validBytes[1] >= inSector + n)
            head.buffer = 1;
        else if (!LoadSector(0, sector, inSector + n))
            error = -1;
        // Copied out now, because the tail may load over buffer 1, where the head's bytes can lie.
        Complete(head, error);
        position += n;
        destination += n;
        left -= n;
    }
    if (left >= kSectorSize)
    {
        Part& middle = m_parts[kMiddle];
        const u64 n = left - left % kSectorSize;
        middle = Part{true, kCallerMemory, 0, u32(n), destination, 0};
        const s64 got = NativeFile::ReadAt(m_handle, destination, n, u64(position));
        // A short count fails the part, so a read across the end of the file fails as a whole.
        const s32 error = got == s64(n) ? 0 : -1;
        Complete(middle, error);
        position += s64(n);
        destination += n;
        left -= n;
    }
    if (left > 0)
    {
        Part& tail = m_parts[kTail];
        tail = Part{true, 1, 0, u32(left), destination, 0};
        const s32 error = LoadSector(1, position, u32(left)) ? 0 : -1;
        Complete(tail, error);
    }

    // A length of 0 is pending too; a negative value means none. Part errors stay in m_parts until
    // WaitForCompletion.
    m_pendingLength = length;
    return 0;
}

s32 Win32UnalignedAsyncReadFile::Write(const void*, u32) { return -1; }

bool Win32UnalignedAsyncReadFile::Collect()
{
    bool ok = true;
    for (Part& part : m_parts)
    {
        ok &= part.error == 0;
        // Reset, so that a part the next read does not use counts as successful.
        part = Part{};
    }
    return ok;
}

bool Win32UnalignedAsyncReadFile::IsComplete()
{
    // Parts finish before Read returns; a failed part is reported by WaitForCompletion, so polling ends.
    for (const Part& part : m_parts)
        if (part.active)
            return false;
    return true;
}

s32 Win32UnalignedAsyncReadFile::WaitForCompletion()
{
    if (m_pendingLength < 0)
        return 0;
    const s64 length = m_pendingLength;
    m_pendingLength = -1;
    if (!Collect())
    {
        OnReadFailed();
        return -1;
    }
    m_position += length;
    return s32(length);
}

s64 Win32UnalignedAsyncReadFile::Seek(s64 offset, u32 origin) { return SeekClamped(offset, origin); }

s64 Win32UnalignedAsyncReadFile::Tell() { return m_position; }
