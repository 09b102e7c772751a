// Loading: requests, hand-off from the input/output threads, construction on the completing,
// resource or owner thread, and waiting for rows.
#include "resources/Rs_InstanceMgr.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "core/Thread.h"
#include "platform/PlatformSync.h"
#include "platform/PlatformThread.h"
#include "platform/PlatformTime.h"
#include "resources/IOR_Base.h"
#include "resources/MemFile.h"
#include "resources/RsFile.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"

namespace
{
// Carries a resource row from request to instance. Request marks the row queued under m_lock and
// submits it to m_io; the finished read returns through HandOff, which lists it for the owner
// thread, the resource thread or whichever thread runs ProcessCompletions. Owner and resource
// threads build and then pass the request on to the completion list, where it is freed. Waiting
// threads help with the work and sleep on m_loadEpoch, so a change they may wait for has to be
// followed by WakeWaiters. Lists have locks of their own, and requests are built and submitted
// outside them.
constexpr u32 kBackgroundLimit = 50;
// Above kBackgroundLimit, so such a load is not counted as background, and below kBlocking, so the
// resource thread may still construct it.
constexpr u32 kPreload = 100;
// From this priority on HandOff bypasses the resource thread and wakes waiters at once, and
// Rs_IoMgr::Cancel leaves the request in its list.
constexpr u32 kBlocking = 1000;

u64 CurrentThreadId()
{
    return u64(Platform::GetCurrentThreadId());
}

// A budget of -1 means no limit, while 0 means do nothing.
bool Unlimited(s32 budget)
{
    return budget < 0;
}
} // namespace

u32 Rs_InstanceMgr::GetPendingLoads()
{
    ScopedLock lock(m_lock);
    return m_pendingLoads;
}

u32 Rs_InstanceMgr::GetPendingBackground()
{
    ScopedLock lock(m_lock);
    return m_pendingBackground;
}

u32 Rs_InstanceMgr::GetDeferredUnloadCount()
{
    ScopedLock lock(m_deferredLock);
    return m_deferredUnloads.Count();
}

// An unknown row counts as not queued, so a wait for it ends at once.
bool Rs_InstanceMgr::IsQueued(u32 row)
{
    ScopedLock lock(m_lock);
    const Rs_Row* r = GetRow(row);
    return r && r->Has(Rs_Row::kQueued);
}

// The caller holds m_lock. A row that is not queued is left alone, so a second call cannot take
// the counters below their true value. The background mark is tested before it is erased, because
// it decides whether the second counter goes down too.
void Rs_InstanceMgr::ClearPending(Rs_Row& r)
{
    if (!r.Has(Rs_Row::kQueued))
        return;
    --m_pendingLoads;
    if (r.Has(Rs_Row::kBackground))
        --m_pendingBackground;
    r.info &= ~(Rs_Row::kQueued | Rs_Row::kBackground);
    WakeWaiters(); // a thread may wait for this row
}

// The epoch changes before the notification. A waiter sleeps only while the epoch still has the
// value it read before looking for work, so a wake-up that comes between its look and its sleep is
// not lost.
void Rs_InstanceMgr::WakeWaiters()
{
    m_loadEpoch.fetch_add(1, std::memory_order_acq_rel);
    m_loadEpoch.notify_all();
}

bool Rs_InstanceMgr::CallerOwns(const RsTypeDescriptor* descriptor)
{
    // Owners are handed over while other threads ask: the fields are read and written atomically.
    return __atomic_load_n(&descriptor->ownerThreadId, __ATOMIC_ACQUIRE) == s64(CurrentThreadId()) &&
           __atomic_load_n(&descriptor->ownerNotAccepting, __ATOMIC_ACQUIRE) == 0;
}

bool Rs_InstanceMgr::IsOwner(const RsTypeDescriptor* descriptor) const
{
    return CallerOwns(descriptor);
}

