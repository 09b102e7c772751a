/*
 * Answers whether a resource row has a copy in the cache, from the row table read under m_lock,
 * and refuses each attempt to open or write such a copy. The evict calls and DeleteDataFiles form
 * a pair that spans the lock: the first enters it and the second leaves it.
 */
#include "resources/Rs_CacheMgr.h"

#include "resources/RsFile.h"
#include "resources/RsTypeDescriptor.h"

Rs_CacheMgr::Rs_CacheMgr() : m_rows(MemoryTag::RsrcSystem), m_dataFiles(MemoryTag::RsrcSystem) {}

Rs_CacheMgr::~Rs_CacheMgr() = default;

void Rs_CacheMgr::StartInit()
{
    // The start-up work would run on its own thread; with the cache off there is none.
    if (!m_enabled)
        return;
}

u32 Rs_CacheMgr::GetRowState(u32 row)
{
    if (!m_enabled)
        return kNotCached;
    ScopedLock lock(m_lock);
    return m_rows.Find(row) ? kCachedReadable : kNotCached;
}

File* Rs_CacheMgr::OpenCached(const RsTypeDescriptor* descriptor, u32 row, RsEntryInfo& info)
{
    (void)descriptor, (void)row, (void)info;
    return nullptr;
}

Rs_CacheMgr::CacheWriteCtx* Rs_CacheMgr::BeginWrite(File* file, const RsTypeDescriptor* descriptor, u32 row,
                                                    const RsEntryInfo& info, u32 size, u32& status)
{
    (void)file, (void)descriptor, (void)row, (void)info, (void)size;
    // A null result comes with a status, so the caller can read the resource without copying it.
    status = kNotCacheable;
    return nullptr;
}

void Rs_CacheMgr::EndWrite(CacheWriteCtx* context, u32 row, bool ok)
{
    (void)row, (void)ok;
    delete context;
}

s32 Rs_CacheMgr::FindDataFileOfRow(u32 row)
{
    if (!m_enabled)
        return -1;
    // The lock is held until the data file number has been read, because entry points into the
    // table.
    ScopedLock lock(m_lock);
    const CachedEntry* entry = m_rows.Find(row);
    return entry ? entry->dataFile : -1;
}

s32 Rs_CacheMgr::EvictOldest()
{
    // The lock stays held on return, even for -1, so DeleteDataFiles has to follow whatever the
    // answer.
    m_lock.Enter();
    return m_dataFiles.IsEmpty() ? -1 : m_dataFiles[0];
}

s32 Rs_CacheMgr::EvictAll()
{
    m_lock.Enter();
    return -2;
}

void Rs_CacheMgr::DeleteDataFiles(s32 index)
{
    // No data file exists while the cache is off, so there is nothing to delete for any index.
    (void)index;
    m_lock.Leave();
}

bool Rs_CacheMgr::IsRowCacheable(const RsFile* file, const RsTypeDescriptor* descriptor) const
{
    // HasFlag is true when one bit of its mask is set, so either of the two last flags alone rules
    // the row out.
    return m_enabled && m_readyCount != 0 && (file->GetFlags() & RsFile::kCacheable) != 0 &&
           descriptor->HasFlag(RsTypeFlag::kUnloadable) &&
           !descriptor->HasFlag(RsTypeFlag::kNeverCached | RsTypeFlag::kNeverMunged);
}
