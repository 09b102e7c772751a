#include "resources/Rs_IoMgr.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "core/Thread.h"
#include "platform/PlatformSync.h"
#include "platform/PlatformThread.h"
#include "platform/PlatformTime.h"
#include "resources/File.h"
#include "resources/IOR_Base.h"
#include "resources/IOR_HdInstall.h"
#include "resources/RsHandleWord.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_CacheMgr.h"
#include "resources/Rs_Decompressor.h"
#include "resources/Rs_InstanceMgr.h"

#include <new>

namespace
{
const char* const kThreadNames[Rs_IoMgr::kQueueCount] = {"IO (DVD)", "IO (HD)"};

u64 NowMs()
{
    return Platform::QueryPerformanceCounter() * 1000 / Platform::QueryPerformanceFrequency();
}

// Holds a queue's lock for the rest of the scope. The input/output thread and the requesting
// threads meet on it for a few instructions at a time, and on this system sleeping on a taken
// lock costs far more than waiting the holder out: spin briefly before sleeping.
class QueueLock final
{
public:
    explicit QueueLock(CriticalSection& section) : m_section(section)
    {
        for (u32 spin = 0; spin < kSpins; ++spin)
        {
            if (m_section.TryEnter())
                return;
            __builtin_ia32_pause();
        }
        m_section.Enter();
    }
    ~QueueLock() { m_section.Leave(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    static constexpr u32 kSpins = 256;
    CriticalSection& m_section;
};

// Requests tend to come in runs (a level's worth, a clump), submitted one by one. A thread that
// falls asleep between two of them makes every submission of the run pay for a wake-up, and
// itself waits for the scheduler each time: look for the next request a short while first. The
// processor is offered between looks, so that a submitter that shares it can go on submitting.
bool AwaitShortly(Platform::SemaphoreObject& semaphore)
{
    const u64 ticks = Platform::QueryPerformanceFrequency() * Rs_IoMgr::kIdleSpinUs / 1000000;
    const u64 start = Platform::QueryPerformanceCounter();
    do
    {
        for (u32 i = 0; i < 64; ++i)
        {
            if (semaphore.TryWait())
                return true;
            __builtin_ia32_pause();
        }
        Platform::YieldProcessor();
    } while (Platform::QueryPerformanceCounter() - start < ticks);
    return false;
}

bool OwnerMatches(const RsTypeDescriptor* type, const RsTypeDescriptor* descriptor, s64 threadId, s32 notAccepting)
{
    return descriptor ? type == descriptor
                      : __atomic_load_n(&type->ownerThreadId, __ATOMIC_ACQUIRE) == threadId &&
                            __atomic_load_n(&type->ownerNotAccepting, __ATOMIC_ACQUIRE) == notAccepting;
}
} // namespace

Rs_IoMgr::Rs_IoMgr(Rs_InstanceMgr* rows)
    : m_rows(rows), m_ownerList(MemoryTag::RsrcSystem), m_parked(MemoryTag::RsrcSystem)
{
    for (Queue& queue : m_queues)
    {
        queue.semaphore = Platform::CreateSemaphoreObject(0, 0x7FFFFFFF);
        queue.freeIds = Platform::CreateSemaphoreObject(s32(kIdCount), s32(kIdCount));
        queue.nodes.Init(MemoryTag::RsrcSystem);
    }
}

Rs_IoMgr::~Rs_IoMgr()
{
    Stop();
    for (Queue& queue : m_queues)
    {
        Platform::CloseWaitObject(queue.semaphore);
        Platform::CloseWaitObject(queue.freeIds);
    }
}

void Rs_IoMgr::Start()
{
    if (m_running)
        return;
    // Queue 1 before queue 0, the order of every path that holds both.
    ScopedLock lock1(m_queues[1].lock);
    ScopedLock lock0(m_queues[0].lock);
    m_stopping = false;
    for (u32 i = 0; i < kQueueCount; ++i)
    {
        m_starts[i] = ThreadStart{this, i};
        m_queues[i].thread = new Thread(Thread::MakeClosure(&Rs_IoMgr::ThreadEntry, &m_starts[i]), kThreadNames[i]);
        m_queues[i].thread->Start();
    }
    m_running = true;
}

void Rs_IoMgr::Stop()
{
    if (m_running)
    {
        m_stopping = true;
        for (Queue& queue : m_queues)
            queue.semaphore->Release(1);
        for (u32 i = 0; i < kQueueCount; ++i)
        {
            // The thread reads its queue and the files' readers until it ends: wait for it
            // whatever it takes before anything it uses is freed.
            Thread* thread = m_queues[i].thread;
            if (thread->Join(kSlowJoinMs) == -1)
            {
                Log::Get().Printf(kLogRsrc, kLogWarning, "%s still runs after %d ms; waiting for it", thread->GetName(),
                                  kSlowJoinMs);
                thread->Join(-1);
            }
            delete thread;
            m_queues[i].thread = nullptr;
        }
        m_running = false;
    }

    Array<IOR_Base*> left(MemoryTag::RsrcSystem);
    for (Queue& queue : m_queues)
    {
        QueueLock lock(queue.lock);
        for (IOR_Base* request : queue.nodes)
            left.Add(request);
        queue.nodes.Free();
    }
    {
        ScopedLock lock(m_ownerLock);
        for (IOR_Asset* request : m_ownerList)
            left.Add(request);
        m_ownerList.Free();
    }
    {
        ScopedLock lock(m_parkedLock);
        for (const Parked& parked : m_parked)
            left.Add(parked.request);
        m_parked.Free();
    }
    for (IOR_Base* request : left)
        Abandon(request);
}

void Rs_IoMgr::Abandon(IOR_Base* request)
{
    if (request->kind == IOR_Base::kAsset)
        m_rows->AbandonRequest(static_cast<IOR_Asset*>(request));
    else if (request->kind == IOR_Base::kInstall)
        static_cast<IOR_HdInstall*>(request)->Abandon(); // the installation owns its copies
    else if (request->kind == IOR_Base::kPause)
        static_cast<IOR_WaitablePause*>(request)->Drop(); // the thread's hold of a pause never reached
    else if (request->kind == IOR_Base::kExternal)
    {
        // Its file owns it and waits for it: it ends failed, never freed here.
        m_outstandingExternal.fetch_sub(1);
        static_cast<IOR_External*>(request)->SignalDone(true, -1);
    }
    else if (request->kind != IOR_Base::kReclaimCache) // the maintenance requests are members
        delete request;
}

u32 Rs_IoMgr::ThreadEntry(Thread* thread, void* user)
{
    (void)thread;
    const ThreadStart* start = static_cast<const ThreadStart*>(user);
    return start->manager->ThreadMain(start->queue);
}

bool Rs_IoMgr::Urgent(const IOR_Base* a, const IOR_Base* b)
{
    return a->queuePriority != b->queuePriority ? a->queuePriority > b->queuePriority : a->key < b->key;
}

void Rs_IoMgr::Insert(u32 queue, IOR_Base* request)
{
    request->queue = queue;
    // After every node at least as urgent, so that equals keep their arrival order.
    Array<IOR_Base*>& nodes = m_queues[queue].nodes;
    u32 low = 0;
    u32 high = nodes.Count();
    while (low < high)
    {
        const u32 middle = low + (high - low) / 2;
        if (Urgent(request, nodes[middle]))
            high = middle;
        else
            low = middle + 1;
    }
    if (low == nodes.Count())
        nodes.Add(request);
    else
        nodes.InsertAt(low, request);
}

u32 Rs_IoMgr::TopPriority(const Queue& queue)
{
    return queue.nodes.IsEmpty() ? 0 : queue.nodes[0]->queuePriority;
}

IOR_Base* Rs_IoMgr::TakeNext(u32 index)
{
    Queue& queue = m_queues[index];
    QueueLock lock(queue.lock);
    Array<IOR_Base*>& nodes = queue.nodes;
    if (nodes.IsEmpty())
        return nullptr;

    // The nodes stand in serving order: the most urgent first, equals by rising key.
    s32 best = 0;
    if (m_useElevator)
    {
        // The lowest key at or after the last served one among the most urgent level, wrapping
        // around to the lowest key of that level. The level's nodes lead the queue in key order.
        const u32 level = nodes[0]->queuePriority;
        for (u32 i = 0; i < nodes.Count() && nodes[i]->queuePriority == level; ++i)
            if (nodes[i]->key >= queue.lastKey)
            {
                best = s32(i);
                break;
            }

        if (index == 0)
        {
            const u64 now = NowMs();
            if (now < queue.deadlineMs)
            {
                // Within the quantum the sweep goes on across every level of asset requests.
                s32 any = -1;
                for (u32 i = 0; i < nodes.Count(); ++i)
                    if (nodes[i]->key >= queue.lastKey && (any < 0 || nodes[i]->key < nodes[u32(any)]->key))
                        any = s32(i);
                if (any >= 0 && nodes[u32(any)]->kind == IOR_Base::kAsset)
                    best = any;
            }
            else
            {
                queue.deadlineMs = now;
                if (nodes[u32(best)]->queuePriority < queue.lastPriority)
                    queue.priorityDropped = true;
            }
        }
    }

    IOR_Base* request = nodes[u32(best)];
    nodes.RemoveAt(u32(best));
    queue.lastKey = request->key;
    queue.lastPriority = request->queuePriority;
    if (request->kind == IOR_Base::kExternal)
        FreeId(queue, static_cast<IOR_External*>(request)->id);
    return request;
}

u32 Rs_IoMgr::GetQueuedCount(u32 queue)
{
    QueueLock lock(m_queues[queue].lock);
    return m_queues[queue].nodes.Count();
}

u32 Rs_IoMgr::ThreadMain(u32 index)
{
    Queue& queue = m_queues[index];
    u8* chunks[2] = {static_cast<u8*>(Memory::AllocPages(2 * IOR_Asset::kReadChunk, MemoryTag::RsrcSystem)), nullptr};
    chunks[1] = chunks[0] + IOR_Asset::kReadChunk;
    Rs_Decompressor* decompressor =
        new (Memory::Alloc(sizeof(Rs_Decompressor), MemoryTag::RsrcSystem)) Rs_Decompressor();

    u32 owedWakes = 0; // hand-offs whose waiters were not woken yet
    IOR_ReadAhead ahead;
    for (;;)
    {
        IOR_Base* request = ahead.next; // chosen, and its semaphore unit taken, by the read-ahead
        ahead.next = nullptr;
        if (!request)
        {
            if (!queue.semaphore->TryWait())
            {
                // Nothing waits to be read: whoever waits for what was read must see it now.
                if (owedWakes != 0)
                    m_rows->WakeWaiters();
                owedWakes = 0;
                if (!AwaitShortly(*queue.semaphore))
                    queue.semaphore->Wait(-1);
            }
            if (m_stopping)
                break;
            request = TakeNext(index);
            if (!request)
                continue;
        }
        else if (m_stopping)
        {
            // Back into the queue, where the stop frees it.
            DropReadAhead(index, ahead);
            QueueLock lock(queue.lock);
            Insert(index, request);
            break;
        }
        if (request->kind != IOR_Base::kAsset && owedWakes != 0)
        {
            // Copies, pauses and other reads may hold the thread for long: the waiters go first.
            m_rows->WakeWaiters();
            owedWakes = 0;
        }
        switch (request->kind)
        {
        case IOR_Base::kAsset:
            ServeAsset(index, static_cast<IOR_Asset*>(request), chunks, *decompressor, owedWakes, ahead);
            break;
        case IOR_Base::kInstall:
            if (!ServeInstall(index, static_cast<IOR_HdInstall*>(request), chunks))
                continue;
            break;
        case IOR_Base::kPause:
            if (!ServePause(index, static_cast<IOR_WaitablePause*>(request)))
                continue;
            break;
        case IOR_Base::kExternal:
            ServeExternal(index, static_cast<IOR_External*>(request));
            break;
        case IOR_Base::kReclaimCache:
            ServeReclaim(static_cast<IOR_ReclaimCache*>(request));
            break;
        default:
            delete request; // no other kind exists
            break;
        }
        if (queue.priorityDropped)
        {
            QueueLock lock(queue.lock);
            queue.priorityDropped = false;
            queue.deadlineMs = NowMs() + kQuantumMs;
        }
    }

    if (owedWakes != 0)
        m_rows->WakeWaiters();
    DropReadAhead(index, ahead);
    decompressor->~Rs_Decompressor();
    Memory::Free(decompressor);
    Memory::FreePages(chunks[0], 2 * IOR_Asset::kReadChunk, MemoryTag::RsrcSystem);
    return 0;
}

void Rs_IoMgr::DropReadAhead(u32 index, IOR_ReadAhead& ahead)
{
    if (ahead.request && ahead.reader)
        ahead.request->file->UnlockReader(ahead.reader, index);
    ahead = IOR_ReadAhead{ahead.next};
}

void Rs_IoMgr::ReadAhead(u32 index, u32 served, u8* freeChunk, u32 freeIndex, IOR_ReadAhead& ahead)
{
    Queue& queue = m_queues[index];
    if (ahead.next || m_stopping || !queue.semaphore->TryWait())
        return;
    IOR_Base* next = nullptr;
    {
        QueueLock lock(queue.lock);
        if (!queue.nodes.IsEmpty() && TopPriority(queue) >= served)
            next = TakeNext(index);
    }
    if (!next)
    {
        queue.semaphore->Release(1);
        return;
    }
    ahead.next = next;
    IOR_Asset* asset = next->kind == IOR_Base::kAsset ? static_cast<IOR_Asset*>(next) : nullptr;
    RsEntryInfo info;
    // An entry read whole straight into its buffers gains nothing from a first chunk.
    if (!asset || asset->cacheState == s32(Rs_CacheMgr::kCachedReadable) || asset->file->GetEntryCount() < 2 ||
        asset->IsReadWhole(info))
        return;
    File* reader = asset->file->LockReader(false, index, nullptr);
    if (!reader)
        return;
    const u32 first = asset->GetFirstChunkSize(reader);
    s32 got = -1;
    if (first != 0 && reader->Seek(s64(asset->location.offset), File::kFromStart) == s64(asset->location.offset))
    {
        got = reader->Read(freeChunk, first);
        if (got >= 0)
            got += reader->WaitForCompletion();
    }
    if (got != s32(first))
    {
        // Read from the start when its turn comes.
        asset->file->UnlockReader(reader, index);
        return;
    }
    ahead.request = asset;
    ahead.reader = reader;
    ahead.chunk = freeIndex;
    ahead.bytes = first;
}

void Rs_IoMgr::ServeAsset(u32 index, IOR_Asset* request, u8* const chunks[2], Rs_Decompressor& decompressor,
                          u32& owedWakes, IOR_ReadAhead& ahead)
{
    struct AheadStep
    {
        Rs_IoMgr* manager;
        u32 index;
        u32 served;
        u8* const* chunks;
        IOR_ReadAhead* ahead;
        static void Run(void* owner, u32 freeChunk)
        {
            AheadStep* step = static_cast<AheadStep*>(owner);
            step->manager->ReadAhead(step->index, step->served, step->chunks[freeChunk], freeChunk, *step->ahead);
        }
    } step{this, index, request->queuePriority, chunks, &ahead};
    IOR_ReadContext context;
    context.cache = m_rows->GetCacheMgr();
    context.ahead = &ahead;
    context.readAhead = &AheadStep::Run;
    context.owner = &step;
    const s32 result = request->Read(chunks, decompressor, context);
    if (result != 0 && request->cacheState == s32(Rs_CacheMgr::kCachedReadable))
    {
        // The cached copy is bad: its data file goes, the rows it served go back to their own
        // queues, and this request is read again from its own file, without a message.
        Rs_CacheMgr* cache = m_rows->GetCacheMgr();
        request->FreeBuffers(false);
        {
            ScopedLock lock1(m_queues[1].lock);
            ScopedLock lock0(m_queues[0].lock);
            cache->GetLock().Enter(); // given back by DeleteDataFiles
            const s32 dataFile = cache->FindDataFileOfRow(request->row);
            RerouteCacheRequests();
            cache->DeleteDataFiles(dataFile);
        }
        request->cacheState = 0;
        QueueLock lock(m_queues[0].lock);
        Insert(0, request);
        m_queues[0].semaphore->Release(1);
        return;
    }
    if (request->cacheFull)
        QueueReclaim(0);
    if (result != 0)
    {
        if (result != -3)
        {
            Log::Get().Printf(kLogRsrc, kLogError, "Reading resource row %u failed (%d)", request->row, result);
            File::ReportReadError();
        }
        // Without data the completion gives the load up; a failed read's buffers belong to nobody.
        request->FreeBuffers(false);
    }
    request->readDone = 1;
    const RsTypeDescriptor* descriptor = request->descriptor;
    if (descriptor->HasFlag(RsTypeFlag::kRequestHooks) && descriptor->manager)
        descriptor->manager->OnDataRead(RsHandleWord::FromRow(request->row), descriptor,
                                        u32(request->location.loadedSize), request->header);
    const u32 served = request->queuePriority;
    // While more requests wait in this queue, waiters are woken once per batch rather than once
    // per request; the thread wakes them before it idles.
    bool more = ahead.next != nullptr;
    if (!more)
    {
        QueueLock lock(m_queues[index].lock);
        more = !m_queues[index].nodes.IsEmpty();
    }
    if (m_rows->HandOff(request, more && owedWakes < kWakeBatch))
        ++owedWakes;
    else
        owedWakes = 0;

    if (index != 0)
        return;
    // Give a more urgent request that is about to arrive a moment to come first.
    Queue& queue = m_queues[index];
    for (u32 i = 0; i < 3; ++i)
    {
        QueueLock lock(queue.lock);
        if (queue.nodes.IsEmpty() || TopPriority(queue) >= served)
            break;
        Thread::Sleep(1);
    }
}

bool Rs_IoMgr::ServePause(u32 index, IOR_WaitablePause* pause)
{
    Queue& queue = m_queues[index];
    pause->SignalPaused();
    u32 waiting = pause->WaitForRelease();
    while (waiting != 0)
    {
        bool giveWay = false;
        {
            QueueLock lock(queue.lock);
            giveWay = TopPriority(queue) > waiting;
            if (giveWay)
            {
                pause->queuePriority = waiting;
                Insert(index, pause);
            }
        }
        if (giveWay)
        {
            pause->OnResumed();
            queue.semaphore->Release(1);
            return false;
        }
        Thread::Sleep(pause->sleepMs);
        if (m_stopping)
            break; // Stop frees nothing the requester holds: the pause is the thread's now
        waiting = pause->WaitForRelease();
    }
    pause->OnResumed();
    {
        QueueLock lock(queue.lock);
        FreeId(queue, pause->id);
    }
    pause->Drop();
    return true;
}

bool Rs_IoMgr::ServeInstall(u32 index, IOR_HdInstall* job, u8* const chunks[2])
{
    Queue& queue = m_queues[index];
    const auto moreUrgent = [](void* user, u32 priority)
    {
        Queue& q = *static_cast<Queue*>(user);
        QueueLock lock(q.lock);
        return TopPriority(q) > priority;
    };
    if (job->Serve(chunks, IOR_Asset::kReadChunk, moreUrgent, &queue))
        return true; // the job may already be destroyed by the installation
    QueueLock lock(queue.lock);
    Insert(index, job);
    queue.semaphore->Release(1);
    return false;
}

void Rs_IoMgr::SubmitInstall(IOR_HdInstall* job)
{
    Queue& queue = m_queues[0];
    QueueLock lock(queue.lock);
    Insert(0, job);
    queue.semaphore->Release(1);
}

void Rs_IoMgr::FreeId(Queue& queue, u32 id)
{
    queue.idBits[id >> 6] &= ~(u64(1) << (id & 63));
    queue.freeIds->Release(1);
}

u32 Rs_IoMgr::TakeId(u32 index)
{
    Queue& queue = m_queues[index];
    // A full id set makes the requester wait for an id to come free instead of running past it.
    queue.freeIds->Wait(-1);
    QueueLock lock(queue.lock);
    u32 id = 0;
    while (id < kIdCount && (queue.idBits[id >> 6] & (u64(1) << (id & 63))) != 0)
        ++id;
    queue.idBits[id >> 6] |= u64(1) << (id & 63);
    return id;
}

void Rs_IoMgr::SubmitPause(IOR_WaitablePause* pause)
{
    const u32 id = TakeId(0);
    Queue& queue = m_queues[0];
    QueueLock lock(queue.lock);
    pause->id = id;
    pause->key = u64(0x80000000u | ((id & 0x7F) << 22)) << 32;
    Insert(0, pause);
    queue.semaphore->Release(1);
}

void Rs_IoMgr::SubmitExternal(IOR_External* request)
{
    const u32 index = request->queue < kQueueCount ? request->queue : 1;
    const u32 id = TakeId(index);
    Queue& queue = m_queues[index];
    m_outstandingExternal.fetch_add(1);
    QueueLock lock(queue.lock);
    request->id = id;
    request->key = IOR_External::MakeKey(id, request->position, request->scheduleKey);
    Insert(index, request);
    queue.semaphore->Release(1);
}

void Rs_IoMgr::ServeExternal(u32 index, IOR_External* request)
{
    Queue& queue = m_queues[index];
    m_outstandingExternal.fetch_sub(1);
    const s32 count = request->Perform();
    queue.externalBytes.fetch_add(u64(count < 0 ? 0 : count));
    queue.externalRequests.fetch_add(1);
    request->SignalDone(count < 0, count); // the request is its file's again from here on
    // Follow-up reads of a scheduled file tend to come at once: linger briefly for them.
    for (u32 i = 0; i < 5 && m_outstandingExternal.load() <= 0; ++i)
        Thread::Sleep(2);
}

void Rs_IoMgr::QueueReclaim(u32 selector)
{
    IOR_ReclaimCache* request = &m_reclaim[selector != 0 ? 1 : 0];
    Queue& queue = m_queues[1];
    QueueLock lock(queue.lock);
    for (const IOR_Base* node : queue.nodes)
        if (node == request)
            return;
    Insert(1, request);
    queue.semaphore->Release(1);
}

void Rs_IoMgr::ServeReclaim(IOR_ReclaimCache* request)
{
    Rs_CacheMgr* cache = m_rows->GetCacheMgr();
    ScopedLock lock1(m_queues[1].lock);
    ScopedLock lock0(m_queues[0].lock);
    // Both evictions take the cache's lock; DeleteDataFiles gives it back.
    const s32 victim = request->selector == 0 ? cache->EvictOldest() : cache->EvictAll();
    RerouteCacheRequests();
    cache->DeleteDataFiles(victim);
}

void Rs_IoMgr::RerouteCacheRequests()
{
    Rs_CacheMgr* cache = m_rows->GetCacheMgr();
    Array<IOR_Base*>& nodes = m_queues[1].nodes;
    Array<IOR_Asset*> moved(MemoryTag::RsrcSystem);
    for (u32 i = 0; i < nodes.Count();)
    {
        IOR_Asset* request = nodes[i]->kind == IOR_Base::kAsset ? static_cast<IOR_Asset*>(nodes[i]) : nullptr;
        if (request && request->cacheState == s32(Rs_CacheMgr::kCachedReadable))
        {
            const u32 state = cache->GetRowState(request->row);
            if (state != Rs_CacheMgr::kCachedReadable)
            {
                request->cacheState = s32(state);
                nodes.RemoveAt(i);
                moved.Add(request);
                continue;
            }
        }
        ++i;
    }
    for (IOR_Asset* request : moved)
    {
        const u32 index = request->file->IsOnHardDisk() ? 1 : 0;
        Insert(index, request);
        m_queues[index].semaphore->Release(1);
    }
}

u32 Rs_IoMgr::ChooseQueue(IOR_Asset* request)
{
    request->cacheState = s32(m_rows->GetCacheMgr()->GetRowState(request->row));
    if (request->cacheState == s32(Rs_CacheMgr::kCachedReadable))
        return 1;
    return request->file->IsOnHardDisk() ? 1 : 0;
}

void Rs_IoMgr::ReleaseParked(u32 list)
{
    Array<IOR_Asset*> released(MemoryTag::RsrcSystem);
    {
        ScopedLock lock(m_parkedLock);
        for (u32 i = 0; i < m_parked.Count();)
        {
            if (m_parked[i].list == list)
            {
                released.Add(m_parked[i].request);
                m_parked.RemoveAt(i);
            }
            else
                ++i;
        }
    }
    for (IOR_Asset* request : released)
        Submit(request, true, false);
}

u32 Rs_IoMgr::GetParkedCount(u32 list)
{
    ScopedLock lock(m_parkedLock);
    u32 count = 0;
    for (const Parked& parked : m_parked)
        count += parked.list == list ? 1 : 0;
    return count;
}

void Rs_IoMgr::Submit(IOR_Asset* request, bool skipHook, bool skipOwner)
{
    const RsTypeDescriptor* descriptor = request->descriptor;
    if (!skipHook && descriptor->HasFlag(RsTypeFlag::kRequestHooks) && descriptor->manager)
    {
        const u8 list = descriptor->manager->PrepareRequest(RsHandleWord::FromRow(request->row), descriptor,
                                                            u32(request->location.loadedSize), request->header);
        if (list != kNoParking)
        {
            ScopedLock lock(m_parkedLock);
            m_parked.Add(Parked{list, request->row, request});
            return;
        }
    }
    if (!skipOwner && descriptor->HasFlag(RsTypeFlag::kOwnerThread) && descriptor->HasFlag(RsTypeFlag::kManagerBuffers))
    {
        {
            ScopedLock lock(m_ownerLock);
            m_ownerList.Add(request);
        }
        m_rows->SignalOwnerWork(descriptor);
        return;
    }
    request->key = IOR_Asset::MakeKey(request->GetEntry(), request->file->GetScheduleKey());
    request->queuePriority = request->requestPriority;
    for (;;)
    {
        const u32 index = ChooseQueue(request);
        const s32 state = request->cacheState;
        {
            QueueLock lock(m_queues[index].lock);
            // A row the cache served may have left it meanwhile: choose again.
            if (state == s32(Rs_CacheMgr::kCachedReadable) &&
                m_rows->GetCacheMgr()->GetRowState(request->row) != Rs_CacheMgr::kCachedReadable)
                continue;
            Insert(index, request);
        }
        // Outside the lock: the thread this wakes goes straight for it.
        m_queues[index].semaphore->Release(1);
        return;
    }
}

s32 Rs_IoMgr::FindAsset(const Array<IOR_Base*>& nodes, u32 row)
{
    for (u32 i = 0; i < nodes.Count(); ++i)
        if (nodes[i]->kind == IOR_Base::kAsset && static_cast<const IOR_Asset*>(nodes[i])->row == row)
            return s32(i);
    return -1;
}

bool Rs_IoMgr::Cancel(u32 row)
{
    if (!m_rows->GetFile(row))
        return false;
    IOR_Asset* removed = nullptr;
    bool found = false;
    for (Queue& queue : m_queues)
    {
        QueueLock lock(queue.lock);
        const s32 at = FindAsset(queue.nodes, row);
        if (at < 0)
            continue;
        found = true;
        IOR_Asset* request = static_cast<IOR_Asset*>(queue.nodes[u32(at)]);
        if (request->requestPriority <= 999)
        {
            queue.nodes.RemoveAt(u32(at));
            removed = request;
        }
        break;
    }
    if (!found)
    {
        ScopedLock lock(m_parkedLock);
        for (u32 i = 0; i < m_parked.Count(); ++i)
            if (m_parked[i].row == row)
            {
                found = true;
                if (m_parked[i].request->requestPriority <= 999)
                {
                    removed = m_parked[i].request;
                    m_parked.RemoveAt(i);
                }
                break;
            }
    }
    if (!found)
    {
        ScopedLock lock(m_ownerLock);
        for (u32 i = 0; i < m_ownerList.Count(); ++i)
            if (m_ownerList[i]->row == row)
            {
                if (m_ownerList[i]->requestPriority <= 999)
                {
                    removed = m_ownerList[i];
                    m_ownerList.RemoveAt(i);
                }
                break;
            }
    }
    if (!removed)
        return false;
    const RsTypeDescriptor* descriptor = removed->descriptor;
    if (descriptor->HasFlag(RsTypeFlag::kRequestHooks) && descriptor->manager)
        descriptor->manager->CancelRequest(RsHandleWord::FromRow(row), descriptor, u32(removed->location.loadedSize),
                                           removed->header);
    delete removed; // frees its buffers
    return true;
}

bool Rs_IoMgr::RaisePriority(u32 row, u32 priority, u32* old)
{
    if (!m_rows->GetFile(row))
        return false;
    {
        ScopedLock lock(m_parkedLock);
        for (const Parked& parked : m_parked)
            if (parked.row == row)
            {
                if (old)
                    *old = parked.request->requestPriority;
                parked.request->requestPriority = priority;
                return true;
            }
    }
    {
        ScopedLock lock(m_ownerLock);
        for (IOR_Asset* request : m_ownerList)
            if (request->row == row)
            {
                if (old)
                    *old = request->requestPriority;
                request->requestPriority = priority;
                return true;
            }
    }
    for (Queue& queue : m_queues)
    {
        QueueLock lock(queue.lock);
        const s32 at = FindAsset(queue.nodes, row);
        if (at < 0)
            continue;
        IOR_Asset* request = static_cast<IOR_Asset*>(queue.nodes[u32(at)]);
        if (old)
            *old = request->requestPriority;
        if (s32(request->requestPriority) >= s32(priority))
            return false;
        request->requestPriority = priority;
        request->queuePriority = priority;
        queue.nodes.RemoveAt(u32(at));
        Insert(u32(&queue - m_queues), request);
        return true;
    }
    return false;
}

void Rs_IoMgr::ServeOwnerRequests(const RsTypeDescriptor* descriptor, s64 threadId, s32 notAccepting)
{
    Array<IOR_Asset*> taken(MemoryTag::RsrcSystem);
    {
        ScopedLock lock(m_ownerLock);
        for (u32 i = m_ownerList.Count(); i-- > 0;)
            if (OwnerMatches(m_ownerList[i]->descriptor, descriptor, threadId, notAccepting))
            {
                taken.Add(m_ownerList[i]);
                m_ownerList.RemoveAt(i);
            }
    }
    for (IOR_Asset* request : taken)
    {
        const RsTypeDescriptor* type = request->descriptor;
        type->manager->AllocateBuffers(RsHandleWord::FromRow(request->row), request->header,
                                       u32(request->location.loadedSize < 0 ? 0 : request->location.loadedSize),
                                       request->buffers);
        request->managerBuffersReady = true;
        Submit(request, true, true);
    }
}
