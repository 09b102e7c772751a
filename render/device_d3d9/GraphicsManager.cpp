#include "render/device_d3d9/GraphicsManager.h"

#include "app/AppLayers.h"
#include "core/Memory.h"
#include "platform/PlatformWindow.h"

#include <new>

GraphicsManager* GraphicsManager::s_instance = nullptr;

GraphicsManager::GraphicsManager(s32& width, s32& height, u32 displayFlags, WindowRecord* window)
    : m_width(width), m_height(height), m_flags(displayFlags), m_window(window)
{
    if (IsFullScreen())
    {
        const Platform::Rect desktop = Platform::GetDesktopRect();
        if (desktop.right > desktop.left && desktop.bottom > desktop.top)
        {
            m_width = desktop.right - desktop.left;
            m_height = desktop.bottom - desktop.top;
        }
    }
    width = m_width;
    height = m_height;
    s_instance = this;
}

GraphicsManager::~GraphicsManager()
{
    if (s_instance == this)
        s_instance = nullptr;
}

bool GraphicsManager::TestAndReset()
{
    m_lost = false;
    return true;
}

namespace
{
class GraphicsLayer final : public AppGraphicsLayer
{
public:
    void CreateHmdAdapter() override
    {
        if (!m_adapter)
            m_adapter = new (Memory::Alloc(sizeof(NullVRAdapter), MemoryTag::Graphics)) NullVRAdapter();
    }
    void DestroyHmdAdapter() override
    {
        if (m_adapter)
        {
            m_adapter->~NullVRAdapter();
            Memory::Free(m_adapter);
            m_adapter = nullptr;
        }
    }
    bool CreateDevice(s32& width, s32& height, u32 displayFlags, WindowRecord* window) override
    {
        if (m_manager)
            return false;
        m_manager = new (Memory::Alloc(sizeof(GraphicsManager), MemoryTag::Graphics))
            GraphicsManager(width, height, displayFlags, window);
        return true;
    }
    void DestroyDevice() override
    {
        if (m_manager)
        {
            m_manager->~GraphicsManager();
            Memory::Free(m_manager);
            m_manager = nullptr;
        }
    }
    bool IsFullScreen() const override { return m_manager && m_manager->IsFullScreen(); }
    bool TestAndReset() override { return m_manager && m_manager->TestAndReset(); }
    void FreeFonts() override
    {
        if (m_manager)
            m_manager->FreeFonts();
    }

private:
    GraphicsManager* m_manager = nullptr;
    NullVRAdapter* m_adapter = nullptr;
};
} // namespace

void RegisterGraphicsLayer()
{
    static GraphicsLayer s_layer;
    AppLayers::Get().graphics = &s_layer;
}
