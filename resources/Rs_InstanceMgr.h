#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Types.h"

#include <atomic>

namespace Platform
{
class SemaphoreObject;
}
class IOR_Asset;
class RsFile;
class Rs_CacheMgr;
class Rs_IoMgr;
class Thread;
struct RsTypeDescriptor;

// One resource of the program. The row records which file holds it, its type, whether its
// instance is in memory and how many holders want it.
//
// The counts are full 32-bit words: packed into narrow bit fields beside each other they would
// carry into one another on overflow.
struct Rs_Row
{
    // Bits of the info word.
    static constexpr u32 kFileIndexMask = 0xFFFF;
    static constexpr u32 kTypeShift = 16;
    static constexpr u32 kTypeMask = 0xFF;
    static constexpr u32 kQueued = 1u << 27;
    static constexpr u32 kBackground = 1u << 28;
    static constexpr u32 kInUse = 1u << 29;
    static constexpr u32 kUnloadDeferred = 1u << 30;
    static constexpr u32 kDisabled = 1u << 31;

    uptr instance; // the instance; with bit 0 set a placeholder; 0 when absent
    u32 info;
    u32 references;   // holders that keep the resource wanted
    u32 acquisitions; // holders that use the loaded instance now; while non-zero it is never destroyed

    u32 GetFileIndex() const { return info & kFileIndexMask; }
    u32 GetTypeIndex() const { return (info >> kTypeShift) & kTypeMask; }
    bool Has(u32 bit) const { return (info & bit) != 0; }
    bool HasRealInstance() const { return instance != 0 && (instance & 1) == 0; }
};

// The process-wide table of resource rows and the list of resource files that own them.
// Rows are handed out in runs when files register and are never returned while the manager
// runs. Every change of a row happens under the row lock (re-entrant).
class Rs_InstanceMgr final
{
public:
    static constexpr u32 kMaxRows = 81920;
    static constexpr u32 kMaxFiles = 0xFFFF; // file index 0 means none
    static constexpr u32 kNoRow = 0xFFFFFFFF;
    static constexpr u32 kAwaitSpinUs = 50; // a completion waiter watches this long before it sleeps

    // An instance replaced by a forced unload while holders still used it; kept until the
    // manager is destroyed so their pointers stay valid.
    struct Retired
    {
        const RsTypeDescriptor* descriptor;
        void* instance;
        u32 row;
        u32 acquisitions;
    };

    using RowCallback = void (*)(void* context, const RsTypeDescriptor* descriptor, void* instance, RsFile* file,
                                 u32 row);

    Rs_InstanceMgr();
    ~Rs_InstanceMgr();
    Rs_InstanceMgr(const Rs_InstanceMgr&) = delete;
    Rs_InstanceMgr& operator=(const Rs_InstanceMgr&) = delete;

    // The one manager, or null before it is created.
    static Rs_InstanceMgr* Get() { return s_instance; }

    CriticalSection& GetLock() { return m_lock; }
    u32 GetRowCount() const { return m_rowCount; }
    // The row, or null outside the rows handed out. Read it under the row lock.
    Rs_Row* GetRow(u32 row) { return row < m_rowCount ? &m_rows[row] : nullptr; }

    // Appends the file to the file list and reserves count rows for it; kNoRow, with a log
    // line, when the file list or the row table has no room left (nothing is changed then).
    u32 AddFile(u32 count, RsFile* file);
    // Reserves count rows of the type (255 without a descriptor) held by the file at fileIndex;
    // kNoRow, with a log line, when fewer than count rows remain.
    u32 AddRows(u32 count, const RsTypeDescriptor* descriptor, u32 fileIndex);
    // Records the type of a row its file reserved (255 without a descriptor).
    void SetRowType(u32 row, const RsTypeDescriptor* descriptor);
    // Shadowed or untyped rows: no type, skipped by every walk of the table.
    void DisableRow(u32 row);
    RsTypeDescriptor* GetDescriptor(u32 row);
    RsFile* GetFile(u32 row);
    // The file's name for the row; null without a file.
    const char* GetResourceName(u32 row);

