// Long play: the demo level played in process over and over for a while (30 minutes, or the
// seconds given as the first argument), each loop a new game on the demo level with the scripted
// walk past the goblin, the battle it starts played to victory, the autosave written and then
// continued, and a few seconds of the continued game. The render thread draws every frame on the
// software device in its null mode, unpaced; frames advance 1/60 s of game time each. The loops
// start once the opening pictures have gone: they show for seconds of the loading screen's own
// clock, in which the unpaced frames would play whole loops with the game's frames standing aside.
//
// What must not grow over the run, from the end of the first loop to the end of the last, in per
// cent: "rss_growth_pct" the process's resident memory, "entities_growth_pct" the live entities,
// "resources_growth_pct" the loaded resources someone holds and "names_growth_pct" the live
// Names. The end of the first loop and the end of the last are each taken as the fewest of the
// figure over five loops, the first five and the last five: where a loop ends differs a little
// (whether the ground tile by the save point is streamed in, what an effect still holds), and a
// leak raises the fewest as well. "loops" counts the loops played; each loop's frame time median
// and 99th percentile (milliseconds, the main thread's frame) are printed as it ends, and the
// last loop's are the counters "frame_median_ms" and "frame_p99_ms". Run on the release preset by
// hand; no test runs it.
#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/QuillApp.h"
#include "core/EntityHandleTable.h"
#include "core/NameTable.h"
#include "platform/gfx/GfxCore.h"
#include "platform/input/InputScript.h"
#include "platform/sound/SoundKit.h"
#include "resources/Rs_InstanceMgr.h"
#include "tests/programs/InProcessGame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using BenchClock = std::chrono::steady_clock;

double s_seconds = 1800.0;

// The DemoPlays walk, from the start of a new game: Escape skips the opening cutscene, W walks the
// player past the goblin, which pounces.
constexpr const char* kWalk = "6.0 key 1 1\n6.5 key 1 0\n7.0 key 17 1\n10.0 key 17 0\n";
constexpr float kFrameSeconds = 1.0f / 60.0f;
// Game time a loop's step may take before the run gives up on it.
constexpr int kStepLimitFrames = 60 * 180;

// The smallest value that at least the given fraction of the values do not exceed (nearest rank).
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t rank = std::clamp<size_t>(size_t(std::ceil(fraction * double(values.size()))), 1, values.size());
    return values[rank - 1];
}

double ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0.0, resident = 0.0;
    statm >> pages >> resident;
    return resident * double(sysconf(_SC_PAGESIZE));
}

// The resources loaded and held: rows whose instance someone references or uses. Loaded rows that
// nobody holds any more are the cache, which the next loads evict as memory asks.
double HeldResources()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return 0.0;
    ScopedLock hold(rows->GetLock());
    double held = 0.0;
    for (u32 row = 0; row < rows->GetRowCount(); ++row)
    {
        const Rs_Row* entry = rows->GetRow(row);
        held += entry->HasRealInstance() && (entry->references != 0 || entry->acquisitions != 0) ? 1.0 : 0.0;
    }
    return held;
}

// A loop's end. The run keeps one for each loop, so it is small: a record that grew by the
// tags' stats each loop would be growth of the run's own.
struct Sample
{
    double rss = 0.0;
    double entities = 0.0;
    double resources = 0.0;
    double names = 0.0;
};

Sample TakeSample()
{
    Sample sample;
    sample.rss = ResidentBytes();
    const EntityHandleTable* entities = EntityHandleTable::Get();
    sample.entities = entities != nullptr ? double(entities->LiveCount()) : 0.0;
    sample.resources = HeldResources();
    sample.names = double(NameTable::Instance().LiveCount());
    return sample;
}

struct TagStats
{
    MemoryTagStats tags[kMemoryTagCount];
};

TagStats TakeTagStats()
{
    TagStats stats;
    for (u32 tag = 0; tag < kMemoryTagCount; ++tag)
        stats.tags[tag] = Memory::GetTagStats(MemoryTag(tag));
    return stats;
}

