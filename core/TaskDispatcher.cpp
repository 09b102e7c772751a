#include "core/TaskDispatcher.h"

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
      m_ready(m_readyBuffer, 8, MemoryTag::Thread), m_pending(MemoryTag::Thread)
{
    m_pending.Reserve(1024);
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
            dispatcher->m_pending.Add(finished);
    }
}

void TaskDispatcher::HandOverReady()
{
    if (m_ready.IsEmpty())
        return;
    m_pool->EnqueueMany(m_ready.Count(), m_ready.Data());
    m_ready.Resize(0);
}

u32 TaskDispatcher::Submit(u32 count, ThreadTask* first, u32 strideBytes)
{
    const u32 firstIndex = m_pending.Count();
    if (count == 1 && m_batchThreshold == 0)
    {
        m_pending.Add(first);
        if (first->m_dependencyTotal == 0)
            m_pool->Enqueue(first);
        return firstIndex;
    }
    // The tasks are recorded and sorted into the ready ones a run at a time on the stack, and
    // each run appended to the two lists at once, rather than each task to each list.
    constexpr u32 kRun = 64;
    ThreadTask* recorded[kRun];
    ThreadPool::Runnable* ready[kRun];
    u8* address = reinterpret_cast<u8*>(first);
    for (u32 done = 0; done < count;)
    {
        const u32 run = count - done < kRun ? count - done : kRun;
        u32 readyCount = 0;
        for (u32 i = 0; i < run; ++i, address += strideBytes)
        {
            ThreadTask* task = reinterpret_cast<ThreadTask*>(address);
            recorded[i] = task;
            ready[readyCount] = task;
            // One with dependencies is enqueued by its last predecessor.
            readyCount += task->m_dependencyTotal == 0 ? 1 : 0;
        }
        m_pending.AppendRange(recorded, run);
        m_ready.AppendRange(ready, readyCount);
        done += run;
        // A long submission hands its ready tasks over as it goes, so that the workers start on
        // the first ones while the rest are recorded.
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
    u32 scan = 0;
    while (scan < m_pending.Count())
    {
        while (scan < m_pending.Count() && m_pending[scan]->IsDone())
        {
            if (complete)
            {
                ThreadTask* task = m_pending[scan];
                task->m_dispatcher = nullptr;
                task->OnFlushed(this);
            }
            ++scan;
        }
        HandOverReady(); // hooks may have submitted tasks
        u32 ran = 0;
        while (m_pool->TryRunSeveral(m_queue) != 0)
            ++ran;
        if (ran == 0 && m_pool->GetOutstanding(m_group) != 0)
            m_pool->TryCompleteGroup(m_group);
    }
    m_pool->WaitGroup(m_group);
    if (complete)
        m_pending.Resize(0);
}
