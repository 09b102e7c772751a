#pragma once

#include "core/Array.h"
#include "platform/NativeFile.h"
#include "platform/PlatformSync.h"
#include "resources/File.h"

// Accumulates bytes and writes them in whole sectors of GetSectorSize() bytes, growing the file 64 KB at a time;
// the destructor writes what is left and cuts the file to its exact size. One thread may write while another
// flushes: the buffer and the offset are guarded by the lock. Write errors are not reported.
class Win32SequentialWriteFile final : public File
{
public:
    Win32SequentialWriteFile(const char* name, NativeFile::Handle handle);
    ~Win32SequentialWriteFile() override;

    // Answers 0: the file is write-only.
    s32 Read(void* buffer, u32 length) override;
    // Answers length: the bytes are buffered, and every whole sector is written.
    s32 Write(const void* buffer, u32 length) override;
    s64 Seek(s64 offset, u32 origin) override;
    // The offset written so far plus the bytes buffered.
    s64 Tell() override;
    s64 GetSize() override;
    // Writes every buffered byte (the last partial sector padded with zeros, and kept buffered so that later
    // writes complete it), then flushes the system's buffers.
    int Flush() override;

private:
    // Writes the buffered whole sectors; the rest stays buffered. Call with the lock held.
    void Pump();

    NativeFile::Handle m_handle;
    Platform::CriticalSectionObject m_lock;
    Array<u8> m_buffer;
    u64 m_fileOffset = 0; // where the buffer's first byte belongs in the file
    u64 m_fileLength = 0; // the file's length as extended so far
    u32 m_sector;
};
