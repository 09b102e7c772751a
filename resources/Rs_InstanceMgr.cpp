/*
 * Keeps one fixed table of resource rows and moves each row between empty, placeholder and loaded.
 * AddFile reserves a run of rows, SetInstance stores what a load produced, and TryAcquire and
 * Release count the holders. Release, AddRefRows, SetInstance and UnloadUnreferenced all end in
 * Unload, which takes the pointer out of the row under the row lock and then destroys it, retires
 * it or leaves the row to its type's owner thread. The row lock is re-entrant, so these methods
 * call one another while holding it. The name-index lock is taken before it and the deferred-list
 * lock after it.
 */
#include "resources/Rs_InstanceMgr.h"

#include "core/HashTable.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "platform/PlatformThread.h"
#include "resources/IOR_Base.h"
#include "resources/RsFile.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_CacheMgr.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_NameIndex.h"

#include <cstring>
#include <new>

Rs_InstanceMgr* Rs_InstanceMgr::s_instance = nullptr;

namespace
{
// The allocation and the release of the table must use the same size. With 8-byte pointers a row
// is 24 bytes (20 padded), so the block is 1,966,080 bytes.
constexpr size_t kRowBlockSize = size_t(Rs_InstanceMgr::kMaxRows) * sizeof(Rs_Row);

// Adds in 64 bits so that neither end wraps: 0 with delta -1 stays 0, and 0xFFFFFFFF with delta 1
// stays 0xFFFFFFFF. A release too many therefore cannot turn into a huge count.
void AddClamped(u32& count, s32 delta)
{
    const s64 sum = s64(count) + delta;
    count = sum < 0 ? 0 : (sum > 0xFFFFFFFF ? 0xFFFFFFFFu : u32(sum));
}
} // namespace

Rs_InstanceMgr::Rs_InstanceMgr()
    : m_files(MemoryTag::RsrcSystem), m_retired(MemoryTag::RsrcSystem), m_deferredUnloads(MemoryTag::RsrcSystem),
      m_completions(MemoryTag::RsrcSystem), m_ownerConstructions(MemoryTag::RsrcSystem), m_ring(MemoryTag::Thread)
{
    // Get() answers this manager from here on, before its rows, m_io and m_cache exist.
    s_instance = this;
    m_ringSemaphore = Platform::CreateSemaphoreObject(0, 0x7FFFFFFF);
    m_rows = static_cast<Rs_Row*>(Memory::AllocPages(kRowBlockSize, MemoryTag::RsrcSystem));
    // The rows and the null file element must be in place before the input/output manager, which
    // is given this manager, is built.
    Reset();
    m_io = new (Memory::Alloc(sizeof(Rs_IoMgr), MemoryTag::RsrcSystem)) Rs_IoMgr(this);
    m_cache = new (Memory::Alloc(sizeof(Rs_CacheMgr), MemoryTag::RsrcSystem)) Rs_CacheMgr();
}

Rs_InstanceMgr::~Rs_InstanceMgr()
{
    m_io->Stop(); // the input/output threads feed the Resource Thread: stop them first
    StopThread();
    m_io->~Rs_IoMgr();
    Memory::Free(m_io);
    m_io = nullptr;
    m_cache->~Rs_CacheMgr();
    Memory::Free(m_cache);
    m_cache = nullptr;
    // Runs only after both kinds of thread have stopped, so nothing can add a request to the lists
    // while they are freed.
    DropLists();
    Platform::CloseWaitObject(m_ringSemaphore);
    Memory::FreePages(m_rows, kRowBlockSize, MemoryTag::RsrcSystem);
    m_rows = nullptr;
    if (s_instance == this)
        s_instance = nullptr;
}

void Rs_InstanceMgr::BeginFrame()
{
    if (m_cache != nullptr)
        m_cache->AdvanceSequence();
    AdvanceFrame();
}

void Rs_InstanceMgr::Reset()
{
    ScopedLock lock(m_lock);
    // Clears the pointers without destroying what they point to, so call this only while no row
    // holds an instance.
    std::memset(static_cast<void*>(m_rows), 0, kRowBlockSize);
    m_rowCount = 0;
    if (m_files.IsEmpty())
        m_files.Add(nullptr);
}

