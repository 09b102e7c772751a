#pragma once

#include "input/Gamepad.h"
#include "platform/xinput/XInput.h"

// A game pad read through XInput: one user slot, polled into the common pad state (buttons with
// their values, the triggers as buttons 10 and 11 past 64, the D-pad code, both sticks with the
// dead zone) and driven by the stored rumble request, which runs down with the pad's own timer.
class XInputGamepad final : public Gamepad
{
public:
    // What the enumeration found: the user slot, the state read then, and the pad's identifier
    // (the number of game pads before it).
    struct DeviceRecord
    {
        u32 userIndex = 0;
        XInput::XINPUT_STATE state;
        u32 deviceId = 0;
    };

    // The input manager's side of the rumble: the strength every level is scaled by, the switch
    // that turns it off and the count of requests to hold it; the motors follow at the next poll
    // or request.
    struct RumbleSettings
    {
        float strength = 1.0f;
        bool off = false;
        s32 suppression = 0;
    };
    static RumbleSettings& Rumble();

    explicit XInputGamepad(const DeviceRecord& record);

    // Stops the motors.
    void Release() override;
    void Poll() override;
    void QueryName() override { m_name.Assign("Xbox360"); }
    bool ApplyRumble() override;

    u32 GetUserIndex() const { return m_record.userIndex; }
    u32 GetRecordId() const { return m_record.deviceId; }
    // A paused pad keeps its request and its time left but drives no motor.
    void SetPaused(bool paused) { m_paused = paused; }

private:
    void AdvanceRumbleTimer();

    DeviceRecord m_record;
    u64 m_rumbleStamp = 0;
    bool m_paused = false;
};
