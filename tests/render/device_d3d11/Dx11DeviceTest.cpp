// The Direct3D 11 device layer over the software device: the mode list, the choice of the
// full-screen mode, full screen and window, buffer resizes and their reset callbacks, a device
// that cannot be made, and the frame the render thread draws until the passes exist.

#include "app/AppLayers.h"
#include "app/LWApp.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/RenderDevice.h"
#include "render/device_d3d11/Dx11DisplayRequests.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11SceneDevice.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/records/Texture.h"
#include "render/records/VRAdapter.h"
#include "tests/render/TestHeadset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <string>
#include <tuple>
#include <vector>

namespace
{
using Mode = Dx11Device::DisplayMode;

class Dx11DeviceTest : public ::testing::Test
{
protected:
    Dx11DeviceTest()
    {
        Gfx::Core::Get().ResetControls();
        Gfx::Core::Get().SetPacing(false);
        D3D11::CreateRecords().clear();
        EXPECT_TRUE(Platform::InitSdl());
        Platform::WindowClass windowClass;
        windowClass.name = "Dx11DeviceTest";
        windowClass.procedure = &Procedure;
        EXPECT_NE(Platform::RegisterWindowClass(windowClass), Platform::ClassRegistration::Failed);
        m_record.window =
            Platform::CreateWindow("Dx11DeviceTest", "Dx11DeviceTest", Platform::WS_OVERLAPPEDWINDOW, 30, 40, 640, 360);
        EXPECT_NE(m_record.window, nullptr);
        Platform::ClearWindowCalls();
    }
    ~Dx11DeviceTest() override
    {
        Dx11GraphicsManager::Destroy(m_manager);
        EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
        const std::vector<std::string> errors = Gfx::Core::Get().Errors();
        EXPECT_TRUE(errors.empty()) << errors.front();
        Gfx::Core::Get().ClearErrors();
        Platform::ShutdownSdl();
    }

    Dx11GraphicsManager* Create(s32 width, s32 height, u32 flags)
    {
        m_manager = Dx11GraphicsManager::Create(width, height, flags, &m_record);
        return m_manager;
    }
    D3D11::DXGI_SWAP_CHAIN_DESC SwapChainDesc() const
    {
        D3D11::DXGI_SWAP_CHAIN_DESC desc;
        EXPECT_EQ(m_manager->Device().swapChain->GetDesc(&desc), D3D11::S_OK);
        return desc;
    }
    // The back buffer's texture and views are alive and the context draws to them.
    void ExpectBackBuffer(u32 width, u32 height) const
    {
        const Dx11GraphicsManager::Target* back = m_manager->GetBackBuffer();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->width, width);
        EXPECT_EQ(back->height, height);
        D3D11::D3D11_TEXTURE2D_DESC desc;
        back->texture->GetDesc(&desc);
        EXPECT_EQ(desc.Width, width);
        EXPECT_EQ(desc.Height, height);
        D3D11::ID3D11RenderTargetView* bound = nullptr;
        D3D11::ID3D11DepthStencilView* depth = nullptr;
        m_manager->Device().context->OMGetRenderTargets(1, &bound, &depth);
        EXPECT_EQ(bound, back->colourView);
        EXPECT_EQ(depth, m_manager->GetBackBufferDepth() ? m_manager->GetBackBufferDepth()->depthView : nullptr);
        if (bound)
            bound->Release();
        if (depth)
            depth->Release();
    }

    static std::int64_t Procedure(Platform::WindowHandle handle, std::uint32_t message, std::uint64_t wParam,
                                  std::int64_t lParam)
    {
        return Platform::DefWindowProc(handle, message, wParam, lParam);
    }

    WindowRecord m_record;
    Dx11GraphicsManager* m_manager = nullptr;
};