u32 Rs_InstanceMgr::AddFile(u32 count, RsFile* file)
{
    ScopedLock lock(m_lock);
    // The count includes the null element 0. At a count of 65535 the new file gets index 65535,
    // the largest that fits the 16-bit field; at 65536 the next file is refused.
    if (m_files.Count() > kMaxFiles)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Resource file %s refused: %u files are registered already",
                          file->GetPath() ? file->GetPath() : "(unnamed)", kMaxFiles);
        return kNoRow;
    }
    // Compares with the room left instead of adding, because m_rowCount + count could wrap for a
    // huge count. m_rowCount never exceeds kMaxRows, so the subtraction cannot.
    if (count > kMaxRows - m_rowCount)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "Resource file %s refused: it needs %u rows and %u are left",
                          file->GetPath() ? file->GetPath() : "(unnamed)", count, kMaxRows - m_rowCount);
        return kNoRow;
    }
    // Room for the rows was checked under the same lock, so AddRows cannot refuse now and leave a
    // listed file without rows.
    const u32 fileIndex = m_files.Add(file);
    return AddRows(count, nullptr, fileIndex);
}

u32 Rs_InstanceMgr::AddRows(u32 count, const RsTypeDescriptor* descriptor, u32 fileIndex)
{
    u32 first = 0;
    {
        ScopedLock lock(m_lock);
        if (count > kMaxRows - m_rowCount)
        {
            Log::Get().Printf(kLogRsrc, kLogError, "Resource rows refused: %u asked and %u left", count,
                              kMaxRows - m_rowCount);
            return kNoRow;
        }
        first = m_rowCount;
        m_rowCount += count;
    }
    const u32 typeIndex = descriptor ? descriptor->typeIndex : RsTypeDescriptor::kNoTypeIndex;
    for (u32 row = first; row < first + count; ++row)
    {
        m_rows[row] = Rs_Row{};
        // File 3 with type 5 gives 0x00050003; without a descriptor it is 0x00FF0003. All flag
        // bits start clear.
        m_rows[row].info = (fileIndex & Rs_Row::kFileIndexMask) | (typeIndex << Rs_Row::kTypeShift);
    }
    return first;
}

void Rs_InstanceMgr::SetRowType(u32 row, const RsTypeDescriptor* descriptor)
{
    ScopedLock lock(m_lock);
    if (Rs_Row* r = GetRow(row))
    {
        const u32 typeIndex = descriptor ? descriptor->typeIndex : RsTypeDescriptor::kNoTypeIndex;
        // Replaces bits 16 to 23 only; the file index and the flags stay as they are.
        r->info = (r->info & ~(Rs_Row::kTypeMask << Rs_Row::kTypeShift)) | (typeIndex << Rs_Row::kTypeShift);
    }
}

// The file index is kept, so GetFile and GetResourceName still answer for a disabled row.
void Rs_InstanceMgr::DisableRow(u32 row)
{
    ScopedLock lock(m_lock);
    if (Rs_Row* r = GetRow(row))
        r->info = (r->info & ~(Rs_Row::kTypeMask << Rs_Row::kTypeShift)) |
                  (u32(RsTypeDescriptor::kNoTypeIndex) << Rs_Row::kTypeShift) | Rs_Row::kDisabled;
}

RsTypeDescriptor* Rs_InstanceMgr::GetDescriptor(u32 row)
{
    // Loading threads read types while mounting and requests change other bits of the word.
    ScopedLock lock(m_lock);
    return row < m_rowCount ? Rs_DescriptorRegistry::GetByIndex(m_rows[row].GetTypeIndex()) : nullptr;
}

RsFile* Rs_InstanceMgr::GetFile(u32 row)
{
    ScopedLock lock(m_lock);
    const Rs_Row* r = GetRow(row);
    if (!r || r->GetFileIndex() == 0 || r->GetFileIndex() >= m_files.Count())
        return nullptr;
    return m_files[r->GetFileIndex()];
}

const char* Rs_InstanceMgr::GetResourceName(u32 row)
{
    RsFile* file = GetFile(row);
    // Entry names are numbered from the file's first row: with first row 100, row 103 is entry 3.
    return file ? file->GetEntryName(row - file->GetFirstRow()) : nullptr;
}

