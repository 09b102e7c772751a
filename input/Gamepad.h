#pragma once

#include "core/String.h"
#include "input/PhysicalInputDevice.h"

#include <cfloat>


namespace Platform::DirectInput
{
class Device;
}

typedef struct _SDL_GameController SDL_GameController;
typedef struct _SDL_Joystick SDL_Joystick;

// A game pad: three axis triples (left stick, right stick, sliders), 32 buttons with values, the
// D-pad as one id, the dead zone and the stored rumble request.
class Gamepad : public PhysicalInputDevice
{
public:
    struct Rumble
    {
        float low = 0.0f;
        float high = 0.0f;
        float duration = FLT_MAX;
        float priority = 0.0f;
        u8 enabled = 0;
    };

    explicit Gamepad(s32 deviceType) : PhysicalInputDevice(kDEVICE_Gamepad, deviceType) {}
    ~Gamepad() override = default;

    void Initialize() override { QueryName(); }
    void Update(float dt) override;
    // The sticks centre and every button is let go; the rumble request stays.
    void Reset() override;
    bool HandlesInput(s32 id) const override { return id >= kINPUT_GamepadLeftStick && id <= kINPUT_DPadUpLeft; }
    u8 GetInputValue(s32 id) const override;

    virtual void QueryName() = 0;
    // Hands the stored rumble request to the hardware; whether it did.
    virtual bool ApplyRumble() = 0;

    const char* GetName() const { return m_name.CStr(); }
    void SetDeadZone(float deadZone) { m_deadZone = deadZone; }
    float GetDeadZone() const { return m_deadZone; }
    Rumble& GetRumble() { return m_rumble; }
    const vec3& GetAxes(u32 triple) const { return m_now.axes[triple]; }
    s32 GetDPad() const { return m_now.dpad; }
    bool IsButtonDown(u32 button) const { return button < 32 && m_now.down[button] != 0; }

protected:
    struct PadState
    {
        vec3 axes[3];
        u8 down[32] = {};
        u8 values[32] = {};
        s32 dpad = 0;
    };

    // Copies the state to the previous copy and clears the current one.
    void BeginPoll();
    void ApplyDeadZone();
    void SetButton(s32 id, u8 value);

    PadState m_now;
    PadState m_previous;
    float m_deadZone = 0.3f;
    Rumble m_rumble;
    String m_name;
};

// A pad read through SDL: as a game controller (mode 2) when SDL knows its mapping, else as a
// plain joystick (mode 1); mode 0 when it could not be opened.
class SDLGamepad final : public Gamepad
{
public:
    enum Mode : s32
    {
        kClosed = 0,
        kJoystick = 1,
        kController = 2,
    };

    explicit SDLGamepad(s32 sdlIndex);
    ~SDLGamepad() override;

    void Release() override;
    void Poll() override;
    void QueryName() override;
    bool ApplyRumble() override { return false; }

    // Opens SDL's device at that index by what SDL recognises it as.
    void Open(s32 sdlIndex);
    // Reopens a controller that was closed, at SDL's new index for it.
    void Reopen(s32 sdlIndex);
    // Closes the handle and marks the pad detached.
    void Close();
    // SDL's attached test, stored.
    bool TestAttached();

    s32 GetMode() const { return m_mode; }
    bool IsAttached() const { return m_attached != 0; }
    s32 GetInstanceId() const { return m_instanceId; }
    bool IsOpen() const { return m_controller || m_joystick; }
    const u8* GetGuid() const { return m_guid; }

private:
    void PollController();
    void PollJoystick();

    SDL_GameController* m_controller = nullptr;
    SDL_Joystick* m_joystick = nullptr;
    u8 m_attached = 0;
    s32 m_mode = kClosed;
    s32 m_sdlIndex;
    s32 m_instanceId = -1;
    u8 m_guid[16] = {};
};

// A DirectInput game controller. Nothing gives such a pad's data, so it reads at rest; its
// connection is the DirectInput test of its device (device information, else the status).
class DXGamepad final : public Gamepad
{
public:
    // When owned, the platform device is released with the pad.
    DXGamepad(s32 deviceIndex, Platform::DirectInput::Device* device, bool owned);
    ~DXGamepad() override;

    void Release() override;
    void Poll() override { BeginPoll(); }
    void QueryName() override { m_name = String("DXGamepad"); }
    bool ApplyRumble() override { return false; }
    Platform::DirectInput::Device* GetPlatformDevice() const { return m_device; }

private:
    Platform::DirectInput::Device* m_device;
    bool m_owned;
};
