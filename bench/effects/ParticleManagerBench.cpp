// The particle manager's scheduling beside oneTBB: the update pass of 500 running systems on the
// manager's workers against parallel_for running the same per-system update, and the frame's
// render request tasks over 2,000 systems against parallel_for over the same request tests.
// Both sides have as many threads: the workers and the thread that waits for them.
#include "bench/PairedRun.h"
#include "core/Random.h"
#include "core/ThreadPool.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleRenderer.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/particles/ParticleSystemInstance.h"
#include "reflection/TextInputDataStream.h"
#include "render/FrameArenaPool.h"
#include "render/SceneFrame.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <memory>
#include <vector>

namespace
{
constexpr float kManagerBenchDt = 1.0f / 30.0f;

// A steady fountain: 600 particles a second living a second, so every pass has the same work.
const ParticleSystemData* FountainData(RsHandle)
{
    static const ParticleSystemData* s_data = []
    {
        auto* data = new ParticleSystemData;
        data->DurationType = kDURATION_Infinite;
        data->Duration = 2.0f;
        data->ParticleRate = AttributeCurve::MakeLinear({600.0f, 600.0f}, {0.0f, 0.0f});
        data->ParticleLifetime = AttributeCurve::MakeLinear({1.0f, 1.0f}, {0.0f, 0.0f});
        data->InitialSpeed = AttributeCurve::MakeLinear({2.0f, 2.0f}, {1.0f, 1.0f});
        data->GlobalForceY = AttributeCurve::MakeLinear({-9.8f, -4.0f}, {1.0f, 0.5f});
        data->ScaleX = AttributeCurve::MakeLinear({0.2f, 0.5f}, {0.05f, 0.0f});
        data->ScaleY = AttributeCurve::MakeLinear({1.0f, 1.0f}, {0.0f, 0.0f});
        data->Alpha = AttributeCurve::MakeLinear({1.0f, 0.0f}, {0.0f, 0.0f});
        data->DirectionCone = {0.0f, 45.0f};
        data->EmitterType_ = kEMITTER_Sphere;
        data->EmitterLength = AttributeCurve::MakeLinear({1.0f, 1.0f}, {0.0f, 0.0f});
        TextInputDataStream empty("", 0);
        data->ReadExtra(empty); // the derived values, as a load computes them
        return data;
    }();
    return s_data;
}

// The process-wide manager over a pool of `workers` threads with `systems` running fountains,
// warmed up to their steady count. None defers: every pass updates every system.
struct ManagedSystems
{
    ManagedSystems(u32 workers, u32 systems)
        : pool(std::make_unique<ThreadPool>(workers, nullptr, nullptr, nullptr, "particles"))
    {
        ParticleSystemData::RegisterTypes();
        RandomGenerator generator(21);
        InitParticleRandomTable(generator);
        ParticleManager::SetDataResolver(&FountainData);
        ParticleManager::Initialize(pool.get(), 0, generator);
        ParticleManager& manager = *ParticleManager::Get();
        for (u32 i = 0; i < systems; ++i)
        {
            ParticlePlacement placement;
            placement.position = {float(i % 50) * 4.0f, 0.0f, float(i / 50) * 4.0f};
            ParticleSystemInstance* system =
                manager.Resolve(manager.CreateSystem(RsRef<ParticleSystemData>(RsHandle::FromRow(1)), placement));
            system->state = kParticleEmitting;
            system->worldIndex = 2; // a world whose still systems never defer
        }
        for (u32 tick = 0; tick < 45; ++tick)
            Pass();
    }
    ~ManagedSystems()
    {
        ParticleManager::Shutdown();
        pool.reset();
        ParticleManager::SetDataResolver(nullptr);
    }

    static void Pass()
    {
        ParticleManager::Get()->UpdateSystems(ParticleManager::List::Systems, kManagerBenchDt, false, true, vec3{});
        ParticleManager::Get()->Maintain();
    }
    u32 Threads() const { return pool->GetWorkerCount() + 1; }

