// The scene frames' hot paths beside their standard and library peers, in pairs:
// - per-frame record allocation (FrameAllocator bump allocation, then SceneFrame::Clear) beside
//   std::pmr::monotonic_buffer_resource over a buffer of the same size, on one allocation trace;
// - the frame hand-off between the main thread and the render thread (wait for a slot, submit,
//   take, destroy) beside oneTBB's concurrent_bounded_queue carrying the same frames;
// - the pass-list merge sort beside std::stable_sort on the same keys.

#include "bench/PairedRun.h"
#include "render/FrameArenaPool.h"
#include "render/RenderSnapshot.h"
#include "render/Renderer.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"

#include <benchmark/benchmark.h>
#include <tbb/concurrent_queue.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory_resource>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Sizes of the records one frame makes: snapshots, light entries, material copies.
std::vector<u32> AllocationTrace()
{
    std::mt19937 random(7);
    std::vector<u32> sizes(4000);
    for (u32& size : sizes)
        size = 16u + random() % 368u;
    return sizes;
}

void BM_FrameRecordsOverMonotonicBuffer(benchmark::State& state)
{
    FrameArenaPool::Create();
    const std::vector<u32> trace = AllocationTrace();
    SceneFrame frame;
    std::vector<std::byte> buffer(FrameArenaPool::kArenaSize);
    std::pmr::monotonic_buffer_resource peerResource(buffer.data(), buffer.size(), std::pmr::null_memory_resource());
    uptr oursSum = 0;
    uptr peerSum = 0;
    const PairedSide ours(
        [&]
        {
            for (u32 size : trace)
                oursSum += uptr(frame.Alloc(size)) & 0xFF;
            frame.Clear();
        });
    const PairedSide peer(
        [&]
        {
            for (u32 size : trace)
                peerSum += uptr(peerResource.allocate(size, 16)) & 0xFF;
            peerResource.release();
        });
    RunPaired(state, ours, peer, double(trace.size()));
    benchmark::DoNotOptimize(oursSum);
    benchmark::DoNotOptimize(peerSum);
}

constexpr u32 kHandOffFrames = 64;

// The render thread runs without a device: it takes the oldest frame when woken and destroys it.
void BM_FrameHandOffOverBoundedQueue(benchmark::State& state)
{
    FrameArenaPool::Create();
    SceneGraph graph;
    graph.StartRenderThread();
    tbb::concurrent_bounded_queue<SceneFrame*> queue;
    queue.set_capacity(1);
    std::thread peerConsumer(
        [&]
        {
            for (;;)
            {
                SceneFrame* frame = nullptr;
                queue.pop(frame);
                if (!frame)
                    return;
                SceneGraph::DestroyFrame(frame);
            }
        });
    const PairedSide ours(
        [&]
        {
            for (u32 i = 0; i < kHandOffFrames; ++i)
            {
                while (!graph.WaitForFrameSlot(30))
                {
                }
                if (graph.BeginFrame())
                    graph.SubmitFrame();
            }
        });
    const PairedSide peer(
        [&]
        {
            for (u32 i = 0; i < kHandOffFrames; ++i)
            {
                void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
                queue.push(new (block) SceneFrame());
            }
        });
    RunPaired(state, ours, peer, kHandOffFrames, PairedClock::Wall);
    queue.push(nullptr);
    peerConsumer.join();
    graph.StopRenderThread();
}

// Snapshots that only carry a key.
struct KeyedSnapshot final : RenderSnapshot
{
    RenderSnapshot* Clone(SceneFrame&) const override { return nullptr; }
    void Gather(SceneFrame&, const SceneView&, TaskDispatcher*, VirtualArena*) override {}
    void Draw(SceneDrawContext&, SceneFrame&) override {}
    void DrawDepth(SceneDrawContext&, SceneFrame&) override {}
};

void BM_PassListSortOverStableSort(benchmark::State& state)
{
    const u32 count = u32(state.range(0));
    std::vector<KeyedSnapshot> snapshots(count);
    std::mt19937 random(11);
    for (KeyedSnapshot& s : snapshots)
        s.sortKey = s64(random() % (count / 2 + 1)) * 16384; // ties, as distances repeat
    std::vector<RenderSnapshot*> source;
    for (KeyedSnapshot& s : snapshots)
        source.push_back(&s);
    std::vector<RenderSnapshot*> oursList(count);
    std::vector<RenderSnapshot*> peerList(count);
    std::vector<RenderSnapshot*> scratch(count + 1);
    const PairedSide ours([&] { Renderer::SortByKey(oursList.data(), count, scratch.data()); },
                          [&] { oursList = source; }, nullptr);
    const PairedSide peer(
        [&]
        {
            std::stable_sort(peerList.begin(), peerList.end(),
                             [](const RenderSnapshot* a, const RenderSnapshot* b) { return a->sortKey < b->sortKey; });
        },
        [&] { peerList = source; }, nullptr);
    RunPaired(state, ours, peer, double(count));
    if (oursList != peerList)
        state.SkipWithError("the two sorts disagree");
}
} // namespace

BENCHMARK(BM_FrameRecordsOverMonotonicBuffer);
BENCHMARK(BM_FrameHandOffOverBoundedQueue)->UseRealTime();
BENCHMARK(BM_PassListSortOverStableSort)->Arg(64)->Arg(1024)->Arg(8192);
BENCHMARK_MAIN();
