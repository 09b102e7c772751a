#pragma once

#include "app/LWApp.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11RenderContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A graphics manager on the software device, in a small window, with one render context whose
// scene is open. On tear-down every device object must be gone and no call refused.
class Dx11TestDevice : public ::testing::Test
{
protected:
    Dx11TestDevice()
    {
        Gfx::Core::Get().ResetControls();
        Gfx::Core::Get().SetPacing(false);
        EXPECT_TRUE(Platform::InitSdl());
        Platform::WindowClass windowClass;
        windowClass.name = "Dx11TestDevice";
        windowClass.procedure = &Procedure;
        EXPECT_NE(Platform::RegisterWindowClass(windowClass), Platform::ClassRegistration::Failed);
        m_record.window =
            Platform::CreateWindow("Dx11TestDevice", "Dx11TestDevice", Platform::WS_OVERLAPPEDWINDOW, 0, 0, 320, 200);
        s32 width = 320;
        s32 height = 200;
        m_manager = Dx11GraphicsManager::Create(width, height, Dx11GraphicsManager::kFlagDepthTarget, &m_record);
        EXPECT_NE(m_manager, nullptr);
        if (m_manager)
            m_context = m_manager->CreateRenderContext();
        EXPECT_NE(m_context, nullptr);
        if (m_context)
            EXPECT_TRUE(m_context->BeginScene());
    }
    ~Dx11TestDevice() override
    {
        Dx11GraphicsManager::Destroy(m_manager);
        EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
        const std::vector<std::string> errors = Gfx::Core::Get().Errors();
        EXPECT_TRUE(errors.empty()) << errors.front();
        Gfx::Core::Get().ClearErrors();
        Platform::ShutdownSdl();
    }

    D3D11::ID3D11Device* Device() const { return m_manager->Device().device; }
    D3D11::ID3D11DeviceContext* Immediate() const { return m_manager->Device().context; }
    // Render-state calls that reached the device since the last call of this.
    u64 TakeStateCalls()
    {
        const u64 now = Gfx::Core::Get().Current().counters.renderStateCalls;
        const u64 calls = now - m_stateCalls;
        m_stateCalls = now;
        return calls;
    }

    static std::int64_t Procedure(Platform::WindowHandle handle, std::uint32_t message, std::uint64_t wParam,
                                  std::int64_t lParam)
    {
        return Platform::DefWindowProc(handle, message, wParam, lParam);
    }

    WindowRecord m_record;
    Dx11GraphicsManager* m_manager = nullptr;
    Dx11RenderContext* m_context = nullptr;
    u64 m_stateCalls = 0;
};