    // With force or while referenced: the real or placeholder instance, asking the manager for
    // a placeholder when the row is empty. Otherwise null.
    void* GetInstance(u32 row, const RsTypeDescriptor* descriptor, bool force);
    // Only when a real instance is present: one more acquisition and reference.
    void* TryAcquire(u32 row);
    // One acquisition and reference less; the last reference unloads an unloadable type.
    void Release(u32 row, const RsTypeDescriptor* descriptor);
    // Adds delta to the reference count of each valid handle (clamped at 0); rows whose count
    // ends at 0 are unloaded when their type allows. Call with the row lock held. Answers the
    // number of unloads started.
    u32 AddRefRows(const u32* handles, u32 count, s32 delta);
    // The same over runs of one handle array, each packed as (offset << 8) | length.
    u32 AddRefRowRuns(const u32* runs, u32 runCount, const u32* handles, s32 delta);
    // The completion of a load: stores the instance (null: the load produced nothing).
    void SetInstance(u32 row, void* instance);
    // Unloads the row. Without onlyIfUnloadable also types that are never unloaded otherwise;
    // with skipIfInUse a row in use is left alone; with force an acquired instance is retired
    // instead of destroyed. Answers whether something was destroyed or retired.
    bool UnloadRow(u32 row, const RsTypeDescriptor* descriptor, bool force, bool skipIfInUse, bool onlyIfUnloadable);
    // Every unacquired row of a type whose category shares a bit with typeMask (-1: all).
    void UnloadUnreferenced(u32 typeMask, bool onlyIfUnloadable);
    // Every row that is not disabled (of the type, when given); loadedOnly: rows with a real
    // instance only, else the instance word less its bit 0.
    void ForEachRow(const RsTypeDescriptor* descriptor, RowCallback callback, void* context, bool loadedOnly);
    // Empties handles and appends the handle of every row not disabled (of the type, or all).
    u32 CollectHandles(Array<u32>& handles, const RsTypeDescriptor* descriptor);

    // Rows whose unload waits for their type's owner thread.
    const Array<u32>& GetDeferredUnloads() const { return m_deferredUnloads; }
    // The same count, read under the list's lock while owner threads work.
    u32 GetDeferredUnloadCount();
    const Array<Retired>& GetRetired() const { return m_retired; }
    const Array<RsFile*>& GetFiles() const { return m_files; }

    // The load decision for a row: answers the real instance at once when one is present;
    // otherwise queues a load (unless one is queued, or noQueue), raises a queued background
    // load to a priority above 50, and with wait blocks until the load completed. Null when the
    // row has no file, its file is unusable, the type's manager is not ready, a reload is
    // refused because the resource is acquired, or no real instance is present afterwards.
    void* Request(u32 row, const RsTypeDescriptor* descriptor, u32 priority, bool reload, bool wait, bool noQueue);
    // One acquisition and reference more, then the instance, loading it at priority 1000.
    void* AcquireBlocking(u32 row, const RsTypeDescriptor* descriptor);
    // Unloads the row (retiring an acquired instance) and loads it again; whether an instance
    // is present afterwards.
    bool Reload(u32 row, const RsTypeDescriptor* descriptor);
    // Loads again, at preload priority and without waiting, every row of the file that holds a
    // real instance in use (and is not acquired, unless its type reloads while acquired), after
    // the file's contents changed under it. The old instance serves until the new one replaces
    // it. Answers the number of loads queued.
    u32 ReloadInUse(RsFile* file);
    // Blocks until the row's load completed: completes requests itself, or, on the owner thread
    // of the row's type, constructs them.
    void WaitForLoad(const RsTypeDescriptor* descriptor, u32 row);
    // Completes requests until every foreground load (with includeBackground every load) is
    // done; between rounds calls callback, which may answer true to stop. Answers the count.
    using PendingCallback = bool (*)(void* context);
    u32 WaitForAllPending(bool includeBackground, PendingCallback callback, void* context);

    // The per-frame step: up to maxCount requests of the completion list (negative: no limit),
    // or those of one row (kNoRow: any). With wait it blocks for them.
    u32 ProcessCompletions(bool wait, s32 maxCount, u32 row);
    // The owner thread's step: up to maxUnloads deferred unloads and maxConstructions
    // constructions (negative: no limit) of the type, or of every type the calling thread owns.
    u32 RunAssetConstruction(const RsTypeDescriptor* descriptor, s32 maxConstructions, s32 maxUnloads, bool wait,
                             u32 row);
    // Makes a thread the owner of an owner-thread type; its wake-up semaphore (may be null) is
    // released once per request handed to it.
    void SetOwnerThread(RsTypeDescriptor* descriptor, s64 threadId, s32 notAccepting,
                        Platform::SemaphoreObject* wakeUp);
    // The "Resource Thread", which constructs requests of background-construction types below
    // priority 1000.
    void StartThread();
    void StopThread();

    // Called by an input/output thread once a request's data has been read. With batch, a
    // request for the completion list below priority 1000, while no thread waits for a particular
    // row, wakes nobody: answers true, and the caller owes WakeWaiters before it idles.
    bool HandOff(IOR_Asset* request, bool batch);
    // Constructs (or gives up) the request; on the completing thread it is destroyed, else it
    // goes to the completion list. Answers whether it was constructed now.
    bool CompleteRequest(IOR_Asset* request, bool onCompletingThread);
    // Destroys a request that will never complete and takes its row off the pending counts.
    void AbandonRequest(IOR_Asset* request);
    // Wakes the owner of the type: a request of it waits on an owner list.
    void SignalOwnerWork(const RsTypeDescriptor* descriptor);
    // Wakes every thread that waits for a row or for owner work, so that each looks again.
    void WakeWaiters();

