/*
 * Registers the two flash device singletons with FlashDevice and FlashDrawDevice, and clears both
 * registrations with null in the reverse order.
 */
#include "render/device_d3d9/flash/GraphicsFlashDevices.h"

#include "render/device_d3d9/flash/GraphicsFlashDevice.h"
#include "render/device_d3d9/flash/GraphicsFlashDrawDevice.h"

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