// Returns the instance, or null when there is none yet or the request is refused. With noQueue set
// it starts no load, but can still raise or wait for one that is already queued.
void* Rs_InstanceMgr::Request(u32 row, const RsTypeDescriptor* descriptor, u32 priority, bool reload, bool wait,
                              bool noQueue)
{
    if (!descriptor)
        return nullptr;
    // Several threads may ask at once; the byte only ever goes from 0 to 1.
    u8* ready = &const_cast<RsTypeDescriptor*>(descriptor)->ready;
    if (!__atomic_load_n(ready, __ATOMIC_ACQUIRE))
    {
        // The byte stays 0 on this path, so the next request asks the manager again.
        if (descriptor->manager && !descriptor->manager->IsReady())
            return nullptr;
        __atomic_store_n(ready, u8(1), __ATOMIC_RELEASE);
    }

    IOR_Asset* request = nullptr;
    bool waitForIt = false;
    {
        ScopedLock lock(m_lock);
        Rs_Row* r = GetRow(row);
        if (!r)
            return nullptr;
        // A queued row may still hold its old instance. A caller that does not wait gets that one;
        // a caller that waits goes on below to get the result of the pending load.
        if (r->HasRealInstance() && !reload && (!r->Has(Rs_Row::kQueued) || !wait))
        {
            r->info = (r->info | Rs_Row::kInUse) & ~Rs_Row::kUnloadDeferred;
            return reinterpret_cast<void*>(r->instance);
        }
        // File index 0 stands for a row without a file, which cannot be loaded.
        RsFile* file =
            r->GetFileIndex() != 0 && r->GetFileIndex() < m_files.Count() ? m_files[r->GetFileIndex()] : nullptr;
        if (!file)
            return nullptr;
        // Replacing an instance that somebody has acquired is refused unless the type allows it.
        if (reload && !descriptor->HasFlag(RsTypeFlag::kReloadWhileAcquired) && r->acquisitions != 0)
            return nullptr;

        // One request per row: a queued row is never queued again, only made more urgent. A
        // priority of 50 or less leaves the pending request as it is.
        if (!r->Has(Rs_Row::kQueued) && !noQueue)
        {
            if ((file->GetFlags() & RsFile::kUnusable) != 0)
                return nullptr;
            request = QueueLocked(row, *r, descriptor, file, priority);
        }
        else if (r->Has(Rs_Row::kQueued) && priority > kBackgroundLimit)
            RaiseLocked(row, *r, priority);
        waitForIt = r->Has(Rs_Row::kQueued) && wait;
    }

    // Submitted after m_lock is released, since Submit can call the type's manager and takes other
    // locks. The row is already marked queued, so a thread asking in between does not queue it
    // twice.
    if (request)
        m_io->Submit(request, false, false);
    if (waitForIt)
        WaitForLoad(descriptor, row);

    // The row is looked up afresh, because it may have changed while the lock was free. A failed
    // load ends its wait as well and then gives null here, unless an older instance is still in
    // place.
    ScopedLock lock(m_lock);
    const Rs_Row* r = GetRow(row);
    return r && r->HasRealInstance() ? reinterpret_cast<void*>(r->instance) : nullptr;
}

// The caller holds m_lock, has checked that the row is not queued, and must submit the returned
// request after releasing the lock; until then the row counts as pending with nobody working on
// it. The entry is the row's place in its file: with a first row of 200, row 203 is entry 3.
IOR_Asset* Rs_InstanceMgr::QueueLocked(u32 row, Rs_Row& r, const RsTypeDescriptor* descriptor, RsFile* file,
                                       u32 priority)
{
    r.info |= Rs_Row::kInUse;
    IOR_Asset* request = new IOR_Asset(row, priority, m_frame, descriptor, file);
    const u32 entry = row - file->GetFirstRow();
    request->location = file->GetEntryLocation(entry);
    // A stored size of -1 means there is no stored entry whose header could be read.
    if (request->location.storedSize != -1)
    {
        RsEntryInfo info;
        if (file->ReadEntry(nullptr, descriptor, entry, info, u32(request->location.storedSize),
                            request->location.headerSize, 0, nullptr))
            for (u32 i = 0; i < 4; ++i)
                request->header.words[i] = info.header[i];
    }
    r.info |= Rs_Row::kQueued;
    ++m_pendingLoads;
    // Background loads count in both totals: priority 50 raises both, priority 100 only
    // m_pendingLoads. WaitForAllPending relies on this when it compares the two.
    if (priority <= kBackgroundLimit)
    {
        r.info |= Rs_Row::kBackground;
        ++m_pendingBackground;
    }
    return request;
}

