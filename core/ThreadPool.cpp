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

void ThreadPool::LockedQueue::Push(Runnable* const* tasks, u32 count)
{
    ScopedLock lock(m_lock);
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
    ScopedLock lock(m_lock);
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
    m_groups[group].completed.fetch_add(1, std::memory_order_acq_rel);
    m_groups[group].completion.Release(1);
}

void ThreadPool::WorkerLoop()
{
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
                break; // the stop signal
            RunTask(task);
            continue;
        }
        m_active.fetch_sub(1, std::memory_order_relaxed);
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
    m_work.Release(1);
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
    m_work.Release(s32(count));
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
    for (ThreadTask* dependent : task->m_dependents)
    {
        if (dependent->m_remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            dependent->m_remaining.store(dependent->m_dependencyTotal, std::memory_order_relaxed);
            pool->Enqueue(dependent);
        }
    }
}