void* Rs_InstanceMgr::GetInstance(u32 row, const RsTypeDescriptor* descriptor, bool force)
{
    ScopedLock lock(m_lock);
    Rs_Row* r = GetRow(row);
    if (!r || (!force && r->references == 0))
        return nullptr;
    if (r->instance == 0 && descriptor && descriptor->manager)
    {
        void* placeholder = descriptor->manager->CreatePlaceholder(RsHandleWord::FromRow(row), descriptor);
        // Bit 0 marks a placeholder, so instances must lie at even addresses: 0x1000 is stored as
        // 0x1001 and answered as 0x1000. If the manager gives none, the row stays empty and the
        // next call asks again.
        if (placeholder)
            r->instance = uptr(placeholder) | 1;
    }
    return reinterpret_cast<void*>(r->instance & ~uptr(1));
}

void* Rs_InstanceMgr::TryAcquire(u32 row)
{
    ScopedLock lock(m_lock);
    Rs_Row* r = GetRow(row);
    if (!r || !r->HasRealInstance())
        return nullptr;
    AddClamped(r->acquisitions, 1);
    AddClamped(r->references, 1);
    r->info |= Rs_Row::kInUse;
    // Needs no masking, since HasRealInstance has ruled out the placeholder bit.
    return reinterpret_cast<void*>(r->instance);
}

void Rs_InstanceMgr::Release(u32 row, const RsTypeDescriptor* descriptor)
{
    {
        ScopedLock lock(m_lock);
        Rs_Row* r = GetRow(row);
        if (!r)
            return;
        AddClamped(r->acquisitions, -1);
        AddClamped(r->references, -1);
        if (r->references != 0)
            return;
    }
    // The row lock taken above is released first, so it is not held here during the manager's
    // Destroy unless the caller holds it. Unload looks at the acquisitions again, so a row
    // acquired in between keeps its instance.
    Unload(row, descriptor, false, false, true);
}

// A handle listed twice counts twice: with 2 references and delta -1 the row goes to 1, then to 0,
// and is unloaded at the second. The answer counts calls of Unload, including those that were
// deferred or found nothing to destroy.
u32 Rs_InstanceMgr::AddRefRows(const u32* handles, u32 count, s32 delta)
{
    ScopedLock lock(m_lock);
    u32 unloads = 0;
    for (u32 i = 0; i < count; ++i)
    {
        if (!RsHandleWord::IsValid(handles[i]))
            continue;
        const u32 row = RsHandleWord::ToRow(handles[i]);
        Rs_Row* r = GetRow(row);
        if (!r)
            continue;
        AddClamped(r->references, delta);
        const RsTypeDescriptor* descriptor = GetDescriptor(row);
        if (r->references == 0 && descriptor && descriptor->HasFlag(RsTypeFlag::kUnloadable))
        {
            Unload(row, descriptor, false, false, true);
            ++unloads;
        }
    }
    return unloads;
}

u32 Rs_InstanceMgr::AddRefRowRuns(const u32* runs, u32 runCount, const u32* handles, s32 delta)
{
    ScopedLock lock(m_lock);
    u32 unloads = 0;
    // The run 0x00000503 covers three handles from offset 5, that is handles 5, 6 and 7. A run
    // holds at most 255.
    for (u32 i = 0; i < runCount; ++i)
        unloads += AddRefRows(handles + (runs[i] >> 8), runs[i] & 0xFF, delta);
    return unloads;
}

void Rs_InstanceMgr::SetInstance(u32 row, void* instance)
{
    ScopedLock lock(m_lock);
    Rs_Row* r = GetRow(row);
    if (!r)
        return;
    const RsTypeDescriptor* descriptor = GetDescriptor(row);
    if (!instance)
    {
        // The load ended without an instance: nobody may wait for it any longer.
        ClearPending(*r);
        if (descriptor && descriptor->HasFlag(RsTypeFlag::kUnloadable))
            Unload(row, descriptor, false, false, true);
        return;
    }

    void* old = reinterpret_cast<void*>(r->instance & ~uptr(1));
    // The new pointer goes in before the old object is dealt with, so the row never shows an
    // object that is being destroyed.
    r->instance = uptr(instance);
    ClearPending(*r);
    // The in-use bit is cleared by an unload that came while the load was under way; without this
    // test the late instance would stay in memory unwanted.
    if (!r->Has(Rs_Row::kInUse) && descriptor && descriptor->HasFlag(RsTypeFlag::kUnloadable))
        Unload(row, descriptor, false, false, true); // nobody wants it any more
    // The old object may be a placeholder as well as a real instance. Nothing is destroyed when
    // the load handed back the same object.
    if (!old || old == instance || !descriptor)
        return;
    if (r->acquisitions != 0)
        m_retired.Add(Retired{descriptor, old, row, r->acquisitions}); // a reload replaced what holders use
    else if (descriptor->manager)
        descriptor->manager->Destroy(descriptor, old);
}

