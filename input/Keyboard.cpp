/*
 * Turns queued key messages into button events in arrival order. Update drains the ring until it
 * is empty, taking each message out before its event is sent, while QueueMessage adds at the tail.
 */
#include "input/Keyboard.h"

#include <cstring>

void Keyboard::Update(float dt)
{
    m_idleTime += dt;
    while (m_count > 0)
    {
        const KeyMessage message = m_ring[m_head];
        m_head = (m_head + 1) % kRingSize;
        --m_count;
        if (m_fedByEvents && message.scanCode >= 0 && message.scanCode < 256)
            m_keys[message.scanCode] = message.down ? 0x80 : 0;
        InputEvent event = MakeEvent();
        event.Category = InputEvent::kButton;
        event.Input = message.scanCode;
        event.Action = message.down ? InputEvent::kPressed : InputEvent::kReleased;
        // The message's own modifiers replace those MakeEvent read from the first keyboard, which
        // may have changed since the key was queued.
        event.Alt = message.alt;
        event.Shift = message.shift;
        event.Control = message.control;
        SendEvent(event);
    }
}

void Keyboard::Reset()
{
    std::memset(m_keys, 0, sizeof(m_keys));
    std::memset(m_previousKeys, 0, sizeof(m_previousKeys));
    m_head = 0;
    m_count = 0;
    m_idleTime = 0.0f;
}

u8 Keyboard::GetInputValue(s32 id) const
{
    return IsKeyDown(id) ? 255 : 0;
}

bool Keyboard::QueueMessage(const KeyMessage& message)
{
    if (m_count >= kRingSize)
        return false;
    // The tail wraps: head 510 with 3 waiting writes slot 1.
    m_ring[(m_head + m_count) % kRingSize] = message;
    ++m_count;
    return true;
}