// The caller holds m_lock and passes a priority above kBackgroundLimit, which is why the
// background mark can be dropped. If the request is in none of the lists RaisePriority searches,
// for instance because it is being read, or already has at least this priority in a queue, the
// mark and the count stay.
void Rs_InstanceMgr::RaiseLocked(u32 row, Rs_Row& r, u32 priority)
{
    r.info |= Rs_Row::kInUse;
    u32 old = 0;
    if (m_io->RaisePriority(row, priority, &old) && r.Has(Rs_Row::kBackground))
    {
        --m_pendingBackground;
        r.info &= ~Rs_Row::kBackground;
    }
}

// Queues a new load for every entry of the file that has an instance in use, and returns how many
// requests were newly queued. Rows that were already queued are only raised and not counted.
u32 Rs_InstanceMgr::ReloadInUse(RsFile* file)
{
    Array<IOR_Asset*> requests(MemoryTag::RsrcSystem);
    const u32 first = file->GetFirstRow();
    for (u32 entry = 0; entry < file->GetEntryCount(); ++entry)
    {
        const u32 row = first + entry;
        RsTypeDescriptor* descriptor = GetDescriptor(row);
        {
            ScopedLock lock(m_lock);
            const Rs_Row* r = GetRow(row);
            if (!descriptor || !r || !r->HasRealInstance() || !r->Has(Rs_Row::kInUse))
                continue;
        }
        // The manager is asked without m_lock held, so the row is locked and examined again
        // afterwards.
        if (!__atomic_load_n(&descriptor->ready, __ATOMIC_ACQUIRE))
        {
            if (descriptor->manager && !descriptor->manager->IsReady())
                continue;
            __atomic_store_n(&descriptor->ready, u8(1), __ATOMIC_RELEASE);
        }
        ScopedLock lock(m_lock);
        Rs_Row* r = GetRow(row);
        if (r->GetFileIndex() == 0 || (!descriptor->HasFlag(RsTypeFlag::kReloadWhileAcquired) && r->acquisitions != 0))
            continue;
        // The row may have been queued by another thread since the first look.
        if (r->Has(Rs_Row::kQueued))
            RaiseLocked(row, *r, kPreload);
        else if ((file->GetFlags() & RsFile::kUnusable) == 0)
            requests.Add(QueueLocked(row, *r, descriptor, file, kPreload));
    }
    // Nobody waits: the old instance serves until the new one replaces it.
    for (IOR_Asset* request : requests)
        m_io->Submit(request, false, false);
    return requests.Count();
}

// Both counts go up before the load and stay up when it fails, so a null result for a known row
// still leaves an acquisition to give back. An unknown row is not counted.
void* Rs_InstanceMgr::AcquireBlocking(u32 row, const RsTypeDescriptor* descriptor)
{
    {
        ScopedLock lock(m_lock);
        Rs_Row* r = GetRow(row);
        if (!r)
            return nullptr;
        ++r->acquisitions;
        ++r->references;
        r->info |= Rs_Row::kInUse;
        if (r->HasRealInstance())
            return reinterpret_cast<void*>(r->instance);
    }
    return Request(row, descriptor, kBlocking, false, true, false);
}

bool Rs_InstanceMgr::Reload(u32 row, const RsTypeDescriptor* descriptor)
{
    bool acquired = false;
    {
        ScopedLock lock(m_lock);
        const Rs_Row* r = GetRow(row);
        if (!r)
            return false;
        acquired = r->acquisitions != 0;
    }
    // Passes on whether the row was acquired when looked at. If an instance is still there after
    // the unload, no load follows and the result is true.
    UnloadRow(row, descriptor, acquired, false, false);
    bool present = false;
    {
        ScopedLock lock(m_lock);
        present = GetRow(row)->HasRealInstance();
    }
    if (!present)
        Request(row, descriptor, kBlocking, false, true, false);
    ScopedLock lock(m_lock);
    return GetRow(row)->HasRealInstance();
}

