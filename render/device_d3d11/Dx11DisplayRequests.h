#pragma once

#include "core/Types.h"

#include <atomic>

class Dx11GraphicsManager;

// The display requests of the Direct3D 11 build that the render thread serves at the top of its
// loop, beside the display-mode and vertical-sync requests of the scene graph: leaving or
// entering full screen (the application lost the focus in full screen) and a new client size of
// the window. Each is a one-slot mailbox written by the main thread: a later request overwrites
// one not served yet. The size is stored before the request byte.
class Dx11DisplayRequests final
{
public:
    static Dx11DisplayRequests& Get();

    void RequestFullScreenToggle() { m_toggle = 1; }
    void RequestResize(s32 width, s32 height);
    bool ToggleRequested() const { return m_toggle.load() != 0; }
    bool ResizeRequested() const { return m_resize.load() != 0; }

    // Serves every pending request on the thread that owns the device, in the render thread's
    // order: the full-screen toggle, the display mode (-1: none; an index past the mode list
    // changes nothing), the vertical sync (-1: none, 0 off, else on), then the resize, which
    // resizes the swap chain only in a window. True when the screen targets must be made again
    // (a toggle, a mode request or a resize was served).
    bool Serve(Dx11GraphicsManager& manager, s32 displayMode, s32 verticalSync);
    // Forgets every pending request.
    void Clear();

private:
    std::atomic<u8> m_toggle{0};
    std::atomic<u8> m_resize{0};
    std::atomic<s32> m_width{0};
    std::atomic<s32> m_height{0};
};
