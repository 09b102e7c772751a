// Loading: requests, hand-off from the input/output threads, construction on the completing,
// resource or owner thread, and waiting for rows.
#include "resources/Rs_InstanceMgr.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "core/Thread.h"
#include "platform/PlatformSync.h"
#include "platform/PlatformThread.h"
#include "resources/IOR_Base.h"
#include "resources/MemFile.h"
#include "resources/RsFile.h"
#include "resources/RsHandle.h"
#include "resources/RsManager.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"

namespace
{
constexpr u32 kBackgroundLimit = 50;
constexpr u32 kBlocking = 1000;

u64 CurrentThreadId()
{
    return u64(Platform::GetCurrentThreadId());
}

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

bool Rs_InstanceMgr::IsQueued(u32 row)
{
    ScopedLock lock(m_lock);
    const Rs_Row* r = GetRow(row);
    return r && r->Has(Rs_Row::kQueued);
}

void Rs_InstanceMgr::ClearPending(Rs_Row& r)
{
    if (r.Has(Rs_Row::kQueued))
    {
        --m_pendingLoads;
        if (r.Has(Rs_Row::kBackground))
            --m_pendingBackground;
    }
    r.info &= ~(Rs_Row::kQueued | Rs_Row::kBackground);
}

bool Rs_InstanceMgr::IsOwner(const RsTypeDescriptor* descriptor) const
{
    return descriptor->ownerThreadId == s64(CurrentThreadId()) && descriptor->ownerNotAccepting == 0;
}

void* Rs_InstanceMgr::Request(u32 row, const RsTypeDescriptor* descriptor, u32 priority, bool reload, bool wait,
                              bool noQueue)
{
    if (!descriptor)
        return nullptr;
    // Several threads may ask at once; the byte only ever goes from 0 to 1.
    u8* ready = &const_cast<RsTypeDescriptor*>(descriptor)->ready;
    if (!__atomic_load_n(ready, __ATOMIC_ACQUIRE))
    {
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
        if (r->HasRealInstance() && !reload && (!r->Has(Rs_Row::kQueued) || !wait))
        {
            r->info = (r->info | Rs_Row::kInUse) & ~Rs_Row::kUnloadDeferred;
            return reinterpret_cast<void*>(r->instance);
        }
        RsFile* file =
            r->GetFileIndex() != 0 && r->GetFileIndex() < m_files.Count() ? m_files[r->GetFileIndex()] : nullptr;
        if (!file)
            return nullptr;
        if (reload && !descriptor->HasFlag(RsTypeFlag::kReloadWhileAcquired) && r->acquisitions != 0)
            return nullptr;

        if (!r->Has(Rs_Row::kQueued) && !noQueue)
        {
            if ((file->GetFlags() & RsFile::kUnusable) != 0)
                return nullptr;
            r->info |= Rs_Row::kInUse;
            request = new IOR_Asset(row, priority, m_frame, descriptor, file);
            const u32 entry = row - file->GetFirstRow();
            request->location = file->GetEntryLocation(entry);
            if (request->location.storedSize != -1)
            {
                RsEntryInfo info;
                if (file->ReadEntry(nullptr, descriptor, entry, info, u32(request->location.storedSize),
                                    request->location.headerSize, 0, nullptr))
                    for (u32 i = 0; i < 4; ++i)
                        request->header.words[i] = info.header[i];
            }
            r->info |= Rs_Row::kQueued;
            ++m_pendingLoads;
            if (priority <= kBackgroundLimit)
            {
                r->info |= Rs_Row::kBackground;
                ++m_pendingBackground;
            }
        }
        else if (r->Has(Rs_Row::kQueued) && priority > kBackgroundLimit)
        {
            r->info |= Rs_Row::kInUse;
            u32 old = 0;
            if (m_io->RaisePriority(row, priority, &old) && r->Has(Rs_Row::kBackground))
            {
                --m_pendingBackground;
                r->info &= ~Rs_Row::kBackground;
            }
        }
        waitForIt = r->Has(Rs_Row::kQueued) && wait;
    }

    if (request)
        m_io->Submit(request, false, false);
    if (waitForIt)
        WaitForLoad(descriptor, row);

    ScopedLock lock(m_lock);
    const Rs_Row* r = GetRow(row);
    return r && r->HasRealInstance() ? reinterpret_cast<void*>(r->instance) : nullptr;
}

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

void Rs_InstanceMgr::HandOff(IOR_Asset* request)
{
    const RsTypeDescriptor* descriptor = request->descriptor;
    if (descriptor->HasFlag(RsTypeFlag::kOwnerThread))
    {
        {
            ScopedLock lock(m_ownerLock);
            m_ownerConstructions.Add(request);
        }
        SignalOwnerWork(descriptor);
        return;
    }
    if (m_resourceThread && descriptor->HasFlag(RsTypeFlag::kBackgroundConstruct) &&
        request->requestPriority < kBlocking && !request->buffers.IsEmpty())
    {
        {
            ScopedLock lock(m_ringLock);
            m_ring.Add(request);
        }
        m_ringSemaphore->Release(1);
        return;
    }
    AddToCompletions(request);
}

void Rs_InstanceMgr::SignalOwnerWork(const RsTypeDescriptor* descriptor)
{
    m_ownerSemaphore->Release(1);
    if (descriptor->ownerSemaphore)
        static_cast<Platform::SemaphoreObject*>(descriptor->ownerSemaphore)->Release(1);
}

void Rs_InstanceMgr::AddToCompletions(IOR_Asset* request)
{
    u32 waiters = 0;
    {
        ScopedLock lock(m_waiterLock);
        waiters = m_waiters.Count();
    }
    {
        ScopedLock lock(m_completionLock);
        m_completions.Add(request);
    }
    m_completionSemaphore->Release(s32(waiters != 0 ? waiters : 1));
}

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

void Rs_InstanceMgr::AbandonRequest(IOR_Asset* request)
{
    {
        ScopedLock lock(m_lock);
        if (Rs_Row* r = GetRow(request->row); r && !request->completed)
            ClearPending(*r);
    }
    delete request;
}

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

u32 Rs_InstanceMgr::ProcessCompletions(bool wait, s32 maxCount, u32 row)
{
    const bool mainThread = Thread::IsMainThread();
    const u64 self = CurrentThreadId();
    bool registered = false;
    if (row != kNoRow)
    {
        ScopedLock lock(m_waiterLock);
        if (m_waiters.Find(self) < 0)
        {
            m_waiters.Add(self);
            registered = true;
        }
    }

    u32 count = 0;
    while ((Unlimited(maxCount) || count < u32(maxCount)) && (row == kNoRow || IsQueued(row)))
    {
        bool done = false;
        if (m_completionSemaphore->Wait(wait ? -1 : 0))
        {
            if (row != kNoRow)
            {
                if (!IsQueued(row))
                {
                    m_completionSemaphore->Release(1);
                    break;
                }
                const RsTypeDescriptor* descriptor = GetDescriptor(row);
                if (descriptor && descriptor->HasFlag(RsTypeFlag::kOwnerThread) && IsOwner(descriptor))
                {
                    if (const u32 built = RunAssetConstruction(descriptor, 1, 1, false, kNoRow))
                    {
                        m_completionSemaphore->Release(1);
                        count += built;
                        continue;
                    }
                }
            }

            IOR_Asset* chosen = nullptr;
            bool listed = false;
            {
                ScopedLock lock(m_completionLock);
                listed = !m_completions.IsEmpty();
                s32 at = -1;
                for (u32 i = 0; row != kNoRow && i < m_completions.Count(); ++i)
                    if (m_completions[i]->row == row)
                    {
                        at = s32(i);
                        break;
                    }
                // Otherwise the most urgent that this thread may complete; requests without
                // data are given up or built from source by the main thread only.
                const bool forRow = at >= 0;
                for (u32 i = 0; !forRow && i < m_completions.Count(); ++i)
                {
                    const IOR_Asset* candidate = m_completions[i];
                    if (!candidate->completed && candidate->buffers.IsEmpty() && !mainThread)
                        continue;
                    if (at < 0 || candidate->requestPriority > m_completions[u32(at)]->requestPriority)
                        at = s32(i);
                }
                if (at >= 0)
                {
                    chosen = m_completions[u32(at)];
                    m_completions.RemoveAtSwap(u32(at));
                }
            }
            if (chosen)
            {
                count += CompleteRequest(chosen, true) ? 1 : 0;
                u32 others = 0;
                {
                    ScopedLock lock(m_waiterLock);
                    others = m_waiters.Count() - (m_waiters.Find(self) >= 0 ? 1 : 0);
                }
                if (others != 0)
                    m_completionSemaphore->Release(s32(others));
                done = true;
            }
            else if (listed)
                m_completionSemaphore->Release(1);
        }
        if (!done)
        {
            if (!wait)
                break;
            if (!mainThread)
                Thread::Sleep(Rs_GetSettings().useIntermediateData ? 1 : 0);
        }
    }

    if (registered)
    {
        ScopedLock lock(m_waiterLock);
        m_waiters.RemoveAtSwap(u32(m_waiters.Find(self)));
    }
    return count;
}

u32 Rs_InstanceMgr::RunAssetConstruction(const RsTypeDescriptor* descriptor, s32 maxConstructions, s32 maxUnloads,
                                         bool wait, u32 row)
{
    const u64 self = CurrentThreadId();
    auto belongs = [&](const RsTypeDescriptor* type)
    { return type && (descriptor ? type == descriptor : IsOwner(type)); };

    u32 unloads = 0;
    while (Unlimited(maxUnloads) || unloads < u32(maxUnloads))
    {
        u32 victim = kNoRow;
        {
            ScopedLock lock(m_deferredLock);
            for (u32 i = 0; i < m_deferredUnloads.Count(); ++i)
                if (belongs(GetDescriptor(m_deferredUnloads[i])))
                {
                    victim = m_deferredUnloads[i];
                    m_deferredUnloads.RemoveAtSwap(i);
                    break;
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
    while (Unlimited(maxConstructions) || taken < u32(maxConstructions))
    {
        m_io->ServeOwnerRequests(descriptor, s64(self), 0);
        IOR_Asset* request = nullptr;
        {
            ScopedLock lock(m_ownerLock);
            for (u32 i = 0; i < m_ownerConstructions.Count(); ++i)
            {
                IOR_Asset* candidate = m_ownerConstructions[i];
                if (belongs(candidate->descriptor) &&
                    (row == kNoRow || candidate->row == row || !candidate->buffers.IsEmpty()))
                {
                    request = candidate;
                    m_ownerConstructions.RemoveAt(i);
                    break;
                }
            }
        }
        if (request)
        {
            // Every request taken counts against the budget, so a failed load ends a wait too.
            ++taken;
            constructed += CompleteRequest(request, false) ? 1 : 0;
            continue;
        }
        if (!wait)
            break;
        m_ownerSemaphore->Wait(-1);
    }
    return constructed;
}

void Rs_InstanceMgr::SetOwnerThread(RsTypeDescriptor* descriptor, s64 threadId, s32 notAccepting,
                                    Platform::SemaphoreObject* wakeUp)
{
    const s64 oldThread = descriptor->ownerThreadId;
    const s32 oldFlag = descriptor->ownerNotAccepting;
    descriptor->ownerThreadId = threadId;
    descriptor->ownerNotAccepting = notAccepting;
    descriptor->ownerSemaphore = wakeUp;
    if (wakeUp)
    {
        s32 waiting = 0;
        {
            ScopedLock lock(m_ownerLock);
            for (const IOR_Asset* request : m_ownerConstructions)
                waiting += request->descriptor == descriptor ? 1 : 0;
        }
        if (waiting != 0)
            wakeUp->Release(waiting);
    }
    if (oldThread != -1 || oldFlag != -1)
    {
        u32 waiters = 0;
        {
            ScopedLock lock(m_waiterLock);
            if (m_waiters.Find(u64(oldThread)) >= 0)
                waiters = m_waiters.Count();
        }
        if (waiters != 0)
            m_completionSemaphore->Release(s32(waiters));
    }
}

void Rs_InstanceMgr::WaitForLoad(const RsTypeDescriptor* descriptor, u32 row)
{
    if (descriptor->HasFlag(RsTypeFlag::kRequestHooks) && descriptor->manager)
        descriptor->manager->OnWait(RsHandle::FromRow(row), descriptor);
    if (!descriptor->HasFlag(RsTypeFlag::kOwnerThread) || !IsOwner(descriptor))
    {
        do
            ProcessCompletions(true, -1, row);
        while (IsQueued(row));
        return;
    }
    while (IsQueued(row))
        RunAssetConstruction(nullptr, 1, 0, true, row);
}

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
    m_resourceThread = thread;
}

void Rs_InstanceMgr::StopThread()
{
    Thread* thread = m_resourceThread.exchange(nullptr);
    if (!thread)
        return;
    {
        ScopedLock lock(m_ringLock);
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