// Chooses the thread that constructs a request whose read has ended. True means the request was
// listed without waking anybody, and the caller owes a WakeWaiters: for example a batched request
// of priority 100 while no thread waits for a row.
bool Rs_InstanceMgr::HandOff(IOR_Asset* request, bool batch)
{
    const RsTypeDescriptor* descriptor = request->descriptor;
    if (descriptor->HasFlag(RsTypeFlag::kOwnerThread))
    {
        {
            ScopedLock lock(m_ownerLock);
            m_ownerConstructions.Add(request);
        }
        SignalOwnerWork(descriptor);
        return false;
    }
    // Only requests with data go to the resource thread, so it never reaches the build from source
    // or the prompt in CompleteRequest. Blocking requests stay off it, because the thread that
    // waits can construct them itself.
    if (m_resourceThread && descriptor->HasFlag(RsTypeFlag::kBackgroundConstruct) &&
        request->requestPriority < kBlocking && !request->buffers.IsEmpty())
    {
        {
            ScopedLock lock(m_ringLock);
            m_ring.Add(request);
        }
        m_ringSemaphore->Release(1);
        return false;
    }
    // Read before listing, since the request must not be touched afterwards.
    const bool blocking = request->requestPriority >= kBlocking;
    AddToCompletions(request, false); // another thread may complete and free it from here on
    // Read after the request is listed: a thread that starts waiting for its row either finds it
    // listed or is counted here.
    if (!batch || blocking || m_rowWaiters.load(std::memory_order_seq_cst) != 0)
    {
        WakeWaiters();
        return false;
    }
    return true;
}

// The owner may be sleeping on the load epoch or on its own semaphore, so both are signalled. Call
// this after the work is listed, or the owner may look too early and sleep again.
void Rs_InstanceMgr::SignalOwnerWork(const RsTypeDescriptor* descriptor)
{
    WakeWaiters();
    if (void* wakeUp = __atomic_load_n(&const_cast<RsTypeDescriptor*>(descriptor)->ownerSemaphore, __ATOMIC_ACQUIRE))
        static_cast<Platform::SemaphoreObject*>(wakeUp)->Release(1);
}

void Rs_InstanceMgr::AddToCompletions(IOR_Asset* request, bool wake)
{
    {
        ScopedLock lock(m_completionLock);
        m_completions.Add(request);
    }
    // Raised after the request is listed, so a thread that sees the new count also finds the
    // request. Threads spinning in AwaitShortly notice it even without a wake-up; sleeping ones
    // need WakeWaiters.
    m_completionsPosted.fetch_add(1, std::memory_order_release);
    if (wake)
        WakeWaiters();
}

// Spins for a short while before the costly sleep. True means the epoch or the posted count moved
// away from the caller's values and it should look again. At a counter frequency of 10,000,000, a
// spin of 50 microseconds would be 500 ticks; at least one round of 64 looks is made however short
// the time.
bool Rs_InstanceMgr::AwaitShortly(u32 epoch, u32 posted)
{
    const u64 ticks = Platform::QueryPerformanceFrequency() * kAwaitSpinUs / 1000000;
    const u64 start = Platform::QueryPerformanceCounter();
    do
    {
        for (u32 i = 0; i < 64; ++i)
        {
            if (m_loadEpoch.load(std::memory_order_acquire) != epoch ||
                m_completionsPosted.load(std::memory_order_acquire) != posted)
                return true;
            __builtin_ia32_pause();
        }
        Platform::YieldProcessor(); // the thread that hands over may share this processor
    } while (Platform::QueryPerformanceCounter() - start < ticks);
    return false;
}

// Presents the preamble and each buffer to the file as memory files. These views are deleted here
// whatever the outcome, so ConstructEntry must not leave them in use.
bool Rs_InstanceMgr::ConstructAsset(IOR_Asset* request)
{
    MemFile* preamble = MemFile::CreateView(request->preamble, request->preambleSize, "preamble");
    File* inlineFiles[3] = {};
    Array<File*> files(inlineFiles, 3, MemoryTag::RsrcSystem);
    for (const RsBufferBlock& block : request->buffers)
        files.Add(MemFile::CreateView(block.data, block.size, "data"));
    const bool built = request->file->ConstructEntry(request->GetEntry(), request->descriptor, request->header,
                                                     preamble, files.Data(), files.Count());
    // A built instance owns its buffers now; the buffers of a failed one are nobody's.
    request->FreeBuffers(built);
    for (File* file : files)
        delete file;
    delete preamble;
    return built;
}

