/*
 * Matches each pong to the ping it answers by sequence number and folds the time between them into
 * running means of the round trip and of its square, from which the jitter is derived.
 */
#include "net/transport/NetPingStats.h"

#include <algorithm>
#include <cmath>

float NetPingStats::SmoothingFactor()
{
    static const float k = std::pow(0.1f, 1.0f / (kLossWindow / kPingInterval));
    return k;
}

u8 NetPingStats::OnPingSent(double now)
{
    const u8 sequence = m_nextSequence++;
    u32 kept = 0;
    for (u32 i = 0; i < m_inFlightCount; ++i)
    {
        // The u8 cast counts across the wrap: when 5 is sent, 250 is 11 behind and stays, 240 is
        // 21 behind and is lost.
        const u8 behind = u8(sequence - m_inFlight[i].sequence);
        if (behind > kLossDistance)
            ++m_lost;
        else
            m_inFlight[kept++] = m_inFlight[i];
    }
    m_inFlightCount = kept;
    if (m_inFlightCount < kMaxInFlight)
        m_inFlight[m_inFlightCount++] = {sequence, now};
    ++m_sent;
    return sequence;
}

void NetPingStats::OnPong(u8 sequence, double now)
{
    for (u32 i = 0; i < m_inFlightCount; ++i)
    {
        if (m_inFlight[i].sequence != sequence)
            continue;
        const float sample = float((now - m_inFlight[i].sendTime) * 1000.0);
        // The last entry fills the gap, so the list is unordered; a second pong for the same ping
        // finds nothing.
        m_inFlight[i] = m_inFlight[--m_inFlightCount];
        m_lastRoundTrip = sample;
        if (m_smoothedRoundTrip == 0.0f)
        {
            m_smoothedRoundTrip = sample;
            m_smoothedSquare = sample * sample;
        }
        else
        {
            const float k = SmoothingFactor();
            m_smoothedRoundTrip = m_smoothedRoundTrip * k + (1.0f - k) * sample;
            m_smoothedSquare = m_smoothedSquare * k + (1.0f - k) * sample * sample;
        }
        return;
    }
}

void NetPingStats::Reset(float roundTrip)
{
    m_nextSequence = 0;
    m_lastRoundTrip = m_smoothedRoundTrip = roundTrip;
    m_smoothedSquare = roundTrip * roundTrip;
    m_sent = m_lost = 0;
    m_inFlightCount = 0;
}

float NetPingStats::GetJitter() const
{
    // The variance is the mean square less the squared mean; rounding can push it just below zero,
    // where sqrt would give NaN.
    return std::sqrt(std::max(m_smoothedSquare - m_smoothedRoundTrip * m_smoothedRoundTrip, 0.0f));
}

float NetPingStats::GetLoss() const { return float(m_lost) / float(std::max<u32>(m_sent, 100)); }
