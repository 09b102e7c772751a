#pragma once

#include "input/PhysicalInputDevice.h"
#include "platform/input/KeyboardLayout.h"

namespace Platform::DirectInput
{
class Device;
}

// A key message as the window procedure queues it.
struct KeyMessage
{
    s32 scanCode = 0;
    u8 down = 0;
    u8 alt = 0;
    u8 shift = 0;
    u8 control = 0;
};

// A keyboard read through the device interface: the polled 256 key bytes answer value queries,
// and the ring of window key messages becomes the key events.
class DXKeyboard final : public PhysicalInputDevice
{
public:
    static constexpr u32 kRingSize = 512;

    // Takes ownership of the platform device (null in tests that feed only messages).
    explicit DXKeyboard(Platform::DirectInput::Device* device);
    ~DXKeyboard() override;

    void Release() override;
    void Poll() override;
    void Update(float dt) override;
    bool HandlesInput(s32 id) const override { return id >= 1 && id <= kINPUT_KeyLast; }
    u8 GetInputValue(s32 id) const override;

    // The layout's name of a key, or "Invalid" (also before the first poll).
    const char* GetKeyName(s32 scanCode) const;
    // False when the ring is full: the message is dropped.
    bool QueueMessage(const KeyMessage& message);
    u32 GetQueuedCount() const { return m_count; }
    bool IsKeyDown(s32 scanCode) const { return scanCode >= 0 && scanCode < 256 && m_keys[scanCode] != 0; }
    Platform::DirectInput::Device* GetPlatformDevice() const { return m_device; }

private:
    void BuildKeyNames();

    Platform::DirectInput::Device* m_device;
    u8 m_keys[256] = {};
    u8 m_previousKeys[256] = {};
    const char* m_keyNames[kINPUT_KeyLast + 1] = {};
    Platform::KeyboardLayoutHandle m_layout = 0;
    KeyMessage m_ring[kRingSize];
    u32 m_head = 0;
    u32 m_count = 0;
};
