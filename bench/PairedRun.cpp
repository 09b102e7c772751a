/*
 * Times two pieces of work in alternating pairs and reports medians, and runs one function on a
 * fixed set of threads at once. TimePass reads the clock right around a pass, leaving the side's
 * before and after steps untimed. ThreadCrew works through two barriers: one releases the threads
 * into a pass, the other holds the caller until they have finished.
 */
#include "bench/PairedRun.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace
{
double Now(PairedClock clock)
{
    timespec now{};
    clock_gettime(clock == PairedClock::ThreadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double TimePass(const PairedSide& side, PairedClock clock)
{
    if (side.before)
        side.before();
    const double start = Now(clock);
    side.pass();
    const double seconds = Now(clock) - start;
    if (side.after)
        side.after();
    return seconds;
}

double Median(std::vector<double>& values)
{
    // Reorders the values and needs at least one. An even count gives the upper middle: of 4
    // values, the third smallest.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}
} // namespace

void RunPaired(benchmark::State& state, const PairedSide& ours, const PairedSide& peer, double itemsPerPass,
               PairedClock clock)
{
    std::vector<double> ratios, oursTimes, peerTimes;
    bool oursFirst = true;
    for (auto _ : state)
    {
        double oursTime = 0.0;
        double peerTime = 0.0;
        if (oursFirst)
        {
            oursTime = TimePass(ours, clock);
            peerTime = TimePass(peer, clock);
        }
        else
        {
            peerTime = TimePass(peer, clock);
            oursTime = TimePass(ours, clock);
        }
        oursFirst = !oursFirst;
        ratios.push_back(oursTime / peerTime);
        oursTimes.push_back(oursTime);
        peerTimes.push_back(peerTime);
    }
    // A benchmark skipped with an error runs no iterations, and Median can't index an empty
    // vector.
    if (ratios.empty())
        return;
    state.counters["ratio"] = Median(ratios);
    state.counters["ours_ns"] = Median(oursTimes) * 1e9 / itemsPerPass;
    state.counters["peer_ns"] = Median(peerTimes) * 1e9 / itemsPerPass;
}

// The barriers count the caller as thread 0, so a crew of 4 starts three threads.
ThreadCrew::ThreadCrew(int threads) : m_threadCount(threads), m_start(threads), m_done(threads)
{
    for (int i = 1; i < threads; ++i)
        m_threads.emplace_back([this, i] { Serve(i); });
}

ThreadCrew::~ThreadCrew()
{
    // Relaxed order is enough, as the barrier that follows makes the store visible. Serve then
    // returns without reaching m_done, which the destructor doesn't wait on either.
    m_stop.store(true, std::memory_order_relaxed);
    m_start.arrive_and_wait();
    for (std::thread& thread : m_threads)
        thread.join();
}

void ThreadCrew::Run(const std::function<void(int thread)>& work)
{
    // A plain pointer works because the threads read it only between the two barriers, while work
    // is still alive.
    m_work = &work;
    m_start.arrive_and_wait();
    work(0);
    m_done.arrive_and_wait();
    m_work = nullptr;
}

void ThreadCrew::Serve(int thread)
{
    for (;;)
    {
        m_start.arrive_and_wait();
        if (m_stop.load(std::memory_order_relaxed))
            return;
        (*m_work)(thread);
        m_done.arrive_and_wait();
    }
}

bool IsBriefRun()
{
    static const bool brief = [] {
        const char* value = std::getenv("QUILL_BENCH_BRIEF");
        return value != nullptr && value[0] != '\0' && value[0] != '0';
    }();
    return brief;
}
