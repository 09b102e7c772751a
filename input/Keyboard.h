#pragma once

#include "input/PhysicalInputDevice.h"

// A key message as the window procedure queues it.
struct KeyMessage
{
    s32 scanCode = 0;
    u8 down = 0;
    u8 alt = 0;
    u8 shift = 0;
    u8 control = 0;
};

// What every keyboard shares: the current and previous 256 key bytes, which answer value queries,
// and the ring of window key messages that its update turns into key events. A keyboard fed by
// events has no device to poll: its key bytes follow the messages as they are sent. Every device
// of the keyboard class is one of these.
class Keyboard : public PhysicalInputDevice
{
public:
    static constexpr u32 kRingSize = 512;

    void Update(float dt) override;
    void Reset() override;
    bool HandlesInput(s32 id) const override { return id >= 1 && id <= kINPUT_KeyLast; }
    u8 GetInputValue(s32 id) const override;

    // The name of a key, or "Invalid".
    virtual const char* GetKeyName(s32 scanCode) const = 0;
    // False when the ring is full: the message is dropped.
    bool QueueMessage(const KeyMessage& message);
    u32 GetQueuedCount() const { return m_count; }
    bool IsKeyDown(s32 scanCode) const { return scanCode >= 0 && scanCode < 256 && m_keys[scanCode] != 0; }

protected:
    Keyboard(s32 deviceType, bool fedByEvents) : PhysicalInputDevice(kDEVICE_Keyboard, deviceType), m_fedByEvents(fedByEvents)
    {
    }

    u8 m_keys[256] = {};
    u8 m_previousKeys[256] = {};

private:
    KeyMessage m_ring[kRingSize];
    u32 m_head = 0;
    u32 m_count = 0;
    bool m_fedByEvents;
};
