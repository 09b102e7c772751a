#include "render/device_d3d11/Dx11GraphicsLayer.h"

#include "app/AppLayers.h"
#include "core/Memory.h"
#include "platform/PlatformMessageBox.h"
#include "render/RenderDevice.h"
#include "render/device_d3d11/Dx11DisplayRequests.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11SceneDevice.h"

#include <cstdlib>

namespace
{
// The application frame's view of the Direct3D 11 device layer. No head-mounted display adapter
// exists in this build, and there is no lost device to reset.
class Dx11GraphicsLayer final : public AppGraphicsLayer
{
public:
    void CreateHmdAdapter() override {}
    void DestroyHmdAdapter() override {}
    bool CreateDevice(s32& width, s32& height, u32 displayFlags, WindowRecord* window) override
    {
        if (Dx11GraphicsManager::Get())
            return false;
        if (Dx11GraphicsManager::Create(width, height, displayFlags, window))
            return true;
        // Nothing can be drawn without a device: start-up ends here, as it does for a device of
        // the other build that cannot be made.
        Platform::ShowMessageBox("The graphics device could not be created.\nThe game must now exit.\n",
                                 "Graphics Device Error", 0);
        std::exit(255);
    }
    void DestroyDevice() override { Dx11GraphicsManager::Destroy(Dx11GraphicsManager::Get()); }
    bool IsFullScreen() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager && manager->IsFullScreen();
    }
    bool TestAndReset() override { return Dx11GraphicsManager::Get() != nullptr; }
    void FreeFonts() override {}
    bool SwapChainFullScreen() const override { return true; }
    void RequestLeaveFullScreen() override { Dx11DisplayRequests::Get().RequestFullScreenToggle(); }
    void RequestResize(s32 width, s32 height) override { Dx11DisplayRequests::Get().RequestResize(width, height); }
    void ToggleFullScreen() override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->ToggleFullScreen();
    }
};

// The rendering core's frames on this layer: the scene graph's draw context draws through the
// manager's first render context, and the manager presents (there is no lost device).
class Dx11RenderDevice final : public RenderDevice
{
public:
    bool HasDevice() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager && manager->Device().context;
    }
    SceneDevice* CreateSceneDevice() override { return Memory::New<Dx11SceneDevice>(MemoryTag::Graphics); }
    bool Present() override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->Present();
        return true;
    }
};
} // namespace

void RegisterDx11GraphicsLayer()
{
    static Dx11GraphicsLayer s_layer;
    static Dx11RenderDevice s_renderDevice;
    AppLayers::Get().graphics = &s_layer;
    RenderDevice::Set(&s_renderDevice);
}

bool ServeDx11DisplayRequests(s32 displayMode, s32 verticalSync)
{
    Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
    return manager && Dx11DisplayRequests::Get().Serve(*manager, displayMode, verticalSync);
}
