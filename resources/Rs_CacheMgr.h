#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "core/Types.h"

class File;
class RsFile;
struct RsEntryInfo;
struct RsTypeDescriptor;

// The hard-disk cache of resource data read from the optical disc. It never switches on: the
// enable flag starts clear and nothing sets it, so every question gets the answer of an empty
// cache. The input/output code asks it anyway, so that switching it on needs no change there.
class Rs_CacheMgr final
{
public:
    // The copy of one row being written into the cache. None exists while the cache is off.
    class CacheWriteCtx
    {
    public:
        // Bytes are written rounded up to the cache's alignment.
        virtual s32 Write(const void* bytes, u32 size) = 0;
        virtual bool Complete() = 0;
        virtual u32 GetBytesWritten() = 0;
        virtual ~CacheWriteCtx() = default;
    };

    // Row states of GetRowState.
    enum : u32
    {
        kNotCached = 0,
        kCachedWriting = 1, // in a data file still being written
        kCachedReadable = 2,
    };

    // BeginWrite statuses.
    enum : u32
    {
        kNotCacheable = 1,
        kCacheFull = 2,
        kNoDataFile = 3,
    };

    struct CachedEntry
    {
        s32 dataFile;
        u32 record;
    };

    Rs_CacheMgr();
    ~Rs_CacheMgr();
    Rs_CacheMgr(const Rs_CacheMgr&) = delete;
    Rs_CacheMgr& operator=(const Rs_CacheMgr&) = delete;

    bool IsEnabled() const { return m_enabled != 0; }
    u32 GetReadyCount() const { return m_readyCount; }
    u32 GetSequence() const { return m_sequence; }
    // Once a frame from the main thread, and once per blocking preload round of a cutscene.
    void AdvanceSequence() { ++m_sequence; }
    // Held by the input/output code across a reclaim.
    CriticalSection& GetLock() { return m_lock; }

    // Starts the "Init Asset Cache" thread when enabled (at pack mounting with UseHdCache on).
    void StartInit();
    u32 GetRowState(u32 row);
    // The cached copy of the row positioned at its data, with its entry info; null when none.
    File* OpenCached(const RsTypeDescriptor* descriptor, u32 row, RsEntryInfo& info);
    // A context to copy the row into while it is read; null with the reason in status.
    CacheWriteCtx* BeginWrite(File* file, const RsTypeDescriptor* descriptor, u32 row, const RsEntryInfo& info,
                              u32 size, u32& status);
    void EndWrite(CacheWriteCtx* context, u32 row, bool ok);
    // The data file holding the row; -1 when none.
    s32 FindDataFileOfRow(u32 row);
    // Both take the lock, which DeleteDataFiles releases; they answer the data file to delete:
    // -1 when there is none to evict, -2 for all of them.
    s32 EvictOldest();
    s32 EvictAll();
    void DeleteDataFiles(s32 index);

    // Whether the row may be copied into the cache: enabled and ready, the file cacheable and
    // the type unloadable and neither never-cached nor never-munged.
    bool IsRowCacheable(const RsFile* file, const RsTypeDescriptor* descriptor) const;

private:
    u8 m_enabled = 0;
    u32 m_readyCount = 0;
    u32 m_sequence = 0;
    CriticalSection m_lock;
    HashTable<u32, CachedEntry> m_rows;
    Array<s32> m_dataFiles;
};
