/*
 * Holds the registered device in an atomic pointer; the release store and acquire load let another
 * thread see it fully set up.
 */
#include "ui/flash_render/FlashDevice.h"

#include <atomic>

namespace
{
std::atomic<FlashDevice*> s_flashDevice{nullptr};
} // namespace

void FlashDevice::Register(FlashDevice* device)
{
    s_flashDevice.store(device, std::memory_order_release);
}

FlashDevice* FlashDevice::Get()
{
    return s_flashDevice.load(std::memory_order_acquire);
}

// Keeps the pointer, so the device borrowed is the one returned even if another is registered
// meanwhile.
FlashDeviceBorrow::FlashDeviceBorrow() : m_device(FlashDevice::Get())
{
    if (m_device != nullptr)
        m_device->BorrowDevice();
}

FlashDeviceBorrow::~FlashDeviceBorrow()
{
    if (m_device != nullptr)
        m_device->ReturnDevice();
}
