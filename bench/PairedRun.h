#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

// Ours and a peer timed in turn within one benchmark loop: every iteration runs one pass of each
// side, each pass timed on its own, and records our time over the peer's. A busy machine slows
// both sides of a pair alike, and the median of the pairs' ratios drops the passes a preemption
// hit. Which side runs first alternates from pair to pair, so neither always finds the caches and
// the allocator as the other one left them.
//
// Counters: "ratio" is the median of our time over the peer's (below 1: ours is faster);
// "ours_ns" and "peer_ns" are each side's median time per item.
//
// A pass on the calling thread alone is timed by that thread's processor time, which a preemption
// does not stretch, so on a machine with more runnable threads than cores a pass of a few
// milliseconds is not charged for the time slices other programs took meanwhile. A pass that
// involves other threads (a pool, input/output threads, a crew) is timed by the wall clock, and its
// figure on a loaded machine is bound by the load as much as by the work. A pass should take some
// tens of microseconds at least, so reading the clock hardly counts.

enum class PairedClock
{
    ThreadCpu, // the calling thread's processor time
    Wall,      // elapsed time
};

// One side: the work of a timed pass, and optional untimed steps right around it (bringing the
// side's data back into the caches, freeing what the pass made).
struct PairedSide
{
    template <class Pass>
    PairedSide(Pass timed) : pass(std::move(timed))
    {
    }
    template <class Pass, class Before, class After>
    PairedSide(Pass timed, Before untimedBefore, After untimedAfter)
        : pass(std::move(timed)), before(std::move(untimedBefore)), after(std::move(untimedAfter))
    {
    }

    std::function<void()> pass;
    std::function<void()> before;
    std::function<void()> after;
};

// Stores a pass's result where the benchmark's check reads it, kept from being optimised away. A
// result that a check compares must not go through DoNotOptimize as a non-const lvalue: for GCC the
// library gives that operand the alternatives "+m,r", with which GCC 12 at -O3 dropped the store to
// it (a pass's sum written just before never reached the variable, which kept its 0). The value goes
// in as an input only, and the store is a plain one.
template <class T>
inline void KeepResult(T& out, const T& value)
{
    benchmark::DoNotOptimize(value);
    out = value;
}

// The test run's pass of every benchmark (ctest sets QUILL_BENCH_BRIEF=1) only shows that the code
// still runs: benchmarks that fix their iteration count or sweep large sizes use fewer or smaller
// ones then. Figures come from runs without it.
bool IsBriefRun();

// Runs the benchmark loop over pairs of passes; itemsPerPass scales the per-item counters.
void RunPaired(benchmark::State& state, const PairedSide& ours, const PairedSide& peer, double itemsPerPass = 1.0,
               PairedClock clock = PairedClock::ThreadCpu);

// A fixed number of threads that run one function at once, for passes of contended work: the
// calling thread is thread 0, and the others wait between passes, so a pass costs the work and two
// barrier crossings rather than starting threads.
class ThreadCrew final
{
public:
    explicit ThreadCrew(int threads);
    ~ThreadCrew();
    ThreadCrew(const ThreadCrew&) = delete;
    ThreadCrew& operator=(const ThreadCrew&) = delete;

    // Calls work(thread) on every thread of the crew and returns when all have returned.
    void Run(const std::function<void(int thread)>& work);
    int GetThreadCount() const { return m_threadCount; }

private:
    void Serve(int thread);

    int m_threadCount;
    const std::function<void(int)>* m_work = nullptr;
    std::atomic<bool> m_stop{false};
    std::barrier<> m_start;
    std::barrier<> m_done;
    std::vector<std::thread> m_threads;
};