    Rs_IoMgr* GetIoMgr() { return m_io; }
    // Whether the calling thread owns the owner-thread type and accepts its work.
    static bool CallerOwns(const RsTypeDescriptor* descriptor);
    // The asset cache, switched off in this program.
    Rs_CacheMgr* GetCacheMgr() { return m_cache; }
    u64 GetFrame() const { return m_frame; }
    void AdvanceFrame() { ++m_frame; }
    // The main thread's frame (and each round of a blocking preload): the asset cache's last-use
    // sequence and the frame number requests are stamped with move on by one.
    void BeginFrame();
    u32 GetPendingLoads();
    u32 GetPendingBackground();
    bool IsQueued(u32 row);

    // Unloads every unacquired row, clears the name index and the mounted packs, destroys every
    // file once and gives the rows back.
    void Shutdown();

    // Zeroes the row table and makes sure the file list holds its null element 0.
    void Reset();

private:
    // Under the row lock: takes the row's queued and background bits off the pending counts.
    void ClearPending(Rs_Row& row);
    bool ConstructAsset(IOR_Asset* request);
    // Under the row lock: queues a load of the row (in use, queued, background at 50 or less)
    // and answers the request, to be submitted after the lock is released.
    IOR_Asset* QueueLocked(u32 row, Rs_Row& r, const RsTypeDescriptor* descriptor, RsFile* file, u32 priority);
    // Under the row lock: raises the row's queued load; a raised background load leaves the
    // background count.
    void RaiseLocked(u32 row, Rs_Row& r, u32 priority);
    // Removes the request that this thread completes next: the row's own, else the most urgent
    // one it may complete. Null when none.
    IOR_Asset* TakeCompletion(u32 row, bool mainThread);
    // Constructs requests of the owner list that belong to the calling thread (of the type, or
    // of every type it owns) until maxConstructions were taken (negative: no limit) or none is
    // left; counts them in taken and answers how many were built.
    u32 ConstructOwned(const RsTypeDescriptor* descriptor, s32 maxConstructions, u32 row, u32* taken);
    void AddToCompletions(IOR_Asset* request, bool wake = true);
    // Watches for work a short while (loads end in runs, a few microseconds apart): true as soon
    // as the epoch moves or a request is handed over, false when the waiter should sleep.
    bool AwaitShortly(u32 epoch, u32 posted);
    bool IsOwner(const RsTypeDescriptor* descriptor) const;
    u32 ResourceThreadMain(Thread* thread);
    // Frees every request of the completion, owner and resource-thread lists.
    void DropLists();

    // The shared unload: answers whether the victim was destroyed or retired.
    bool Unload(u32 row, const RsTypeDescriptor* descriptor, bool force, bool skipIfInUse, bool onlyIfUnloadable);

    static Rs_InstanceMgr* s_instance;

    CriticalSection m_lock;
    Rs_Row* m_rows = nullptr;
    u32 m_rowCount = 0;
    u32 m_pendingLoads = 0;
    u32 m_pendingBackground = 0;
    Array<RsFile*> m_files;
    Array<Retired> m_retired;
    CriticalSection m_deferredLock;
    Array<u32> m_deferredUnloads;
    bool m_shuttingDown = false;

    std::atomic<u64> m_frame{0};
    Rs_IoMgr* m_io = nullptr;
    Rs_CacheMgr* m_cache = nullptr;
    // Requests read and waiting to be completed.
    CriticalSection m_completionLock;
    Array<IOR_Asset*> m_completions;
    // Requests waiting for their type's owner thread to construct them.
    CriticalSection m_ownerLock;
    Array<IOR_Asset*> m_ownerConstructions;
    // Advanced (and every waiter woken) whenever a request joins the completion or an owner
    // list, a row's load ends, or an owner changes. A waiter reads it before it looks for work
    // and sleeps only while it is unchanged, so no wake-up can be taken by another thread.
    std::atomic<u32> m_loadEpoch{0};
    // Advanced whenever a request joins the completion list, woken or not: a waiter that looks
    // for work a short while before it sleeps watches it, so hand-offs need wake nobody.
    std::atomic<u32> m_completionsPosted{0};
    // Threads waiting for one particular row; while there are any, every hand-off wakes at once.
    std::atomic<u32> m_rowWaiters{0};
    // The Resource Thread and its queue; a null item ends it.
    std::atomic<Thread*> m_resourceThread{nullptr}; // read by the input/output threads
    CriticalSection m_ringLock;
    Array<IOR_Asset*> m_ring;
    Platform::SemaphoreObject* m_ringSemaphore = nullptr;
};