    std::unique_ptr<ThreadPool> pool;
};

// The same pass through parallel_for: each system prepared on the calling thread, as the manager
// does while it fills its tasks, then the prepared ones updated in the arena over the manager's
// random table and noise.
struct TbbUpdate
{
    explicit TbbUpdate(u32 threads) : arena(int(threads), 1) {}

    void Pass()
    {
        ParticleManager& manager = *ParticleManager::Get();
        prepared.clear();
        for (ParticleSystemInstance* system : manager.GetSystems())
            if (PrepareParticleSystem(*system, kManagerBenchDt, vec3{}, manager.GetEnvironment()))
                prepared.push_back(system);
        arena.execute(
            [&]
            {
                tbb::parallel_for(tbb::blocked_range<size_t>(0, prepared.size()),
                                  [&](const tbb::blocked_range<size_t>& range)
                                  {
                                      ParticleRandomCursor cursor{manager.GetRandomTable(), ParticleManager::kRandomTableSize,
                                                                  u32(range.begin() * 97) & (ParticleManager::kRandomTableSize - 1)};
                                      for (size_t i = range.begin(); i != range.end(); ++i)
                                          UpdateParticleSystem(prepared[i]->data, *prepared[i], kManagerBenchDt,
                                                               cursor, manager.GetNoise(), manager.GetEnvironment());
                                  });
            });
        manager.Maintain();
    }

    tbb::task_arena arena;
    std::vector<ParticleSystemInstance*> prepared;
};

void BM_UpdatePassVsParallelFor(benchmark::State& state)
{
    const u32 workers = u32(state.range(0));
    ManagedSystems ours(workers, 500);
    TbbUpdate peer(ours.Threads());
    if (u32(peer.arena.max_concurrency()) != ours.Threads())
    {
        state.SkipWithError("the schedulers have different thread counts");
        return;
    }
    RunPaired(state, {[] { ManagedSystems::Pass(); }}, {[&] { peer.Pass(); }}, 500.0, PairedClock::Wall);
}
BENCHMARK(BM_UpdatePassVsParallelFor)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

// A frame being built whose one visibility box lies away from every system, so each request
// test runs in full (render layer, view planes, boxes) and no snapshot is made: the pass is the
// request tests and their scheduling.
struct RequestFrame
{
    RequestFrame() { frame.visibilityBoxes.Add(Box3{vec3(5000.0f, 0.0f, 0.0f), vec3(5001.0f, 1.0f, 1.0f)}); }
    SceneFrame frame;
};

void BM_RenderRequestsVsParallelFor(benchmark::State& state)
{
    const u32 workers = u32(state.range(0));
    FrameArenaPool::Create();
    {
        ManagedSystems ours(workers, 2000);
        tbb::task_arena arena(int(ours.Threads()), 1);
        std::unique_ptr<RequestFrame> request;
        auto fresh = [&] { request = std::make_unique<RequestFrame>(); };
        auto done = [&] { request.reset(); };
        auto peer = [&]
        {
            SceneFrame& frame = request->frame;
            const ParticleView view = ParticleRenderer::FrameView(frame);
            const Array<ParticleSystemInstance*>& systems = ParticleManager::Get()->GetSystems();
            std::vector<u8> visible(systems.Count());
            arena.execute(
                [&]
                {
                    tbb::parallel_for(tbb::blocked_range<u32>(0, systems.Count()),
                                      [&](const tbb::blocked_range<u32>& range)
                                      {
                                          for (u32 i = range.begin(); i != range.end(); ++i)
                                              visible[i] = ParticleRenderer::TestForFrame(*systems[i], frame, view);
                                      });
                });
            benchmark::DoNotOptimize(visible.data());
        };
        RunPaired(state, {[&] { ParticleRenderer::Get().AddSnapshots(request->frame); }, fresh, done},
                  {peer, fresh, done}, 2000.0, PairedClock::Wall);
    }
    FrameArenaPool::Destroy();
}
BENCHMARK(BM_RenderRequestsVsParallelFor)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
