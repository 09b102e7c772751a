/*
 * Reads, writes and seeks on an operating-system handle at a position the object keeps itself. A
 * successful transfer passes m_position to the native call and then moves it by the bytes
 * transferred. Seek sets that field without touching the handle's own position, and it accepts a
 * target past the end. Win32AsyncFile changes just the seek, to the clamped form below.
 */
#include "resources/Win32File.h"

Win32File::Win32File(const char* name, NativeFile::Handle handle) : File(name), m_handle(handle) {}

Win32File::~Win32File() { NativeFile::Close(m_handle); }

s32 Win32File::FailureCode() { return NativeFile::LastError() == NativeFile::Error::Io ? -2 : -1; }

void Win32File::OnReadFailed()
{
    if (!m_quiet)
        File::ReportReadError();
}

s32 Win32File::Read(void* buffer, u32 length)
{
    const s64 n = NativeFile::ReadAt(m_handle, buffer, length, u64(m_position));
    if (n < 0)
    {
        // Taken before the prompt, whose own system calls could replace the last error.
        const s32 code = FailureCode();
        OnReadFailed();
        return code;
    }
    // A short read moves the position by what arrived: 300 bytes out of 1000 asked for advance it
    // by 300.
    m_position += n;
    return s32(n);
}

s32 Win32File::Write(const void* buffer, u32 length)
{
    const s64 n = NativeFile::WriteAt(m_handle, buffer, length, u64(m_position));
    if (n < 0)
        return FailureCode();
    m_position += n;
    return s32(n);
}

s64 Win32File::Seek(s64 offset, u32 origin)
{
    s64 base = 0;
    if (origin == kFromCurrent)
        base = m_position;
    else if (origin == kFromEnd)
    {
        base = NativeFile::GetSize(m_handle);
        if (base < 0)
            return -1;
    }
    const s64 target = base + offset;
    if (target < 0)
        return -1;
    m_position = target;
    return m_position;
}

s64 Win32File::Tell() { return m_position; }

s64 Win32File::GetSize() { return NativeFile::GetSize(m_handle); }

void Win32File::Reserve(s64 size)
{
    // The cast would turn a negative size into a huge one.
    if (size >= 0)
        (void)NativeFile::SetSize(m_handle, u64(size));
}

u64 Win32File::GetModifiedTime() { return NativeFile::GetModifiedTime(m_handle); }

int Win32File::Flush() { return NativeFile::Sync(m_handle) ? 1 : 0; }

Win32AsyncFile::Win32AsyncFile(const char* name, NativeFile::Handle handle) : Win32File(name, handle) {}

s64 Win32AsyncFile::Seek(s64 offset, u32 origin) { return SeekClamped(offset, origin); }

s64 Win32File::SeekClamped(s64 offset, u32 origin)
{
    s64 target = 0;
    if (origin == kFromStart)
        target = offset;
    else if (origin == kFromCurrent)
        target = m_position + offset;
    else if (origin == kFromEnd)
        target = GetSize() + offset;
    // With the position at 100, origin 1 and offset -150 give -50, which becomes 0;
    // Win32File::Seek would answer -1 and stay at 100.
    m_position = target < 0 ? 0 : target;
    return m_position;
}