TEST_F(Dx11DeviceTest, ModesAndWindows)
{
    struct Case
    {
        const char* name;
        std::vector<Gfx::DisplayModeDesc> output0;
        std::vector<std::vector<Gfx::DisplayModeDesc>> otherOutputs;
        s32 width, height;
        u32 refresh, flags;
        std::vector<Mode> modes;
        u32 chosen;
    };
    const std::vector<Case> cases = {
        // Each mode is seen twice (two scaling settings); the second output's are left out; too
        // small modes and a refresh rate without denominator are dropped; rates are whole hertz.
        {"first output only, once each",
         {{1280, 720, 60},
          {1920, 1080, 60000, 1001},
          {1920, 1080, 59940, 1000},
          {600, 480, 60},
          {800, 400, 60},
          {1024, 768, 60, 0}},
         {{{2560, 1440, 60}}},
         1280,
         720,
         60,
         0,
         {{1280, 720, 60, 0}, {1920, 1080, 59, 0}},
         0},
        {"nearest by the sum of differences",
         {{1280, 768, 60}, {1280, 720, 59}},
         {},
         1280,
         720,
         60,
         0,
         {{1280, 768, 60, 0}, {1280, 720, 59, 0}},
         1},
        {"the first of equal sums",
         {{1280, 720, 61}, {1280, 720, 59}},
         {},
         1280,
         720,
         60,
         0,
         {{1280, 720, 61, 0}, {1280, 720, 59, 0}},
         0},
        {"no mode forbids full screen", {}, {}, 640, 360, 60, Dx11GraphicsManager::kFlagFullScreen, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Gfx::Core::Get().Adapters()[0].modes = c.output0;
        Gfx::Core::Get().Adapters()[0].otherOutputs = c.otherOutputs;
        m_record.refreshRate = c.refresh;
        ASSERT_NE(Create(c.width, c.height, c.flags), nullptr);
        const Array<Mode> modes = m_manager->GetDisplayModes();
        ASSERT_EQ(modes.Count(), c.modes.size());
        for (u32 i = 0; i < modes.Count(); ++i)
            EXPECT_TRUE(modes[i] == c.modes[i])
                << i << ": " << modes[i].width << "x" << modes[i].height << "@" << modes[i].refreshRate;
        EXPECT_EQ(m_manager->Device().currentMode, c.chosen);
        EXPECT_FALSE(m_manager->IsFullScreen());
        if (!c.modes.empty())
        {
            const Mode& chosen = c.modes[c.chosen];
            EXPECT_EQ(m_manager->Device().fullScreen.desc.BufferDesc.Width, chosen.width);
            EXPECT_EQ(m_manager->Device().fullScreen.desc.BufferDesc.Height, chosen.height);
        }
        Dx11GraphicsManager::Destroy(m_manager);
        m_manager = nullptr;
    }
}

TEST_F(Dx11DeviceTest, TheBestModeOfAnEmptyListIsTheFirstIndex)
{
    const Array<Mode> none(MemoryTag::Graphics);
    EXPECT_EQ(Dx11Device::FindBestDisplayMode(none, 1280, 720, 60), 0u);
}

TEST_F(Dx11DeviceTest, ToggleTwiceGivesBackTheWindowAndResizeRebuildsTheViews)
{
    ASSERT_NE(Create(640, 360, Dx11GraphicsManager::kFlagDepthTarget), nullptr);
    const Platform::Rect window = Platform::GetWindowRect(m_record.window);
    ExpectBackBuffer(640, 360);
    EXPECT_TRUE(SwapChainDesc().Windowed);

    // Registered through the rendering core's seam, which says the buffers outlive a resize.
    std::vector<std::string> calls;
    void (*const before)(void*) = [](void* user) { static_cast<std::vector<std::string>*>(user)->push_back("before"); };
    void (*const after)(void*) = [](void* user) { static_cast<std::vector<std::string>*>(user)->push_back("after"); };
    RegisterDx11GraphicsLayer();
    RenderDevice& device = RenderDevice::Get();
    EXPECT_FALSE(device.ResetLosesBuffers());
    device.AddResetCallback(before, after, &calls);

    // The default mode nearest 640 x 360 is 640 x 480.
    m_manager->ToggleFullScreen();
    EXPECT_TRUE(m_manager->IsFullScreen());
    EXPECT_FALSE(SwapChainDesc().Windowed);
    ExpectBackBuffer(640, 480);
    m_manager->ToggleFullScreen();
    EXPECT_FALSE(m_manager->IsFullScreen());
    EXPECT_TRUE(SwapChainDesc().Windowed);
    ExpectBackBuffer(640, 360);
    const Platform::Rect back = Platform::GetWindowRect(m_record.window);
    EXPECT_EQ(back.left, window.left);
    EXPECT_EQ(back.top, window.top);
    EXPECT_EQ(back.right, window.right);
    EXPECT_EQ(back.bottom, window.bottom);
    const int* rect = m_manager->Device().windowed.windowRect;
    EXPECT_EQ(rect[0], window.left);
    EXPECT_EQ(rect[2], window.right);

    // The window is resized; a resize with the client's size (0 x 0) rebuilds the views, and
    // purges what waited on the release list. The back buffer and its depth are pool records, the
    // depth a D24S8 render target of flags 0x2a.
    ASSERT_TRUE(Platform::SetWindowPos(m_record.window, window.left, window.top, 800, 450));
    SwapChainSettings settings = m_manager->Device().windowed;
    settings.desc.BufferDesc.Width = settings.desc.BufferDesc.Height = 0;
    ::Texture* released = m_manager->CreateTexture(0, 8, 8, 1, 0);
    m_manager->ReleaseTexture(released, false);
    EXPECT_EQ(m_manager->ReleasedTextureCount(), 1u);
    m_manager->Resize(settings);
    EXPECT_EQ(m_manager->ReleasedTextureCount(), 0u);
    m_manager->ReleaseTexture(released, true);
    ExpectBackBuffer(800, 450);
    ASSERT_NE(m_manager->GetBackBufferDepth(), nullptr);
    EXPECT_EQ(m_manager->GetBackBufferDepth()->width, 800u);
    const ::Texture* depthRecord = m_manager->GetBackBufferDepthTexture();
    ASSERT_NE(depthRecord, nullptr);
    EXPECT_EQ(depthRecord->format, 21u);
    EXPECT_EQ(depthRecord->flags, 0x2au);
    EXPECT_EQ(Dx11TextureInternal::TargetOf(depthRecord), m_manager->GetBackBufferDepth());
    EXPECT_GE(m_manager->LiveTextures().Find(const_cast<::Texture*>(depthRecord)), 0);
    EXPECT_GE(m_manager->LiveTextures().Find(m_manager->GetBackBufferTexture()), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"before", "after", "before", "after", "before", "after"}));
    device.RemoveResetCallback(&calls, before, after);
    m_manager->Resize(settings);
    EXPECT_EQ(calls.size(), 6u);
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);

    // The new views are drawn to through the scene device, as the records that wrap them, and
    // presented.
    Dx11SceneDevice scene;
    ASSERT_EQ(scene.BeginFrame(), SceneDevice::FrameStart::NewDevice);
    ASSERT_TRUE(scene.BeginScene());
    ::Texture* const backRecords[4] = {m_manager->GetBackBufferTexture()};
    ASSERT_NE(backRecords[0], nullptr);
    EXPECT_EQ(backRecords[0]->width, 800u);
    scene.SetRenderTargets(backRecords, m_manager->GetBackBufferDepthTexture(), true);
    scene.Clear(true, true, true, 0xFF000000u);
    scene.EndScene();
    m_manager->Present();
    EXPECT_EQ(scene.BeginFrame(), SceneDevice::FrameStart::SameDevice);
    EXPECT_EQ(Gfx::Core::Get().Last().counters.clears, 2u);
    EXPECT_EQ(Gfx::Core::Get().Last().counters.presents, 1u);
}

