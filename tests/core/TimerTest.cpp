/*
 * Tests the calibration of the time-stamp counter, the phase scopes with their frame sum, and who
 * owns a profile track's name. Calibration runs against FakeMachine, whose counters move only when
 * its busy loop is called, which makes the outcome exact. The other cases use the real factors and
 * ticks, or the memory tag counts.
 */
#include "core/Timer.h"

#include "core/Memory.h"
#include "core/ProfileTrack.h"
#include "core/Profiler.h"

#include <gtest/gtest.h>

namespace
{
// A fake machine: the performance counter advances by a fixed step per busy pass, the
// time-stamp counter by another.
struct FakeMachine
{
    // Static because the sources are handed over as plain function addresses, with no object to
    // carry state. The counters are not reset between rows, so calibration has to work with
    // differences.
    static inline u64 counter = 0;
    static inline u64 ticks = 0;
    static inline u64 counterPerPass = 0;
    static inline u64 ticksPerPass = 0;
    static inline u32 lastPasses = 0;

    static u64 Counter() { return counter; }
    static u64 Ticks() { return ticks; }
    static void Busy(u32 passes)
    {
        // Overwritten, not summed, so it shows the size of the last measurement alone.
        lastPasses = passes;
        counter += counterPerPass * passes;
        ticks += ticksPerPass * passes;
    }
};

TEST(TimerTest, CalibrationStopsPastFiftyMillisecondsOrAtTheLastStep)
{
    struct CalibrationCase
    {
        u64 counterPerPass; // in units of a 1 MHz counter
        u64 ticksPerPass;
        u32 expectedExponent;
        double expectedTicksPerSecond;
    };
    // In the second row 2^10 passes of 100 us take 102.4 ms and count 256000 ticks, which gives
    // 2.5e6 per second. 2^9 passes would take 51.2 ms, already past the limit, so the expected 10
    // also shows that the exponent does not visit 9.
    const CalibrationCase cases[] = {
        {1, 3, 16, 3e6},       // 2^16 us = 65.5 ms is the first measurement past 50 ms
        {100, 250, 10, 2.5e6}, // 102.4 ms
        {0, 5, 28, 0},         // a counter that never moves: the factors come from 2^28 passes
    };
    for (const CalibrationCase& c : cases)
    {
        SCOPED_TRACE(c.expectedExponent);
        FakeMachine::counterPerPass = c.counterPerPass;
        FakeMachine::ticksPerPass = c.ticksPerPass;
        const Timer::Sources sources{&FakeMachine::Counter, 1000000, &FakeMachine::Ticks, &FakeMachine::Busy};
        const Timer::Calibration result = Timer::CalibrateWith(sources);
        EXPECT_EQ(result.lastExponent, c.expectedExponent);
        EXPECT_EQ(FakeMachine::lastPasses, 1u << c.expectedExponent);
        EXPECT_NEAR(double(result.ticksPerSecond), c.expectedTicksPerSecond, 1.0);
        // With an expected rate of 0 the product could never be 1, so the unmoving counter skips
        // this check.
        if (c.expectedTicksPerSecond > 0)
        {
            EXPECT_NEAR(result.secondsPerTick * c.expectedTicksPerSecond, 1.0, 1e-9);
        }
    }
}

TEST(TimerTest, FactorsAreSetBeforeMainAndAgree)
{
    ASSERT_GT(Timer::SecondsPerTick, 0.0);
    ASSERT_GT(Timer::TicksPerSecond, 0u);
    EXPECT_NEAR(Timer::SecondsPerTick * double(Timer::TicksPerSecond), 1.0, 1e-6);
}

TEST(TimerTest, PhaseScopesAndTheFrameSum)
{
    for (PhaseSlot& slot : Timer::FramePhases)
    {
        PhaseScope scope(slot);
        EXPECT_LE(slot.start, Timer::ReadTicks());
    }
    // end is checked in a loop of its own, once the scopes above have closed.
    for (const PhaseSlot& slot : Timer::FramePhases)
        EXPECT_GE(slot.end, slot.start);

    Timer::FramePhases[0] = {100, 300};
    Timer::FramePhases[1] = {0, 0x100000000ull}; // the sum is 64-bit; the answer its low word
    Timer::FramePhases[2] = {5, 10};
    // 200 + 2^32 + 5 is 2^32 + 205, whose low word is 205.
    EXPECT_EQ(Timer::SumFramePhases(), 205u);
    EXPECT_EQ(Timer::FrameTicks, 0x100000000ull + 205u);

    PhaseSlot slot;
    PhaseScope scope(slot);
    // The scope is still open here, so end must come from Stamp itself.
    const u64 stamped = Profiler::Stamp(scope);
    EXPECT_EQ(slot.end, stamped);
}

TEST(TimerTest, ProfileTrackOwnsACopyOfItsName)
{
    const MemoryTagStats debugBefore = Memory::GetTagStats(MemoryTag::Debug);
    const MemoryTagStats stringBefore = Memory::GetTagStats(MemoryTag::String);
    char name[16] = "cpu1-3";
    ProfileTrack* track = ProfileTrack::Create(name);
    // A track that kept the caller's pointer would now read "Xpu1-3".
    name[0] = 'X';
    EXPECT_STREQ(track->GetName(), "cpu1-3");
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Debug).blocks, debugBefore.blocks + 1);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::String).blocks, stringBefore.blocks + 1);
    ProfileTrack::Destroy(track);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Debug).blocks, debugBefore.blocks);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::String).blocks, stringBefore.blocks);
}
} // namespace
