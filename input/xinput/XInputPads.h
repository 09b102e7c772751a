#pragma once

#include "input/InputDeviceList.h"

// The XInput pads of the Direct3D 11 build as the device list's pad source: each refresh creates
// a pad for every newly connected controller that answers the capabilities call (never a second
// one for a user slot a pad owns), ahead of the SDL joysticks, which then skip one index per pad.
// A controller unplugged keeps its pad, which reads as not connected and comes back in place.
class XInputPads final : public PadSource
{
public:
    // Creates pads for newly connected controllers.
    void FindNewPads(InputDeviceList& list) override;
    s32 DeviceKind() const override { return kDEVICE_XInputGamepad; }
    bool IsConnected(const PhysicalInputDevice& device) const override;
};

// Makes the XInput pads the device list's pad source.
void RegisterXInputPads();
