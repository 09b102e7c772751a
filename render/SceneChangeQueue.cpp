/*
 * Hands scene changes from the threads that queue them to the one that applies them. Apply and
 * Discard swap the whole list out under the queue lock and run the callbacks with only the
 * application lock held, so producers never wait for a callback.
 */
#include "render/SceneChangeQueue.h"

#include "core/Timer.h"
#include "platform/PlatformTime.h"

SceneChangeQueue& SceneChangeQueue::Get()
{
    static SceneChangeQueue s_queue;
    return s_queue;
}

void SceneChangeQueue::Queue(const SceneChange& change)
{
    ScopedLock hold(m_queueLock);
    m_queue.Add(change);
}

void SceneChangeQueue::SetApplier(s32 kind, Applier applier)
{
    if (kind >= 0 && kind < kKinds)
        m_appliers[kind] = applier;
}

u32 SceneChangeQueue::Pending()
{
    ScopedLock hold(m_queueLock);
    return m_queue.Count();
}

u32 SceneChangeQueue::Apply(bool budget)
{
    ScopedLock applying(m_applyLock);
    Array<SceneChange> taken(MemoryTag::SceneGraph);
    {
        ScopedLock hold(m_queueLock);
        if (m_queue.IsEmpty())
            return 0;
        taken.Swap(m_queue);
    }
    Array<SceneChange> deferred(MemoryTag::SceneGraph);
    const u64 start = Platform::ReadTimeStampCounter();
    u32 applied = 0;
    for (u32 i = 0; i < taken.Count(); ++i)
    {
        // The time is read between records, never within one: a record begun at 0.03 s runs to its
        // end, even past the budget.
        const double elapsed = double(Platform::ReadTimeStampCounter() - start) * Timer::SecondsPerTick;
        if (budget && elapsed >= kBudgetSeconds)
        {
            deferred.AppendRange(taken.Data() + i, taken.Count() - i);
            break;
        }
        const SceneChange& change = taken[i];
        const Applier applier = change.kind >= 0 && change.kind < kKinds ? m_appliers[change.kind] : nullptr;
        if (applier && !applier(change))
            deferred.Add(change);
        else
            ++applied;
    }
    if (!deferred.IsEmpty())
    {
        ScopedLock hold(m_queueLock);
        // Older records go first: if B was deferred and D queued meanwhile, the queue becomes B,
        // D.
        deferred.AppendRange(m_queue.Data(), m_queue.Count());
        m_queue.Swap(deferred);
    }
    return applied;
}

void SceneChangeQueue::Discard(void (*drop)(const SceneChange& change))
{
    // Waits for a running Apply, whose deferred records would otherwise return to the queue after
    // it was emptied.
    ScopedLock applying(m_applyLock);
    Array<SceneChange> taken(MemoryTag::SceneGraph);
    {
        ScopedLock hold(m_queueLock);
        taken.Swap(m_queue);
    }
    for (const SceneChange& change : taken)
        drop(change);
}