// Runs up to twice for one request. The owner or resource thread builds it, sets completed and
// lists it; the completing thread then skips the build and frees it. That second pass returns
// false, so an instance is counted once. When the completing thread does the building, one pass
// does both.
bool Rs_InstanceMgr::CompleteRequest(IOR_Asset* request, bool onCompletingThread)
{
    bool constructed = false;
    if (!request->completed)
    {
        if (!request->buffers.IsEmpty())
            constructed = ConstructAsset(request);
        else if (request->file->BuildEntry(request->GetEntry(), request->descriptor))
            constructed = true;
        else
        {
            // Reached only without data and after the build from source has failed. An answer of 1
            // submits the request for another read; the row stays queued, so its waiters keep
            // waiting. Another thread may have the request after Submit, hence the immediate
            // return.
            if (!request->error.IsEmpty() && Log::Get().GetAlertHandler() &&
                Log::Get().Alert(0, "Load it anyway? (Continue: yes, Abort: no)", "Second chance", 17) == 1)
            {
                request->readDone = 0;
                request->secondChance = 1;
                m_io->Submit(request, false, false);
                return false;
            }
            ScopedLock lock(m_lock);
            if (Rs_Row* r = GetRow(request->row))
                ClearPending(*r);
        }
        // Must be set before the request is listed below, because another thread may take it from
        // the list and free it at once.
        request->completed = 1;
    }
    if (onCompletingThread)
    {
        delete request; // frees what buffers remain
        return constructed;
    }
    AddToCompletions(request);
    return constructed;
}

// A completed request no longer speaks for its row, which may by then be queued for a newer
// request, so its mark and counts are left alone.
void Rs_InstanceMgr::AbandonRequest(IOR_Asset* request)
{
    {
        ScopedLock lock(m_lock);
        if (Rs_Row* r = GetRow(request->row); r && !request->completed)
            ClearPending(*r);
    }
    delete request;
}

// Empties the lists one lock at a time and abandons the requests afterwards, so that m_lock is
// never taken inside a list lock. The null skipped in the ring is the stop marker of StopThread.
void Rs_InstanceMgr::DropLists()
{
    Array<IOR_Asset*> left(MemoryTag::RsrcSystem);
    {
        ScopedLock lock(m_completionLock);
        for (IOR_Asset* request : m_completions)
            left.Add(request);
        m_completions.Free();
    }
    {
        ScopedLock lock(m_ownerLock);
        for (IOR_Asset* request : m_ownerConstructions)
            left.Add(request);
        m_ownerConstructions.Free();
    }
    {
        ScopedLock lock(m_ringLock);
        for (IOR_Asset* request : m_ring)
            if (request)
                left.Add(request);
        m_ring.Free();
    }
    for (IOR_Asset* request : left)
        AbandonRequest(request);
}

// Takes the request for the given row first, whatever its priority and even without data. With
// priorities 50, 100, 100 and no matching row the second is taken, as only a strictly higher
// priority replaces the best so far. Returns null when nothing fits this thread.
IOR_Asset* Rs_InstanceMgr::TakeCompletion(u32 row, bool mainThread)
{
    ScopedLock lock(m_completionLock);
    s32 at = -1;
    for (u32 i = 0; row != kNoRow && i < m_completions.Count(); ++i)
        if (m_completions[i]->row == row)
        {
            at = s32(i);
            break;
        }
    // Otherwise the most urgent that this thread may complete, the first of equals; a request
    // without data is given up or built from source by the main thread only.
    for (u32 i = 0; at < 0 && i < m_completions.Count(); ++i)
    {
        const IOR_Asset* candidate = m_completions[i];
        if (!candidate->completed && candidate->buffers.IsEmpty() && !mainThread)
            continue;
        s32 best = s32(i);
        for (u32 j = i + 1; j < m_completions.Count(); ++j)
        {
            const IOR_Asset* other = m_completions[j];
            if ((other->completed || !other->buffers.IsEmpty() || mainThread) &&
                other->requestPriority > m_completions[u32(best)]->requestPriority)
                best = s32(j);
        }
        at = best;
    }
    if (at < 0)
        return nullptr;
    IOR_Asset* chosen = m_completions[u32(at)];
    // The last element moves into the gap, so the order of the list is not the order of arrival.
    m_completions.RemoveAtSwap(u32(at));
    return chosen;
}

