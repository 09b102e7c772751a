/*
 * Runs task graphs through a thread pool and a dispatcher and checks that tasks run once, after
 * their predecessors, and are reported once. The usual order is AddDependency once, then per round
 * Prepare on each root, Submit, and Flush(true), which waits and calls OnFlushed on the flushing
 * thread. Successors are not submitted by hand: Prepare records them and the Finish of their last
 * predecessor releases them. Run may execute on any worker, so what it writes is atomic or
 * confined to a single worker, while the flush counters are plain.
 */
#include "core/TaskDispatcher.h"

#include "core/Thread.h"
#include "core/ThreadScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Records how often and in which order it ran, and whether its predecessors had run first.
struct GraphTask final : ThreadTask
{
    // Shared by all graph tasks and only ever counting up. The first value handed out is 1, which
    // leaves 0 free to mean that a task has not run in this round.
    static inline std::atomic<u64> s_clock{0};

    std::vector<GraphTask*> predecessors;
    std::atomic<u64> order{0};
    std::atomic<u32> runs{0};
    std::atomic<u32> early{0}; // runs that started before a predecessor had finished
    // Plain fields are enough here because the hook runs on the thread that calls Flush, which the
    // tests confirm through flushThread.
    u32 flushes = 0;
    u64 flushThread = 0;
    bool doneWhenFlushed = true;

    void Run(ThreadPool* pool) override
    {
        for (GraphTask* p : predecessors)
            if (p->order.load(std::memory_order_acquire) == 0)
                early.fetch_add(1);
        runs.fetch_add(1);
        // Must come before Finish, since Finish may start a successor on another worker at once,
        // and that successor would find 0 here and count itself as early. The release pairs with
        // the acquire load in the loop above.
        order.store(++s_clock, std::memory_order_release);
        Finish(pool);
    }

    void OnFlushed(TaskDispatcher* dispatcher) override
    {
        ++flushes;
        flushThread = Platform::GetCurrentThreadId();
        // Once false it stays false, so one bad flush in any round is still seen at the end. By
        // the time the hook runs, the task must be done and detached from its dispatcher.
        doneWhenFlushed = doneWhenFlushed && IsDone() && GetDispatcher() == nullptr && dispatcher != nullptr;
    }
};

struct Graph
{
    // Held by pointer so that the addresses in predecessors and roots stay valid while the vector
    // grows.
    std::vector<std::unique_ptr<GraphTask>> tasks;
    std::vector<GraphTask*> roots;
};

// Each task depends on up to three random earlier ones.
Graph MakeGraph(u32 count, u32 seed)
{
    Graph graph;
    std::mt19937 random(seed);
    for (u32 i = 0; i < count; ++i)
    {
        graph.tasks.push_back(std::make_unique<GraphTask>());
        GraphTask* task = graph.tasks.back().get();
        // The first task gets no predecessors, which also keeps the modulo by i below from
        // dividing by zero.
        const u32 wanted = i == 0 ? 0 : random() % 4;
        for (u32 k = 0; k < wanted; ++k)
        {
            GraphTask* p = graph.tasks[random() % i].get();
            // A predecessor drawn twice is linked once, so a task may end up with fewer than it
            // wanted.
            if (std::find(task->predecessors.begin(), task->predecessors.end(), p) != task->predecessors.end())
                continue;
            task->predecessors.push_back(p);
            ThreadTask::AddDependency(p, task);
        }
        // Only tasks without predecessors are submitted by hand.
        if (task->predecessors.empty())
            graph.roots.push_back(task);
    }
    return graph;
}

void RunRound(Graph& graph, TaskDispatcher& dispatcher)
{
    // Nothing runs between rounds, so relaxed stores will do. The run and flush counters are not
    // reset; they are compared with the round number instead.
    for (auto& task : graph.tasks)
        task->order.store(0, std::memory_order_relaxed);
    for (GraphTask* root : graph.roots)
    {
        // Earlier roots may already be running while later ones are prepared, so recording
        // successors has to work alongside running tasks.
        ThreadTask::Prepare(root, &dispatcher);
        dispatcher.Submit(root);
    }
    dispatcher.Flush(true);
}