bool Rs_InstanceMgr::UnloadRow(u32 row, const RsTypeDescriptor* descriptor, bool force, bool skipIfInUse,
                               bool onlyIfUnloadable)
{
    return Unload(row, descriptor, force, skipIfInUse, onlyIfUnloadable);
}

bool Rs_InstanceMgr::Unload(u32 row, const RsTypeDescriptor* descriptor, bool force, bool skipIfInUse,
                            bool onlyIfUnloadable)
{
    if (!descriptor || (onlyIfUnloadable && !descriptor->HasFlag(RsTypeFlag::kUnloadable)))
        return false;

    // An object of such a type is destroyed only on its owner thread. Any other caller marks the
    // row, queues it and answers false, because nothing has been destroyed yet.
    if (descriptor->HasFlag(RsTypeFlag::kOwnerThread) && !CallerOwns(descriptor))
    {
        {
            ScopedLock lock(m_lock);
            Rs_Row* r = GetRow(row);
            if (!r)
                return false;
            r->info = (r->info | Rs_Row::kUnloadDeferred) & ~Rs_Row::kInUse;
        }
        // Callers such as AddRefRows still hold the row lock here. Taking the row lock while
        // holding m_deferredLock would reverse that order and could deadlock. The same row may be
        // queued more than once.
        ScopedLock deferred(m_deferredLock);
        m_deferredUnloads.Add(row);
        return false;
    }

    void* victim = nullptr;
    u32 acquisitions = 0;
    {
        ScopedLock lock(m_lock);
        Rs_Row* r = GetRow(row);
        if (!r || (skipIfInUse && r->Has(Rs_Row::kInUse)))
            return false;
        // When the load can no longer be cancelled the row stays pending, and SetInstance deals
        // with the instance once it arrives.
        if (r->Has(Rs_Row::kQueued) && m_io && m_io->Cancel(row))
            ClearPending(*r);
        if (r->acquisitions != 0 && !force)
            return false;
        acquisitions = r->acquisitions;
        r->info &= ~Rs_Row::kInUse;
        victim = reinterpret_cast<void*>(r->instance & ~uptr(1));
        if (r->instance > 1)
        {
            r->instance = 0;
            // A row that is still referenced goes back to a placeholder, so its holders keep
            // something to use until the resource is loaded again.
            if (r->references != 0 && descriptor->HasFlag(RsTypeFlag::kPlaceholder) && descriptor->manager)
            {
                void* placeholder = descriptor->manager->CreatePlaceholder(RsHandleWord::FromRow(row), descriptor);
                if (placeholder)
                    r->instance = uptr(placeholder) | 1;
                // The manager may hand out the same placeholder that the row held before; it is in
                // use again and must not be destroyed.
                if (placeholder == victim)
                    victim = nullptr;
            }
        }
        r->info &= ~Rs_Row::kUnloadDeferred;

        if (victim && force && acquisitions != 0)
        {
            // Holders still use the old object: keep it alive for good.
            m_retired.Add(Retired{descriptor, victim, row, acquisitions});
            return true;
        }
    }
    if (!victim)
        return false;
    // The row no longer points to the victim and the lock taken above is released, so no later
    // lookup through the row can find it.
    if (descriptor->manager)
        descriptor->manager->Destroy(descriptor, victim);
    return true;
}

