#pragma once

#include "app/LWApp.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11RenderContext.h"
// The records' headers come before any test's D3D11 names are brought in (the tests share unity
// batches), as their Texture would be ambiguous after them.
#include "render/records/Material.h"
#include "render/records/MaterialBinding.h"
#include "render/records/Mesh.h"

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
        {
            EXPECT_TRUE(m_context->BeginScene());
        }
    }
    ~Dx11TestDevice() override
    {
        // The targets go before the device: unbind them from the context first.
        if (m_context && m_targetCount)
        {
            m_context->SetRenderTargets(nullptr, nullptr, true);
            m_context->ClearAllTextures();
        }
        for (u32 i = 0; i < m_targetCount; ++i)
        {
            Dx11RenderContext::Texture& target = m_targets[i];
            if (target.colourView)
                target.colourView->Release();
            if (target.depthView)
                target.depthView->Release();
            if (target.texture)
                target.texture->Release();
        }
        Dx11GraphicsManager::Destroy(m_manager);
        EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
        const std::vector<std::string> errors = Gfx::Core::Get().Errors();
        EXPECT_TRUE(errors.empty()) << errors.front();
        Gfx::Core::Get().ClearErrors();
        Platform::ShutdownSdl();
    }

    D3D11::ID3D11Device* Device() const { return m_manager->Device().device; }
    // A colour target (engine format 0) or, for engine formats 20 to 23, a depth target; the
    // fixture releases it. At most eight.
    Dx11RenderContext::Texture* MakeTarget(u32 width, u32 height, u32 format = 0, u32 flags = 0)
    {
        using namespace D3D11;
        Dx11RenderContext::Texture& target = m_targets[m_targetCount++];
        target.format = format;
        target.flags = flags;
        target.width = width;
        target.height = height;
        const bool depth = format >= 20 && format <= 23;
        D3D11_TEXTURE2D_DESC desc;
        desc.Width = width;
        desc.Height = height;
        desc.Format = depth ? DXGI_FORMAT_D24_UNORM_S8_UINT : DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.BindFlags = depth ? D3D11_BIND_DEPTH_STENCIL : D3D11_BIND_RENDER_TARGET;
        EXPECT_EQ(Device()->CreateTexture2D(&desc, nullptr, &target.texture), S_OK);
        if (depth)
            EXPECT_EQ(Device()->CreateDepthStencilView(target.texture, nullptr, &target.depthView), S_OK);
        else
            EXPECT_EQ(Device()->CreateRenderTargetView(target.texture, nullptr, &target.colourView), S_OK);
        return &target;
    }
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
    Dx11RenderContext::Texture m_targets[8];
    u32 m_targetCount = 0;
};
