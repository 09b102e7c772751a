#pragma once

#include "core/Array.h"
#include "core/ThreadPool.h"

#include <atomic>

class TaskDispatcher;

// A task in a dependency graph run by a TaskDispatcher. The creator links the graph with
// AddDependency, prepares each root with the dispatcher and submits the roots; a task's Run must
// end with Finish, which enqueues the dependents whose last predecessor it was and marks the task
// done. Remaining counts re-arm themselves, so the same graph can be prepared and submitted again
// once a complete flush has reported it.
class ThreadTask : public ThreadPool::Runnable
{
public:
    ThreadTask() : m_dependents(MemoryTag::Thread) {}

    // Called on the flushing thread after the task is done; the dispatcher link is already clear.
    virtual void OnFlushed(TaskDispatcher* /*dispatcher*/) {}

    // successor runs only after predecessor. Not while either is in flight.
    static void AddDependency(ThreadTask* predecessor, ThreadTask* successor);

    // Links the task (and, through AddChildTasks, every dependent not yet linked) to the
    // dispatcher, clears its done flag and gives it the dispatcher's group and queue.
    static void Prepare(ThreadTask* task, TaskDispatcher* dispatcher);

    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    TaskDispatcher* GetDispatcher() const { return m_dispatcher; }
    u32 GetDependencyTotal() const { return m_dependencyTotal; }
    u32 GetRemaining() const { return m_remaining.load(std::memory_order_acquire); }
    const Array<ThreadTask*>& GetDependents() const { return m_dependents; }

protected:
    // The end of every Run: releases the dependents, then marks the task done. Inline, since an
    // empty task is little more than this.
    void Finish(ThreadPool* pool)
    {
        if (!m_dependents.IsEmpty())
            ThreadPool::ReleaseDependents(this, pool);
        m_done.store(true, std::memory_order_release);
    }

private:
    friend class ThreadPool;
    friend class TaskDispatcher;

    std::atomic<bool> m_done{false};
    TaskDispatcher* m_dispatcher = nullptr;
    u32 m_dependencyTotal = 0;
    std::atomic<u32> m_remaining{0};
    Array<ThreadTask*> m_dependents;
};

// Runs graphs of ThreadTasks on a pool: records every run of tasks it submits, hands ready tasks to
// the pool in batches of its threshold (a long run as a range the workers take slices of), and at a
// flush waits for all of them and reports each to its OnFlushed hook on the flushing thread. A dispatcher belongs to one thread: Submit, AddChildTasks
// and Flush are called only by its owner. It takes whole cache lines, so that its lists and ready
// buffer, which the owner writes on every submission, share no line with the pool the workers read.
class alignas(64) TaskDispatcher final
{
public:
    using ThreadTask = ::ThreadTask;

    TaskDispatcher(u32 group, u32 queue, u32 batchThreshold, ThreadPool* pool, void* context);

    ~TaskDispatcher();

    TaskDispatcher(const TaskDispatcher&) = delete;
    TaskDispatcher& operator=(const TaskDispatcher&) = delete;

    // Prepares and records every dependent of the task not yet linked to a dispatcher, each after
    // its own dependents.
    static void AddChildTasks(ThreadTask* task, TaskDispatcher* dispatcher);

    // Records count tasks (first, then each strideBytes further) as one run; tasks without
    // dependencies are ready and go to the pool: one task at threshold 0 at once, a run of at least
    // kRangeTasks on a pool with workers as a range, otherwise in batches once the ready buffer
    // reaches the threshold. Answers the pending index of the first task.
    u32 Submit(u32 count, ThreadTask* first, u32 strideBytes);
    u32 Submit(ThreadTask* task) { return Submit(1, task, 0); }

    // Waits for every recorded task, helping the pool meanwhile. With complete set, each task's
    // OnFlushed runs once, tasks the hooks submit join the same flush, and the record empties;
    // without it no hook runs and the record stays.
    void Flush(bool complete);

