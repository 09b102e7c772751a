#include "render/device_d3d11/Dx11DisplayRequests.h"

#include "render/device_d3d11/Dx11GraphicsManager.h"

Dx11DisplayRequests& Dx11DisplayRequests::Get()
{
    static Dx11DisplayRequests s_requests;
    return s_requests;
}

void Dx11DisplayRequests::RequestResize(s32 width, s32 height)
{
    m_width = width;
    m_height = height;
    m_resize = 1;
}

void Dx11DisplayRequests::Clear()
{
    m_toggle = 0;
    m_resize = 0;
    m_width = 0;
    m_height = 0;
}

bool Dx11DisplayRequests::Serve(Dx11GraphicsManager& manager, s32 displayMode, s32 verticalSync)
{
    bool targets = false;
    if (m_toggle.exchange(0) != 0)
    {
        manager.ToggleFullScreen();
        targets = true;
    }
    if (displayMode != -1)
    {
        // A mode past the list leaves the swap chain alone; the targets are made again all the same.
        if (displayMode >= 0)
            manager.SetDisplayMode(u32(displayMode));
        targets = true;
    }
    if (verticalSync != -1)
        manager.SetVSync(verticalSync != 0);
    if (m_resize.load() != 0)
    {
        const s32 width = m_width.exchange(0);
        const s32 height = m_height.exchange(0);
        m_resize = 0;
        // In full screen the swap chain keeps its size; the targets are made again in every case.
        (void)manager.ResizeWindowed(width, height);
        targets = true;
    }
    return targets;
}
