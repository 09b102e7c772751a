#include "core/ThreadPool.h"

#include "core/Memory.h"
#include "core/TaskDispatcher.h"
#include "core/Thread.h"

#include <cstring>
#include <new>

ThreadPool::LockedQueue::~LockedQueue()
{
    Memory::SafeFree(m_ring);
}

void ThreadPool::LockedQueue::Grow()
{
    const u32 capacity = m_capacity ? m_capacity * 2 : 8;
    Runnable** ring = static_cast<Runnable**>(Memory::Alloc(sizeof(Runnable*) * capacity, MemoryTag::Thread));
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
    QueueLock lock(m_lock);
    while (m_count + count > m_capacity)
        Grow();
    for (u32 i = 0; i < count; ++i)
    {
        u32 slot = m_head + m_count + i;
        if (slot >= m_capacity)
            slot -= m_capacity;
        m_ring[slot] = tasks[i];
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
    if (++m_head == m_capacity)
        m_head = 0;
    --m_count;
    m_size.store(m_count, std::memory_order_relaxed);
    return true;
}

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

void ThreadPool::Construct(u32 groupCount)
{
    m_groupCount = groupCount < 1 ? 1 : groupCount;
    static_assert(sizeof(Group) == 128);
    void* memory = Memory::AllocAligned(sizeof(Group) * m_groupCount, alignof(Group), MemoryTag::Thread);
    if (!memory)
        Memory::OutOfMemory(sizeof(Group) * m_groupCount, MemoryTag::Thread);
    m_groups = static_cast<Group*>(memory);
    for (u32 i = 0; i < m_groupCount; ++i)
        new (&m_groups[i]) Group;
}

void ThreadPool::StartWorkers(u32 workerCount, u32 priorityLevel)
{
    m_active.store(0, std::memory_order_relaxed);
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
            Runnable* stop = nullptr;
            m_queues[0].Push(&stop, 1);
        }
        m_work.Release(s32(workerCount));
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
}

u32 ThreadPool::WorkerMain(Thread* /*thread*/)
{
    Platform::SetFloatingPointMode();
    if (m_startCallback)
        m_startCallback(this, m_callbackContext);
    m_started->Release(1);
    WorkerLoop();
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

void ThreadPool::WorkerLoop()
{
    // A worker counts the tasks it completes in a row for one group and publishes them together
    // (one interlocked add and one semaphore release) when the group changes, when the run
    // reaches kPublishBatch, and before it waits for work. A waiter needs every count before its
    // group can complete, and a worker with none queued has published all of its own.
    constexpr u32 kPublishBatch = 64;
    u32 batchGroup = 0;
    u32 batchCount = 0;
    m_active.fetch_add(1, std::memory_order_relaxed);
    for (;;)
    {
        Runnable* task = nullptr;
        bool taken = false;
        for (u32 queue = kQueueCount; queue-- > 0 && !taken;)
            taken = !m_queues[queue].LooksEmpty() && m_queues[queue].Pop(task);
        if (taken)
        {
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
        // Announce the wait, then look again: a task pushed before the announcement was seen
        // here, or its submitter sees this worker waiting and releases the semaphore.
        m_active.fetch_sub(1, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!m_queues[0].LooksEmpty() || !m_queues[1].LooksEmpty())
        {
            m_active.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        m_work.Wait(WaitHandle::kInfinite);
        m_active.fetch_add(1, std::memory_order_relaxed);
    }
    m_active.fetch_sub(1, std::memory_order_relaxed);
}

void ThreadPool::Enqueue(Runnable* task)
{
    if (m_workers.IsEmpty())
    {
        task->Run(this);
        return;
    }
    m_groups[task->m_group].outstanding.fetch_add(1, std::memory_order_acq_rel);
    m_queues[task->m_queue].Push(&task, 1);
    WakeWorkers(1);
}

void ThreadPool::WakeWorkers(u32 count)
{
    // Pairs with the announcement in WorkerLoop: the push above is seen by a worker's second
    // look, or that worker's announcement is seen here.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_active.load(std::memory_order_seq_cst) < m_workers.Count())
        m_work.Release(s32(count));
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
    m_queues[tasks[0]->m_queue].Push(tasks, count);
    WakeWorkers(count);
}

bool ThreadPool::TryRunOne(u32 lowestQueue)
{
    for (u32 queue = kQueueCount; queue-- > lowestQueue;)
    {
        Runnable* task = nullptr;
        if (m_queues[queue].LooksEmpty() || !m_queues[queue].Pop(task))
            continue;
        if (!task)
        {
            // A stop signal belongs to a worker: put it back for one.
            m_queues[queue].Push(&task, 1);
            return false;
        }
        RunTask(task);
        return true;
    }
    return false;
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
        if (TryRunOne(lowestQueue))
            continue;
        if (TryCompleteGroup(group))
            return;
    }
}

void ThreadPool::ReleaseDependents(ThreadTask* task, ThreadPool* pool)
{
    std::atomic_thread_fence(std::memory_order_release);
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
