#pragma once

#include "core/Types.h"

// Mersenne Twister with the engine's own seeding (state[i] = state[i-1] * 69069) and output
// order: the word is taken before the state is regenerated, so the first 624 values after
// seeding are the tempered seed words themselves and the first twist happens on the 624th draw.
// A sequence is fully determined by its start value. Not thread-safe: one owner draws.
class RandomGenerator
{
public:
    static constexpr u32 kStateWords = 624;

    RandomGenerator() { Reinit(1); }
    explicit RandomGenerator(u32 start) { Reinit(start); }

    // A start value of 0 is taken as 1.
    void Reinit(u32 start);
    u32 NextUInt32();
    // a + (b - a) * (u / 2^32) in float. The largest draws round to 2^32, so b itself can come back.
    float NextFloatRange(float a, float b);

    u32 GetStartValue() const { return m_start; }
    u32 GetIndex() const { return m_index; }
    // The word the next draw starts from, without drawing (for state checksums).
    u32 PeekWord() const { return m_state[m_index]; }

    // Called after every draw of any generator with the drawn (tempered) value, for tracing the
    // simulation's draws; null (the default) observes nothing. Main thread.
    using DrawObserver = void (*)(const RandomGenerator& generator, u32 value);
    static void SetDrawObserver(DrawObserver observer) { s_drawObserver = observer; }

private:
    void Twist();

    u32 m_state[kStateWords];
    u32 m_index = 0;
    u32 m_start = 1;

    static inline DrawObserver s_drawObserver = nullptr;
};

// 2^-32, scaling 32-bit draws into [0, 1].
inline constexpr float kRandomScale = 2.3283064e-10f;

// The process-wide generators: the general-purpose one and two more for subsystems that keep
// their sequences apart. Main-thread use only unless the owner serialises access.
RandomGenerator& GetGeneralRandomGenerator();
RandomGenerator& GetGlobalRandomGenerator(u32 index); // index 0, 1 or 2; 0 is the general one
