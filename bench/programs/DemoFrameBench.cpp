// One frame of the demo level as the program runs it: the simulation's ticks, the frame built and
// submitted on the main thread, and the render thread drawing it on the software device in its
// null mode (nothing kept, no pacing). The program runs in process on a copy of the demo data
// with its configured local game; timing starts once the level has loaded and the world ticks.
// Frames advance 1/60 s of game time each (the world ticks at 30 Hz, so every other frame holds a
// tick).
//
// Counters (means over the timed frames, milliseconds): "frame_ms" the main thread's frame,
// "frame_p99_ms" its 99th percentile and "frame_max_ms" the longest, "startup_ms" the program's start-up with its level load up to the end of
// its first frame, "sim_ms" its simulation update (ticks included), "build_ms" the rest
// of the frame (frame build, submission, input, scripts), "render_ms" the processor time the
// render thread spent per frame. The budget of a 60 Hz frame is 16.7 ms. "frames_over_10ms"
// counts the frames longer than 10 ms and "preempted_over_10ms" those of them that the main and
// render threads spent mostly switched out by the kernel rather than working or waiting on their
// own; each is also printed with its parts (both threads' involuntary switches among them), so
// that a slow frame's cause shows.
#include "platform/gfx/GfxCore.h"
#include "tests/programs/InProcessGame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace
{
using BenchClock = std::chrono::steady_clock;

double Milliseconds(BenchClock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

double Mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0.0 : sum / double(values.size());
}

// The smallest value that at least the given fraction of the values do not exceed (nearest rank);
// 0 for none.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    size_t rank = size_t(std::ceil(fraction * double(values.size())));
    rank = std::clamp<size_t>(rank, 1, values.size());
    return values[rank - 1];
}

// The kernel id of this process's thread of that name, or -1.
long FindThread(const char* name)
{
    DIR* tasks = opendir("/proc/self/task");
    long found = -1;
    while (dirent* entry = tasks ? readdir(tasks) : nullptr)
    {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (entry->d_name[0] != '.' && std::getline(comm, line) && line == name)
            found = std::strtol(entry->d_name, nullptr, 10);
    }
    if (tasks)
        closedir(tasks);
    return found;
}

// The processor time a thread of this process has used, from its kernel id (the per-thread
// processor clock's id is made from it as the C library makes it for pthread_getcpuclockid).
double ThreadCpuMilliseconds(long tid)
{
    const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 6u);
    timespec now{};
    if (tid < 0 || clock_gettime(clock, &now) != 0)
        return 0.0;
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

// How often the kernel switched a thread of this process out while it could run, from its kernel
// id; 0 when unknown.
long ThreadPreemptions(long tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    const std::string key = "nonvoluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// What the kernel counts for the calling thread: its processor time and its involuntary switches.
struct ThreadUsage
{
    double cpuMs = 0.0;
    long preemptions = 0;
};

ThreadUsage CallingThreadUsage()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    ThreadUsage result;
    result.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    result.preemptions = usage.ru_nivcsw;
    return result;
}

// The program's simulation layer with its update timed; everything else passes through.
class TimedSimulation final : public AppSimulationLayer
{
public:
    explicit TimedSimulation(AppSimulationLayer& inner) : m_inner(inner) {}

    void Init(float halfExtent) override { m_inner.Init(halfExtent); }
    void Update(float dt) override
    {
        const BenchClock::time_point start = BenchClock::now();
        m_inner.Update(dt);
        lastUpdate = BenchClock::now() - start;
    }
    void Shutdown() override { m_inner.Shutdown(); }
    bool IsRunning() const override { return m_inner.IsRunning(); }
    bool IsIdle() const override { return m_inner.IsIdle(); }
    s32 GetMainWorldTickCount() const override { return m_inner.GetMainWorldTickCount(); }
    void GetFrameCounters(s32& first, s32& second) const override { m_inner.GetFrameCounters(first, second); }
    void StartScriptGlue(lua_State* state) override { m_inner.StartScriptGlue(state); }
    void StopScriptGlue() override { m_inner.StopScriptGlue(); }

    BenchClock::duration lastUpdate{};

private:
    AppSimulationLayer& m_inner;
};

