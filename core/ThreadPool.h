#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/WaitHandle.h"

#include <atomic>

class Thread;
class ThreadTask;

// Worker threads with two levels of locked first-in-first-out queues (0 low, 1 high) and
// completion groups. Any thread may enqueue tasks and wait for a group, running queued tasks
// itself while it waits. A pool without workers runs every task at once on the enqueuing thread,
// so the same code works single-threaded.
//
// Each level is one shared queue, which takes the tasks of threads outside the pool, plus one
// queue per worker, which takes the tasks that worker enqueues (the dependents its tasks release)
// and the runs of tasks it moves from the shared queue or from a busy sibling. Every taker looks
// at all the high queues before any low one, and each queue hands out its oldest task first. A
// worker therefore meets the others only when its own queue runs dry, instead of on every task.
// Order across queues of one level is not kept: a worker takes from its own queue before the
// shared one, so a task that a running task enqueued may start before an older one from outside.
// A taker takes a few of the oldest tasks of one queue under one lock and runs them in order; low
// tasks it still holds when a high task is queued go back to the front of their queue, so the
// high queues are still served first.
//
// Workers, waiters and submitters meet only through the queue locks (one at a time, never
// nested), the work semaphore, the group semaphores and interlocked counters. The work semaphore
// is released only while a worker waits on it or is about to, and a worker publishes the
// completions of a run of tasks of one group together; both keep the per-task cost to a few
// uncontended instructions while the workers are busy. The pool's own fields, which every taker
// reads, take whole cache lines, so that what its owner keeps beside it is never written on them.
class alignas(64) ThreadPool final
{
public:
    // A unit of work. The group index is read before Run, since work that Run triggers may
    // enqueue the task again or free it.
    class Runnable
    {
    public:
        virtual ~Runnable() = default;
        virtual void Run(ThreadPool* pool) = 0;

        u8 m_group = 0;
        u8 m_queue = 0; // 0 low, 1 high
    };

    // Called on each worker as it starts and as it ends.
    using WorkerCallback = void (*)(ThreadPool* pool, void* context);

    static constexpr u32 kQueueCount = 2;
    // The most runners of one range: the workers (at most the 6 a pool keeps inline, and a few
    // more) and the thread that flushes.
    static constexpr u32 kMaxRangeRunners = 16;
    static constexpr u32 kNotWorker = ~0u;

    // Two workers at the given priority level; the group count is raised to at least 1.
    ThreadPool(u32 groupCount, u32 priorityLevel, const char* name);
    // Two groups and workerCount workers (0 allowed) at normal priority, with callbacks.
    ThreadPool(u32 workerCount, WorkerCallback start, WorkerCallback exit, void* context, const char* name);
    // Lets every group complete, then stops and deletes the workers.
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void Enqueue(Runnable* task);
    // All tasks of one call share the first task's group and queue.
    void EnqueueMany(u32 count, Runnable* const* tasks);

    // Runs the oldest task of the queues from 1 down to lowestQueue; false when none was run.
    bool TryRunOne(u32 lowestQueue);
    // As TryRunOne, but takes several of the oldest tasks of that queue together (a fair part of
    // the shared queue, half of a worker's at most kHeldTasks) and runs them in order, handing
    // back the low ones left when a high task is queued. Answers how many it ran.
    u32 TryRunSeveral(u32 lowestQueue);

    // Returns when every task counted as outstanding in the group has completed.
    void WaitGroup(u32 group);
    // One pass of WaitGroup: waits for at least one completion and answers whether the group
    // completed.
    bool TryCompleteGroup(u32 group);
    // Runs queued tasks of lowestQueue and above while the group has outstanding tasks.
    void WaitForPriority(u32 group, u32 lowestQueue);

    // Marks the finished task's results visible, then counts down each dependent and enqueues
    // those whose last predecessor this was, re-arming their counts for the next run.
    static void ReleaseDependents(ThreadTask* task, ThreadPool* pool);

    u32 GetWorkerCount() const { return m_workers.Count(); }
    u32 GetGroupCount() const { return m_groupCount; }
    u32 GetOutstanding(u32 group) const { return m_groups[group].outstanding.load(std::memory_order_acquire); }
    const char* GetName() const { return m_name; }

private:
    static constexpr u32 kCacheLine = 64;
    // The most tasks a taker holds out of the queues at once: taking them under one lock spares a
    // lock per task, while few enough stay out of reach of an idle sibling.
    static constexpr u32 kHeldTasks = 8;
    // Held tasks are out of every other taker's reach, for a whole time slice when the holder is
    // switched out, so a taker holds several only while they run short: below this many ticks of
    // the time-stamp counter each, on average.
    static constexpr u64 kShortTaskTicks = 4096;

