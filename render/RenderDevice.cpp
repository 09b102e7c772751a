#include "render/RenderDevice.h"

#include "core/Memory.h"
#include "platform/gfx/D3D9Device.h"
#include "render/SceneDeviceD3D9.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/device_d3d9/GraphicsManager.h"

#include <atomic>

namespace
{
class RenderDeviceD3D9 final : public RenderDevice
{
public:
    bool HasDevice() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->GetD3DDevice();
    }
    SceneDevice* CreateSceneDevice() override { return Memory::New<SceneDeviceD3D9>(MemoryTag::Graphics); }
    void MarkFrame(const char16_t* text) override { D3D9::D3DPERF_SetMarker(0, text); }
    bool Present() override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        if (!manager)
            return true;
        manager->Present();
        return !(manager->GetDevice() && manager->GetDevice()->IsLost());
    }
};

RenderDeviceD3D9 s_d3d9Device;
std::atomic<RenderDevice*> s_device{nullptr};
} // namespace

RenderDevice& RenderDevice::Get()
{
    RenderDevice* device = s_device.load();
    return device ? *device : s_d3d9Device;
}

void RenderDevice::Set(RenderDevice* device)
{
    s_device = device;
}
