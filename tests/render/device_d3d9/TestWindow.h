#pragma once

#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D9Device.h"

#include <gtest/gtest.h>

// A window on SDL's headless driver for the device tests, and a small windowed software device
// on it. The stand-in's controls are reset and its pacing turned off first.
class TestWindow
{
public:
    explicit TestWindow(const char* className)
    {
        Gfx::Core::Get().ResetControls();
        Gfx::Core::Get().SetPacing(false);
        EXPECT_TRUE(Platform::InitSdl());
        Platform::WindowClass windowClass;
        windowClass.name = className;
        windowClass.procedure = &Procedure;
        EXPECT_NE(Platform::RegisterWindowClass(windowClass), Platform::ClassRegistration::Failed);
        window = Platform::CreateWindow(className, className, Platform::WS_OVERLAPPEDWINDOW, 30, 40, 640, 360);
        EXPECT_NE(window, nullptr);
    }
    ~TestWindow() { Platform::ShutdownSdl(); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // A 64 x 64 windowed device; the caller releases both.
    D3D9::IDirect3DDevice9* CreateDevice(D3D9::IDirect3D9*& d3d) const
    {
        d3d = D3D9::Direct3DCreate9(D3D9::D3D_SDK_VERSION);
        D3D9::D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.Windowed = 1;
        params.hDeviceWindow = window;
        D3D9::IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, D3D9::D3DDEVTYPE_HAL, window, 0x54, &params, &device), D3D9::D3D_OK);
        return device;
    }

    Platform::WindowHandle window = nullptr;

private:
    static std::int64_t Procedure(Platform::WindowHandle handle, std::uint32_t message, std::uint64_t wParam,
                                  std::int64_t lParam)
    {
        return Platform::DefWindowProc(handle, message, wParam, lParam);
    }
};