    u32 GetGroup() const { return m_group; }
    u32 GetQueue() const { return m_queue; }
    ThreadPool* GetPool() const { return m_pool; }
    void* GetContext() const { return m_context; }
    u32 GetPendingCount() const { return m_pendingCount; }
    u32 GetReadyCount() const { return m_ready.Count(); }

private:
    // The most ready tasks one submission holds back before handing them over. Each hand-over takes
    // the shared queue's lock against the workers taking from it, so a long submission of short
    // tasks is bound by hand-overs: runs of 512 rather than 128 took a tenth off 10,000 empty tasks
    // on two workers, and the workers still start a few microseconds into the submission.
    static constexpr u32 kHandOverRun = 512;

    // The shortest submitted run handed over as a range rather than task by task.
    static constexpr u32 kRangeTasks = 64;

    // Tasks submitted together: first, then each stride bytes further.
    struct PendingRun
    {
        ThreadTask* first;
        u32 count;
        u32 stride;
        ThreadTask* At(u32 index) const
        {
            return reinterpret_cast<ThreadTask*>(reinterpret_cast<u8*>(first) + size_t(index) * stride);
        }
    };

    // The ready tasks of a run, handed to the pool as a few entries that share it: each runner
    // takes the next slice until none is left, so an idle worker steals slices of the range, not
    // single tasks, and the queues see a few entries for a whole run. Tasks with dependencies are
    // left to their last predecessor. The cursor has a cache line of its own.
    class alignas(64) RangeRun final : public ThreadPool::Runnable
    {
    public:
        void Set(const PendingRun& run, u32 slice);
        void Run(ThreadPool* pool) override;

    private:
        PendingRun m_run = {};
        u32 m_slice = 1;
        alignas(64) std::atomic<u32> m_next{0};
    };

    void AddPending(ThreadTask* first, u32 count, u32 stride);
    void HandOverReady();
    void HandOverRange(const PendingRun& run);

    u8 m_group;
    u32 m_queue;
    ThreadPool* m_pool;
    void* m_context;
    u32 m_batchThreshold;
    ThreadPool::Runnable* m_readyBuffer[8] = {};
    Array<ThreadPool::Runnable*> m_ready;
    Array<PendingRun> m_pending;
    u32 m_pendingCount = 0;
    // Ranges handed over since the last flush; the objects are kept for the next ones.
    Array<RangeRun*> m_ranges;
    u32 m_rangesUsed = 0;
};

// Runs a member of an object as a task; an optional member is called when the task is flushed.
template <class T>
class TaskInstance final : public ThreadTask
{
public:
    using RunMember = void (T::*)(TaskInstance* task);
    using FlushMember = void (T::*)(TaskDispatcher* dispatcher, TaskInstance* task);

    TaskInstance(T* object, RunMember run, FlushMember flush = nullptr) : m_object(object), m_run(run), m_flush(flush)
    {
    }

    void Run(ThreadPool* pool) override
    {
        (m_object->*m_run)(this);
        Finish(pool);
    }

    void OnFlushed(TaskDispatcher* dispatcher) override
    {
        if (m_flush)
            (m_object->*m_flush)(dispatcher, this);
    }

    T* GetObject() const { return m_object; }

private:
    T* m_object;
    RunMember m_run;
    FlushMember m_flush;
};

// Runs a member over a batch of objects in order as one task; when flushed, calls the flush
// member on each object (with no dispatcher) and empties the batch.
template <class T>
class TaskBatch final : public ThreadTask
{
public:
    using RunMember = void (T::*)(TaskBatch* task);
    using FlushMember = void (T::*)(TaskDispatcher* dispatcher, TaskBatch* task);

    TaskBatch(RunMember run, FlushMember flush = nullptr) : m_objects(MemoryTag::Thread), m_run(run), m_flush(flush) {}

    void Add(T* object) { m_objects.Add(object); }
    const Array<T*>& GetObjects() const { return m_objects; }

    void Run(ThreadPool* pool) override
    {
        for (T* object : m_objects)
            (object->*m_run)(this);
        Finish(pool);
    }

    void OnFlushed(TaskDispatcher* /*dispatcher*/) override
    {
        if (m_flush)
        {
            for (T* object : m_objects)
                (object->*m_flush)(nullptr, this);
        }
        m_objects.Resize(0);
    }

private:
    Array<T*> m_objects;
    RunMember m_run;
    FlushMember m_flush;
};
