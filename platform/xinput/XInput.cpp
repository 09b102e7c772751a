#include "platform/xinput/XInput.h"

#include <SDL.h>

#include <cstring>

namespace XInput
{
namespace
{
struct Slot
{
    bool controlled = false;
    bool connected = false;
    bool answersCapabilities = true;
    XINPUT_STATE state;
    XINPUT_VIBRATION motors;
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
};

Slot s_slots[XUSER_MAX_COUNT];

bool HeldByAnotherSlot(DWORD userIndex, SDL_JoystickID instance)
{
    for (DWORD other = 0; other < XUSER_MAX_COUNT; ++other)
        if (other != userIndex && s_slots[other].controller && s_slots[other].instance == instance)
            return true;
    return false;
}

// The slot's SDL controller, opened on first use: the first of SDL's game controllers that no
// other slot holds. A controller that goes away frees its slot, and one plugged in takes the
// lowest free slot, as the system assigns its user slots.
SDL_GameController* SlotController(DWORD userIndex)
{
    Slot& slot = s_slots[userIndex];
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER))
    {
        slot.controller = nullptr;
        slot.instance = -1;
        return nullptr;
    }
    const bool open = slot.controller && SDL_GameControllerFromInstanceID(slot.instance) == slot.controller;
    if (open && SDL_GameControllerGetAttached(slot.controller))
        return slot.controller;
    if (open)
        SDL_GameControllerClose(slot.controller);
    slot.controller = nullptr;
    slot.instance = -1;
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
    {
        if (!SDL_IsGameController(index) || HeldByAnotherSlot(userIndex, SDL_JoystickGetDeviceInstanceID(index)))
            continue;
        slot.controller = SDL_GameControllerOpen(index);
        if (slot.controller)
            slot.instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot.controller));
        break;
    }
    return slot.controller;
}

std::int16_t ThumbUp(Sint16 sdlDown)
{
    // SDL's vertical axes grow downwards, XInput's upwards.
    return sdlDown == -32768 ? std::int16_t(32767) : std::int16_t(-sdlDown);
}

std::uint8_t Trigger(Sint16 value)
{
    return value <= 0 ? 0 : std::uint8_t(value >> 7);
}

void ReadController(SDL_GameController* controller, XINPUT_GAMEPAD& pad)
{
    struct Mapping
    {
        SDL_GameControllerButton button;
        std::uint16_t mask;
    };
    static const Mapping kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
        {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
    };
    pad = XINPUT_GAMEPAD{};
    for (const Mapping& mapping : kButtons)
        if (SDL_GameControllerGetButton(controller, mapping.button))
            pad.wButtons = std::uint16_t(pad.wButtons | mapping.mask);
    pad.bLeftTrigger = Trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    pad.bRightTrigger = Trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    pad.sThumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    pad.sThumbLY = ThumbUp(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    pad.sThumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    pad.sThumbRY = ThumbUp(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
}

void StoreState(Slot& slot, const XINPUT_GAMEPAD& pad)
{
    if (std::memcmp(&slot.state.Gamepad, &pad, sizeof(pad)) != 0)
        ++slot.state.dwPacketNumber;
    slot.state.Gamepad = pad;
}
} // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state)
{
    if (userIndex >= XUSER_MAX_COUNT || !state)
        return ERROR_BAD_ARGUMENTS;
    Slot& slot = s_slots[userIndex];
    if (!slot.controlled)
    {
        SDL_GameController* controller = SlotController(userIndex);
        if (!controller)
            return ERROR_DEVICE_NOT_CONNECTED;
        XINPUT_GAMEPAD pad;
        ReadController(controller, pad);
        StoreState(slot, pad);
    }
    else if (!slot.connected)
        return ERROR_DEVICE_NOT_CONNECTED;
    *state = slot.state;
    return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration)
{
    if (userIndex >= XUSER_MAX_COUNT || !vibration)
        return ERROR_BAD_ARGUMENTS;
    Slot& slot = s_slots[userIndex];
    if (slot.controlled ? !slot.connected : !SlotController(userIndex))
        return ERROR_DEVICE_NOT_CONNECTED;
    slot.motors = *vibration;
    if (!slot.controlled)
        (void)SDL_GameControllerRumble(slot.controller, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, 0xFFFF);
    return ERROR_SUCCESS;
}

DWORD XInputGetCapabilities(DWORD userIndex, DWORD flags, XINPUT_CAPABILITIES* capabilities)
{
    if (userIndex >= XUSER_MAX_COUNT || !capabilities || (flags & ~XINPUT_FLAG_GAMEPAD) != 0)
        return ERROR_BAD_ARGUMENTS;
    Slot& slot = s_slots[userIndex];
    if (slot.controlled ? !slot.connected || !slot.answersCapabilities : !SlotController(userIndex))
        return ERROR_DEVICE_NOT_CONNECTED;
    *capabilities = XINPUT_CAPABILITIES{};
    capabilities->Type = XINPUT_DEVTYPE_GAMEPAD;
    capabilities->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    // Every control is there, at full resolution.
    capabilities->Gamepad.wButtons = 0xF3FF;
    capabilities->Gamepad.bLeftTrigger = capabilities->Gamepad.bRightTrigger = 0xFF;
    capabilities->Gamepad.sThumbLX = capabilities->Gamepad.sThumbLY = std::int16_t(-64);
    capabilities->Gamepad.sThumbRX = capabilities->Gamepad.sThumbRY = std::int16_t(-64);
    capabilities->Vibration = {0xFFFF, 0xFFFF};
    return ERROR_SUCCESS;
}

void Control::SetSlot(DWORD userIndex, bool connected, const XINPUT_GAMEPAD& pad, bool answersCapabilities)
{
    if (userIndex >= XUSER_MAX_COUNT)
        return;
    Slot& slot = s_slots[userIndex];
    slot.controlled = true;
    slot.connected = connected;
    slot.answersCapabilities = answersCapabilities;
    StoreState(slot, pad);
}

XINPUT_VIBRATION Control::Motors(DWORD userIndex)
{
    return userIndex < XUSER_MAX_COUNT ? s_slots[userIndex].motors : XINPUT_VIBRATION{};
}

void Control::Reset()
{
    for (Slot& slot : s_slots)
    {
        if (slot.controller && SDL_WasInit(SDL_INIT_GAMECONTROLLER) &&
            SDL_GameControllerFromInstanceID(slot.instance) == slot.controller)
            SDL_GameControllerClose(slot.controller);
        slot = Slot{};
    }
}
} // namespace XInput
