/*
 * Records the synchronisation manager's checksum at a fixed tick interval; with a start delay of
 * 10, that is at ticks 10, 40 and 70.
 */
#include "net/DeterministicGateway.h"

void DeterministicGateway::Start(s32 startDelay)
{
    m_startDelay = startDelay;
    m_active = true;
    m_pauseCount = 0;
    m_sentChecksums.Resize(0);
}

void DeterministicGateway::EndTick(s32 mainWorldTicks)
{
    if (mainWorldTicks >= m_startDelay && (mainWorldTicks - m_startDelay) % kChecksumInterval == 0)
        m_sentChecksums.Add(ChecksumRecord{mainWorldTicks, m_sync.ComputeChecksum()});
    m_sync.EndTick(mainWorldTicks);
}