struct Config
{
    // Zero is a valid choice: tasks then run on the calling thread.
    u32 workers;
    u32 threshold;
};

class RandomGraphTest : public testing::TestWithParam<Config>
{
};

TEST_P(RandomGraphTest, EveryTaskRunsOnceAfterItsPredecessorsInEveryRound)
{
    const Config config = GetParam();
    ThreadPool pool(config.workers, nullptr, nullptr, nullptr, "Sim");
    TaskDispatcher dispatcher(0, 0, config.threshold, &pool, nullptr);
    // The sum differs for each of the nine configurations, so each one gets its own graph, the
    // same in every run.
    Graph graph = MakeGraph(10000, 1234 + config.workers * 7 + config.threshold);
    ASSERT_GT(graph.roots.size(), 1u);

    const u64 self = Platform::GetCurrentThreadId();
    // The second round reuses the links without adding them again, which works only if each task
    // has been re-armed.
    for (u32 round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE(round);
        RunRound(graph, dispatcher);
        EXPECT_EQ(dispatcher.GetPendingCount(), 0u);
        EXPECT_EQ(pool.GetOutstanding(0), 0u);
        u32 wrong = 0;
        for (auto& task : graph.tasks)
        {
            // Each task adds at most 1 however many conditions fail. The last condition checks
            // that the counter of open predecessors is back at its full value.
            wrong += task->runs.load() != round || task->early.load() != 0 || task->flushes != round ||
                     task->flushThread != self || !task->doneWhenFlushed ||
                     task->GetRemaining() != task->GetDependencyTotal();
        }
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(WorkersAndThresholds, RandomGraphTest,
                         testing::Values(Config{0, 0}, Config{0, 4}, Config{0, 6}, Config{2, 0}, Config{2, 4},
                                         Config{2, 6}, Config{4, 0}, Config{4, 4}, Config{4, 6}),
                         [](const testing::TestParamInfo<Config>& param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, giving for example Workers2Threshold4.
                             return "Workers" + std::to_string(param.param.workers) + "Threshold" +
                                    std::to_string(param.param.threshold);
                         });

// One submission of a long run of roots (handed to the workers as a range they take slices of),
// with joins that each wait for two of them.
TEST(TaskDispatcherTest, LongRunSubmittedOnceRunsAndReportsEveryTaskOnce)
{
    for (u32 workers : {0u, 2u, 4u})
    {
        SCOPED_TRACE(workers);
        ThreadPool pool(workers, nullptr, nullptr, nullptr, "Sim");
        TaskDispatcher dispatcher(0, 0, 4, &pool, nullptr);
        constexpr u32 kRoots = 1000;
        constexpr u32 kJoins = kRoots / 10;
        // The roots must lie in one contiguous array because Submit walks them with a byte stride.
        std::unique_ptr<GraphTask[]> roots(new GraphTask[kRoots]);
        std::unique_ptr<GraphTask[]> joins(new GraphTask[kJoins]);
        // Join j waits for roots 10j and 10j + 5; the last one, 99, uses 990 and 995. The other
        // roots have no successors.
        for (u32 j = 0; j < kJoins; ++j)
            for (GraphTask* p : {&roots[10 * j], &roots[10 * j + 5]})
            {
                joins[j].predecessors.push_back(p);
                ThreadTask::AddDependency(p, &joins[j]);
            }
        const u64 self = Platform::GetCurrentThreadId();
        for (u32 round = 1; round <= 2; ++round)
        {
            for (u32 i = 0; i < kRoots; ++i)
                ThreadTask::Prepare(&roots[i], &dispatcher);
            // Submit returns how many tasks were on record before the call. Here those are the 100
            // joins, recorded while the roots were prepared.
            EXPECT_EQ(dispatcher.Submit(kRoots, &roots[0], sizeof(GraphTask)), kJoins);
            // Flush(false) waits and reports nothing; the record stays for Flush(true).
            dispatcher.Flush(false);
            EXPECT_EQ(dispatcher.GetPendingCount(), kRoots + kJoins);
            // Still the count from the previous round, since nothing has been reported yet in this
            // one.
            EXPECT_EQ(roots[0].flushes, round - 1);
            dispatcher.Flush(true);
            EXPECT_EQ(dispatcher.GetPendingCount(), 0u);
            EXPECT_EQ(pool.GetOutstanding(0), 0u);
            u32 wrong = 0;
            for (GraphTask* task : {roots.get(), joins.get()})
                for (u32 i = 0; i < (task == roots.get() ? kRoots : kJoins); ++i)
                    wrong += task[i].runs.load() != round || task[i].early.load() != 0 || task[i].flushes != round ||
                             task[i].flushThread != self || !task[i].doneWhenFlushed;
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// A task that blocks until the test lets it go.
struct GatedTask final : ThreadTask
{
    // Null means the task does not wait.
    std::atomic<bool>* gate = nullptr;
    std::atomic<u32> runs{0};
    u32 flushes = 0;
    void Run(ThreadPool* pool) override
    {
        while (gate && !gate->load())
            std::this_thread::yield();
        runs.fetch_add(1);
        Finish(pool);
    }
    void OnFlushed(TaskDispatcher*) override { ++flushes; }
};

TEST(TaskDispatcherTest, PoolWithoutWorkersRunsOnTheCallingThread)
{
    ThreadPool pool(0, nullptr, nullptr, nullptr, "Sim");
    EXPECT_EQ(pool.GetWorkerCount(), 0u);
    EXPECT_EQ(pool.GetGroupCount(), 2u);
    // Goes straight to the pool, without Prepare or a dispatcher, so Finish has to cope with a
    // task that belongs to none.
    GatedTask task;
    pool.Enqueue(&task);
    EXPECT_EQ(task.runs.load(), 1u); // ran inside Enqueue
    EXPECT_EQ(pool.GetOutstanding(0), 0u);
    pool.WaitGroup(0); // returns at once
    EXPECT_FALSE(pool.TryRunOne(0));
}

// Logs its id when it runs; may wait for a gate first and enqueue follow-ups from its worker.
struct LoggedTask final : ThreadPool::Runnable
{
    std::vector<int>* log = nullptr;
    int id = 0;
    std::atomic<bool>* gate = nullptr;
    // Tells the test that the worker has taken this task and is now stuck at the gate.
    std::atomic<bool> started{false};
    std::vector<LoggedTask*> followUps;

    void Run(ThreadPool* pool) override
    {
        started = true;
        while (gate && !gate->load())
            std::this_thread::yield();
        log->push_back(id); // one worker: no other thread writes the log meanwhile
        for (LoggedTask* task : followUps)
            pool->Enqueue(task);
    }
};

TEST(TaskDispatcherTest, HighQueueFirstThenOldestFirst)
{
    // One worker, held by a gated task while the others are queued from outside; then a task
    // that queues a low and a high task from the worker itself while an older low task waits.
    ThreadPool pool(1, nullptr, nullptr, nullptr, "Sim");
    std::vector<int> log;
    std::atomic<bool> open{false};
    LoggedTask tasks[12];
    for (int i = 0; i < 12; ++i)
    {
        tasks[i].log = &log;
        tasks[i].id = i;
    }
    // Occupies the only worker. Waiting for started matters: if the blocker were still queued, a
    // high task enqueued next could overtake it and the expected order would not hold.
    auto hold = [&](LoggedTask& blocker)
    {
        open = false;
        blocker.gate = &open;
        pool.Enqueue(&blocker);
        while (!blocker.started)
            std::this_thread::yield();
    };

    hold(tasks[0]);
    for (int i : {1, 2, 3, 4, 5, 6})
    {
        tasks[i].m_queue = u8(i % 2); // even ids low, odd ids high
        pool.Enqueue(&tasks[i]);
    }
    open = true;
    pool.WaitGroup(0);
    // After the blocker come the high tasks 1, 3, 5 and then the low ones 2, 4, 6, each group in
    // the order it was queued.
    EXPECT_EQ(log, (std::vector<int>{0, 1, 3, 5, 2, 4, 6}));

    log.clear();
    hold(tasks[7]);
    tasks[8].followUps = {&tasks[10], &tasks[11]}; // low, then high
    tasks[11].m_queue = 1;
    pool.Enqueue(&tasks[8]);
    pool.Enqueue(&tasks[9]);
    open = true;
    pool.WaitGroup(0);
    ASSERT_EQ(log.size(), 5u);
    // Task 8 is older than 9 and runs first, then its high follow-up 11 passes both low tasks.
    EXPECT_EQ(std::vector<int>(log.begin(), log.begin() + 3), (std::vector<int>{7, 8, 11}));
    // The order of 9, queued from outside, and 10, queued by the worker, is left open, so the pair
    // is compared by its smaller and larger id.
    EXPECT_EQ(std::min(log[3], log[4]), 9);
    EXPECT_EQ(std::max(log[3], log[4]), 10);
}

TEST(TaskDispatcherTest, ThresholdHoldsReadyTasksUntilReachedOrFlushed)
{
    ThreadPool pool(2, nullptr, nullptr, nullptr, "Sim");
    // The second argument ends up in m_queue of the submitted tasks; the third is how many ready
    // tasks make up a batch.
    TaskDispatcher dispatcher(0, 1, 6, &pool, nullptr);
    GatedTask tasks[7];
    for (int i = 0; i < 5; ++i)
    {
        ThreadTask::Prepare(&tasks[i], &dispatcher);
        // Earlier tasks stay on record until a completing flush, so the result counts up from 0 to
        // 4.
        EXPECT_EQ(dispatcher.Submit(&tasks[i]), u32(i));
        EXPECT_EQ(tasks[i].m_queue, 1u);
    }
    EXPECT_EQ(dispatcher.GetReadyCount(), 5u);
    // Gives the two idle workers time to pick up a task that was released too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tasks[i].runs.load(), 0u);

    ThreadTask::Prepare(&tasks[5], &dispatcher);
    dispatcher.Submit(&tasks[5]); // the sixth hands the batch over
    EXPECT_EQ(dispatcher.GetReadyCount(), 0u);

    ThreadTask::Prepare(&tasks[6], &dispatcher);
    dispatcher.Submit(&tasks[6]);
    // Counting starts again after a batch, so the seventh task is held alone.
    EXPECT_EQ(dispatcher.GetReadyCount(), 1u);
    dispatcher.Flush(true); // the flush hands over the rest
    for (GatedTask& task : tasks)
    {
        EXPECT_EQ(task.runs.load(), 1u);
        EXPECT_EQ(task.flushes, 1u);
    }
}

TEST(TaskDispatcherTest, SubmitWithStrideAndTheSameGraphAgain)
{
    ThreadPool pool(2, nullptr, nullptr, nullptr, "Sim");
    TaskDispatcher dispatcher(0, 0, 4, &pool, nullptr);
    GatedTask roots[2];
    GatedTask join;
    // Linked once, outside the loop: the links outlast the flush and serve all three rounds.
    ThreadTask::AddDependency(&roots[0], &join);
    ThreadTask::AddDependency(&roots[1], &join);
    EXPECT_EQ(join.GetDependencyTotal(), 2u);

    for (u32 round = 1; round <= 3; ++round)
    {
        ThreadTask::Prepare(&roots[0], &dispatcher);
        ThreadTask::Prepare(&roots[1], &dispatcher);
        EXPECT_EQ(dispatcher.GetPendingCount(), 1u); // the join, recorded through the first root
        // Returns 1 for the join already on record. The stride is the size of the concrete task
        // type, as the roots are passed as a plain pointer.
        EXPECT_EQ(dispatcher.Submit(2, &roots[0], sizeof(GatedTask)), 1u);
        dispatcher.Flush(true);
        EXPECT_EQ(join.runs.load(), round);
        EXPECT_EQ(join.GetRemaining(), 2u); // re-armed for the next round
        EXPECT_EQ(join.flushes, round);
    }
}

TEST(TaskDispatcherTest, JoinWaitsForBothPredecessors)
{
    ThreadPool pool(4, nullptr, nullptr, nullptr, "Sim");
    // With a threshold of 0 nothing is held back, so fast can run before any flush.
    TaskDispatcher dispatcher(0, 0, 0, &pool, nullptr);
    std::atomic<bool> open{false};
    GatedTask fast, slow, join;
    slow.gate = &open;
    ThreadTask::AddDependency(&fast, &join);
    ThreadTask::AddDependency(&slow, &join);
    ThreadTask::Prepare(&fast, &dispatcher);
    ThreadTask::Prepare(&slow, &dispatcher);
    dispatcher.Submit(&fast);
    dispatcher.Submit(&slow);
    while (fast.runs.load() == 0)
        std::this_thread::yield();
    // The run counter rises before Finish is called, so the pause leaves time for Finish to bring
    // the join from 2 down to 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(join.runs.load(), 0u);
    EXPECT_EQ(join.GetRemaining(), 1u);
    // Has to happen before the flush, which would otherwise wait forever for the gated task.
    open = true;
    dispatcher.Flush(true);
    EXPECT_EQ(join.runs.load(), 1u);
    EXPECT_EQ(join.GetRemaining(), 2u);
}

TEST(TaskDispatcherTest, FlushWithoutCompleteKeepsTheRecord)
{
    ThreadPool pool(2, nullptr, nullptr, nullptr, "Sim");
    TaskDispatcher dispatcher(0, 0, 0, &pool, nullptr);
    GatedTask tasks[3];
    for (GatedTask& task : tasks)
    {
        ThreadTask::Prepare(&task, &dispatcher);
        dispatcher.Submit(&task);
    }
    dispatcher.Flush(false);
    EXPECT_EQ(dispatcher.GetPendingCount(), 3u);
    for (GatedTask& task : tasks)
    {
        EXPECT_EQ(task.runs.load(), 1u); // waited for
        EXPECT_EQ(task.flushes, 0u);     // but not reported
        EXPECT_EQ(task.GetDispatcher(), &dispatcher);
    }
    // Nothing is left to run; this call only reports the three tasks and clears the record.
    dispatcher.Flush(true);
    EXPECT_EQ(dispatcher.GetPendingCount(), 0u);
    for (GatedTask& task : tasks)
        EXPECT_EQ(task.flushes, 1u);
}

// A hook that submits a follow-up task: it joins the same flush.
struct Spawner final : ThreadTask
{
    ThreadTask* followUp = nullptr;
    u32 flushes = 0;
    void Run(ThreadPool* pool) override { Finish(pool); }
    void OnFlushed(TaskDispatcher* dispatcher) override
    {
        ++flushes;
        if (!followUp)
            return;
        // Executed inside Flush, on the flushing thread, so the record grows while it is being
        // worked through.
        ThreadTask::Prepare(followUp, dispatcher);
        dispatcher->Submit(followUp);
        // Cleared so that a further flush of this task would not submit the follow-up again.
        followUp = nullptr;
    }
};

TEST(TaskDispatcherTest, TasksSubmittedByHooksJoinTheSameFlush)
{
    for (u32 workers : {0u, 2u})
    {
        SCOPED_TRACE(workers);
        ThreadPool pool(workers, nullptr, nullptr, nullptr, "Sim");
        // A single follow-up never reaches the threshold of 4, so the running flush itself must
        // hand it over, or the wait would not end.
        TaskDispatcher dispatcher(0, 0, 4, &pool, nullptr);
        Spawner first, second;
        GatedTask last;
        // Each hook submits the next task, so one Flush(true) has to go through three generations.
        first.followUp = &second;
        second.followUp = &last;
        ThreadTask::Prepare(&first, &dispatcher);
        dispatcher.Submit(&first);
        dispatcher.Flush(true);
        EXPECT_EQ(first.flushes, 1u);
        EXPECT_EQ(second.flushes, 1u);
        EXPECT_EQ(last.runs.load(), 1u);
        EXPECT_EQ(last.flushes, 1u);
        EXPECT_EQ(dispatcher.GetPendingCount(), 0u);
    }
}

struct Component
{
    std::atomic<u32> runs{0};
    u32 flushes = 0;
    // Starts as a value that is neither null nor a real dispatcher. The later check for null then
    // proves that the hook was called and wrote it. It must never be dereferenced.
    TaskDispatcher* flushedWith = reinterpret_cast<TaskDispatcher*>(1);
    void Update(TaskInstance<Component>*) { runs.fetch_add(1); }
    void Flushed(TaskDispatcher* dispatcher, TaskInstance<Component>*)
    {
        ++flushes;
        flushedWith = dispatcher;
    }
    void UpdateInBatch(TaskBatch<Component>*) { runs.fetch_add(1); }
    void FlushedInBatch(TaskDispatcher* dispatcher, TaskBatch<Component>*)
    {
        ++flushes;
        flushedWith = dispatcher;
    }
};

TEST(TaskDispatcherTest, InstancesAndBatchesCallTheirMembers)
{
    ThreadPool pool(2, nullptr, nullptr, nullptr, "Sim");
    TaskDispatcher dispatcher(0, 0, 0, &pool, nullptr);
    Component single;
    Component batched[3];
    TaskInstance<Component> instance(&single, &Component::Update, &Component::Flushed);
    TaskBatch<Component> batch(&Component::UpdateInBatch, &Component::FlushedInBatch);
    for (Component& c : batched)
        batch.Add(&c);
    // A batch takes part in dependencies like a single task. Only the instance is submitted, and
    // the batch follows when it finishes.
    ThreadTask::AddDependency(&instance, &batch);

    ThreadTask::Prepare(&instance, &dispatcher);
    dispatcher.Submit(&instance);
    dispatcher.Flush(true);
    EXPECT_EQ(single.runs.load(), 1u);
    EXPECT_EQ(single.flushes, 1u);
    EXPECT_EQ(single.flushedWith, &dispatcher);
    for (Component& c : batched)
    {
        EXPECT_EQ(c.runs.load(), 1u);
        EXPECT_EQ(c.flushes, 1u);
        EXPECT_EQ(c.flushedWith, nullptr); // batch members are flushed without a dispatcher
    }
    // Flushing empties the batch, so its objects must be added again before another round.
    EXPECT_EQ(batch.GetObjects().Count(), 0u);
}

TEST(TaskDispatcherTest, WorkerCallbacksAndWaitingHelpers)
{
    struct Counts
    {
        std::atomic<u32> started{0}, exited{0}, withScratch{0};
    } counts;
    // The callbacks capture nothing and reach their counters through the context pointer. Init is
    // called on the worker thread itself, and the exit callback pairs it with Release there.
    auto start = [](ThreadPool*, void* context)
    {
        ThreadScratch::Init();
        Counts* c = static_cast<Counts*>(context);
        c->started.fetch_add(1);
        if (ThreadScratch::GetArea())
            c->withScratch.fetch_add(1);
    };
    auto exit = [](ThreadPool*, void* context)
    {
        ThreadScratch::Release();
        static_cast<Counts*>(context)->exited.fetch_add(1);
    };
    {
        // The inner scope destroys the pool before the last check of exited; by then the
        // destructor must have let all three workers run their exit callback.
        ThreadPool pool(3, start, exit, &counts, "Sim");
        EXPECT_EQ(counts.started.load(), 3u); // before the constructor returned
        EXPECT_EQ(counts.withScratch.load(), 3u);

        GatedTask tasks[50];
        for (GatedTask& task : tasks)
        {
            // No dispatcher is involved, so group and queue are set by hand, and the wait below
            // names the same pair.
            task.m_group = 1;
            task.m_queue = 1;
            pool.Enqueue(&task);
        }
        pool.WaitForPriority(1, 1);
        EXPECT_EQ(pool.GetOutstanding(1), 0u);
        for (GatedTask& task : tasks)
            EXPECT_EQ(task.runs.load(), 1u);
        // Idle workers stay alive after the wait; they leave only when the pool is destroyed.
        EXPECT_EQ(counts.exited.load(), 0u);
    }
    EXPECT_EQ(counts.exited.load(), 3u);

    // In this constructor the first number asks for groups, not workers: 6 gives six groups served
    // by two workers, and 0 still gives one group.
    ThreadPool render(6, Thread::kPriorityNormal, "Render");
    EXPECT_EQ(render.GetWorkerCount(), 2u);
    EXPECT_EQ(render.GetGroupCount(), 6u);
    ThreadPool path(0, Thread::kPriorityNormal, "Path");
    EXPECT_EQ(path.GetGroupCount(), 1u);
}
} // namespace
