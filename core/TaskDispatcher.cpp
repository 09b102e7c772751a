#include "core/TaskDispatcher.h"

#include "core/Memory.h"

#include <new>

void ThreadTask::AddDependency(ThreadTask* predecessor, ThreadTask* successor)
{
    predecessor->m_dependents.Add(successor);
    ++successor->m_dependencyTotal;
    successor->m_remaining.fetch_add(1, std::memory_order_relaxed);
}

void ThreadTask::Prepare(ThreadTask* task, TaskDispatcher* dispatcher)
{
    task->m_dispatcher = dispatcher;
    task->m_done.store(false, std::memory_order_relaxed);
    task->m_group = u8(dispatcher->GetGroup());
    task->m_queue = u8(dispatcher->GetQueue());
    if (!task->m_dependents.IsEmpty())
        TaskDispatcher::AddChildTasks(task, dispatcher);
}

TaskDispatcher::TaskDispatcher(u32 group, u32 queue, u32 batchThreshold, ThreadPool* pool, void* context)
    : m_group(u8(group)), m_queue(queue), m_pool(pool), m_context(context), m_batchThreshold(batchThreshold),
      m_ready(m_readyBuffer, 8, MemoryTag::Thread), m_pending(MemoryTag::Thread), m_ranges(MemoryTag::Thread)
{
    m_pending.Reserve(1024);
}

TaskDispatcher::~TaskDispatcher()
{
    for (RangeRun* range : m_ranges)
    {
        range->~RangeRun();
        Memory::Free(range);
    }
}

void TaskDispatcher::RangeRun::Set(const PendingRun& run, u32 slice)
{
    m_run = run;
    m_slice = slice;
    m_next.store(0, std::memory_order_relaxed);
}

void TaskDispatcher::RangeRun::Run(ThreadPool* pool)
{
    for (;;)
    {
        const u32 begin = m_next.fetch_add(m_slice, std::memory_order_relaxed);
        if (begin >= m_run.count)
            return;
        const u32 end = m_run.count - begin < m_slice ? m_run.count : begin + m_slice;
        for (u32 i = begin; i < end; ++i)
        {
            ThreadTask* task = m_run.At(i);
            if (task->GetDependencyTotal() == 0)
                task->Run(pool);
        }
    }
}

void TaskDispatcher::AddPending(ThreadTask* first, u32 count, u32 stride)
{
    m_pending.Add(PendingRun{first, count, stride});
    m_pendingCount += count;
}

void TaskDispatcher::AddChildTasks(ThreadTask* task, TaskDispatcher* dispatcher)
{
    // Depth first without recursion, so that long chains cannot exhaust a worker's stack; each
    // dependent is recorded after its own dependents, as a recursive walk would.
    struct Visit
    {
        ThreadTask* task;
        u32 next;
    };
    Visit buffer[64];
    Array<Visit> stack(buffer, 64, MemoryTag::Thread);
    stack.Add({task, 0});
    while (!stack.IsEmpty())
    {
        Visit& top = stack.Last();
        if (top.next < top.task->m_dependents.Count())
        {
            ThreadTask* dependent = top.task->m_dependents[top.next++];
            if (dependent->m_dispatcher)
                continue;
            dependent->m_dispatcher = dispatcher;
            dependent->m_done.store(false, std::memory_order_relaxed);
            dependent->m_group = dispatcher->m_group;
            dependent->m_queue = u8(dispatcher->m_queue);
            stack.Add({dependent, 0});
            continue;
        }
        ThreadTask* finished = top.task;
        stack.Resize(stack.Count() - 1);
        if (finished != task)
            dispatcher->AddPending(finished, 1, 0);
    }
}

void TaskDispatcher::HandOverReady()
{
    if (m_ready.IsEmpty())
        return;
    m_pool->EnqueueMany(m_ready.Count(), m_ready.Data());
    m_ready.Resize(0);
}

