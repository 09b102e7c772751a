#pragma once

#include "core/Types.h"

// Round-trip, jitter and loss of one connection, measured with the socket's own pings. A ping more than 20
// sequence numbers behind the next one sent (counting across the 8-bit wrap) is counted lost.
class NetPingStats
{
public:
    static constexpr float kPingInterval = 0.1f;
    static constexpr float kLossWindow = 2.0f;
    static constexpr u32 kLossDistance = 20; // loss window / ping interval
    static constexpr u32 kMaxInFlight = 32;

    // The sequence number of the ping to send now; older pings beyond the loss distance are counted lost.
    u8 OnPingSent(double now);
    // A pong for a ping in flight updates the round-trip figures; any other is ignored.
    void OnPong(u8 sequence, double now);
    // Restarts from a known round trip (policing switched on again).
    void Reset(float roundTrip);

    float GetRoundTrip() const { return m_smoothedRoundTrip; }
    float GetLastRoundTrip() const { return m_lastRoundTrip; }
    float GetJitter() const;
    // Lost pings over max(pings sent, 100).
    float GetLoss() const;
    u32 GetSent() const { return m_sent; }
    u32 GetLost() const { return m_lost; }
    u32 GetInFlight() const { return m_inFlightCount; }

    // 0.1 raised to 1 / (loss window / ping interval).
    static float SmoothingFactor();

private:
    struct InFlight
    {
        u8 sequence;
        double sendTime;
    };
    u8 m_nextSequence = 0;
    float m_lastRoundTrip = 0.0f;
    float m_smoothedRoundTrip = 0.0f;
    float m_smoothedSquare = 0.0f;
    u32 m_sent = 0;
    u32 m_lost = 0;
    InFlight m_inFlight[kMaxInFlight] = {};
    u32 m_inFlightCount = 0;
};