// The fewest of each figure over the samples from `first` to `end`.
Sample Fewest(std::vector<Sample>::const_iterator first, std::vector<Sample>::const_iterator end)
{
    Sample fewest = *first;
    for (auto sample = first; sample != end; ++sample)
    {
        fewest.rss = std::min(fewest.rss, sample->rss);
        fewest.entities = std::min(fewest.entities, sample->entities);
        fewest.resources = std::min(fewest.resources, sample->resources);
        fewest.names = std::min(fewest.names, sample->names);
    }
    return fewest;
}

double GrowthPct(double first, double last) { return first > 0.0 ? (last - first) / first * 100.0 : 0.0; }

// The log lines that mark a loop's steps, counted as they are written.
struct StepMarks
{
    std::atomic<size_t> newGames{0}; // "Game: local game on ..." (a new game or a continued one)
    std::atomic<size_t> battlesWon{0};

    static void Count(void* context, u32, s32, const char* line)
    {
        StepMarks* marks = static_cast<StepMarks*>(context);
        if (std::strstr(line, "Game: local game on \"") != nullptr)
            ++marks->newGames;
        if (std::strstr(line, "Game: battle ends: won") != nullptr)
            ++marks->battlesWon;
    }
};

// The game played a frame at a time, with the frames' times kept.
class Player
{
public:
    explicit Player(InProcessGame& game) : m_game(game) {}

    void Frame()
    {
        const BenchClock::time_point start = BenchClock::now();
        m_game.Frame(kFrameSeconds, true);
        frames.push_back(std::chrono::duration<double, std::milli>(BenchClock::now() - start).count());
    }
    // Frames until the mark counts more than `count`; false when it does not within the step's limit.
    bool FramesUntilMarked(const std::atomic<size_t>& mark, size_t count)
    {
        for (int frame = 0; frame < kStepLimitFrames; ++frame)
        {
            Frame();
            if (mark.load() > count)
                return true;
        }
        return false;
    }
    // Frames until the main world ticks its first second; false when it does not within the limit.
    bool FramesUntilWorldStarts()
    {
        for (int frame = 0; frame < kStepLimitFrames; ++frame)
        {
            const AppSimulationLayer* simulation = AppLayers::Get().simulation;
            const s32 ticks = simulation != nullptr ? simulation->GetMainWorldTickCount() : -1;
            if (ticks > 0 && ticks < 60)
                return true;
            Frame();
        }
        return false;
    }
    // Frames, a few milliseconds apart, until the loading screen has shown over the game for none
    // of the last 30; false when it still does after a minute.
    bool FramesUntilTheScreenIsClear(const LoadingScreen& screen)
    {
        const BenchClock::time_point limit = BenchClock::now() + std::chrono::minutes(1);
        for (int clear = 0; clear < 30;)
        {
            if (BenchClock::now() > limit)
                return false;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            clear = screen.IsActive() || screen.IsShowing() ? 0 : clear + 1;
        }
        return true;
    }
    void FramesFor(int count)
    {
        for (int frame = 0; frame < count; ++frame)
            Frame();
    }

    std::vector<double> frames;

private:
    InProcessGame& m_game;
};

