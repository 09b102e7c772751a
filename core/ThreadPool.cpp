#include "core/ThreadPool.h"

#include "core/Memory.h"
#include "core/TaskDispatcher.h"
#include "core/Thread.h"

#include <cstring>
#include <new>

#include <sched.h>
#include <x86intrin.h>

ThreadPool::LockedQueue::~LockedQueue()
{
    Memory::SafeFree(m_ring);
}

void ThreadPool::LockedQueue::Grow()
{
    // Whole cache lines, so that no other block shares a line with the ring.
    const u32 capacity = m_capacity ? m_capacity * 2 : kCacheLine / sizeof(Runnable*);
    const size_t bytes = sizeof(Runnable*) * capacity;
    Runnable** ring = static_cast<Runnable**>(Memory::AllocAligned(bytes, kCacheLine, MemoryTag::Thread));
    if (!ring)
        Memory::OutOfMemory(bytes, MemoryTag::Thread);
    for (u32 i = 0; i < m_count; ++i)
        ring[i] = m_ring[(m_head + i) % m_capacity];
    Memory::SafeFree(m_ring);
    m_ring = ring;
    m_head = 0;
    m_capacity = capacity;
}

namespace
{
class QueueLock final
{
public:
    explicit QueueLock(Platform::ShortLockObject& lock) : m_lock(lock) { m_lock.Enter(); }
    ~QueueLock() { m_lock.Leave(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    Platform::ShortLockObject& m_lock;
};
} // namespace

void ThreadPool::LockedQueue::Push(Runnable* const* tasks, u32 count)
{
    if (count == 0)
        return;
    QueueLock lock(m_lock);
    while (m_count + count > m_capacity)
        Grow();
    // The free slots after the last entry, in up to two pieces of the ring.
    u32 tail = m_head + m_count;
    if (tail >= m_capacity)
        tail -= m_capacity;
    const u32 before = m_capacity - tail < count ? m_capacity - tail : count;
    std::memcpy(m_ring + tail, tasks, sizeof(Runnable*) * before);
    std::memcpy(m_ring, tasks + before, sizeof(Runnable*) * (count - before));
    m_count += count;
    m_size.store(m_count, std::memory_order_relaxed);
}

void ThreadPool::LockedQueue::PushStop()
{
    QueueLock lock(m_lock);
    if (m_count == m_capacity)
        Grow();
    u32 tail = m_head + m_count;
    if (tail >= m_capacity)
        tail -= m_capacity;
    m_ring[tail] = nullptr;
    ++m_count;
    ++m_stops;
    m_size.store(m_count, std::memory_order_relaxed);
}

void ThreadPool::LockedQueue::PushFront(Runnable* const* tasks, u32 count)
{
    QueueLock lock(m_lock);
    while (m_count + count > m_capacity)
        Grow();
    u32 head = m_head >= count ? m_head - count : m_head + m_capacity - count;
    m_head = head;
    for (u32 i = 0; i < count; ++i)
    {
        m_ring[head] = tasks[i];
        m_stops += tasks[i] ? 0 : 1;
        if (++head == m_capacity)
            head = 0;
    }
    m_count += count;
    m_size.store(m_count, std::memory_order_relaxed);
}

bool ThreadPool::LockedQueue::Pop(Runnable*& task)
{
    QueueLock lock(m_lock);
    if (m_count == 0)
        return false;
    task = m_ring[m_head];
    m_stops -= task ? 0 : 1;
    if (++m_head == m_capacity)
        m_head = 0;
    --m_count;
    m_size.store(m_count, std::memory_order_relaxed);
    return true;
}

u32 ThreadPool::LockedQueue::PopRun(Runnable** out, u32 max, u32 share)
{
    QueueLock lock(m_lock);
    if (m_count == 0)
        return 0;
    u32 taken = (m_count + share - 1) / share;
    if (taken > max)
        taken = max;
    // The oldest entries, in up to two pieces of the ring.
    const u32 before = m_capacity - m_head < taken ? m_capacity - m_head : taken;
    std::memcpy(out, m_ring + m_head, sizeof(Runnable*) * before);
    std::memcpy(out + before, m_ring, sizeof(Runnable*) * (taken - before));
    if (m_stops != 0)
    {
        // A stop signal is handed out alone: the run ends before the first one, or is that one.
        for (u32 i = 0; i < taken; ++i)
            if (!out[i])
            {
                taken = i == 0 ? 1 : i;
                break;
            }
        m_stops -= out[0] ? 0 : 1;
    }
    m_head += taken;
    if (m_head >= m_capacity)
        m_head -= m_capacity;
    m_count -= taken;
    m_size.store(m_count, std::memory_order_relaxed);
    return taken;
}

namespace
{
// The pool whose worker the calling thread is, and its index there.
thread_local const ThreadPool* t_workerPool = nullptr;
thread_local u32 t_workerIndex = 0;

// The most tasks a worker moves into its own queue at once: enough to spare the shared locks,
// few enough that the graph's tasks stay spread over the workers' queues (runs of 128 made a
// graph of 200-unit tasks 10% slower for 8% off empty tasks).
constexpr u32 kRunLength = 32;
// The most tasks a helping thread (one flushing or waiting for a group) takes from the shared
// queue at once; it has no queue of its own to share them from, so it holds them all.
constexpr u32 kHelpRunLength = 32;

// Whether the tasks the calling thread last ran as a helper were short: a helper holds several
// only then, as a worker does.
thread_local bool t_helpedShort = true;
} // namespace

ThreadPool::ThreadPool(u32 groupCount, u32 priorityLevel, const char* name)
    : m_workers(m_workerBuffer, 6, MemoryTag::Container), m_name(name)
{
    Construct(groupCount);
    StartWorkers(2, priorityLevel);
}

ThreadPool::ThreadPool(u32 workerCount, WorkerCallback start, WorkerCallback exit, void* context, const char* name)
    : m_workers(m_workerBuffer, 6, MemoryTag::Container), m_startCallback(start), m_exitCallback(exit),
      m_callbackContext(context), m_name(name)
{
    Construct(2);
    StartWorkers(workerCount, Thread::kPriorityNormal);
}

namespace
{
// count default-constructed objects of T on their own alignment, from the "Thread" tag.
template <class T>
T* NewAlignedArray(u32 count)
{
    void* memory = Memory::AllocAligned(sizeof(T) * count, alignof(T), MemoryTag::Thread);
    if (!memory)
        Memory::OutOfMemory(sizeof(T) * count, MemoryTag::Thread);
    T* items = static_cast<T*>(memory);
    for (u32 i = 0; i < count; ++i)
        new (&items[i]) T;
    return items;
}
} // namespace

void ThreadPool::Construct(u32 groupCount)
{
    m_groupCount = groupCount < 1 ? 1 : groupCount;
    static_assert(sizeof(Group) == 128);
    m_groups = NewAlignedArray<Group>(m_groupCount);
    m_idle = NewAlignedArray<Idle>(1);
}

void ThreadPool::AllocateQueues(u32 workerCount)
{
    m_queueSetCount = workerCount + 1;
    m_queueSets = NewAlignedArray<QueueSet>(m_queueSetCount);
    m_shared = &m_queueSets[workerCount];
}

void ThreadPool::StartWorkers(u32 workerCount, u32 priorityLevel)
{
    m_idle->active.store(0, std::memory_order_relaxed);
    m_workerCount = workerCount; // before any worker runs: they read it, not the growing array
    AllocateQueues(workerCount);
    m_started = new (Memory::Alloc(sizeof(Semaphore), MemoryTag::Thread)) Semaphore;
    for (u32 i = 0; i < workerCount; ++i)
    {
        Thread* worker = new (Memory::Alloc(sizeof(Thread), MemoryTag::TitleMisc))
            Thread(Thread::MakeBoundClosure(this, &ThreadPool::WorkerMain), nullptr);
        m_workers.Add(worker);
        worker->SetPriority(priorityLevel);
        worker->Start();
    }
    // Every worker has run its start callback before the constructor returns.
    for (u32 i = 0; i < workerCount; ++i)
        m_started->Wait(WaitHandle::kInfinite);
}

ThreadPool::~ThreadPool()
{
    const u32 workerCount = m_workers.Count();
    if (workerCount)
    {
        for (u32 group = 0; group < m_groupCount; ++group)
            WaitGroup(group);
        for (u32 i = 0; i < workerCount; ++i)
        {
            m_shared->level[0].PushStop();
        }
        m_idle->work.Release(s32(workerCount));
        for (Thread* worker : m_workers)
        {
            worker->Join(-1);
            worker->~Thread();
            Memory::Free(worker);
        }
    }
    for (u32 i = m_groupCount; i-- > 0;)
        m_groups[i].~Group();
    Memory::Free(m_groups);
    m_started->~Semaphore();
    Memory::Free(m_started);
    m_idle->~Idle();
    Memory::Free(m_idle);
    for (u32 i = m_queueSetCount; i-- > 0;)
        m_queueSets[i].~QueueSet();
    Memory::Free(m_queueSets);
}

u32 ThreadPool::WorkerMain(Thread* /*thread*/)
{
    Platform::SetFloatingPointMode();
    // Workers are numbered in the order they first run; the started signal's count tells.
    static_assert(sizeof(u32) == 4);
    const u32 self = m_nextWorkerIndex.fetch_add(1, std::memory_order_relaxed);
    t_workerPool = this;
    t_workerIndex = self;
    if (m_startCallback)
        m_startCallback(this, m_callbackContext);
    m_started->Release(1);
    WorkerLoop(self);
    t_workerPool = nullptr;
    if (m_exitCallback)
        m_exitCallback(this, m_callbackContext);
    return 0;
}

void ThreadPool::RunTask(Runnable* task)
{
    const u32 group = task->m_group; // the task may be gone once Run returns
    task->Run(this);
    PublishCompleted(group, 1);
}

void ThreadPool::PublishCompleted(u32 group, u32 count)
{
    m_groups[group].completed.fetch_add(count, std::memory_order_acq_rel);
    m_groups[group].completion.Release(1);
}

u32 ThreadPool::CallerWorker() const
{
    return t_workerPool == this ? t_workerIndex : kNotWorker;
}

ThreadPool::LockedQueue& ThreadPool::QueueFor(u32 level)
{
    const u32 self = CallerWorker();
    return self == kNotWorker ? m_shared->level[level] : m_queueSets[self].level[level];
}

bool ThreadPool::AnyQueued() const
{
    for (u32 i = 0; i < m_queueSetCount; ++i)
        for (u32 level = 0; level < kQueueCount; ++level)
            if (!m_queueSets[i].level[level].LooksEmpty())
                return true;
    return false;
}

bool ThreadPool::AnyHighQueued() const
{
    for (u32 i = 0; i < m_queueSetCount; ++i)
        if (!m_queueSets[i].level[kQueueCount - 1].LooksEmpty())
            return true;
    return false;
}

u32 ThreadPool::HoldLimit::Next(u32 ran)
{
    const u64 now = __rdtsc();
    if (ran != 0)
        shortTasks = now - since < u64(ran) * kShortTaskTicks;
    since = now;
    return shortTasks ? kHeldTasks : 1;
}

u32 ThreadPool::TakeRun(LockedQueue& source, u32 self, u32 level, u32 share, Runnable** held, u32 limit)
{
    Runnable* run[kRunLength];
    const u32 taken = source.PopRun(run, kRunLength, share);
    const u32 kept = taken < limit ? taken : limit;
    for (u32 i = 0; i < kept; ++i)
        held[i] = run[i];
    if (taken > kept)
    {
        m_queueSets[self].level[level].Push(run + kept, taken - kept);
        // More work than this worker can start at once: let a sleeping sibling share it.
        if (m_idle->active.load(std::memory_order_relaxed) < m_workerCount)
            m_idle->work.Release(1);
    }
    return kept;
}

u32 ThreadPool::TakeForWorker(u32 self, Runnable** held, u32 limit, u32& level)
{
    const u32 workerCount = m_workerCount;
    for (level = kQueueCount; level-- > 0;)
    {
        // From its own queue, half of what it holds (its siblings may take the other half).
        LockedQueue& own = m_queueSets[self].level[level];
        u32 taken = own.LooksEmpty() ? 0 : own.PopRun(held, limit, 2);
        if (taken != 0)
            return taken;
        // From the shared queue a fair part for each worker and the waiting threads.
        LockedQueue& shared = m_shared->level[level];
        taken = shared.LooksEmpty() ? 0 : TakeRun(shared, self, level, workerCount + 1, held, limit);
        if (taken != 0)
            return taken;
        // From a sibling, half of what it holds.
        for (u32 step = 1; step < workerCount; ++step)
        {
            u32 victim = self + step;
            if (victim >= workerCount)
                victim -= workerCount;
            LockedQueue& other = m_queueSets[victim].level[level];
            taken = other.LooksEmpty() ? 0 : TakeRun(other, self, level, 2, held, limit);
            if (taken != 0)
                return taken;
        }
    }
    return 0;
}

void ThreadPool::WorkerLoop(u32 self)
{
    // A worker counts the tasks it completes in a row for one group and publishes them together
    // (one interlocked add and one semaphore release) when the group changes, when the run
    // reaches kPublishBatch, and before it waits for work. A waiter needs every count before its
    // group can complete, and a worker with none queued has published all of its own.
    constexpr u32 kPublishBatch = 64;
    // Looks for work a few times, some pauses apart, before sleeping: a sleep and a wake cost far
    // more than the gaps between the tasks of one graph, while looking pulls in the cache lines
    // of every queue. Every few looks it yields, so that on a busy machine a thread holding
    // work (or a queue lock) gets the processor rather than this one.
    constexpr u32 kIdleLooks = 32;
    constexpr u32 kPausesPerLook = 4;
    // The tasks taken together are run oldest first. A low task held while a high one waits goes
    // back to the front of the worker's own queue, so the high queues are still served first.
    Runnable* held[kHeldTasks];
    u32 heldCount = 0;
    u32 heldNext = 0;
    u32 heldLevel = 0;
    HoldLimit holdLimit;
    u32 batchGroup = 0;
    u32 batchCount = 0;
    m_idle->active.fetch_add(1, std::memory_order_relaxed);
    for (;;)
    {
        if (heldNext != heldCount && heldLevel + 1 < kQueueCount && AnyHighQueued())
        {
            m_queueSets[self].level[heldLevel].PushFront(held + heldNext, heldCount - heldNext);
            heldCount = heldNext;
        }
        if (heldNext == heldCount)
        {
            heldCount = TakeForWorker(self, held, holdLimit.Next(heldCount), heldLevel);
            heldNext = 0;
        }
        if (heldNext != heldCount)
        {
            Runnable* task = held[heldNext++];
            if (!task)
            {
                if (batchCount != 0)
                    PublishCompleted(batchGroup, batchCount);
                break; // the stop signal
            }
            const u32 group = task->m_group; // the task may be gone once Run returns
            if (batchCount != 0 && group != batchGroup)
            {
                PublishCompleted(batchGroup, batchCount);
                batchCount = 0;
            }
            task->Run(this);
            batchGroup = group;
            if (++batchCount == kPublishBatch)
            {
                PublishCompleted(batchGroup, batchCount);
                batchCount = 0;
            }
            continue;
        }
        if (batchCount != 0)
        {
            PublishCompleted(batchGroup, batchCount);
            batchCount = 0;
            continue; // look once more before sleeping
        }
        bool queued = false;
        for (u32 look = 0; look < kIdleLooks && !queued; ++look)
        {
            if (look % 8 == 7)
                sched_yield();
            else
                for (u32 pause = 0; pause < kPausesPerLook; ++pause)
                    __builtin_ia32_pause();
            queued = AnyQueued();
        }
        if (queued)
            continue;
        // Announce the wait, then look again. The announcement and a submitter's look at the
        // count (WakeWorkers) are read-modify-writes of one atomic, so one comes first: when the
        // submitter's came first, its push happens before this look and is seen here; else the
        // submitter reads this worker as waiting and releases the semaphore.
        m_idle->active.fetch_sub(1, std::memory_order_acq_rel);
        if (AnyQueued())
        {
            m_idle->active.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        m_idle->work.Wait(WaitHandle::kInfinite);
        m_idle->active.fetch_add(1, std::memory_order_relaxed);
    }
    m_idle->active.fetch_sub(1, std::memory_order_relaxed);
}

void ThreadPool::Enqueue(Runnable* task)
{
    if (m_workers.IsEmpty())
    {
        task->Run(this);
        return;
    }
    m_groups[task->m_group].outstanding.fetch_add(1, std::memory_order_acq_rel);
    QueueFor(task->m_queue).Push(&task, 1);
    WakeWorkers(1);
}

void ThreadPool::WakeWorkers(u32 count)
{
    // Pairs with the announcement in WorkerLoop: the push above is seen by a worker's second
    // look, or that worker's announcement is seen here. A read-modify-write, not a load, reads
    // the latest count and orders the push before a later announcement's look.
    const u32 active = m_idle->active.fetch_add(0, std::memory_order_acq_rel);
    const u32 workerCount = m_workerCount;
    if (active < workerCount)
    {
        const u32 idle = workerCount - active;
        m_idle->work.Release(s32(count < idle ? count : idle));
    }
}

void ThreadPool::EnqueueMany(u32 count, Runnable* const* tasks)
{
    if (m_workers.IsEmpty())
    {
        for (u32 i = 0; i < count; ++i)
            tasks[i]->Run(this);
        return;
    }
    if (count == 0)
        return;
    m_groups[tasks[0]->m_group].outstanding.fetch_add(count, std::memory_order_acq_rel);
    QueueFor(tasks[0]->m_queue).Push(tasks, count);
    WakeWorkers(count);
}

bool ThreadPool::TryRunOne(u32 lowestQueue)
{
    const u32 self = CallerWorker();
    const u32 workerCount = m_workerCount;
    for (u32 level = kQueueCount; level-- > lowestQueue;)
    {
        Runnable* task = nullptr;
        bool taken = false;
        if (self != kNotWorker)
        {
            LockedQueue& own = m_queueSets[self].level[level];
            taken = !own.LooksEmpty() && own.Pop(task);
        }
        LockedQueue& shared = m_shared->level[level];
        if (!taken && !shared.LooksEmpty() && shared.Pop(task))
        {
            if (!task)
            {
                // A stop signal belongs to a worker: put it back for one.
                shared.PushStop();
                return false;
            }
            taken = true;
        }
        for (u32 victim = 0; victim < workerCount && !taken; ++victim)
        {
            LockedQueue& other = m_queueSets[victim].level[level];
            taken = victim != self && !other.LooksEmpty() && other.Pop(task);
        }
        if (taken)
        {
            RunTask(task);
            return true;
        }
    }
    return false;
}

u32 ThreadPool::TryRunSeveral(u32 lowestQueue)
{
    const u32 self = CallerWorker();
    const u32 workerCount = m_workerCount;
    const u32 fromWorker = t_helpedShort ? kHeldTasks : 1;
    const u32 fromShared = t_helpedShort ? kHelpRunLength : 1;
    for (u32 level = kQueueCount; level-- > lowestQueue;)
    {
        Runnable* held[kHelpRunLength];
        u32 count = 0;
        LockedQueue* source = nullptr;
        if (self != kNotWorker)
        {
            source = &m_queueSets[self].level[level];
            count = source->LooksEmpty() ? 0 : source->PopRun(held, fromWorker, 2);
        }
        if (count == 0)
        {
            source = &m_shared->level[level];
            count = source->LooksEmpty() ? 0 : source->PopRun(held, fromShared, workerCount + 1);
            if (count != 0 && !held[0])
            {
                // A stop signal belongs to a worker: put it back for one.
                source->PushStop();
                return 0;
            }
        }
        for (u32 victim = 0; victim < workerCount && count == 0; ++victim)
        {
            source = &m_queueSets[victim].level[level];
            count = victim == self || source->LooksEmpty() ? 0 : source->PopRun(held, fromWorker, 2);
        }
        if (count == 0)
            continue;
        // Completions are published per run of one group, as a worker does.
        const u64 start = __rdtsc();
        u32 ran = 0;
        u32 runGroup = held[0]->m_group;
        u32 runCount = 0;
        for (; ran < count; ++ran)
        {
            if (ran != 0 && level + 1 < kQueueCount && AnyHighQueued())
            {
                // This thread may stop helping once its own group completes, so the tasks it
                // hands back wake a worker as an enqueue does.
                source->PushFront(held + ran, count - ran);
                WakeWorkers(count - ran);
                break;
            }
            Runnable* task = held[ran];
            const u32 group = task->m_group; // the task may be gone once Run returns
            if (group != runGroup)
            {
                PublishCompleted(runGroup, runCount);
                runGroup = group;
                runCount = 0;
            }
            task->Run(this);
            ++runCount;
        }
        PublishCompleted(runGroup, runCount);
        t_helpedShort = __rdtsc() - start < u64(ran) * kShortTaskTicks;
        return ran;
    }
    return 0;
}

bool ThreadPool::TryCompleteGroup(u32 group)
{
    Group& g = m_groups[group];
    g.completion.Wait(WaitHandle::kInfinite);
    while (g.completion.TryWait())
    {
    }
    const u32 outstanding = g.outstanding.load(std::memory_order_acquire);
    u32 expected = outstanding;
    if (!g.completed.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
        return false;
    g.outstanding.fetch_sub(outstanding, std::memory_order_acq_rel);
    return true;
}

void ThreadPool::WaitGroup(u32 group)
{
    if (m_groups[group].outstanding.load(std::memory_order_acquire) == 0)
        return;
    while (!TryCompleteGroup(group))
    {
    }
}

void ThreadPool::WaitForPriority(u32 group, u32 lowestQueue)
{
    while (m_groups[group].outstanding.load(std::memory_order_acquire) != 0)
    {
        if (TryRunSeveral(lowestQueue) != 0)
            continue;
        if (TryCompleteGroup(group))
            return;
    }
}

void ThreadPool::ReleaseDependents(ThreadTask* task, ThreadPool* pool)
{
    // Each count's acquire-release decrement publishes the task's writes to whichever thread
    // finds its dependent ready.
    if (pool->m_workers.IsEmpty())
    {
        // Each ready dependent runs at once, inside this loop, as an enqueue does without workers.
        for (ThreadTask* dependent : task->m_dependents)
        {
            if (dependent->m_remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
            {
                dependent->m_remaining.store(dependent->m_dependencyTotal, std::memory_order_relaxed);
                pool->Enqueue(dependent);
            }
        }
        return;
    }
    // With workers, the dependents that became ready are handed over together: one lock, one
    // count and one wake per run of dependents that share a group and a queue.
    constexpr u32 kBatch = 16;
    Runnable* ready[kBatch];
    u32 readyCount = 0;
    for (ThreadTask* dependent : task->m_dependents)
    {
        if (dependent->m_remaining.fetch_sub(1, std::memory_order_acq_rel) != 1)
            continue;
        dependent->m_remaining.store(dependent->m_dependencyTotal, std::memory_order_relaxed);
        if (readyCount != 0 && (readyCount == kBatch || dependent->m_group != ready[0]->m_group ||
                                dependent->m_queue != ready[0]->m_queue))
        {
            pool->EnqueueMany(readyCount, ready);
            readyCount = 0;
        }
        ready[readyCount++] = dependent;
    }
    if (readyCount != 0)
        pool->EnqueueMany(readyCount, ready);
}
