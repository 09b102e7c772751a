/*
 * Publishes the draw device through one atomic pointer, paired release and acquire; Get gives null
 * until one is registered.
 */
#include "ui/flash_render/FlashDrawDevice.h"

#include <atomic>

namespace
{
std::atomic<FlashDrawDevice*> s_flashDrawDevice{nullptr};
} // namespace

void FlashDrawDevice::Register(FlashDrawDevice* device)
{
    s_flashDrawDevice.store(device, std::memory_order_release);
}

FlashDrawDevice* FlashDrawDevice::Get()
{
    return s_flashDrawDevice.load(std::memory_order_acquire);
}