// The test is on acquisitions, not references: a row that is referenced but not acquired is
// unloaded too, and may get a placeholder back.
void Rs_InstanceMgr::UnloadUnreferenced(u32 typeMask, bool onlyIfUnloadable)
{
    ScopedLock lock(m_lock);
    for (u32 row = 0; row < m_rowCount; ++row)
    {
        const RsTypeDescriptor* descriptor = GetDescriptor(row);
        if (descriptor && (descriptor->categoryMask & typeMask) != 0 && m_rows[row].acquisitions == 0)
            Unload(row, descriptor, false, false, onlyIfUnloadable);
    }
}

void Rs_InstanceMgr::ForEachRow(const RsTypeDescriptor* descriptor, RowCallback callback, void* context,
                                bool loadedOnly)
{
    // The count is read anew at each step, so rows that the callback adds are visited too.
    for (u32 row = 0; row < m_rowCount; ++row)
    {
        const Rs_Row& r = m_rows[row];
        if (r.Has(Rs_Row::kDisabled))
            continue;
        const RsTypeDescriptor* type = GetDescriptor(row);
        if (descriptor && type != descriptor)
            continue;
        if (loadedOnly && !r.HasRealInstance())
            continue;
        RsFile* file = r.GetFileIndex() != 0 ? GetFile(row) : nullptr;
        // The placeholder bit is removed, so without loadedOnly the callback cannot tell a
        // placeholder from a real instance; an empty row gives null.
        callback(context, type, reinterpret_cast<void*>(r.instance & ~uptr(1)), file, row);
    }
}

u32 Rs_InstanceMgr::CollectHandles(Array<u32>& handles, const RsTypeDescriptor* descriptor)
{
    handles.Free();
    ScopedLock lock(m_lock);
    // Rows without an instance are included, since a handle names a row and not a loaded object.
    for (u32 row = 0; row < m_rowCount; ++row)
        if (!m_rows[row].Has(Rs_Row::kDisabled) && (!descriptor || GetDescriptor(row) == descriptor))
            handles.Add(RsHandleWord::FromRow(row));
    return handles.Count();
}

void Rs_InstanceMgr::Shutdown()
{
    // The threads construct and complete rows under the row lock: stop them before taking it.
    m_shuttingDown = true;
    m_io->Stop(); // the input/output threads feed the Resource Thread: stop them first
    StopThread();
    DropLists();
    // The name-index lock comes before the row lock, as everywhere else.
    ScopedLock names(Rs_NameIndex::GetLock());
    ScopedLock lock(m_lock);
    // Passes false so that types which normally stay loaded are unloaded as well.
    UnloadUnreferenced(0xFFFFFFFF, false);
    // Replaced objects were kept for holders that used them; nobody holds anything now.
    for (const Retired& retired : m_retired)
        if (retired.descriptor->manager)
            retired.descriptor->manager->Destroy(retired.descriptor, retired.instance);
    m_retired.Free();
    // Placeholders stand in for loads that never came; rows still referenced keep theirs, and
    // their holders are done with them too.
    for (u32 row = 0; row < m_rowCount; ++row)
    {
        Rs_Row& r = m_rows[row];
        if (r.instance == 0 || r.HasRealInstance())
            continue;
        const RsTypeDescriptor* descriptor = GetDescriptor(row);
        void* placeholder = reinterpret_cast<void*>(r.instance & ~uptr(1));
        // Emptied before the Destroy call, so the row does not point to a dying object.
        r.instance = 0;
        if (descriptor && descriptor->manager)
            descriptor->manager->Destroy(descriptor, placeholder);
    }
    Rs_NameIndex::Clear();
    Rs_ClearMountedPacks();
    // A file may be listed twice; destroy each once.
    HashTable<RsFile*, u8> seen(MemoryTag::RsrcSystem);
    // Starts at 1 because element 0 is the null that stands for no file. Set answers true only the
    // first time a file is entered.
    for (u32 i = 1; i < m_files.Count(); ++i)
        if (m_files[i] && seen.Set(m_files[i], 1))
            delete m_files[i];
    m_files.Free();
    // Puts the null element back so that the next file gets index 1 and index 0 still means none.
    m_files.Add(nullptr);
    m_shuttingDown = false;
    // Row numbers start at 0 again. The old row contents need no clearing here, because AddRows
    // overwrites each row it hands out.
    m_rowCount = 0;
    m_pendingLoads = 0;
    m_pendingBackground = 0;
}