// Completes listed requests on the calling thread and returns how many instances were constructed.
// Failed loads do not count towards maxCount. When a row is given, other requests are completed
// too while it is pending, and the call ends once the row is no longer queued.
u32 Rs_InstanceMgr::ProcessCompletions(bool wait, s32 maxCount, u32 row)
{
    const bool mainThread = Thread::IsMainThread();
    // Announced before the first look at the list: HandOff lists first and reads this count
    // second, so one of the two sides always notices the other.
    if (row != kNoRow)
        m_rowWaiters.fetch_add(1, std::memory_order_seq_cst);
    u32 count = 0;
    while (Unlimited(maxCount) || count < u32(maxCount))
    {
        // Read before looking, so that anything that changes afterwards ends the sleep below.
        const u32 epoch = m_loadEpoch.load(std::memory_order_acquire);
        const u32 posted = m_completionsPosted.load(std::memory_order_acquire);
        if (row != kNoRow)
        {
            if (!IsQueued(row))
                break;
            const RsTypeDescriptor* descriptor = GetDescriptor(row);
            if (descriptor && descriptor->HasFlag(RsTypeFlag::kOwnerThread) && IsOwner(descriptor))
            {
                // The row waits for this very thread: build instead of waiting.
                u32 taken = 0;
                count += ConstructOwned(descriptor, 1, kNoRow, &taken);
                // Tests what was taken, not what was constructed: a failed load is progress too,
                // and the row must be checked again.
                if (taken != 0)
                    continue;
            }
        }

        if (IOR_Asset* chosen = TakeCompletion(row, mainThread))
        {
            count += CompleteRequest(chosen, true) ? 1 : 0;
            continue;
        }
        if (!wait)
            break;
        if (!AwaitShortly(epoch, posted))
            m_loadEpoch.wait(epoch, std::memory_order_acquire);
    }
    if (row != kNoRow)
        m_rowWaiters.fetch_sub(1, std::memory_order_seq_cst);
    return count;
}

// Takes requests from the owner list, oldest first, and constructs them on this thread. A null
// descriptor stands for all types the calling thread owns. The number taken is added to the
// caller's counter, the number that succeeded is returned.
u32 Rs_InstanceMgr::ConstructOwned(const RsTypeDescriptor* descriptor, s32 maxConstructions, u32 row, u32* taken)
{
    auto belongs = [&](const RsTypeDescriptor* type)
    { return type && (descriptor ? type == descriptor : IsOwner(type)); };
    u32 constructed = 0;
    while (Unlimited(maxConstructions) || *taken < u32(maxConstructions))
    {
        // Done in every round: requests waiting for this thread to allocate their buffers cannot
        // be read before that, and so would never reach the list below.
        m_io->ServeOwnerRequests(descriptor, s64(CurrentThreadId()), 0);
        IOR_Asset* request = nullptr;
        {
            ScopedLock lock(m_ownerLock);
            for (u32 i = 0; i < m_ownerConstructions.Count(); ++i)
            {
                IOR_Asset* candidate = m_ownerConstructions[i];
                // While waiting for one row, requests with data are taken for other rows as well,
                // but those without data only for the row itself.
                if (belongs(candidate->descriptor) &&
                    (row == kNoRow || candidate->row == row || !candidate->buffers.IsEmpty()))
                {
                    request = candidate;
                    m_ownerConstructions.RemoveAt(i);
                    break;
                }
            }
        }
        if (!request)
            break;
        // Every request taken counts against the budget, so a failed load ends a wait too.
        ++*taken;
        // False sends the request on to the completion list, where it is freed later, even though
        // it was built here.
        constructed += CompleteRequest(request, false) ? 1 : 0;
    }
    return constructed;
}

