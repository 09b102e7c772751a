/*
 * Keeps one shared record of link limits, refilled by Load, and works out how much loss a link of
 * a given age may show.
 */
#include "net/session/NetQualitySettings.h"

NetQualitySettings& NetQualitySettings::Get()
{
    static NetQualitySettings s_settings;
    return s_settings;
}

float NetQualitySettings::LossLimit(float age) const
{
    // With the defaults growth is 10 * (0.1 - 0.02) = 0.8: age 20 allows 0.02 + 0.8 / 20 = 0.06,
    // and from 0.8 / 0.0025 = 320 on the limit stays at 0.0225.
    const float growth = peakLossTime * (peakLoss - averageLoss);
    if (age <= peakLossTime)
        return peakLoss;
    if (averageLossPadding > 0.0f && age >= growth / averageLossPadding)
        return averageLoss + averageLossPadding;
    return averageLoss + growth / age;
}

void NetQualitySettings::Load(const AppSettings::Net& net)
{
    maxPing = net.MaxPing;
    averageLoss = net.MaxAvgPacketLoss;
    averageLossPadding = net.MaxAvgPacketLossPadding;
    peakLoss = net.MaxPeakPacketLoss;
    peakLossTime = net.MaxPeakLossTime;
    scoreDifference = net.ScorePercentageDifference;
    policeBroadcastInterval = net.PoliceBroadcastInterval;
    policeAnalyzeInterval = net.PoliceAnalyzeInterval;
    inputDelayRttDivisor = net.InputDelayRTTDivisor;
    inputDelayJitterDivisor = net.InputDelayStdevDivisor;
    // A negative count keeps the old one.
    if (net.MaxNetworkStrikes >= 0)
        maxNetworkStrikes = u32(net.MaxNetworkStrikes);
}
