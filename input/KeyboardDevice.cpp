/*
 * Keeps key messages first in, first out in a fixed ring; with head 511 and one waiting, the next
 * goes to slot 0.
 */
#include "input/KeyboardDevice.h"

bool KeyboardDevice::QueueMessage(const KeyMessage& message)
{
    if (m_count == kRingSize)
        return false;
    m_ring[(m_head + m_count) % kRingSize] = message;
    ++m_count;
    return true;
}

bool KeyboardDevice::TakeMessage(KeyMessage& out)
{
    if (m_count == 0)
        return false;
    out = m_ring[m_head];
    m_head = (m_head + 1) % kRingSize;
    --m_count;
    return true;
}
