#pragma once

#include "core/Vector.h"
#include "input/InputIds.h"

// The record handed to the device list's callback for every key, button, D-pad, wheel and motion
// change; only the fields an event names are meaningful.
struct InputEvent
{
    enum Category : s32
    {
        kMotion = 0,
        kButton = 1,
        kDPad = 2,
        kWheel = 3,
    };
    enum Action : s32
    {
        kNone = 0,
        kPressed = 1,
        kReleased = 2,
    };

    u64 DeviceId = 0;
    s32 DeviceKind = 0;
    s32 Category = 0;
    s32 Input = 0;
    s32 Action = 0;
    vec3 Position;
    vec3 Delta;
    u8 Shift = 0;
    u8 Control = 0;
    u8 Alt = 0;
    u8 DoubleClick = 0;
};

// One keyboard, mouse or game pad. The kind class is kDEVICE_Keyboard, kDEVICE_Mouse or
// kDEVICE_Gamepad; the index counts the devices of that class created before this one.
class PhysicalInputDevice
{
public:
    PhysicalInputDevice(s32 kindClass, s32 deviceType) : m_kindClass(kindClass), m_deviceType(deviceType) {}
    virtual ~PhysicalInputDevice() = default;
    PhysicalInputDevice(const PhysicalInputDevice&) = delete;
    PhysicalInputDevice& operator=(const PhysicalInputDevice&) = delete;

    virtual void Initialize() {}
    virtual void Release() {}
    // Reads the platform state into the current state after saving the previous one.
    virtual void Poll() = 0;
    // Adds dt to the idle time and sends an event for each change since the previous state.
    virtual void Update(float dt) = 0;
    // Forgets what was read so far and what waits to be sent (the platform's overlay held the
    // input meanwhile): every input reads as released until the next poll.
    virtual void Reset() {}
    virtual bool HandlesInput(s32 id) const = 0;
    // The current value of an input, 0-255.
    virtual u8 GetInputValue(s32 id) const = 0;
    u64 GetDeviceId() const { return u64(u32(m_index)); }

    s32 GetKindClass() const { return m_kindClass; }
    s32 GetDeviceType() const { return m_deviceType; }
    s32 GetIndex() const { return m_index; }
    void SetIndex(s32 index) { m_index = index; }
    float GetIdleTime() const { return m_idleTime; }
    void SetPollTime(u64 time) { m_pollTime = time; }
    u64 GetPollTime() const { return m_pollTime; }

protected:
    // A template event from this device, its modifier flags taken from the first keyboard.
    InputEvent MakeEvent() const;
    // Resets the idle time and hands the event to the device list's callback.
    void SendEvent(const InputEvent& event);

    float m_idleTime = 0.0f;

private:
    s32 m_kindClass;
    s32 m_deviceType;
    s32 m_index = 0;
    u64 m_pollTime = 0;
};
