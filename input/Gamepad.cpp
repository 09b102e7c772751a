/*
 * Turns the readings of a game pad into one state of axes, buttons and a D-pad id, then into
 * events and byte values. A poll moves the current state to the previous copy, clears it, fills it
 * from SDL and applies the dead zone last. Update compares the two copies, so it belongs after the
 * poll of the same frame, while GetInputValue answers from the current copy alone. An SDL pad
 * keeps its mode when its handles are closed.
 */
#include "input/Gamepad.h"

#include "platform/input/DirectInput.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr float kAxisScale = 3.051851e-05f; // 1 / 32767

// SDL controller buttons 0-10 (5, the guide button, is not read).
const s32 kControllerButtonIds[11] = {270, 271, 272, 273, 276, 0, 277, 278, 279, 274, 275};

float AxisValue(Sint16 raw)
{
    const int value = raw == -32768 ? -32767 : raw;
    return float(value) * kAxisScale;
}

// Diagonals come first, since up with right would otherwise answer plain up. When opposites are
// held together, up beats down and right beats left.
s32 DPadFrom(bool up, bool down, bool left, bool right)
{
    if (up && right)
        return kINPUT_DPadUpRight;
    if (up && left)
        return kINPUT_DPadUpLeft;
    if (down && right)
        return kINPUT_DPadDownRight;
    if (down && left)
        return kINPUT_DPadDownLeft;
    if (up)
        return kINPUT_DPadUp;
    if (right)
        return kINPUT_DPadRight;
    if (down)
        return kINPUT_DPadDown;
    if (left)
        return kINPUT_DPadLeft;
    return 0;
}
} // namespace

// Must run before new readings are stored: the SDL polls write just the held buttons, so a
// released one would stay down if the state were not cleared here.
void Gamepad::BeginPoll()
{
    m_previous = m_now;
    m_now = PadState();
}

// The id must be one of the 32 button ids, because its offset from the first is used directly as
// the array index.
void Gamepad::SetButton(s32 id, u8 value)
{
    const s32 button = id - kINPUT_GamepadButton1;
    m_now.values[button] = value;
    m_now.down[button] = value != 0 ? 1 : 0;
}

// Works on each component alone and rescales the rest, so the output starts from 0 at the edge and
// still reaches 1. With the default 0.3, an input of 0.65 gives 0.35 / 0.7 = 0.5, and 0.2 gives 0.
void Gamepad::ApplyDeadZone()
{
    const float d = m_deadZone;
    for (vec3& triple : m_now.axes)
        for (int i = 0; i < 3; ++i)
        {
            const float v = triple[i];
            // A dead zone of 1 or more leaves no live range: the axes read 0.
            if (d >= 1.0f)
            {
                triple[i] = 0.0f;
                continue;
            }
            const float magnitude = std::fabs(v) - d;
            triple[i] = (magnitude > 0.0f ? magnitude : 0.0f) * (1.0f / (1.0f - d)) * (v >= 0.0f ? 1.0f : -1.0f);
        }
}

// Both copies are cleared together, so the next Update finds no difference and sends no release
// for buttons that were held.
void Gamepad::Reset()
{
    m_now = PadState{};
    m_previous = m_now;
    m_idleTime = 0.0f;
}

void Gamepad::Update(float dt)
{
    m_idleTime += dt;
    InputEvent event = MakeEvent();
    for (int i = 0; i < 32; ++i)
        if (m_now.down[i] != m_previous.down[i])
        {
            InputEvent button = event;
            button.Category = InputEvent::kButton;
            button.Input = kINPUT_GamepadButton1 + i;
            button.Action = m_now.down[i] ? InputEvent::kPressed : InputEvent::kReleased;
            SendEvent(button);
        }
    if (m_now.dpad != m_previous.dpad)
    {
        InputEvent dpad = event;
        dpad.Category = InputEvent::kDPad;
        if (m_previous.dpad != 0)
        {
            dpad.Input = m_previous.dpad;
            dpad.Action = InputEvent::kReleased;
            SendEvent(dpad);
        }
        if (m_now.dpad != 0)
        {
            dpad.Input = m_now.dpad;
            dpad.Action = InputEvent::kPressed;
            SendEvent(dpad);
        }
    }
    // Motion goes out on each update while a triple is off centre, even if it has not moved; Delta
    // is then zero.
    for (int i = 0; i < 3; ++i)
        if (m_now.axes[i].LengthSquared() > 0.0f)
        {
            InputEvent motion = event;
            motion.Category = InputEvent::kMotion;
            motion.Input = kINPUT_GamepadLeftStick + i;
            motion.Position = m_now.axes[i];
            motion.Delta = m_now.axes[i] - m_previous.axes[i];
            SendEvent(motion);
        }
}

