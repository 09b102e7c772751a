/*
 * Installs the process-wide Direct3D 9 texture and draw devices in the Flash layer's seams, and
 * empties both in reverse order.
 */
#include "ui/device_d3d9/GraphicsFlashDevices.h"

#include "ui/device_d3d9/GraphicsFlashDevice.h"
#include "ui/device_d3d9/GraphicsFlashDrawDevice.h"

void RegisterGraphicsFlashDevices()
{
    FlashDevice::Register(&GraphicsFlashDevice::Instance());
    FlashDrawDevice::Register(&GraphicsFlashDrawDevice::Instance());
}

void UnregisterGraphicsFlashDevices()
{
    FlashDrawDevice::Register(nullptr);
    FlashDevice::Register(nullptr);
}