void TaskDispatcher::HandOverRange(const PendingRun& run)
{
    // Slices of an eighth of each runner's share, so that a runner held up by a long task leaves
    // the rest to the others, and of a few hundred tasks at most, so that the shared cursor is
    // taken once per slice rather than per task.
    const u32 runners = m_pool->GetWorkerCount() + 1;
    u32 slice = run.count / (8 * runners);
    slice = slice < 8 ? 8 : slice > 256 ? 256 : slice;
    if (m_rangesUsed == m_ranges.Count())
    {
        void* memory = Memory::AllocAligned(sizeof(RangeRun), alignof(RangeRun), MemoryTag::Thread);
        if (!memory)
            Memory::OutOfMemory(sizeof(RangeRun), MemoryTag::Thread);
        m_ranges.Add(new (memory) RangeRun);
    }
    RangeRun* range = m_ranges[m_rangesUsed++];
    range->Set(run, slice);
    range->m_group = m_group;
    range->m_queue = u8(m_queue);
    // One entry for each runner that can have a slice; an entry taken after the last slice went
    // ends at once.
    const u32 slices = (run.count + slice - 1) / slice;
    ThreadPool::Runnable* entries[ThreadPool::kMaxRangeRunners];
    const u32 count = slices < runners ? slices : runners < ThreadPool::kMaxRangeRunners ? runners
                                                                                          : ThreadPool::kMaxRangeRunners;
    for (u32 i = 0; i < count; ++i)
        entries[i] = range;
    m_pool->EnqueueMany(count, entries);
}

u32 TaskDispatcher::Submit(u32 count, ThreadTask* first, u32 strideBytes)
{
    const u32 firstIndex = m_pendingCount;
    if (count == 0)
        return firstIndex;
    AddPending(first, count, strideBytes);
    if (count == 1 && m_batchThreshold == 0)
    {
        if (first->m_dependencyTotal == 0)
            m_pool->Enqueue(first);
        return firstIndex;
    }
    if (count >= kRangeTasks && m_pool->GetWorkerCount() != 0)
    {
        // What the ready buffer held goes first, as it would have in a batch before this run.
        HandOverReady();
        HandOverRange(m_pending.Last());
        return firstIndex;
    }
    // The ready tasks are sorted out a run at a time on the stack and each run appended at once,
    // rather than each task on its own.
    constexpr u32 kRun = 64;
    ThreadPool::Runnable* ready[kRun];
    u8* address = reinterpret_cast<u8*>(first);
    for (u32 done = 0; done < count;)
    {
        const u32 run = count - done < kRun ? count - done : kRun;
        u32 readyCount = 0;
        for (u32 i = 0; i < run; ++i, address += strideBytes)
        {
            ThreadTask* task = reinterpret_cast<ThreadTask*>(address);
            ready[readyCount] = task;
            // One with dependencies is enqueued by its last predecessor.
            readyCount += task->m_dependencyTotal == 0 ? 1 : 0;
        }
        m_ready.AppendRange(ready, readyCount);
        done += run;
        // A long submission hands its ready tasks over as it goes, so that the workers start on
        // the first ones while the rest are sorted.
        if (m_ready.Count() >= kHandOverRun && m_ready.Count() >= m_batchThreshold)
            HandOverReady();
    }
    if (m_ready.Count() >= m_batchThreshold)
        HandOverReady();
    return firstIndex;
}

void TaskDispatcher::Flush(bool complete)
{
    if (m_pending.IsEmpty())
        return;
    HandOverReady();
    // The scan position: a run and a task within it. Hooks may submit more runs meanwhile.
    u32 run = 0;
    u32 at = 0;
    while (run < m_pending.Count())
    {
        while (run < m_pending.Count())
        {
            ThreadTask* task = m_pending[run].At(at);
            if (!task->IsDone())
                break;
            if (complete)
            {
                task->m_dispatcher = nullptr;
                task->OnFlushed(this);
            }
            if (++at == m_pending[run].count)
            {
                ++run;
                at = 0;
            }
        }
        HandOverReady(); // hooks may have submitted tasks
        u32 ran = 0;
        while (m_pool->TryRunSeveral(m_queue) != 0)
            ++ran;
        if (ran == 0 && m_pool->GetOutstanding(m_group) != 0)
            m_pool->TryCompleteGroup(m_group);
    }
    m_pool->WaitGroup(m_group);
    m_rangesUsed = 0; // every range has been run out
    if (complete)
    {
        m_pending.Resize(0);
        m_pendingCount = 0;
    }
}