u8 Gamepad::GetInputValue(s32 id) const
{
    if (id >= kINPUT_GamepadButton1 && id <= kINPUT_GamepadButton32)
        return m_now.values[id - kINPUT_GamepadButton1];
    if (id >= kINPUT_DPadUp && id <= kINPUT_DPadUpLeft)
    {
        const s32 d = m_now.dpad;
        bool match = d == id;
        // A main direction also answers while a neighbouring diagonal is held.
        if ((id - kINPUT_DPadUp) % 2 == 0 && d != 0)
        {
            // The ids form a circle with the diagonals at odd offsets, so the neighbour before up
            // is the last id, up-left. While up-right is held, both up and right answer 255.
            const s32 before = id == kINPUT_DPadUp ? kINPUT_DPadUpLeft : id - 1;
            match = match || d == before || d == id + 1;
        }
        return match ? 255 : 0;
    }
    if (id >= kINPUT_GamepadLeftStickX && id <= kINPUT_GamepadSlider1)
    {
        const s32 axis = id - kINPUT_GamepadLeftStickX;
        const float a = m_now.axes[axis / 3][axis % 3];
        // Maps -1, 0 and 1 to 1, 128 and 255. Input::BuildSlotState takes 128 as a stick at rest.
        return u8(s32((a + 1.0f) * 127.0f + 1.0f));
    }
    return 0;
}

SDLGamepad::SDLGamepad(s32 sdlIndex) : Gamepad(kDEVICE_SDLGamepad), m_sdlIndex(sdlIndex)
{
    Open(sdlIndex);
}

SDLGamepad::~SDLGamepad()
{
    Release();
}

// If SDL knows the device as a controller but cannot open it, the joystick path is not tried. The
// instance id is kept because SDL's device index can shift as devices come and go, while the
// instance id lasts for the connection.
void SDLGamepad::Open(s32 sdlIndex)
{
    m_sdlIndex = sdlIndex;
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(sdlIndex);
    std::memcpy(m_guid, guid.data, sizeof(m_guid));
    if (SDL_IsGameController(sdlIndex))
    {
        m_controller = SDL_GameControllerOpen(sdlIndex);
        if (m_controller)
        {
            m_mode = kController;
            m_instanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_controller));
            m_attached = 1;
        }
        return;
    }
    m_joystick = SDL_JoystickOpen(sdlIndex);
    if (m_joystick)
    {
        m_mode = kJoystick;
        m_instanceId = SDL_JoystickInstanceID(m_joystick);
        m_attached = 1;
    }
}

// Leaves the mode alone, so it relies on an earlier Open having set kController. If SDL cannot
// open the device, the pad stays detached.
void SDLGamepad::Reopen(s32 sdlIndex)
{
    Close();
    m_sdlIndex = sdlIndex;
    m_controller = SDL_GameControllerOpen(sdlIndex);
    if (!m_controller)
        return;
    m_instanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(m_controller));
    m_attached = 1;
}

// The handles become null, so a second call closes nothing again. The mode stays, and later polls
// of the detached pad give a state at rest.
void SDLGamepad::Close()
{
    if (m_controller)
        SDL_GameControllerClose(m_controller);
    if (m_joystick)
        SDL_JoystickClose(m_joystick);
    m_controller = nullptr;
    m_joystick = nullptr;
    m_attached = 0;
    m_now = PadState();
}

void SDLGamepad::Release()
{
    Close();
}

