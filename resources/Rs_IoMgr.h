#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Types.h"
#include "resources/IOR_Base.h"

#include <atomic>

namespace Platform
{
class SemaphoreObject;
}
class IOR_Asset;
class IOR_Base;
class IOR_HdInstall;
class IOR_External;
class IOR_WaitablePause;
class Rs_InstanceMgr;
class Thread;
struct RsTypeDescriptor;

// The two input/output threads, "IO (DVD)" (queue 0: loose and asset files, pauses) and
// "IO (HD)" (queue 1: packs read from the hard disk), and their queues. Requests of one queue
// are served by queue priority; with the elevator order on, requests of the most urgent level
// present are served in rising key order from the last served key, wrapping around, so that
// reading sweeps forward over the medium.
//
// Lock order: the instance manager's row lock may be held when a queue lock is taken, never the
// reverse.
class Rs_IoMgr final
{
public:
    static constexpr u32 kQueueCount = 2;
    static constexpr u32 kIdCount = 128;  // pauses and external reads queued at once, per queue
    static constexpr u32 kQuantumMs = 40; // queue 0's forward sweep across priority levels
    static constexpr s32 kSlowJoinMs = 10000;
    static constexpr u8 kNoParking = 255; // PrepareRequest's answer for "queue it now"
    static constexpr u32 kWakeBatch = 64; // hand-offs that may wait for one wake-up of the waiters
    static constexpr u32 kIdleSpinUs = 50; // an idle thread looks for more work this long before it sleeps

    explicit Rs_IoMgr(Rs_InstanceMgr* rows);
    ~Rs_IoMgr();
    Rs_IoMgr(const Rs_IoMgr&) = delete;
    Rs_IoMgr& operator=(const Rs_IoMgr&) = delete;

    // Creates and resumes both threads.
    void Start();
    // Wakes both threads, joins them (without a limit: what they use is freed afterwards; a
    // slow join is logged) and frees every request still queued or waiting for its owner.
    void Stop();
    bool IsRunning() const { return m_running; }

    // Elevator order (the configuration's UseElevatorIo); off by default.
    void SetUseElevator(bool on) { m_useElevator = on; }

    // Queues an asset request. Without skipOwner a request of an owner-thread type whose
    // manager makes the buffers waits on the owner list until its owner serves it.
    void Submit(IOR_Asset* request, bool skipHook, bool skipOwner);
    // Queues a pause on queue 0. Waits while all 128 ids of the queue are taken.
    void SubmitPause(IOR_WaitablePause* pause);
    // Queues an installation copy on queue 0; the installation keeps owning it, and a copy that
    // is never served is abandoned (it completes without a result) when the threads stop.
    void SubmitInstall(IOR_HdInstall* job);
    // Queues a read for a scheduled file on the request's queue (0 or 1) with a fresh id; waits
    // while all 128 ids of the queue are taken. The caller keeps the request and waits for it.
    void SubmitExternal(IOR_External* request);
    // Queues the cache maintenance request (0: evict the oldest data file, 1: all of them) on
    // queue 1 unless it is queued already.
    void QueueReclaim(u32 selector);
    // Moves every request parked in the list (by the type manager's PrepareRequest) to its queue,
    // or to the owner list of its type.
    void ReleaseParked(u32 list);
    u32 GetParkedCount(u32 list);
    s32 GetOutstandingExternal() const { return m_outstandingExternal.load(); }
    // Bytes and requests read for scheduled files by the queue's thread.
    u64 GetExternalBytes(u32 queue) const { return m_queues[queue].externalBytes.load(); }
    u64 GetExternalRequests(u32 queue) const { return m_queues[queue].externalRequests.load(); }
    // Removes the row's queued request when its priority is 999 or less; answers whether it did.
    bool Cancel(u32 row);
    // Raises the priority of the row's queued request; false when none is queued or it is
    // already at least as urgent.
    bool RaisePriority(u32 row, u32 priority, u32* old);
    // Makes the buffers of the owner list's requests of the type (or, without one, of the types
    // the thread owns) on the calling thread and queues them.
    void ServeOwnerRequests(const RsTypeDescriptor* descriptor, s64 threadId, s32 notAccepting);

