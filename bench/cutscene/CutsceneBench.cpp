// The cutscene timeline beside a std::priority_queue scheduler over the same 2,000 commands
// spread over five minutes: each plays the whole cutscene in steps of 1/30 s, starting every
// command when its time comes (the timeline also preloads, tracks shots and keeps its active
// list). Pairs of runs alternate; the counter "ratio" is the timeline's time over the queue's
// median. A second benchmark skips a five-minute cutscene through the manager: the counter
// "frame_ms" is the time of the one update that runs it to its end.

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneCommand.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "reflection/TypedAttribute.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <queue>
#include <vector>

namespace
{
constexpr int kCommands = 2000;
constexpr float kLength = 300.0f;
constexpr float kStep = 1.0f / 30.0f;

u64 s_started = 0;

// An instant command that only counts.
class CcBenchCount final : public InstantCutsceneCommand<CcBenchCount, 0x3000>
{
    QUILL_RTTI(CcBenchCount)
public:
    void Start() override { ++s_started; }
};
QUILL_RTTI_DEFINE(CcBenchCount, CutsceneCommand, MemoryTag::Object, RTTICreate<CcBenchCount>, nullptr, nullptr)

CutsceneTimeline* MakeTimeline()
{
    auto* timeline = static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
    for (int i = 0; i < kCommands; ++i)
    {
        auto* command = static_cast<CcBenchCount*>(RTTICreate<CcBenchCount>(*CcBenchCount::StaticType()));
        command->StartTime = kLength * float((i * 7919) % kCommands) / float(kCommands);
        timeline->Commands.Add(command);
    }
    timeline->SortCommands();
    return timeline;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Due
{
    float start;
    u32 key;
    u32 index;
    bool operator<(const Due& other) const // the queue's top is the earliest
    {
        return start != other.start ? start > other.start : (key != other.key ? key > other.key : index > other.index);
    }
};

void BM_TimelineOverPriorityQueue(benchmark::State& state)
{
    Cutscene_RegisterTypes();
    CutsceneTimeline* source = MakeTimeline();
    std::vector<double> ratios;
    u64 oursStarted = 0, peerStarted = 0;
    for (auto _ : state)
    {
        // Ours: a fresh copy, as every playing instance gets one (the copy is not timed).
        Cutscene cutscene;
        cutscene.Timeline = source->Clone();
        CutsceneHelpers::Scope scope(&cutscene);
        s_started = 0;
        auto start = std::chrono::steady_clock::now();
        cutscene.Timeline->BeginPreload();
        while (!cutscene.Timeline->HasStartedAll())
            cutscene.Timeline->Update(kStep);
        const double ours = Seconds(start);
        oursStarted = s_started;

        std::priority_queue<Due> queue;
        s_started = 0;
        start = std::chrono::steady_clock::now();
        for (u32 i = 0; i < source->GetCommandCount(); ++i)
            queue.push(Due{source->Commands[i]->StartTime, source->Commands[i]->GetOrderKey(), i});
        float time = 0.0f;
        while (!queue.empty())
        {
            time += kStep;
            while (!queue.empty() && queue.top().start <= time + CutsceneTimeline::kStartTolerance)
            {
                CutsceneCommand* command = source->Commands[queue.top().index];
                queue.pop();
                command->Start();
                if (command->IsDone())
                    command->Finish();
            }
        }
        const double peer = Seconds(start);
        peerStarted = s_started;
        ratios.push_back(ours / peer);
    }
    if (oursStarted != peerStarted)
        state.SkipWithError("the two schedulers started different numbers of commands");
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    delete source;
}

void BM_SkipAFiveMinuteCutscene(benchmark::State& state)
{
    Cutscene_RegisterTypes();
    Cutscene resource;
    resource.Timeline = MakeTimeline();
    resource.CutsceneMode = true;
    std::vector<double> frames;
    for (auto _ : state)
    {
        CutsceneManager* manager = CutsceneManager::Create();
        CutsceneRef* ref = manager->CreateCutsceneRefFor(resource);
        manager->StartCutsceneRef(ref);
        manager->Update(kStep);
        manager->RequestSkip();
        const auto start = std::chrono::steady_clock::now();
        manager->Update(kStep);
        frames.push_back(Seconds(start) * 1000.0);
        CutsceneManager::Destroy();
    }
    std::nth_element(frames.begin(), frames.begin() + frames.size() / 2, frames.end());
    state.counters["frame_ms"] = frames[frames.size() / 2];
}
} // namespace

BENCHMARK(BM_TimelineOverPriorityQueue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipAFiveMinuteCutscene)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
