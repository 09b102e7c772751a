#pragma once

#include "app/AppSettings.h"
#include "core/Types.h"

// The limits of connection policing and host choice; one process-wide record, filled from the configuration at
// start-up ("MaxPing", "MaxAvgPacketLoss", ...). A key that is missing keeps the value already here.
struct NetQualitySettings
{
    float maxPing = 700.0f;
    float averageLoss = 0.02f;
    float averageLossPadding = 0.0025f;
    float peakLoss = 0.1f;
    float peakLossTime = 10.0f;
    float scoreDifference = 0.1f;
    float policeBroadcastInterval = 1.0f;
    float policeAnalyzeInterval = 3.0f;
    float hostSettleTime = 3.0f;
    u32 maxNetworkStrikes = 3;
    // Milliseconds of round trip and of jitter per tick of input delay ("InputDelayRTTDivisor",
    // "InputDelayStdevDivisor"): their reciprocals weigh the links of the local estimate.
    float inputDelayRttDivisor = 66.0f;
    float inputDelayJitterDivisor = 33.0f;
    // Their reciprocals, 0 for a divisor that is not above 0.
    float InputDelayRoundTripWeight() const { return inputDelayRttDivisor > 0.0f ? 1.0f / inputDelayRttDivisor : 0.0f; }
    float InputDelayJitterWeight() const { return inputDelayJitterDivisor > 0.0f ? 1.0f / inputDelayJitterDivisor : 0.0f; }

    static NetQualitySettings& Get();
    // The loss a link of that age may show before it counts against it.
    float LossLimit(float age) const;
    // Takes the policing keys of the configuration's "net" table, as the application read them (a key missing there
    // kept its default, which is this record's).
    void Load(const AppSettings::Net& net);
};
