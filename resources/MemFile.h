#pragma once

#include "resources/File.h"

// A file over a memory buffer. Two modes: writable and owning (the buffer grows by doubling and is freed with
// the file), or a read-only view of a buffer that someone else owns.
class MemFile final : public File
{
public:
    // A writable file that takes ownership of buffer (allocated with memory tag "File"), size 0.
    MemFile(void* buffer, u32 capacity, const char* name);
    // A writable file with a 32768-byte buffer.
    static MemFile* CreateGrowable(const char* name);
    // A read-only view of size bytes owned by the caller, who keeps them alive while the file lives.
    static MemFile* CreateView(const void* data, u32 size, const char* name);
    ~MemFile() override;

    s32 Read(void* buffer, u32 length) override;
    // Answers 0 for a read-only view.
    s32 Write(const void* buffer, u32 length) override;
    // Origin 2 counts the offset back from the end. A negative target becomes 0. A writable file grows (with
    // zeros) to a target past its end; a view refuses it with -1 and keeps its position.
    s64 Seek(s64 offset, u32 origin) override;
    s64 Tell() override { return m_position; }
    s64 GetSize() override { return m_size; }
    void Reserve(s64 size) override;
    int Flush() override { return 1; }

    const u8* GetData() const { return m_buffer; }

private:
    MemFile(const char* name, u8* buffer, u32 size, u32 capacity, bool owns, bool writable);
    // Makes the capacity at least `needed`; false when it would pass 4 GB.
    bool Grow(u64 needed);

    u8* m_buffer;
    u32 m_size;
    u32 m_capacity;
    u32 m_position = 0;
    bool m_ownsBuffer;
    bool m_writable;
};
