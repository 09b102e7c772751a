#pragma once

#include "core/Types.h"

struct lua_State;

// The number space of physical inputs: 0 none, 1-237 keyboard keys by key code, 238-258 mouse
// and touch, 259-309 game pad. Only the values the code names are listed; every value of a range
// is a valid id of that range.
enum PhysicalInputIds : s32
{
    kINPUT_None = 0,
    kINPUT_KeyEscape = 1,
    kINPUT_Key2 = 3,
    kINPUT_KeyLBracket = 26,
    kINPUT_KeyReturn = 28,
    kINPUT_KeyLControl = 29,
    kINPUT_KeyQ = 16,
    kINPUT_KeyW = 17,
    kINPUT_KeyA = 30,
    kINPUT_KeyS = 31,
    kINPUT_KeyD = 32,
    kINPUT_KeyLShift = 42,
    kINPUT_KeyZ = 44,
    kINPUT_KeyRShift = 54,
    kINPUT_KeyLMenu = 56,
    kINPUT_KeySpace = 57,
    kINPUT_KeyNumpad8 = 72,
    kINPUT_KeyNumpad9 = 73,
    kINPUT_KeyNumpad4 = 75,
    kINPUT_KeyNumpad6 = 77,
    kINPUT_KeyNumpad2 = 80,
    kINPUT_KeyNumpad3 = 81,
    kINPUT_KeyRControl = 157,
    kINPUT_KeyRMenu = 184,
    kINPUT_KeyPrior = 201,
    kINPUT_KeyNext = 209,
    kINPUT_KeyLast = 237,
    kINPUT_MouseMove = 238,
    kINPUT_MouseButton0 = 241,
    kINPUT_MouseButton1 = 242,
    kINPUT_MouseButton2 = 243,
    kINPUT_MouseWheelUp = 246,
    kINPUT_MouseWheelDown = 247,
    kINPUT_FingerMove = 248,
    kINPUT_Finger9 = 258,
    kINPUT_GamepadLeftStick = 259,
    kINPUT_GamepadRightStick = 260,
    kINPUT_GamepadSlider = 261,
    kINPUT_GamepadLeftStickX = 262,
    kINPUT_GamepadLeftStickY = 263,
    kINPUT_GamepadRightStickX = 265,
    kINPUT_GamepadRightStickY = 266,
    kINPUT_GamepadSlider1 = 269,
    kINPUT_GamepadButton1 = 270,
    kINPUT_GamepadButton11 = 280,
    kINPUT_GamepadButton12 = 281,
    kINPUT_GamepadButton32 = 301,
    kINPUT_DPadUp = 302,
    kINPUT_DPadUpRight = 303,
    kINPUT_DPadRight = 304,
    kINPUT_DPadDownRight = 305,
    kINPUT_DPadDown = 306,
    kINPUT_DPadDownLeft = 307,
    kINPUT_DPadLeft = 308,
    kINPUT_DPadUpLeft = 309,
};

enum InputDeviceTypes : s32
{
    kDEVICE_Invalid = -1,
    kDEVICE_Keyboard = 0,
    kDEVICE_Mouse = 1,
    kDEVICE_Gamepad = 2,
    kDEVICE_XInputKeyboard = 3,
    kDEVICE_XInputGamepad = 4,
    kDEVICE_DXKeyboard = 5,
    kDEVICE_DXMouse = 6,
    kDEVICE_DXGamepad = 7,
    kDEVICE_SDLKeyboard = 8,
    kDEVICE_SDLMouse = 9,
    kDEVICE_SDLGamepad = 10,
    kDEVICE_PS3Gamepad = 11,
    kDEVICE_PS3Keyboard = 12,
    kDEVICE_XbdmMouse = 13,
    kDEVICE_WiiUVPAD = 14,
    kDEVICE_WiiUWPAD = 15,
    kDEVICE_SynergyMouse = 16,
    kDEVICE_SynergyKeyboard = 17,
    kDEVICE_Num = 23,
};

// The logical buttons of a player, indexing the button arrays of the configuration and the
// player input.
enum ButtonInputs : s32
{
    kBI_UI_A = 0,
    kBI_UI_Start = 4,
    kBI_Accept = 14,
    kBI_Cancel = 15,
    kBI_Pause = 17,
    kBI_Interact = 24,
    kBI_TeamMemberAction1 = 29,
    kBI_TeamMemberAction2 = 30,
    kBI_TeamMemberAction3 = 31,
    kBI_UI_ItemSlot1 = 32,
    kBI_NextPage = 46,
    kBI_ToggleUp = 48,
    kBI_ToggleDown = 49,
    kBI_ToggleLeft = 50,
    kBI_ToggleRight = 51,
    kBI_Num = 52,
};

enum StickInputs : s32
{
    kSI_UI_Left = 0,
    kSI_UI_Right = 1,
    kSI_Move = 2,
    kSI_Look = 3,
    kSI_Num = 4,
};

enum AnalogInputs : s32
{
    kAI_Dummy = 0,
    kAI_Num = 1,
};

enum AxisDirections : s32
{
    kAXIS_DIR_Up = 0,
    kAXIS_DIR_Down = 1,
    kAXIS_DIR_Left = 2,
    kAXIS_DIR_Right = 3,
    kAXIS_DIR_Num = 4,
};

enum ButtonID : s32
{
    BUTTON_Invalid = -1,
    BUTTON_StickLeft = 0,
    BUTTON_A = 2,
    BUTTON_DPadLeft = 15,
};

enum StickID : s32
{
    STICK_Invalid = -1,
    STICK_Left = 0,
    STICK_Right = 1,
};

enum StickAxisID : s32
{
    STICKAXIS_X = 0,
    STICKAXIS_Y = 1,
};

// Adds every table above to the enumeration registry, one row at a time in the listed order.
void RegisterInputEnums();

// Script globals: every physical id except the touch ids as a light userdata carrying its value,
// then the pad button, stick and stick-axis numbers as numbers; the touch ids, BUTTON_Invalid
// and STICK_Invalid are set to nil. The input layer installs it as the constant publisher.
void RegisterInputScriptGlobals(lua_State* state);

// The name of a key code in the virtual-key name table, or null.
const char* GetVirtualKeyName(u32 virtualKey);
// The name of a character a key types ("LBracket" for '['), or null.
const char* GetKeyCharacterName(u32 character);