    // How many tasks a worker holds at its next take: kHeldTasks while the ones it held last ran
    // short, one at a time once they ran long.
    struct HoldLimit
    {
        u64 since = 0;
        bool shortTasks = true;
        // Called as the worker takes tasks again, with how many it ran since the last take.
        u32 Next(u32 ran);
    };

    struct alignas(128) Group
    {
        Semaphore completion;
        std::atomic<u32> outstanding{0};
        std::atomic<u32> completed{0};
    };

    // First-in-first-out ring of task pointers under its own lock; starts with room for 8 and
    // doubles when full, keeping order. A null entry is a worker's stop signal. The lock and the
    // ring's fields take one cache line and the size hint the next, so that the idle workers
    // polling the hint do not take the line the owner's lock is on; the ring itself is whole
    // cache lines of its own.
    class alignas(kCacheLine) LockedQueue final
    {
    public:
        LockedQueue() = default;
        ~LockedQueue();
        LockedQueue(const LockedQueue&) = delete;
        LockedQueue& operator=(const LockedQueue&) = delete;

        // Tasks only; a worker's stop signal goes through PushStop.
        void Push(Runnable* const* tasks, u32 count);
        void PushStop();
        // Puts tasks taken from this queue back ahead of its entries, in their order.
        void PushFront(Runnable* const* tasks, u32 count);
        // False when empty.
        bool Pop(Runnable*& task);
        // Takes the oldest entries, up to max and at most a 1/share part (rounded up) of the
        // queue, into out; a stop signal comes alone and ends a run. Answers how many it took.
        u32 PopRun(Runnable** out, u32 max, u32 share);
        bool LooksEmpty() const { return m_size.load(std::memory_order_relaxed) == 0; }

    private:
        void Grow();

        Platform::ShortLockObject m_lock;
        Runnable** m_ring = nullptr;
        u32 m_head = 0;
        u32 m_count = 0;
        u32 m_capacity = 0;
        u32 m_stops = 0; // stop signals among the entries
        alignas(kCacheLine) std::atomic<u32> m_size{0}; // a hint read without the lock
    };

    // What every worker writes as it goes to sleep and wakes, apart from the fields they only read.
    struct alignas(kCacheLine) Idle
    {
        Semaphore work;
        std::atomic<u32> active{0}; // workers not waiting for work
    };

    // One queue per level.
    struct QueueSet
    {
        LockedQueue level[kQueueCount];
    };

    void Construct(u32 groupCount);
    void AllocateQueues(u32 workerCount);
    void StartWorkers(u32 workerCount, u32 priorityLevel);
    u32 WorkerMain(Thread* thread);
    void WorkerLoop(u32 self);
    void RunTask(Runnable* task);
    // The calling thread's index among this pool's workers, or kNotWorker.
    u32 CallerWorker() const;
    // Where the calling thread's tasks of one level go.
    LockedQueue& QueueFor(u32 level);
    // The next tasks for worker self, high level first: up to limit from its own queue, or from a
    // run taken from the shared queue or a sibling, the oldest first; level tells where they came
    // from. Answers how many it took, 0 when every queue looked empty.
    u32 TakeForWorker(u32 self, Runnable** held, u32 limit, u32& level);
    // Takes a run of tasks from source, keeps the oldest (up to limit) in held and moves the rest
    // into worker self's queue. Answers how many it kept.
    u32 TakeRun(LockedQueue& source, u32 self, u32 level, u32 share, Runnable** held, u32 limit);
    bool AnyQueued() const;
    // Whether a high-level queue looks non-empty: a taker holding low tasks hands them back then.
    bool AnyHighQueued() const;
    // Releases the work semaphore by count when a worker waits for work or is about to.
    void WakeWorkers(u32 count);
    // Counts `count` completed tasks of the group and wakes its waiters.
    void PublishCompleted(u32 group, u32 count);

    Semaphore* m_started = nullptr;
    u32 m_groupCount = 1;
    Group* m_groups = nullptr;
    Thread* m_workerBuffer[6] = {};
    Array<Thread*> m_workers;
    u32 m_workerCount = 0;
    Idle* m_idle = nullptr;
    // The workers' queue sets, then the shared one (index = worker count).
    QueueSet* m_queueSets = nullptr;
    u32 m_queueSetCount = 0;
    QueueSet* m_shared = nullptr;
    std::atomic<u32> m_nextWorkerIndex{0};
    WorkerCallback m_startCallback = nullptr;
    WorkerCallback m_exitCallback = nullptr;
    void* m_callbackContext = nullptr;
    const char* m_name = nullptr;
};
