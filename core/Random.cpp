/*
 * Draws 32-bit pseudo-random words from a 624-word state: Reinit fills it, NextUInt32 takes and
 * tempers one word a draw, and Twist renews the whole state once its last word is used.
 */
#include "core/Random.h"

#include <cassert>

void RandomGenerator::Reinit(u32 start)
{
    // From 0 every word would be 0, and Twist would keep it so.
    if (start == 0)
        start = 1;
    m_state[0] = start;
    for (u32 i = 1; i < kStateWords; ++i)
        m_state[i] = m_state[i - 1] * 69069u;
    m_start = start;
    m_index = 0;
}

void RandomGenerator::Twist()
{
    constexpr u32 kM = 397;
    constexpr u32 kMatrix = 0x9908B0DFu;
    for (u32 i = 0; i < kStateWords; ++i)
    {
        const u32 v = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % kStateWords] & 0x7FFFFFFFu);
        // The pass runs in place: from i = 227 on, (i + 397) % 624 wraps to words already renewed
        // in this pass, so the loop order shapes the sequence.
        m_state[i] = m_state[(i + kM) % kStateWords] ^ (v >> 1) ^ ((v & 1u) ? kMatrix : 0u);
    }
}

u32 RandomGenerator::NextUInt32()
{
    u32 y = m_state[m_index++];
    // Renewing here keeps m_index below 624 between calls, which PeekWord relies on.
    if (m_index >= kStateWords)
    {
        Twist();
        m_index = 0;
    }
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    if (s_drawObserver != nullptr)
        s_drawObserver(*this, y);
    return y;
}

float RandomGenerator::NextFloatRange(float a, float b)
{
    const float u = float(NextUInt32());
    return a + (b - a) * (u * kRandomScale);
}

namespace
{
RandomGenerator s_globalGenerators[3];
} // namespace

RandomGenerator& GetGeneralRandomGenerator() { return s_globalGenerators[0]; }

RandomGenerator& GetGlobalRandomGenerator(u32 index)
{
    assert(index < 3);
    return s_globalGenerators[index];
}
