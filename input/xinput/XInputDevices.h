#pragma once

#include "core/Types.h"

class PhysicalInputDevice;

// The input device factory of the Direct3D 11 build: the device of a kind, made from what its
// kind needs, and not yet in the device list (adding it gives it the next index of its class and
// activates it).
//
//   kind                      device          record
//   kDEVICE_XInputKeyboard    XInputKeyboard  none
//   kDEVICE_XInputGamepad     XInputGamepad   const XInputGamepad::DeviceRecord*
//   kDEVICE_DXKeyboard        DXKeyboard      Platform::DirectInput::Device*, owned from then on
//   kDEVICE_DXMouse           DXMouse         Platform::DirectInput::Device*, owned from then on
//   kDEVICE_DXGamepad         DXGamepad       Platform::DirectInput::Device*, owned from then on
//   kDEVICE_SDLMouse          SDLMouse        none
//   kDEVICE_SDLGamepad        SDLGamepad      const s32* SDL joystick index
//
// Null for any other kind, for a kind whose record is missing, and when memory could not be had.
namespace XInputDevices
{
PhysicalInputDevice* CreateDevice(s32 kind, const void* record);
} // namespace XInputDevices
