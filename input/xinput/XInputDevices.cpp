/*
 * Turns a device kind and an untyped record into a constructed input device. CreateDevice picks
 * the class and casts the record to what that class takes, and MakeInputDevice allocates and
 * constructs it. The kind alone decides the cast, so a record of the wrong type goes unnoticed.
 */
#include "input/xinput/XInputDevices.h"

#include "core/Memory.h"
#include "input/DXKeyboard.h"
#include "input/Gamepad.h"
#include "input/InputDeviceList.h"
#include "input/Mouse.h"
#include "input/xinput/XInputGamepad.h"
#include "input/xinput/XInputKeyboard.h"

#include <new>

namespace
{
// Allocation and construction are separate steps, so a failed allocation returns null without
// running the constructor.
template <class T, class... Args>
PhysicalInputDevice* MakeInputDevice(Args&&... args)
{
    void* block = Memory::Alloc(sizeof(T), MemoryTag::Container);
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
} // namespace

namespace XInputDevices
{
PhysicalInputDevice* CreateDevice(s32 kind, const void* record)
{
    switch (kind)
    {
    case kDEVICE_XInputKeyboard:
        return MakeInputDevice<XInputKeyboard>();
    case kDEVICE_XInputGamepad:
        return record ? MakeInputDevice<XInputGamepad>(*static_cast<const XInputGamepad::DeviceRecord*>(record))
                      : nullptr;
    case kDEVICE_DXKeyboard:
        return record ? MakeInputDevice<DXKeyboard>(
                            static_cast<Platform::DirectInput::Device*>(const_cast<void*>(record)))
                      : nullptr;
    case kDEVICE_DXMouse:
        return record ? MakeInputDevice<DXMouse>(static_cast<Platform::DirectInput::Device*>(const_cast<void*>(record)))
                      : nullptr;
    case kDEVICE_DXGamepad:
        // The pad's number is the count of pads already listed: with two in the list the new one
        // gets 2. It therefore depends on each pad being added before the next is made.
        return record ? MakeInputDevice<DXGamepad>(InputDeviceList::Get().Count(kDEVICE_Gamepad),
                                                   static_cast<Platform::DirectInput::Device*>(const_cast<void*>(record)),
                                                   true)
                      : nullptr;
    case kDEVICE_SDLMouse:
        return MakeInputDevice<SDLMouse>();
    case kDEVICE_SDLGamepad:
        // The pointer is tested, not the index behind it, so joystick 0 is accepted.
        return record ? MakeInputDevice<SDLGamepad>(*static_cast<const s32*>(record)) : nullptr;
    default:
        return nullptr;
    }
}
} // namespace XInputDevices