void BM_DemoLevelFrame(benchmark::State& state)
{
    constexpr float kFrameSeconds = 1.0f / 60.0f;
    InProcessGame game("");
    const BenchClock::time_point launched = BenchClock::now();
    if (!game.Start())
    {
        state.SkipWithError("the program did not start");
        return;
    }
    // Start-up (which loads the configured level) up to the end of the first frame drawn.
    game.Frame(kFrameSeconds, true);
    state.counters["startup_ms"] = Milliseconds(BenchClock::now() - launched);
    AppSimulationLayer* simulation = AppLayers::Get().simulation;
    // The level loads behind the first frames; a second of play brings the player in.
    for (int frame = 0; frame < 2000 && (simulation == nullptr || simulation->GetMainWorldTickCount() < 30); ++frame)
        game.Frame(kFrameSeconds, true);
    if (simulation == nullptr || simulation->GetMainWorldTickCount() < 30)
    {
        state.SkipWithError("the demo level never ticked");
        return;
    }
    // The device keeps nothing of the draws and presents at once, not at the display's 60 Hz.
    Gfx::Core::Get().SetMode(Gfx::Mode::Null);
    Gfx::Core::Get().SetPacing(false);
    // The frame in flight was still paced: its present waits out the display's period. One frame
    // more lets it go before timing starts.
    game.Frame(kFrameSeconds, true);
    TimedSimulation timed(*simulation);
    AppLayers::Get().simulation = &timed;

    const long renderThread = FindThread("Render Thread");
    const double renderBefore = ThreadCpuMilliseconds(renderThread);
    std::vector<double> frames, sims;
    constexpr double kSlowMs = 10.0;
    int slow = 0;
    int preempted = 0;
    for (auto _ : state)
    {
        const ThreadUsage before = CallingThreadUsage();
        const double renderAtStart = ThreadCpuMilliseconds(renderThread);
        const long renderSwitchesAtStart = ThreadPreemptions(renderThread);
        const BenchClock::time_point start = BenchClock::now();
        game.Frame(kFrameSeconds, true);
        const BenchClock::duration spent = BenchClock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        frames.push_back(Milliseconds(spent));
        sims.push_back(Milliseconds(timed.lastUpdate));
        if (frames.back() <= kSlowMs)
            continue;
        // A frame whose main thread neither ran nor its render thread worked for most of it was
        // spent waiting for a processor the machine gave to someone else: one of the two was
        // switched out while it could run.
        const ThreadUsage after = CallingThreadUsage();
        const double mainCpu = after.cpuMs - before.cpuMs;
        const double renderCpu = ThreadCpuMilliseconds(renderThread) - renderAtStart;
        const long switches = after.preemptions - before.preemptions;
        const long renderSwitches = ThreadPreemptions(renderThread) - renderSwitchesAtStart;
        ++slow;
        if (switches + renderSwitches > 0 && mainCpu + renderCpu < 0.5 * frames.back())
            ++preempted;
        std::fprintf(stderr,
                     "frame %zu: %.2f ms (sim %.2f, main cpu %.2f, render cpu %.2f, %ld preemptions, %ld of the render "
                     "thread)\n",
                     frames.size() - 1, frames.back(), sims.back(), mainCpu, renderCpu, switches, renderSwitches);
    }
    const double renderSpent = ThreadCpuMilliseconds(renderThread) - renderBefore;
    AppLayers::Get().simulation = simulation;
    if (renderThread < 0)
        state.SkipWithError("no render thread");

    std::vector<double> builds;
    for (size_t i = 0; i < frames.size(); ++i)
        builds.push_back(frames[i] - sims[i]);
    state.counters["frame_ms"] = Mean(frames);
    state.counters["frame_p99_ms"] = Percentile(frames, 0.99);
    state.counters["frame_max_ms"] = frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end());
    state.counters["sim_ms"] = Mean(sims);
    state.counters["build_ms"] = Mean(builds);
    state.counters["render_ms"] = frames.empty() ? 0.0 : renderSpent / double(frames.size());
    state.counters["frames_over_10ms"] = double(slow);
    state.counters["preempted_over_10ms"] = double(preempted);
    state.counters["ticks"] = double(simulation->GetMainWorldTickCount());
}
} // namespace

// Ten seconds of game time in an optimised build; a second in the checked builds' single run.
#ifdef NDEBUG
constexpr int kTimedFrames = 600;
#else
constexpr int kTimedFrames = 60;
#endif
BENCHMARK(BM_DemoLevelFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kTimedFrames);
BENCHMARK_MAIN();
