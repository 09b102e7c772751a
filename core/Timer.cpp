/*
 * Derives the length of a time-stamp tick by timing the same busy work with two counters, and sums
 * the ticks spent in the frame phases. A static object runs the calibration during start-up and
 * fills both global factors, which are zero until then. PhaseScope fills the slots that
 * SumFramePhases later adds up.
 */
#include "core/Timer.h"

#include "core/Profiler.h"

#include "platform/PlatformTime.h"

#include <cmath>

namespace
{
// The busy work between two readings: a square root and a doubling, kept from being optimised
// away by the volatile store.
void BusyLoop(u32 passes)
{
    volatile double sink = 1.0;
    double value = 2.0;
    for (u32 i = 0; i < passes; ++i)
    {
        // The value climbs from 2 toward 4 (2.83, 3.36, ...), so it stays finite for any number of
        // passes.
        value = std::sqrt(value) * 2.0;
        sink = value;
    }
    (void)sink;
}

constexpr double kMinimumSeconds = 0.05;
} // namespace

namespace Timer
{
double SecondsPerTick = 0.0;
u64 TicksPerSecond = 0;
PhaseSlot FramePhases[kFramePhaseCount];
u64 FrameTicks = 0;

Calibration CalibrateWith(const Sources& sources)
{
    double seconds = 0.0;
    u64 ticks = 0;
    u32 exponent = 0;
    for (u32 k = 0; k < 30; k += 2)
    {
        // Both counters are read in the same order before and after the work, so the two intervals
        // cover nearly the same span.
        const u64 counterBefore = sources.performanceCounter();
        const u64 ticksBefore = sources.timeStampCounter();
        sources.busyLoop(1u << k);
        const u64 counterAfter = sources.performanceCounter();
        const u64 ticksAfter = sources.timeStampCounter();
        seconds = double(counterAfter - counterBefore) / double(sources.performanceFrequency);
        ticks = ticksAfter - ticksBefore;
        exponent = k;
        if (seconds > kMinimumSeconds)
            break;
    }
    Calibration result{};
    result.lastExponent = exponent;
    // Without a usable measurement both factors stay 0 instead of dividing by zero. Otherwise
    // 300,000,000 ticks in 0.1 s give 3,000,000,000 ticks per second.
    if (ticks != 0 && seconds > 0.0)
    {
        result.ticksPerSecond = u64(double(ticks) / seconds);
        result.secondsPerTick = seconds / double(ticks);
    }
    return result;
}

double Calibrate()
{
    const Sources sources{&Platform::QueryPerformanceCounter, Platform::QueryPerformanceFrequency(),
                          &Platform::ReadTimeStampCounter, &BusyLoop};
    const Calibration calibration = CalibrateWith(sources);
    // Only this factor is stored here; the caller has to put the answer into SecondsPerTick to
    // keep the two in step.
    TicksPerSecond = calibration.ticksPerSecond;
    return calibration.secondsPerTick;
}

u64 ReadTicks()
{
    return Platform::ReadTimeStampCounter();
}

u32 SumFramePhases()
{
    u64 sum = 0;
    // A slot that was never stamped has equal ends and adds 0.
    for (const PhaseSlot& slot : FramePhases)
        sum += slot.end - slot.start;
    FrameTicks = sum;
    return u32(sum);
}
} // namespace Timer

namespace
{
struct CalibrateBeforeMain
{
    CalibrateBeforeMain() { Timer::SecondsPerTick = Timer::Calibrate(); }
} s_calibrateBeforeMain;
} // namespace

PhaseScope::~PhaseScope()
{
    Profiler::Stamp(*this);
}
