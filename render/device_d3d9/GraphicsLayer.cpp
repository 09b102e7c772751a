/*
 * Connects the application frame to the Direct3D 9 renderer. RegisterGraphicsLayer installs one
 * static object, and its methods forward to the GraphicsManager that stands at the time of the
 * call, so device queries answer false while there is none. The headset adapter is the one object
 * held here, and it is shared through VRAdapterHolder.
 */
#include "app/AppLayers.h"
#include "app/AppSettings.h"
#include "core/Memory.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderDeviceD3D9.h"
#include "render/records/DeviceMemoryHeap.h"
#include "render/records/GpuBudgets.h"
#include "render/records/VRAdapter.h"

#include <new>

namespace
{
// The application frame's view of the device layer.
class GraphicsLayer final : public AppGraphicsLayer
{
public:
    void CreateHmdAdapter() override
    {
        if (m_adapter)
            return;
        // Without memory for the adapter the holder stays empty, which reads as inactive.
        if (void* block = Memory::Alloc(sizeof(NullVRAdapter), MemoryTag::TitleMisc))
            m_adapter = new (block) NullVRAdapter();
        VRAdapterHolder::Set(m_adapter);
    }
    void DestroyHmdAdapter() override
    {
        // The holder is emptied first, so nobody can fetch the adapter while it is being
        // destroyed.
        VRAdapterHolder::Set(nullptr);
        if (m_adapter)
        {
            m_adapter->~IVRAdapter();
            Memory::Free(m_adapter);
            m_adapter = nullptr;
        }
    }
    void SetGpuBudgets(const NamedValue* values, u32 count) override
    {
        for (u32 i = 0; i < count; ++i)
            GpuBudgets::Set(values[i].name, values[i].value);
    }
    void SetDeviceMemoryBudget(u32 bytes) override { DeviceMemoryHeap::SetBudget(bytes); }
    bool CreateDevice(s32& width, s32& height, u32 displayFlags, WindowRecord* window) override
    {
        // One manager at a time: a second request is refused and leaves width and height
        // untouched. On success they come back as the size really in use.
        if (GraphicsManager::Get())
            return false;
        return GraphicsManager::Create(width, height, displayFlags, window) != nullptr;
    }
    void DestroyDevice() override { GraphicsManager::Destroy(GraphicsManager::Get()); }
    bool IsFullScreen() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->IsFullScreen();
    }
    bool TestAndReset() override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->CheckDevice();
    }
    void FreeFonts() override {}

private:
    IVRAdapter* m_adapter = nullptr;
};
} // namespace

void RegisterGraphicsLayer()
{
    // Static, because the registry keeps its address after this function returns.
    static GraphicsLayer s_layer;
    AppLayers::Get().graphics = &s_layer;
    RegisterD3D9RenderDevice();
}