    // Removes and answers the request that the queue's thread would serve next (null when the
    // queue is empty). The threads call it; tests call it before Start to see the order.
    IOR_Base* TakeNext(u32 queue);
    u32 GetQueuedCount(u32 queue);

private:
    struct Queue
    {
        Thread* thread = nullptr;
        Platform::SemaphoreObject* semaphore = nullptr;
        Platform::SemaphoreObject* freeIds = nullptr; // one count per free id
        CriticalSection lock;
        Array<IOR_Base*> nodes; // in serving order without the elevator: see Insert
        u64 idBits[2] = {};
        u64 lastKey = 0;
        u32 lastPriority = 0;
        u64 deadlineMs = 0;
        bool priorityDropped = false;
        std::atomic<u64> externalBytes{0};
        std::atomic<u64> externalRequests{0};
    };
    struct Parked
    {
        u32 list;
        u32 row;
        IOR_Asset* request;
    };
    struct ThreadStart
    {
        Rs_IoMgr* manager;
        u32 queue;
    };

    static u32 ThreadEntry(Thread* thread, void* user);
    u32 ThreadMain(u32 queue);
    void ServeAsset(u32 queue, IOR_Asset* request, u8* const chunks[2], class Rs_Decompressor& decompressor,
                    u32& owedWakes, IOR_ReadAhead& ahead);
    // While a request's last chunk is unpacked: when another request of at least its priority
    // waits, takes it as the thread's next one and, for an entry of a file of two or more
    // entries, reads its first chunk into the free buffer.
    void ReadAhead(u32 queue, u32 served, u8* freeChunk, u32 freeIndex, IOR_ReadAhead& ahead);
    // Gives back the reader of a first chunk read ahead; the next request stays chosen.
    void DropReadAhead(u32 queue, IOR_ReadAhead& ahead);
    // False when the pause gave way and was queued again.
    bool ServePause(u32 queue, IOR_WaitablePause* pause);
    // False when the copy gave way to a more urgent request and was queued again.
    bool ServeInstall(u32 queue, IOR_HdInstall* job, u8* const chunks[2]);
    void ServeExternal(u32 queue, IOR_External* request);
    void ServeReclaim(IOR_ReclaimCache* request);
    // Under the locks of queue 1 and then queue 0: asset requests of queue 1 that the cache no
    // longer serves go back to their own queue.
    void RerouteCacheRequests();
    // The queue an asset request goes to: 1 for a row the cache serves or a file read from the
    // hard disk, else 0; sets the request's cache state.
    u32 ChooseQueue(IOR_Asset* request);
    // A free id of the queue, waiting for one when all are taken; marked taken.
    u32 TakeId(u32 queue);
    // Places the request in its queue's serving order (the most urgent first, equals by key).
    void Insert(u32 queue, IOR_Base* request);
    void FreeId(Queue& queue, u32 id);
    // Under the queue's lock: the position of the row's asset request, or -1.
    static s32 FindAsset(const Array<IOR_Base*>& nodes, u32 row);
    static bool Urgent(const IOR_Base* a, const IOR_Base* b);
    // Under the queue's lock: the queue priority of its most urgent node, 0 when it is empty.
    static u32 TopPriority(const Queue& queue);
    // Frees a request that will never be served and takes its row off the pending counts.
    void Abandon(IOR_Base* request);

    Rs_InstanceMgr* m_rows;
    Queue m_queues[kQueueCount];
    ThreadStart m_starts[kQueueCount];
    CriticalSection m_ownerLock;
    Array<IOR_Asset*> m_ownerList;
    CriticalSection m_parkedLock;
    Array<Parked> m_parked; // in parking order; a list is the entries with its number
    IOR_ReclaimCache m_reclaim[2] = {IOR_ReclaimCache(0), IOR_ReclaimCache(1)};
    std::atomic<s32> m_outstandingExternal{0};
    std::atomic<bool> m_stopping{false};
    bool m_running = false;
    std::atomic<bool> m_useElevator{false};
};
