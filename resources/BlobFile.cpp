/*
 * Presents a Blob resource as a read-only file whose size is known before its bytes are in memory.
 * Create takes the size from the resident blob or, through EntrySize, from the entry in the
 * resource file. Read and Seek go through Acquire first, which waits for the load once and then
 * keeps the blob until the destructor releases it. All reads copy from the blob's memory at
 * m_position.
 */
#include "resources/BlobFile.h"

#include "core/Log.h"
#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsFile.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

#include <cstring>
#include <vector>

namespace
{
const RsTypeDescriptor* BlobType()
{
    return &Rs_BuiltinType(RsBuiltinType::Blob);
}

// The loaded size of the row's entry, read from its file without loading it; -1 when the entry
// cannot tell (its reader does not open, or its header is refused).
s64 EntrySize(RsFile* file, u32 entry)
{
    const RsEntryLocation location = file->GetEntryLocation(entry);
    // A negative stored size means that the location does not tell it; it is then worked out as
    // the reader's file size less the header.
    s64 stored = location.storedSize;
    std::vector<u8> header(location.headerSize);
    // The file is opened only if the size is missing or there is a header to read.
    if (stored < 0 || location.headerSize != 0)
    {
        const u32 device = file->IsOnHardDisk() ? 1 : 0;
        File* reader = file->LockReader(false, device, nullptr);
        if (!reader)
            return -1;
        if (stored < 0)
            stored = reader->GetSize() - location.headerSize;
        bool ok = stored >= 0;
        if (ok && !header.empty())
        {
            s32 count = -1;
            if (reader->Seek(s64(location.offset), File::kFromStart) == s64(location.offset))
                count = reader->Read(header.data(), u32(header.size()));
            // What Read returns and what the wait returns are added up, and the sum must equal the
            // header size.
            if (count >= 0)
                count += reader->WaitForCompletion();
            ok = count == s32(header.size());
        }
        file->UnlockReader(reader, device);
        // The reader is unlocked before any failure returns. A size beyond 32 bits is refused
        // because ReadEntry takes it as a u32.
        if (!ok || stored > 0xFFFFFFFFll)
            return -1;
    }
    RsEntryInfo info;
    if (!file->ReadEntry(header.empty() ? nullptr : header.data(), BlobType(), entry, info, u32(stored),
                         location.headerSize, 0, nullptr))
        return -1;
    return s64(info.loadedSize);
}
} // namespace

BlobFile::BlobFile(const char* name, u32 handle) : File(name), m_handle(handle)
{
}

BlobFile* BlobFile::Create(u32 blobHandle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows || !RsHandleWord::IsValid(blobHandle))
        return nullptr;
    const u32 row = RsHandleWord::ToRow(blobHandle);
    RsFile* file = rows->GetFile(row);
    if (!file || rows->GetDescriptor(row) != BlobType())
        return nullptr;
    BlobFile* blobFile = new BlobFile(rows->GetResourceName(row), blobHandle);
    // A resident blob is held from here on, so the entry need not be read; the destructor gives
    // this acquisition back.
    if (const Blob* blob = static_cast<const Blob*>(rows->TryAcquire(row)))
    {
        blobFile->m_blob = blob;
        blobFile->m_data = blob->data;
        blobFile->m_size = blob->size;
        return blobFile;
    }
    // Entries count from the file's first row: row 103 in a file that starts at row 100 is entry
    // 3.
    blobFile->m_size = EntrySize(file, row - file->GetFirstRow());
    if (blobFile->m_size < 0)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Blob %s: its size cannot be read from its entry",
                          blobFile->GetName() ? blobFile->GetName() : "(unnamed)");
        delete blobFile;
        return nullptr;
    }
    return blobFile;
}

BlobFile::~BlobFile()
{
    if (m_blob)
        Rs_InstanceMgr::Get()->Release(RsHandleWord::ToRow(m_handle), BlobType());
}

bool BlobFile::Acquire()
{
    if (m_blob)
        return true;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const u32 row = RsHandleWord::ToRow(m_handle);
    m_blob = static_cast<const Blob*>(rows->AcquireBlocking(row, BlobType()));
    if (!m_blob)
    {
        rows->Release(row, BlobType()); // the acquisition counts even when the load failed
        return false;
    }
    // From here the size is that of the loaded blob and replaces the one taken from the entry.
    m_data = m_blob->data;
    m_size = m_blob->size;
    return true;
}

s32 BlobFile::Read(void* buffer, u32 length)
{
    if (!Acquire())
        return -1;
    if (m_position >= m_size)
        return 0;
    // Cuts the read at the end: with size 10 and position 8, a request for 5 bytes copies 2.
    const u32 count = s64(length) < m_size - m_position ? length : u32(m_size - m_position);
    std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return s32(count);
}

s32 BlobFile::Write(const void*, u32)
{
    return -1;
}

s64 BlobFile::Seek(s64 offset, u32 origin)
{
    if (!Acquire())
        return -1;
    // With a size of 100, offset 10 gives 10 from the start and 90 from the end.
    s64 target = 0;
    if (origin == kFromStart)
        target = offset;
    else if (origin == kFromCurrent)
        target = m_position + offset;
    else if (origin == kFromEnd)
        target = m_size - offset;
    else
        return -1;
    // The end itself is a valid position, where the next read returns 0. A refused target leaves
    // the position as it was.
    if (target < 0 || target > m_size)
        return -1;
    m_position = target;
    return target;
}
