/*
 * Reads one XInput user slot into the common pad state and drives its motors from the stored
 * rumble request. A successful Poll fills in buttons, triggers, D-pad and sticks, then runs the
 * rumble timer and applies the result, so a request that has just expired stops in that same poll.
 * The rumble settings are shared by all pads, while the time stamp and pause flag belong to each
 * one.
 */
#include "input/xinput/XInputGamepad.h"

#include "core/Timer.h"
#include "platform/PlatformTime.h"

#include <algorithm>

namespace
{
// Pad buttons 0-9 (input codes 270-279) in this order.
constexpr u16 kButtonMasks[10] = {XInput::XINPUT_GAMEPAD_A,
                                  XInput::XINPUT_GAMEPAD_B,
                                  XInput::XINPUT_GAMEPAD_X,
                                  XInput::XINPUT_GAMEPAD_Y,
                                  XInput::XINPUT_GAMEPAD_LEFT_SHOULDER,
                                  XInput::XINPUT_GAMEPAD_RIGHT_SHOULDER,
                                  XInput::XINPUT_GAMEPAD_BACK,
                                  XInput::XINPUT_GAMEPAD_START,
                                  XInput::XINPUT_GAMEPAD_LEFT_THUMB,
                                  XInput::XINPUT_GAMEPAD_RIGHT_THUMB};
// Compared with a strict greater-than: a trigger at 64 counts as up, at 65 as down.
constexpr u8 kTriggerThreshold = 64;
constexpr float kThumbScale = 1.0f / 32768.0f;
constexpr float kStoppedRumbleParameter = 0.1f;

// Up before down, left before right.
s32 XInputDPadCode(u16 buttons)
{
    const bool up = buttons & XInput::XINPUT_GAMEPAD_DPAD_UP;
    const bool down = buttons & XInput::XINPUT_GAMEPAD_DPAD_DOWN;
    const bool left = buttons & XInput::XINPUT_GAMEPAD_DPAD_LEFT;
    const bool right = buttons & XInput::XINPUT_GAMEPAD_DPAD_RIGHT;
    if (up)
        return left ? kINPUT_DPadUpLeft : right ? kINPUT_DPadUpRight : kINPUT_DPadUp;
    if (down)
        return left ? kINPUT_DPadDownLeft : right ? kINPUT_DPadDownRight : kINPUT_DPadDown;
    if (left)
        return kINPUT_DPadLeft;
    if (right)
        return kINPUT_DPadRight;
    return 0;
}

u16 MotorSpeed(float level, float scale)
{
    // The clamp must come before the cast, since a float beyond the u16 range has no defined
    // conversion. Level 0.8 at scale 2 gives 1.6, is held to 1 and becomes 65535; level 0.5 at
    // scale 1 truncates to 32767.
    return u16(std::clamp(level * scale, 0.0f, 1.0f) * 65535.0f);
}
} // namespace

XInputGamepad::RumbleSettings& XInputGamepad::Rumble()
{
    static RumbleSettings s_settings;
    return s_settings;
}

XInputGamepad::XInputGamepad(const DeviceRecord& record) : Gamepad(kDEVICE_XInputGamepad), m_record(record)
{
}

void XInputGamepad::Release()
{
    m_rumble.low = m_rumble.high = 0.0f;
    m_rumble.priority = kStoppedRumbleParameter;
    (void)ApplyRumble();
}

void XInputGamepad::Poll()
{
    XInput::XINPUT_STATE state;
    if (XInput::XInputGetState(m_record.userIndex, &state) != XInput::ERROR_SUCCESS)
    {
        // The state of the last good poll is not kept when the pad does not answer. The rumble
        // timer is skipped too, so its stamp stays at the last good poll.
        m_now = PadState();
        return;
    }
    m_record.state = state;
    BeginPoll();
    const XInput::XINPUT_GAMEPAD& pad = state.Gamepad;
    for (u32 i = 0; i < 10; ++i)
        SetButton(kINPUT_GamepadButton1 + s32(i), (pad.wButtons & kButtonMasks[i]) ? 255 : 0);
    m_now.values[10] = pad.bLeftTrigger;
    m_now.values[11] = pad.bRightTrigger;
    m_now.down[10] = pad.bLeftTrigger > kTriggerThreshold ? 1 : 0;
    m_now.down[11] = pad.bRightTrigger > kTriggerThreshold ? 1 : 0;
    m_now.dpad = XInputDPadCode(pad.wButtons);
    // Y is negated because XInput counts up as positive: a stick fully up, 32767, gives nearly -1,
    // and fully down, -32768, gives exactly 1.
    m_now.axes[0] = vec3(float(pad.sThumbLX) * kThumbScale, -float(pad.sThumbLY) * kThumbScale, 0.0f);
    m_now.axes[1] = vec3(float(pad.sThumbRX) * kThumbScale, -float(pad.sThumbRY) * kThumbScale, 0.0f);
    m_now.axes[2] = vec3(0.0f, 0.0f, 0.0f);
    ApplyDeadZone();
    AdvanceRumbleTimer();
    (void)ApplyRumble();
}

void XInputGamepad::AdvanceRumbleTimer()
{
    const u64 now = Platform::ReadTimeStampCounter();
    if (m_rumble.duration == FLT_MAX)
    {
        // FLT_MAX means no end time. The stamp still moves on, so a timed request set later is
        // charged only from the latest poll.
        m_rumbleStamp = now;
        return;
    }
    // Paused time is not charged, because the stamp advances while the duration stays. Unpaused,
    // 0.5 seconds left and 0.2 since the last poll leave 0.3.
    if (!m_paused)
        m_rumble.duration -= float(double(now - m_rumbleStamp) * Timer::SecondsPerTick);
    m_rumbleStamp = now;
    if (m_rumble.duration < 0.0f)
    {
        m_rumble.low = m_rumble.high = 0.0f;
        m_rumble.priority = kStoppedRumbleParameter;
        m_rumble.duration = FLT_MAX;
    }
}

bool XInputGamepad::ApplyRumble()
{
    const RumbleSettings& settings = Rumble();
    // The conditional covers the whole or-chain: any one of the three conditions gives scale 0,
    // which silences both motors but leaves the request stored.
    const float scale = m_paused || settings.off || settings.suppression >= 1 ? 0.0f : settings.strength;
    XInput::XINPUT_VIBRATION vibration;
    vibration.wLeftMotorSpeed = MotorSpeed(m_rumble.low, scale);
    vibration.wRightMotorSpeed = MotorSpeed(m_rumble.high, scale);
    (void)XInput::XInputSetState(m_record.userIndex, &vibration);
    return true;
}
