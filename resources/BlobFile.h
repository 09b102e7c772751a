#pragma once

#include "resources/File.h"

struct Blob;

// A read-only file over a Blob resource. It knows its size before the blob is loaded (from the
// entry that supplies the blob) and loads the blob, waiting for it, on the first read or seek.
// It holds one acquisition of the blob from then on and gives it back when deleted.
class BlobFile final : public File
{
public:
    // Null when the handle names no blob row, or the blob is not resident and its entry cannot
    // tell its size (its file cannot be opened or its header is refused).
    static BlobFile* Create(u32 blobHandle);
    ~BlobFile() override;

    s32 Read(void* buffer, u32 length) override;
    s32 Write(const void* buffer, u32 length) override;
    // Origin 2 counts the offset back from the end; a target below 0 or past the end fails with -1.
    s64 Seek(s64 offset, u32 origin) override;
    s64 Tell() override { return m_position; }
    s64 GetSize() override { return m_size; }
    int Flush() override { return 1; }

    // Whether the blob was acquired (by the creation when it was resident, else by a read or seek).
    bool IsAcquired() const { return m_blob != nullptr; }

private:
    BlobFile(const char* name, u32 handle);
    // Loads the blob when it is not held yet; false when it cannot be loaded.
    bool Acquire();

    s64 m_size = 0;
    const u8* m_data = nullptr;
    s64 m_position = 0;
    u32 m_handle;
    const Blob* m_blob = nullptr;
};
