#pragma once

#include "platform/NativeFile.h"
#include "resources/File.h"

// A file on an operating-system handle with blocking transfers at its own position.
// The handle is owned and closed by the destructor.
class Win32File : public File
{
public:
    Win32File(const char* name, NativeFile::Handle handle);
    ~Win32File() override;

    s32 Read(void* buffer, u32 length) override;
    s32 Write(const void* buffer, u32 length) override;
    // Origins 0, 1, 2 from the start, the position, the end; any other origin counts from the start.
    s64 Seek(s64 offset, u32 origin) override;
    s64 Tell() override;
    s64 GetSize() override;
    // Sets the end of the file at size; the position stays.
    void Reserve(s64 size) override;
    u64 GetModifiedTime() override;
    int Flush() override;

protected:
    // Maps a failed transfer to -1 (any error) or -2 (the medium reported an I/O error).
    static s32 FailureCode();
    // The seek of the overlapped classes: origin 1 adds to the position, 2 to the size, any other origin gives
    // 0, and a negative result becomes 0.
    s64 SeekClamped(s64 offset, u32 origin);
    // Raises the read-error prompt unless the file is quiet.
    void OnReadFailed();

    NativeFile::Handle m_handle;
    s64 m_position = 0;
};

// One overlapped transfer at a time. Transfers on this system complete at once, so Read and Write answer the
// count immediately and WaitForCompletion finds nothing outstanding.
class Win32AsyncFile final : public Win32File
{
public:
    Win32AsyncFile(const char* name, NativeFile::Handle handle);

    s64 Seek(s64 offset, u32 origin) override;
};