void BM_LongPlay(benchmark::State& state)
{
    InProcessGame game(kWalk);
    if (!game.Start())
    {
        state.SkipWithError("the program did not start");
        return;
    }
    Gfx::Core::Get().SetMode(Gfx::Mode::Null);
    Gfx::Core::Get().SetPacing(false);
    // The sound kit stand-in's inspection log fills to its cap of lines over hundreds of loops:
    // the tests' record, no part of the game's memory.
    SoundKit::GetSwitches().recordCalls = false;
    QuillApp* app = QuillApp::GetQuill();
    Player player(game);
    StepMarks marks;
    Log::Get().AddSink(&StepMarks::Count, &marks);
    std::vector<Sample> samples;
    samples.reserve(8192);
    TagStats firstTags, lastTags;
    double median = 0.0, p99 = 0.0;
    const BenchClock::time_point end =
        BenchClock::now() + std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(s_seconds));
    // One loop of play; the reason when a step did not come.
    const auto loop = [&]() -> const char*
    {
        player.frames.clear();
        const size_t won = marks.battlesWon.load();
        // A new game on the demo level, walked from its start by the script.
        const size_t started = marks.newGames.load();
        app->RequestLevel("Worlds/Demo/Demo.LevelData", nullptr);
        if (!player.FramesUntilMarked(marks.newGames, started))
            return "no new game started";
        // The script plays on the main world's clock, which the new game starts again.
        if (!player.FramesUntilWorldStarts())
            return "the new game's world never ticked";
        Platform::InputScript::Start(kWalk);
        if (!player.FramesUntilMarked(marks.battlesWon, won))
            return "the battle was not won";
        player.FramesFor(30);
        AppLayers::Get().game->AutoSave("auto.sav");
        player.FramesFor(30);
        const size_t beforeContinue = marks.newGames.load();
        app->continueRequested = 1;
        if (!player.FramesUntilMarked(marks.newGames, beforeContinue))
            return "the save was not continued";
        player.FramesFor(180);
        game.ForgetLog(); // the game's kept log would grow the process by itself
        samples.push_back(TakeSample());
        lastTags = TakeTagStats();
        if (samples.size() == 1)
            firstTags = lastTags;
        median = Percentile(player.frames, 0.5);
        p99 = Percentile(player.frames, 0.99);
        std::fprintf(stderr,
                     "loop %zu: %zu frames, median %.3f ms, p99 %.3f ms; rss %.1f MiB, %.0f entities, %.0f resources, "
                     "%.0f names\n",
                     samples.size(), player.frames.size(), median, p99, samples.back().rss / 1048576.0,
                     samples.back().entities, samples.back().resources, samples.back().names);
        return nullptr;
    };
    const char* failed =
        player.FramesUntilTheScreenIsClear(app->GetLoadingScreen()) ? nullptr : "the opening pictures never went";
    for (auto _ : state)
        for (bool first = true; failed == nullptr && (first || BenchClock::now() < end); first = false)
            failed = loop();
    Log::Get().RemoveSink(&marks, &StepMarks::Count);
    if (failed != nullptr || samples.empty())
    {
        state.SkipWithError(failed != nullptr ? failed : "no loop played");
        return;
    }
    const std::ptrdiff_t span = std::min<std::ptrdiff_t>(5, std::ptrdiff_t(samples.size()));
    const Sample firstEnds = Fewest(samples.begin(), samples.begin() + span);
    const Sample lastEnds = Fewest(samples.end() - span, samples.end());
    // Where the tagged allocations grew, so that a growth shows its owner.
    for (u32 tag = 0; tag < kMemoryTagCount; ++tag)
        if (lastTags.tags[tag].bytes > firstTags.tags[tag].bytes)
            std::fprintf(
                stderr, "memory tag %s: %llu bytes in %u blocks after the first loop, %llu in %u after the last\n",
                Memory::GetTagName(MemoryTag(tag)), (unsigned long long)firstTags.tags[tag].bytes,
                firstTags.tags[tag].blocks, (unsigned long long)lastTags.tags[tag].bytes, lastTags.tags[tag].blocks);
    state.counters["loops"] = double(samples.size());
    state.counters["rss_growth_pct"] = GrowthPct(firstEnds.rss, lastEnds.rss);
    state.counters["entities_growth_pct"] = GrowthPct(firstEnds.entities, lastEnds.entities);
    state.counters["resources_growth_pct"] = GrowthPct(firstEnds.resources, lastEnds.resources);
    state.counters["names_growth_pct"] = GrowthPct(firstEnds.names, lastEnds.names);
    state.counters["frame_median_ms"] = median;
    state.counters["frame_p99_ms"] = p99;
}
} // namespace

BENCHMARK(BM_LongPlay)->Iterations(1)->Unit(benchmark::kSecond);

// The first argument, when it is a number, is the run's length in seconds; the rest go to the
// benchmark library.
int main(int argc, char** argv)
{
    if (argc > 1 && argv[1][0] >= '0' && argv[1][0] <= '9')
    {
        s_seconds = std::atof(argv[1]);
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
