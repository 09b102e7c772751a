#pragma once

#include "input/PhysicalInputDevice.h"

namespace Platform::DirectInput
{
class Device;
}

// A mouse: position in the window's client area, two movement accumulators (0 for the
// simulation, 1 for the per-frame player input), five buttons with double clicks, and the wheel.
class Mouse : public PhysicalInputDevice
{
public:
    explicit Mouse(s32 deviceType) : PhysicalInputDevice(kDEVICE_Mouse, deviceType) {}

    void Update(float dt) override;
    // The pointer stays where it is; buttons, movement and the wheel are let go.
    void Reset() override;
    bool HandlesInput(s32 id) const override { return id >= kINPUT_MouseMove && id <= kINPUT_Finger9; }
    u8 GetInputValue(s32 id) const override;

    vec2 GetPosition() const { return m_now.position; }
    vec2 GetMovement(u32 index) const { return m_now.movement[index & 1]; }
    void ClearMovement(u32 index) { m_now.movement[index & 1] = vec2(); }
    void SetSensitivity(float sensitivity) { m_sensitivity = sensitivity; }
    // sensitivity x 3.75 + 0.25
    float GetSensitivityFactor() const { return m_sensitivity * 3.75f + 0.25f; }
    void ClearButton(u32 button)
    {
        if (button < 5)
            m_now.buttons[button] = 0;
    }
    bool IsButtonDown(u32 button) const { return button < 5 && m_now.buttons[button] != 0; }
    s32 GetWheel() const { return m_now.wheel; }

    // Window-message mode: the window's mouse messages set position, buttons and wheel.
    void SetWindowMode(bool on) { m_windowMode = on; }
    bool IsWindowMode() const { return m_windowMode; }
    void HandleWindowMessage(u32 message, u64 wParam, s64 lParam);

protected:
    struct MouseState
    {
        vec2 position;
        vec2 movement[2];
        u8 buttons[5] = {};
        u8 doubleClicks[5] = {};
        s32 wheel = 0;
    };

    // The time of the device list's clock, in seconds.
    static double Now();
    void ExpireWheel(double now);

    MouseState m_now;
    MouseState m_previous;
    float m_sensitivity = 0.5f;
    s32 m_candidate = -1;
    double m_candidateTime = 0.0;
    double m_wheelTime = 0.0;
    bool m_windowMode = false;

private:
    void DetectDoubleClick();
};

class DXMouse final : public Mouse
{
public:
    // Takes ownership of the platform device.
    explicit DXMouse(Platform::DirectInput::Device* device) : Mouse(kDEVICE_DXMouse), m_device(device) {}
    ~DXMouse() override;

    void Release() override;
    void Poll() override;
    Platform::DirectInput::Device* GetPlatformDevice() const { return m_device; }
    // Leaves the window-message mode's mice free of the device.
    void Unacquire();

private:
    Platform::DirectInput::Device* m_device;
};

// The mouse read from SDL's relative and absolute state; also the fallback when no other
// mouse exists. It reports no wheel.
class SDLMouse final : public Mouse
{
public:
    SDLMouse() : Mouse(kDEVICE_SDLMouse) {}
    void Poll() override;
};
