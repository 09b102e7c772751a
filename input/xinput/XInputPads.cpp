/*
 * Scans the XInput user slots, adds a pad to the device list for each connected slot that has
 * none, and answers connection queries by polling the pad's slot again. No slot state is kept
 * between calls.
 */
#include "input/xinput/XInputPads.h"

#include "input/xinput/XInputDevices.h"
#include "input/xinput/XInputGamepad.h"

#include <cstring>

void XInputPads::FindNewPads(InputDeviceList& list)
{
    // Rebuilt from the list on each call, so a slot whose pad could not be created is tried again
    // next time.
    bool taken[XInput::XUSER_MAX_COUNT] = {};
    for (u32 i = 0; i < list.GetDeviceCount(); ++i)
    {
        PhysicalInputDevice* device = list.GetDevice(i);
        if (device->GetDeviceType() != kDEVICE_XInputGamepad)
            continue;
        const XInputGamepad* pad = static_cast<const XInputGamepad*>(device);
        // The range check keeps the index inside the array.
        if (std::strcmp(pad->GetName(), "Xbox360") == 0 && pad->GetUserIndex() < XInput::XUSER_MAX_COUNT)
            taken[pad->GetUserIndex()] = true;
    }
    for (u32 user = 0; user < XInput::XUSER_MAX_COUNT; ++user)
    {
        XInputGamepad::DeviceRecord record;
        if (XInput::XInputGetState(user, &record.state) != XInput::ERROR_SUCCESS || taken[user])
            continue;
        XInput::XINPUT_CAPABILITIES capabilities;
        if (XInput::XInputGetCapabilities(user, XInput::XINPUT_FLAG_GAMEPAD, &capabilities) != XInput::ERROR_SUCCESS)
            continue;
        record.userIndex = user;
        // Read before the new pad joins the list: with two counted, it gets id 2.
        record.deviceId = u32(list.Count(kDEVICE_Gamepad));
        if (PhysicalInputDevice* pad = XInputDevices::CreateDevice(kDEVICE_XInputGamepad, &record))
            list.AddDevice(pad);
    }
}

bool XInputPads::IsConnected(const PhysicalInputDevice& device) const
{
    if (device.GetDeviceType() != kDEVICE_XInputGamepad)
        return false;
    XInput::XINPUT_STATE state;
    return XInput::XInputGetState(static_cast<const XInputGamepad&>(device).GetUserIndex(), &state) ==
           XInput::ERROR_SUCCESS;
}

void RegisterXInputPads()
{
    // Static, so the registered address stays valid after this function returns.
    static XInputPads s_pads;
    InputDeviceList::Get().SetPadSource(&s_pads);
}
