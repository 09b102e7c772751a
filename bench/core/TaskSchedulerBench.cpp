#include "core/TaskDispatcher.h"

#include "bench/PairedRun.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace
{
// One graph shape for both schedulers: layers of tasks, each depending on two random tasks of the
// layer before. A task's value mixes its id with its predecessors' values, so the final sum is the
// same for every correct schedule.
struct Shape
{
    u32 width = 0;
    u32 layers = 0;
    u32 work = 0; // arithmetic steps per task
    std::vector<std::vector<u32>> predecessors;
};

Shape MakeShape(u32 width, u32 layers, u32 work)
{
    Shape shape;
    shape.width = width;
    shape.layers = layers;
    shape.work = work;
    std::mt19937 random(11);
    const u32 count = width * layers;
    shape.predecessors.resize(count);
    for (u32 i = width; i < count; ++i)
    {
        const u32 layerStart = (i / width - 1) * width;
        const u32 a = layerStart + random() % width;
        u32 b = layerStart + random() % width;
        if (b == a)
            b = layerStart + (a - layerStart + 1) % width;
        shape.predecessors[i] = {a, b};
    }
    return shape;
}

u64 Work(u64 seed, u32 steps)
{
    for (u32 i = 0; i < steps; ++i)
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed;
}

// Ours: one ThreadTask per node.
struct GraphNode final : ThreadTask
{
    const Shape* shape = nullptr;
    std::vector<GraphNode*>* nodes = nullptr;
    u32 id = 0;
    u64 value = 0;
    void Run(ThreadPool* pool) override
    {
        u64 v = Work(id, shape->work);
        for (u32 p : shape->predecessors[id])
            v += (*nodes)[p]->value;
        value = v;
        Finish(pool);
    }
};

struct OursGraph
{
    explicit OursGraph(const Shape& shape, u32 workers)
        : pool(workers, nullptr, nullptr, nullptr, "Bench"), dispatcher(0, 0, 8, &pool, nullptr)
    {
        const u32 count = shape.width * shape.layers;
        storage.reset(new GraphNode[count]);
        for (u32 i = 0; i < count; ++i)
        {
            storage[i].shape = &shape;
            storage[i].nodes = &nodes;
            storage[i].id = i;
            nodes.push_back(&storage[i]);
        }
        for (u32 i = 0; i < count; ++i)
            for (u32 p : shape.predecessors[i])
                ThreadTask::AddDependency(nodes[p], nodes[i]);
        roots = shape.width;
    }

    u64 RunOnce()
    {
        for (u32 i = 0; i < roots; ++i)
            ThreadTask::Prepare(nodes[i], &dispatcher);
        dispatcher.Submit(roots, nodes[0], sizeof(GraphNode));
        dispatcher.Flush(true);
        u64 sum = 0;
        for (GraphNode* node : nodes)
            sum += node->value;
        return sum;
    }

    ThreadPool pool;
    TaskDispatcher dispatcher;
    std::unique_ptr<GraphNode[]> storage;
    std::vector<GraphNode*> nodes;
    u32 roots = 0;
};

// The library peer in its usual form: the roots through parallel_for, which splits the range
// across the arena's threads instead of one thread spawning every root, and each successor run on
// a task group by the task that released it. The arena has as many threads as our pool plus the
// flushing thread: workers, and one slot for the thread that enters it.
struct TbbGraph
{
    struct Node
    {
        std::atomic<u32> remaining{0};
        u32 total = 0;
        std::vector<u32> successors;
        u64 value = 0;
    };

    TbbGraph(const Shape& s, u32 workers) : shape(s), arena(int(workers) + 1, 1), nodes(s.width * s.layers)
    {
        for (u32 i = 0; i < nodes.size(); ++i)
            for (u32 p : shape.predecessors[i])
            {
                nodes[p].successors.push_back(i);
                ++nodes[i].total;
            }
    }

    void RunNode(u32 id)
    {
        Node& node = nodes[id];
        u64 v = Work(id, shape.work);
        for (u32 p : shape.predecessors[id])
            v += nodes[p].value;
        node.value = v;
        for (u32 s : node.successors)
            if (nodes[s].remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
                group.run([this, s] { RunNode(s); });
    }

    u64 RunOnce()
    {
        for (Node& node : nodes)
            node.remaining.store(node.total, std::memory_order_relaxed);
        arena.execute(
            [this]
            {
                group.run_and_wait(
                    [this]
                    {
                        tbb::parallel_for(tbb::blocked_range<u32>(0, shape.width),
                                          [this](const tbb::blocked_range<u32>& roots)
                                          {
                                              for (u32 i = roots.begin(); i != roots.end(); ++i)
                                                  RunNode(i);
                                          });
                    });
            });
        u64 sum = 0;
        for (const Node& node : nodes)
            sum += node.value;
        return sum;
    }

    u32 ThreadCount() { return u32(arena.max_concurrency()); }

    const Shape& shape;
    tbb::task_arena arena;
    tbb::task_group group;
    std::vector<Node> nodes;
};

// Ours over oneTBB, per task, both with the same number of threads. A pass runs the whole graph.
void BM_Graph(benchmark::State& state)
{
    const u32 workers = u32(state.range(0));
    const u32 width = u32(state.range(1));
    const u32 layers = u32(state.range(2));
    const u32 work = u32(state.range(3));
    const Shape shape = MakeShape(width, layers, work);

    // Both schedulers must agree, on as many threads, before anything is timed.
    OursGraph reference(shape, 0);
    const u64 expected = reference.RunOnce();
    OursGraph ours(shape, workers);
    TbbGraph peer(shape, workers);
    if (ours.RunOnce() != expected || peer.RunOnce() != expected)
    {
        state.SkipWithError("a schedule computed a different sum");
        return;
    }
    if (ours.pool.GetWorkerCount() + 1 != peer.ThreadCount())
    {
        state.SkipWithError("the schedulers have different thread counts");
        return;
    }
    RunPaired(
        state, [&] { benchmark::DoNotOptimize(ours.RunOnce()); }, [&] { benchmark::DoNotOptimize(peer.RunOnce()); },
        double(width) * layers, PairedClock::Wall);
}

// Empty tasks: width independent tasks with no work, the cost of starting and finishing work, each
// side in its own way (ours one task each, the peer's parallel_for in the chunks it chooses).
// Wide graph: 10 layers of 1000 tasks with a little work each.
void Args(benchmark::internal::Benchmark* b)
{
    for (int workers : {2, 4})
    {
        b->Args({workers, 10000, 1, 0});
        b->Args({workers, 1000, 10, 200});
    }
}
} // namespace

BENCHMARK(BM_Graph)->Apply(Args);
BENCHMARK_MAIN();
