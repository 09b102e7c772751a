#pragma once

#include "core/Types.h"

// A key message as the keyboard device queues it from the window.
struct KeyMessage
{
    s32 scanCode = 0;
    u8 pressed = 0;
    u8 system = 0;
    u8 shift = 0;
    u8 control = 0;
};

// One keyboard: the ring of key messages the window procedure hands it, read when the device
// is polled. A full ring drops the new message.
class KeyboardDevice final
{
public:
    static constexpr u32 kRingSize = 512;

    // False when the ring is full (the message is dropped).
    bool QueueMessage(const KeyMessage& message);
    // Takes the oldest message; false when none waits.
    bool TakeMessage(KeyMessage& out);
    u32 GetCount() const { return m_count; }
    void Clear() { m_head = m_count = 0; }

private:
    KeyMessage m_ring[kRingSize];
    u32 m_head = 0;
    u32 m_count = 0;
};