// What the rendering core asks of the display through its seam, answered by this layer: the
// render size is the screen's (no head-mounted display, one eye), a resize reaches the swap chain
// only in a window, the window mode switches at once, and the texture upkeep sees its textures.
TEST_F(Dx11DeviceTest, TheRenderCoresDisplayQuestionsOnThisLayer)
{
    ASSERT_NE(Create(640, 360, Dx11GraphicsManager::kFlagDepthTarget), nullptr);
    RegisterDx11GraphicsLayer();
    RenderDevice& device = RenderDevice::Get();
    s32 width = 0;
    s32 height = 0;
    device.GetRenderSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    EXPECT_TRUE(device.IsWideScreen());
    device.SetCurrentEye(2);
    EXPECT_EQ(device.GetCurrentEye(), 0u);
    EXPECT_FALSE(device.CanLoseDevice());
    EXPECT_TRUE(device.CheckDevice());
    ASSERT_GT(device.GetDisplayModeCount(), 0u);
    EXPECT_EQ(device.GetDisplayModeRefreshRate(0), m_manager->Device().displayModes[0].refreshRate);
    EXPECT_EQ(device.GetDisplayModeRefreshRate(device.GetDisplayModeCount()), 0u);

    EXPECT_TRUE(device.ResizeBackBuffer(400, 400));
    ExpectBackBuffer(400, 400);
    EXPECT_FALSE(device.IsWideScreen());
    // Wide screen on this layer is 16:10 or wider: 1600 x 1024 (above the other layer's 1.5) is
    // not, 1440 x 900 is.
    for (const auto& [w, h, wide] : {std::tuple{1600, 1024, false}, std::tuple{1440, 900, true}})
    {
        EXPECT_TRUE(device.ResizeBackBuffer(w, h));
        ExpectBackBuffer(w, h);
        EXPECT_EQ(device.IsWideScreen(), wide) << w << " x " << h;
    }
    EXPECT_TRUE(device.ResizeBackBuffer(400, 400));
    {
        // An active head-mounted display answers by its render viewport.
        IVRAdapter* const previous = VRAdapterHolder::Get();
        TestHeadset headset;
        VRAdapterHolder::Set(&headset);
        EXPECT_TRUE(device.IsWideScreen()) << "the headset's 128 x 72 viewport";
        VRAdapterHolder::Set(previous);
    }
    EXPECT_FALSE(device.ResizeBackBuffer(0, 300));
    ExpectBackBuffer(400, 400);
    EXPECT_TRUE(device.SwitchWindowMode());
    EXPECT_TRUE(device.IsFullScreen());
    EXPECT_FALSE(device.ResizeBackBuffer(800, 450)); // the swap chain keeps its full-screen size
    EXPECT_TRUE(device.SwitchWindowMode());
    EXPECT_FALSE(device.IsFullScreen());

    Texture* texture = device.CreateTexture(0, 8, 8, 1, 0);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(device.ListedTextures(), nullptr);
    EXPECT_GE(device.ListedTextures()->Find(texture), 0);
    device.ReleaseTexture(texture, true);
    // A second record of a texture: the same texture through views of its own, a linear one
    // beside the sRGB one, listed and pooled; it keeps the texture after the first record goes.
    Texture* srgb = device.CreateTexture(0, 8, 8, 1, 0x10002);
    Texture* linear = device.CreateAlias(0x2, srgb, 0);
    ASSERT_NE(linear, nullptr);
    const Dx11GraphicsManager::Target* first = Dx11TextureInternal::TargetOf(srgb);
    const Dx11GraphicsManager::Target* second = Dx11TextureInternal::TargetOf(linear);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->texture, first->texture);
    ASSERT_NE(second->colourView, nullptr);
    EXPECT_NE(second->colourView, first->colourView);
    EXPECT_EQ(first->colourView->Desc().Format, D3D11::DXGI_FORMAT_B8G8R8A8_UNORM_SRGB);
    EXPECT_EQ(second->colourView->Desc().Format, D3D11::DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(second->shaderView->Desc().Format, D3D11::DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(linear->format, 0u);
    EXPECT_EQ(linear->flags, 0x6u);
    EXPECT_GE(device.ListedTextures()->Find(linear), 0);
    device.ReleaseTexture(srgb, true);
    EXPECT_NE(Dx11TextureInternal::TargetOf(linear)->texture->Desc().Width, 0u);
    device.ReleaseTexture(linear, true);
    EXPECT_EQ(device.CreateAlias(0x2, nullptr, 0), nullptr);
    const u8* switches = device.TextureMipSwitches();
    ASSERT_NE(switches, nullptr);
    EXPECT_EQ(switches[0], 1);
    EXPECT_EQ(switches[1], 0);
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}

TEST_F(Dx11DeviceTest, TheRenderThreadServesTheDisplayRequestsThroughTheSwapChain)
{
    ASSERT_NE(Create(640, 360, Dx11GraphicsManager::kFlagDepthTarget), nullptr);
    Dx11DisplayRequests& requests = Dx11DisplayRequests::Get();
    requests.Clear();
    EXPECT_FALSE(requests.Serve(*m_manager, -1, -1));

    // A window takes the latest of two sizes asked for.
    requests.RequestResize(500, 300);
    requests.RequestResize(400, 250);
    EXPECT_TRUE(requests.Serve(*m_manager, -1, -1));
    ExpectBackBuffer(400, 250);
    EXPECT_FALSE(requests.ResizeRequested());

    // Leaving the window for full screen, then a resize there keeps the swap chain's size.
    requests.RequestFullScreenToggle();
    EXPECT_TRUE(requests.Serve(*m_manager, -1, -1));
    EXPECT_TRUE(m_manager->IsFullScreen());
    EXPECT_FALSE(SwapChainDesc().Windowed);
    ExpectBackBuffer(640, 480);
    requests.RequestResize(300, 200);
    EXPECT_TRUE(requests.Serve(*m_manager, -1, -1));
    ExpectBackBuffer(640, 480);

    // A mode past the list changes nothing, yet the targets are made again.
    const u32 modes = m_manager->GetDisplayModes().Count();
    const u32 current = m_manager->Device().currentMode;
    EXPECT_TRUE(requests.Serve(*m_manager, s32(modes), -1));
    EXPECT_EQ(m_manager->Device().currentMode, current);
    ExpectBackBuffer(640, 480);

    // Vertical sync reaches both settings and needs no new targets.
    EXPECT_FALSE(requests.Serve(*m_manager, -1, 1));
    EXPECT_EQ(m_manager->Device().fullScreen.syncInterval, 1);
    EXPECT_EQ(m_manager->Device().windowed.syncInterval, 1);
    EXPECT_TRUE(m_manager->GetFlags() & Dx11GraphicsManager::kFlagVSync);

    // Back to the window through the graphics layer, the way losing the focus asks for it.
    RegisterDx11GraphicsLayer();
    AppGraphicsLayer* layer = AppLayers::Get().graphics;
    ASSERT_TRUE(layer->SwapChainFullScreen());
    layer->RequestLeaveFullScreen();
    EXPECT_TRUE(RenderDevice::Get().ServeDisplayRequests(-1, -1));
    EXPECT_FALSE(m_manager->IsFullScreen());
    EXPECT_TRUE(SwapChainDesc().Windowed);
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}

TEST_F(Dx11DeviceTest, RenderContextsBeginAndEndScenesTogether)
{
    ASSERT_NE(Create(640, 360, Dx11GraphicsManager::kFlagDepthTarget), nullptr);
    D3D11::ID3D11DeviceContext* immediate = m_manager->Device().context;
    const u32 references = immediate->RefCount();
    Dx11RenderContext* first = m_manager->CreateRenderContext();
    Dx11RenderContext* second = m_manager->CreateRenderContext();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each context drives the immediate context and holds it; the back buffer stays bound.
    EXPECT_EQ(first->DeviceContext(), immediate);
    EXPECT_EQ(immediate->RefCount(), references + 2);
    ExpectBackBuffer(640, 360);

    D3D11::D3D11_BUFFER_DESC desc;
    desc.ByteWidth = 64;
    D3D11::ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(m_manager->Device().device->CreateBuffer(&desc, nullptr, &buffer), D3D11::S_OK);
    for (Dx11RenderContext* context : {first, second})
    {
        context->sceneWord = 7;
        context->stateReset = false;
        context->primitiveKind = 4;
        context->streamOwner = context;
        context->indexBuffer = buffer;
        context->vertexStreams[0] = context->vertexStreams[1] = buffer;
    }
    // One context's scene start resets every context of the manager.
    EXPECT_TRUE(second->BeginScene());
    EXPECT_EQ(m_manager->GetCurrentContext(), second);
    for (const Dx11RenderContext* context : {first, second})
    {
        EXPECT_EQ(context->sceneWord, 0u);
        EXPECT_TRUE(context->stateReset);
        EXPECT_EQ(context->primitiveKind, Dx11RenderContext::kNoPrimitive);
        EXPECT_EQ(context->streamOwner, nullptr);
        EXPECT_EQ(context->indexBuffer, nullptr);
        EXPECT_EQ(context->vertexStreams[0], nullptr);
        EXPECT_EQ(context->vertexStreams[1], nullptr);
    }
    first->sceneWord = second->sceneWord = 3;
    first->primitiveKind = 4;
    EXPECT_TRUE(m_manager->EndScene());
    EXPECT_EQ(m_manager->GetCurrentContext(), nullptr);
    EXPECT_EQ(first->sceneWord, 0u);
    EXPECT_EQ(second->sceneWord, 0u);
    EXPECT_EQ(first->primitiveKind, 4); // nothing else is unbound
    buffer->Release();
    // The contexts' references go with the manager (the fixture checks nothing is left alive).
}

TEST_F(Dx11DeviceTest, ADisplayModeIndexPastTheListChangesNothing)
{
    ASSERT_NE(Create(640, 360, 0), nullptr);
    const u32 count = m_manager->GetDisplayModes().Count();
    const u32 before = m_manager->Device().currentMode;
    const u32 width = m_manager->Device().fullScreen.desc.BufferDesc.Width;
    m_manager->SetDisplayMode(count);
    EXPECT_EQ(m_manager->Device().currentMode, before);
    EXPECT_EQ(m_manager->Device().fullScreen.desc.BufferDesc.Width, width);
    m_manager->SetDisplayMode(count - 1);
    EXPECT_EQ(m_manager->Device().currentMode, count - 1);
    EXPECT_EQ(m_manager->Device().fullScreen.desc.BufferDesc.Width, 1920u);
    EXPECT_EQ(m_manager->Device().fullScreen.desc.BufferDesc.Format, D3D11::DXGI_FORMAT_B8G8R8A8_UNORM);
}

TEST_F(Dx11DeviceTest, PresentUsesTheSyncIntervalOfTheSettingsInUse)
{
    ASSERT_NE(Create(640, 360, 0), nullptr);
    m_manager->Present();
    EXPECT_EQ(m_manager->Device().swapChain->LastSyncInterval(), 0u);
    m_manager->SetVSync(true);
    m_manager->Present();
    EXPECT_EQ(m_manager->Device().swapChain->LastSyncInterval(), 1u);
    EXPECT_EQ(m_manager->GetFrameCount(), 2u);
    EXPECT_STREQ(m_manager->GetAdapterName().CStr(), "Quill software device");
}

// With a head-mounted display active each present waits for the frame's work and ends the event
// query again; without one the query is left alone.
TEST_F(Dx11DeviceTest, APresentWaitsForTheGpuOnlyWithAHeadMountedDisplay)
{
    ASSERT_NE(Create(640, 360, 0), nullptr);
    D3D11::ID3D11DeviceContext* context = m_manager->Device().context;
    D3D11::ID3D11Query* query = m_manager->Device().eventQuery;
    ASSERT_NE(query, nullptr);
    m_manager->Present();
    EXPECT_EQ(context->GetData(query, nullptr, 0, 0), D3D11::S_FALSE) << "no display: nothing waited for";
    IVRAdapter* const previous = VRAdapterHolder::Get();
    TestHeadset headset;
    VRAdapterHolder::Set(&headset);
    m_manager->Present();
    m_manager->Present();
    VRAdapterHolder::Set(previous);
    EXPECT_EQ(context->GetData(query, nullptr, 0, 0), D3D11::S_OK);
    EXPECT_EQ(m_manager->GetFrameCount(), 3u);
}

TEST_F(Dx11DeviceTest, FlagEightCreatesNoDeviceAndShowsNoWindow)
{
    ASSERT_NE(Create(640, 360, Dx11GraphicsManager::kFlagNoDevice), nullptr);
    EXPECT_EQ(m_manager->Device().device, nullptr);
    EXPECT_EQ(m_manager->Device().swapChain, nullptr);
    EXPECT_NE(m_manager->Device().factory, nullptr);
    EXPECT_EQ(m_manager->GetDisplayModes().Count(), 0u);
    EXPECT_TRUE(D3D11::CreateRecords().empty());
    for (const Platform::WindowCall& call : Platform::GetWindowCalls())
        EXPECT_NE(call.kind, Platform::WindowCall::Show);
    // Nothing to draw or present to, and nothing breaks.
    Dx11SceneDevice scene;
    EXPECT_EQ(scene.BeginFrame(), SceneDevice::FrameStart::NoDevice);
    EXPECT_FALSE(scene.BeginScene());
    m_manager->Present();
    m_manager->ToggleFullScreen();
}

TEST_F(Dx11DeviceTest, ADeviceThatCannotBeMadeLeavesNothingBehind)
{
    Gfx::Core::Get().FailNthCreate(1);
    EXPECT_EQ(Create(640, 360, 0), nullptr);
    ASSERT_EQ(D3D11::CreateRecords().size(), 1u);
    EXPECT_EQ(D3D11::CreateRecords()[0].featureLevels,
              (std::vector<u32>{D3D11::D3D_FEATURE_LEVEL_11_0, D3D11::D3D_FEATURE_LEVEL_10_1,
                                D3D11::D3D_FEATURE_LEVEL_10_0}));
    EXPECT_EQ(Dx11GraphicsManager::Get(), nullptr);
}

TEST_F(Dx11DeviceTest, TheRenderThreadsFrameMarkerGoesOutWithItsPresentOnly)
{
    RegisterDx11GraphicsLayer();
    s32 width = 320;
    s32 height = 200;
    ASSERT_TRUE(AppLayers::Get().graphics->CreateDevice(width, height, 0, &m_record));
    m_manager = Dx11GraphicsManager::Get();
    RenderDevice& device = RenderDevice::Get();
    ASSERT_TRUE(device.HasDevice());

    device.MarkFrame(u"tick=4");
    device.MarkFrame(u"tick=5,t=0.250");
    EXPECT_TRUE(Gfx::Core::Get().Current().marker.empty()); // not before the present
    EXPECT_TRUE(device.Present());
    EXPECT_EQ(Gfx::Core::Get().Last().marker, "tick=5,t=0.250");
    // A present of another thread (the loading screen's) carries no marker of an earlier frame.
    m_manager->Present();
    EXPECT_TRUE(Gfx::Core::Get().Last().marker.empty());

    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}

using Dx11DeviceDeathTest = Dx11DeviceTest;

TEST_F(Dx11DeviceDeathTest, StartUpEndsWithAMessageWhenTheDeviceCannotBeMade)
{
    RegisterDx11GraphicsLayer();
    EXPECT_EXIT(
        {
            Gfx::Core::Get().FailNthCreate(1);
            s32 width = 640;
            s32 height = 360;
            (void)AppLayers::Get().graphics->CreateDevice(width, height, 0, &m_record);
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "Graphics Device Error");
}
} // namespace
