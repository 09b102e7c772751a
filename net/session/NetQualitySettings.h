#pragma once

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

    static NetQualitySettings& Get();
    // The loss a link of that age may show before it counts against it.
    float LossLimit(float age) const;
    // Reads the keys through a lookup (name, out value) that answers false for a missing key.
    void Load(bool (*lookupFloat)(const char* key, float& value));
};
