#pragma once

#include "app/LWApp.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/GfxCore.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"

// A Direct3D 11 graphics manager on the software device over a small headless window, without
// frame pacing, for the device layer's benchmarks. Null when the device cannot be made.
class Dx11BenchDevice final
{
public:
    explicit Dx11BenchDevice(const char* name)
    {
        Gfx::Core::Get().SetPacing(false);
        (void)Platform::InitSdl();
        Platform::WindowClass windowClass;
        windowClass.name = name;
        windowClass.procedure = [](Platform::WindowHandle w, std::uint32_t m, std::uint64_t wp, std::int64_t lp)
        { return Platform::DefWindowProc(w, m, wp, lp); };
        (void)Platform::RegisterWindowClass(windowClass);
        m_record.window = Platform::CreateWindow(name, name, Platform::WS_OVERLAPPEDWINDOW, 0, 0, 64, 64);
        s32 width = 64;
        s32 height = 64;
        m_manager = Dx11GraphicsManager::Create(width, height, 0, &m_record);
    }
    ~Dx11BenchDevice()
    {
        Dx11GraphicsManager::Destroy(m_manager);
        Platform::ShutdownSdl();
    }
    Dx11BenchDevice(const Dx11BenchDevice&) = delete;
    Dx11BenchDevice& operator=(const Dx11BenchDevice&) = delete;

    Dx11GraphicsManager* Manager() const { return m_manager; }

private:
    WindowRecord m_record;
    Dx11GraphicsManager* m_manager = nullptr;
};