// Handles deferred unloads first, then constructions, each within its own budget. WaitForLoad
// calls it with one construction and no unloads, so that it can check its row again after each
// request taken.
u32 Rs_InstanceMgr::RunAssetConstruction(const RsTypeDescriptor* descriptor, s32 maxConstructions, s32 maxUnloads,
                                         bool wait, u32 row)
{
    auto belongs = [&](const RsTypeDescriptor* type)
    { return type && (descriptor ? type == descriptor : IsOwner(type)); };

    u32 unloads = 0;
    while (Unlimited(maxUnloads) || unloads < u32(maxUnloads))
    {
        // Types are read under the row lock, which is never taken inside the deferred-unload
        // lock: look at a copy, then take the chosen row out if it is still listed.
        u32 victim = kNoRow;
        Array<u32> listed(MemoryTag::RsrcSystem);
        {
            ScopedLock lock(m_deferredLock);
            listed.AppendRange(m_deferredUnloads.Data(), m_deferredUnloads.Count());
        }
        for (u32 i = 0; i < listed.Count() && victim == kNoRow; ++i)
        {
            if (!belongs(GetDescriptor(listed[i])))
                continue;
            ScopedLock lock(m_deferredLock);
            // Another thread may have removed the row since the copy was made; then the search
            // goes on with the next one.
            const s32 at = m_deferredUnloads.Find(listed[i]);
            if (at >= 0)
            {
                victim = listed[i];
                m_deferredUnloads.RemoveAtSwap(u32(at));
            }
        }
        if (victim == kNoRow)
            break;
        const RsTypeDescriptor* type = GetDescriptor(victim);
        if (!IsOwner(type))
        {
            // Named by descriptor on a thread that does not own it: leave it to the owner.
            Unload(victim, type, false, true, true);
            break;
        }
        if (Unload(victim, type, false, true, true))
            ++unloads;
    }

    if (maxConstructions == 0)
        return 0;
    u32 constructed = 0;
    u32 taken = 0;
    for (;;)
    {
        // Read before looking for work, so that work listed after the look ends the sleep at the
        // bottom of the loop.
        const u32 epoch = m_loadEpoch.load(std::memory_order_acquire);
        const u32 before = taken;
        const s32 left = Unlimited(maxConstructions) ? -1 : maxConstructions - s32(taken);
        constructed += ConstructOwned(descriptor, left, row, &taken);
        if (!Unlimited(maxConstructions) && taken >= u32(maxConstructions))
            break;
        if (!wait)
            break;
        if (taken != before)
            continue;
        if (row != kNoRow)
        {
            // The row this wait is for was finished elsewhere, or its type was handed to another
            // thread, which will build it: the caller waits the other way.
            const RsTypeDescriptor* type = GetDescriptor(row);
            if (!IsQueued(row) || !type || !IsOwner(type))
                break;
        }
        m_loadEpoch.wait(epoch, std::memory_order_acquire);
    }
    return constructed;
}

void Rs_InstanceMgr::SetOwnerThread(RsTypeDescriptor* descriptor, s64 threadId, s32 notAccepting,
                                    Platform::SemaphoreObject* wakeUp)
{
    __atomic_store_n(&descriptor->ownerThreadId, threadId, __ATOMIC_RELEASE);
    __atomic_store_n(&descriptor->ownerNotAccepting, notAccepting, __ATOMIC_RELEASE);
    // Stored before the list is counted. A request listed after the count finds the new semaphore
    // through SignalOwnerWork, so none goes unsignalled; one that falls in between may give a
    // surplus unit.
    __atomic_store_n(&descriptor->ownerSemaphore, static_cast<void*>(wakeUp), __ATOMIC_RELEASE);
    if (wakeUp)
    {
        s32 waiting = 0;
        {
            ScopedLock lock(m_ownerLock);
            for (const IOR_Asset* request : m_ownerConstructions)
                waiting += request->descriptor == descriptor ? 1 : 0;
        }
        // Requests already listed were signalled to the previous owner, if to anyone. Three of
        // them give three units to the new one.
        if (waiting != 0)
            wakeUp->Release(waiting);
    }
    // A thread that waited as the old owner, or for a row the new owner will build, looks again.
    WakeWaiters();
}

