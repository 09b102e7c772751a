#include "bench/PairedRun.h"

#include <algorithm>
#include <chrono>

namespace
{
double TimePass(const PairedSide& side)
{
    if (side.before)
        side.before();
    const auto start = std::chrono::steady_clock::now();
    side.pass();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (side.after)
        side.after();
    return seconds;
}

double Median(std::vector<double>& values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}
} // namespace

void RunPaired(benchmark::State& state, const PairedSide& ours, const PairedSide& peer, double itemsPerPass)
{
    std::vector<double> ratios, oursTimes, peerTimes;
    bool oursFirst = true;
    for (auto _ : state)
    {
        double oursTime = 0.0;
        double peerTime = 0.0;
        if (oursFirst)
        {
            oursTime = TimePass(ours);
            peerTime = TimePass(peer);
        }
        else
        {
            peerTime = TimePass(peer);
            oursTime = TimePass(ours);
        }
        oursFirst = !oursFirst;
        ratios.push_back(oursTime / peerTime);
        oursTimes.push_back(oursTime);
        peerTimes.push_back(peerTime);
    }
    if (ratios.empty())
        return;
    state.counters["ratio"] = Median(ratios);
    state.counters["ours_ns"] = Median(oursTimes) * 1e9 / itemsPerPass;
    state.counters["peer_ns"] = Median(peerTimes) * 1e9 / itemsPerPass;
}

ThreadCrew::ThreadCrew(int threads) : m_threadCount(threads), m_start(threads), m_done(threads)
{
    for (int i = 1; i < threads; ++i)
        m_threads.emplace_back([this, i] { Serve(i); });
}

ThreadCrew::~ThreadCrew()
{
    m_stop.store(true, std::memory_order_relaxed);
    m_start.arrive_and_wait();
    for (std::thread& thread : m_threads)
        thread.join();
}

void ThreadCrew::Run(const std::function<void(int thread)>& work)
{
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
