#pragma once

#include "input/Keyboard.h"
#include "platform/input/KeyboardLayout.h"

namespace Platform::DirectInput
{
class Device;
}

// A keyboard read through the device interface: the polled 256 key bytes answer value queries,
// and the ring of window key messages becomes the key events. Keys are named by the layout.
class DXKeyboard final : public Keyboard
{
public:
    // Takes ownership of the platform device (null in tests that feed only messages).
    explicit DXKeyboard(Platform::DirectInput::Device* device);
    ~DXKeyboard() override;

    void Release() override;
    void Poll() override;

    // The layout's name of a key, or "Invalid" (also before the first poll).
    const char* GetKeyName(s32 scanCode) const override;
    Platform::DirectInput::Device* GetPlatformDevice() const { return m_device; }

private:
    void BuildKeyNames();

    Platform::DirectInput::Device* m_device;
    const char* m_keyNames[kINPUT_KeyLast + 1] = {};
    Platform::KeyboardLayoutHandle m_layout = 0;
    // The names are built once, on the first poll, whatever layout handle (0 included) came back.
    bool m_keyNamesBuilt = false;
};
