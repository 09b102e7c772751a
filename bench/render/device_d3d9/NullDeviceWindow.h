#pragma once

#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D9Device.h"

// The device benchmarks run on the Null device (no pixels drawn, no frame pacing) over a small
// headless window of the given class and title.
inline Platform::WindowHandle OpenNullDeviceWindow(const char* name)
{
    Gfx::Core::Get().SetMode(Gfx::Mode::Null);
    Gfx::Core::Get().SetPacing(false);
    (void)Platform::InitSdl();
    Platform::WindowClass windowClass;
    windowClass.name = name;
    windowClass.procedure = [](Platform::WindowHandle w, std::uint32_t m, std::uint64_t wp, std::int64_t lp) {
        return Platform::DefWindowProc(w, m, wp, lp);
    };
    (void)Platform::RegisterWindowClass(windowClass);
    return Platform::CreateWindow(name, name, 0, 0, 0, 64, 64);
}
