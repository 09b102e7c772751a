#pragma once

#include "core/Types.h"

// Start and end time-stamp counts of one phase of the frame.
struct PhaseSlot
{
    u64 start = 0;
    u64 end = 0;
};

// Time measured with the processor's time-stamp counter, calibrated once before main against
// the system's performance counter. The counter is assumed to run at one rate on every processor.
// The factors are written before any thread starts and only read afterwards.
namespace Timer
{
// Seconds per time-stamp tick: multiply a tick difference by it.
extern double SecondsPerTick;
// Ticks per second: turns a time budget into ticks.
extern u64 TicksPerSecond;

// The main loop's three phase slots (update, should-render, render), owned by the main thread,
// and the sum of their durations in the last frame.
constexpr u32 kFramePhaseCount = 3;
extern PhaseSlot FramePhases[kFramePhaseCount];
extern u64 FrameTicks;

// The counts that a calibration reads; tests substitute their own.
struct Sources
{
    u64 (*performanceCounter)();
    u64 performanceFrequency;
    u64 (*timeStampCounter)();
    void (*busyLoop)(u32 passes);
};

struct Calibration
{
    double secondsPerTick;
    u64 ticksPerSecond;
    u32 lastExponent; // passes of the final measurement were 2^lastExponent
};

// Measures 2^k busy passes for k = 0, 2, 4, ... below 30 until more than 0.05 s elapse; the
// factors come from the last measurement.
Calibration CalibrateWith(const Sources& sources);

// Calibrates against the system counters, stores TicksPerSecond and answers seconds per tick.
double Calibrate();

// The time-stamp counter now.
u64 ReadTicks();

// Stores the sum of (end - start) over the frame phases into FrameTicks; answers its low 32 bits.
u32 SumFramePhases();
} // namespace Timer

// Brackets one phase: writes the counter into the slot's start now and into its end when the
// scope is left.
class PhaseScope final
{
public:
    explicit PhaseScope(PhaseSlot& slot) : m_slot(&slot) { slot.start = Timer::ReadTicks(); }
    ~PhaseScope();
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

    PhaseSlot& GetSlot() const { return *m_slot; }

private:
    PhaseSlot* m_slot;
};
