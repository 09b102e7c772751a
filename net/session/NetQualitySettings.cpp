#include "net/session/NetQualitySettings.h"

NetQualitySettings& NetQualitySettings::Get()
{
    static NetQualitySettings s_settings;
    return s_settings;
}

float NetQualitySettings::LossLimit(float age) const
{
    const float growth = peakLossTime * (peakLoss - averageLoss);
    if (age <= peakLossTime)
        return peakLoss;
    if (averageLossPadding > 0.0f && age >= growth / averageLossPadding)
        return averageLoss + averageLossPadding;
    return averageLoss + growth / age;
}

void NetQualitySettings::Load(bool (*lookupFloat)(const char* key, float& value))
{
    lookupFloat("MaxPing", maxPing);
    lookupFloat("MaxAvgPacketLoss", averageLoss);
    lookupFloat("MaxAvgPacketLossPadding", averageLossPadding);
    lookupFloat("MaxPeakPacketLoss", peakLoss);
    lookupFloat("MaxPeakLossTime", peakLossTime);
    lookupFloat("ScorePercentageDifference", scoreDifference);
    lookupFloat("PoliceBroadcastInterval", policeBroadcastInterval);
    lookupFloat("PoliceAnalyzeInterval", policeAnalyzeInterval);
    float strikes = 0.0f;
    if (lookupFloat("MaxNetworkStrikes", strikes) && strikes >= 0.0f)
        maxNetworkStrikes = u32(strikes);
}