// Returns when the row is no longer queued, which a failed load brings about too; the caller has
// to check for an instance.
void Rs_InstanceMgr::WaitForLoad(const RsTypeDescriptor* descriptor, u32 row)
{
    if (descriptor->HasFlag(RsTypeFlag::kRequestHooks) && descriptor->manager)
        descriptor->manager->OnWait(RsHandleWord::FromRow(row), descriptor);
    // Ownership may move while this waits: each round asks again who builds the row.
    while (IsQueued(row))
    {
        if (!descriptor->HasFlag(RsTypeFlag::kOwnerThread) || !IsOwner(descriptor))
            ProcessCompletions(true, -1, row);
        else
            RunAssetConstruction(nullptr, 1, 0, true, row);
    }
}

// Completes loads on this thread and looks again every 5 ms. The callback runs without m_lock
// held, and ends the wait early by returning true.
u32 Rs_InstanceMgr::WaitForAllPending(bool includeBackground, PendingCallback callback, void* context)
{
    u32 total = 0;
    for (;;)
    {
        total += ProcessCompletions(false, -1, kNoRow);
        {
            ScopedLock lock(m_lock);
            // With background loads included, every load must be done.
            if (includeBackground ? m_pendingLoads == 0 : m_pendingLoads == m_pendingBackground)
                break;
        }
        if (callback && callback(context))
            break;
        Thread::Sleep(5);
    }
    return total;
}

void Rs_InstanceMgr::StartThread()
{
    if (m_resourceThread)
        return;
    Thread* thread = new Thread(Thread::MakeBoundClosure(this, &Rs_InstanceMgr::ResourceThreadMain), "Resource Thread");
    thread->Start();
    // Until this is set, HandOff sends everything that is not for an owner thread to the
    // completion list.
    m_resourceThread = thread;
}

void Rs_InstanceMgr::StopThread()
{
    // Cleared first, so that HandOff stops using the ring and a second call finds nothing to stop.
    Thread* thread = m_resourceThread.exchange(nullptr);
    if (!thread)
        return;
    {
        ScopedLock lock(m_ringLock);
        // The null is the stop marker. It goes to the end of the ring, so the thread constructs
        // what was listed ahead of it before it ends.
        m_ring.Add(nullptr);
    }
    m_ringSemaphore->Release(1);
    // What the thread constructs belongs to rows and lists freed later: wait for it whatever
    // it takes.
    if (thread->Join(Rs_IoMgr::kSlowJoinMs) == -1)
    {
        Log::Get().Printf(kLogRsrc, kLogWarning, "Resource Thread still runs after %d ms; waiting for it",
                          Rs_IoMgr::kSlowJoinMs);
        thread->Join(-1);
    }
    delete thread;

    // A HandOff that saw the thread just before it was cleared may have added its request behind
    // the marker. Such requests move to the completion list and are constructed there instead of
    // being lost.
    Array<IOR_Asset*> left(MemoryTag::RsrcSystem);
    {
        ScopedLock lock(m_ringLock);
        for (IOR_Asset* request : m_ring)
            if (request)
                left.Add(request);
        m_ring.Free();
    }
    for (IOR_Asset* request : left)
        AddToCompletions(request);
}

// Each entry in the ring comes with one semaphore unit, added after the entry. Taking from the
// front keeps the order of arrival; a null entry or an empty ring ends the thread.
u32 Rs_InstanceMgr::ResourceThreadMain(Thread* thread)
{
    (void)thread;
    u32 count = 0;
    for (;;)
    {
        m_ringSemaphore->Wait(-1);
        IOR_Asset* request = nullptr;
        {
            ScopedLock lock(m_ringLock);
            if (m_ring.IsEmpty())
                break;
            request = m_ring[0];
            m_ring.RemoveAt(0);
        }
        if (!request)
            break;
        CompleteRequest(request, false);
        ++count;
    }
    return count;
}
