#pragma once

#include <cstdint>

// Stands for the system's XInput game-pad interface: four user slots, each fed from one of SDL's
// game controllers while SDL's game-controller subsystem runs (a controller takes the lowest free
// slot and keeps it while it stays plugged in). Tests take a slot over with the control functions
// below: its connection, its state and whether it answers the capabilities call, and read back the
// motor speeds last set. Main thread only.
namespace XInput
{
using DWORD = std::uint32_t;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD XUSER_MAX_COUNT = 4;
constexpr DWORD XINPUT_FLAG_GAMEPAD = 1;
constexpr std::uint8_t XINPUT_DEVTYPE_GAMEPAD = 1;
constexpr std::uint8_t XINPUT_DEVSUBTYPE_GAMEPAD = 1;

constexpr std::uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr std::uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr std::uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr std::uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr std::uint16_t XINPUT_GAMEPAD_START = 0x0010;
constexpr std::uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
constexpr std::uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr std::uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr std::uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr std::uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr std::uint16_t XINPUT_GAMEPAD_A = 0x1000;
constexpr std::uint16_t XINPUT_GAMEPAD_B = 0x2000;
constexpr std::uint16_t XINPUT_GAMEPAD_X = 0x4000;
constexpr std::uint16_t XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD
{
    std::uint16_t wButtons = 0;
    std::uint8_t bLeftTrigger = 0;
    std::uint8_t bRightTrigger = 0;
    std::int16_t sThumbLX = 0;
    std::int16_t sThumbLY = 0;
    std::int16_t sThumbRX = 0;
    std::int16_t sThumbRY = 0;
};

struct XINPUT_STATE
{
    DWORD dwPacketNumber = 0;
    XINPUT_GAMEPAD Gamepad;
};

struct XINPUT_VIBRATION
{
    std::uint16_t wLeftMotorSpeed = 0;
    std::uint16_t wRightMotorSpeed = 0;
};

struct XINPUT_CAPABILITIES
{
    std::uint8_t Type = 0;
    std::uint8_t SubType = 0;
    std::uint16_t Flags = 0;
    XINPUT_GAMEPAD Gamepad;
    XINPUT_VIBRATION Vibration;
};

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);
DWORD XInputGetCapabilities(DWORD userIndex, DWORD flags, XINPUT_CAPABILITIES* capabilities);

// The test interface.
namespace Control
{
// Takes the slot over: plugged in or not, the pad's state (the packet number grows when it
// changes) and whether it answers the capabilities call.
void SetSlot(DWORD userIndex, bool connected, const XINPUT_GAMEPAD& pad, bool answersCapabilities = true);
// The motor speeds last set on the slot.
XINPUT_VIBRATION Motors(DWORD userIndex);
// Every slot goes back to its SDL controller, with its motors at 0.
void Reset();
} // namespace Control
} // namespace XInput