bool SDLGamepad::TestAttached()
{
    if (m_mode == kController)
        m_attached = m_controller && SDL_GameControllerGetAttached(m_controller) ? 1 : 0;
    else if (m_mode == kJoystick)
        m_attached = m_joystick && SDL_JoystickGetAttached(m_joystick) ? 1 : 0;
    return m_attached != 0;
}

void SDLGamepad::QueryName()
{
    if (m_mode == kController)
    {
        const char* name = m_controller ? SDL_GameControllerName(m_controller) : nullptr;
        m_name = String::FromFormat("SDL_Gamepad - %s", name ? name : "");
    }
    else if (m_mode == kJoystick)
    {
        const char* name = m_joystick ? SDL_JoystickName(m_joystick) : nullptr;
        m_name = String(name ? name : "");
    }
    else
        m_name = String("");
}

void SDLGamepad::Poll()
{
    if (m_mode == kClosed)
        return;
    BeginPoll();
    if (m_mode == kController && m_controller)
        PollController();
    else if (m_mode == kJoystick && m_joystick)
        PollJoystick();
    ApplyDeadZone();
}

void SDLGamepad::PollController()
{
    for (int b = 0; b <= SDL_CONTROLLER_BUTTON_RIGHTSHOULDER; ++b)
        if (kControllerButtonIds[b] != 0 && SDL_GameControllerGetButton(m_controller, SDL_GameControllerButton(b)))
            SetButton(kControllerButtonIds[b], 255);
    const SDL_GameControllerAxis triggers[2] = {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    for (int t = 0; t < 2; ++t)
    {
        // Integer division drops the fraction: 32767 gives 255, 16384 gives 127 and 128 gives 0.
        // SetButton counts 1 as down, so a trigger is down from a raw 129.
        int v = int(SDL_GameControllerGetAxis(m_controller, triggers[t])) * 255 / 32767;
        v = v < 1 ? 0 : v > 254 ? 255 : v;
        SetButton(kINPUT_GamepadButton11 + t, u8(v));
    }
    auto held = [this](SDL_GameControllerButton button) {
        return SDL_GameControllerGetButton(m_controller, button) != 0;
    };
    m_now.dpad = DPadFrom(held(SDL_CONTROLLER_BUTTON_DPAD_UP), held(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                          held(SDL_CONTROLLER_BUTTON_DPAD_LEFT), held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    m_now.axes[0].x = AxisValue(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTX));
    m_now.axes[0].y = AxisValue(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTY));
    m_now.axes[1].x = AxisValue(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTX));
    m_now.axes[1].y = AxisValue(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTY));
}

void SDLGamepad::PollJoystick()
{
    const int buttons = SDL_JoystickNumButtons(m_joystick);
    for (int b = 0; b < buttons && b < 32; ++b)
        if (SDL_JoystickGetButton(m_joystick, b))
            SetButton(kINPUT_GamepadButton1 + b, 255);
    if (SDL_JoystickNumHats(m_joystick) > 0)
    {
        const Uint8 hat = SDL_JoystickGetHat(m_joystick, 0);
        m_now.dpad = DPadFrom(hat & SDL_HAT_UP, hat & SDL_HAT_DOWN, hat & SDL_HAT_LEFT, hat & SDL_HAT_RIGHT);
    }
    if (SDL_JoystickNumAxes(m_joystick) >= 2)
    {
        m_now.axes[0].x = AxisValue(SDL_JoystickGetAxis(m_joystick, 0));
        m_now.axes[0].y = AxisValue(SDL_JoystickGetAxis(m_joystick, 1));
    }
}

DXGamepad::DXGamepad(s32 deviceIndex, Platform::DirectInput::Device* device, bool owned)
    : Gamepad(kDEVICE_DXGamepad), m_device(device), m_owned(owned)
{
    SetIndex(deviceIndex);
}

DXGamepad::~DXGamepad()
{
    Release();
}

// A device that is not owned is merely forgotten. The null lets the destructor call this again
// after an explicit Release without a second release.
void DXGamepad::Release()
{
    if (m_device != nullptr && m_owned)
        m_device->Release();
    m_device = nullptr;
}
