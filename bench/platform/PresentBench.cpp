// One frame of a cleared 1280 x 720 back buffer presented through the Direct3D 11 front end beside
// the same frame through the Direct3D 9 front end on the same device core: the clear of the colour
// target and the present, timed in pairs. Both front ends keep the back buffer in the core's
// pixel store, so the second adds no copy.

#include "bench/PairedRun.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D11Objects.h"
#include "platform/gfx/D3D9Device.h"

#include <benchmark/benchmark.h>

namespace
{
// Both front ends take their back buffer size from these two, so each timed clear covers the same
// 1280 x 720 = 921,600 pixels.
constexpr unsigned kWidth = 1280;
constexpr unsigned kHeight = 720;

// Holds one window and the two front ends' objects that draw to it. Construction runs from pacing
// and SDL through the window to the devices, since both devices need the window's handle; the
// destructor releases what the constructor obtained.
struct PresentFixture
{
    Platform::WindowHandle window = nullptr;
    D3D9::IDirect3D9* d3d9 = nullptr;
    D3D9::IDirect3DDevice9* device9 = nullptr;
    D3D11::IDXGISwapChain* swapChain = nullptr;
    D3D11::ID3D11Device* device11 = nullptr;
    D3D11::ID3D11DeviceContext* context = nullptr;
    D3D11::ID3D11RenderTargetView* view = nullptr;

    PresentFixture()
    {
        // With pacing on, a present could wait out the display's period, and that wait would hide
        // the cost being compared.
        Gfx::Core::Get().SetPacing(false);
        (void)Platform::InitSdl();
        Platform::WindowClass windowClass;
        windowClass.name = "PresentBench";
        windowClass.procedure = [](Platform::WindowHandle w, std::uint32_t m, std::uint64_t wp, std::int64_t lp) {
            return Platform::DefWindowProc(w, m, wp, lp);
        };
        (void)Platform::RegisterWindowClass(windowClass);
        // The first argument must match the class name registered above, which is why registration
        // comes first.
        window = Platform::CreateWindow("PresentBench", "PresentBench", 0, 0, 0, kWidth, kHeight);

        d3d9 = D3D9::Direct3DCreate9(D3D9::D3D_SDK_VERSION);
        D3D9::D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = kWidth;
        params.BackBufferHeight = kHeight;
        // The same 32-bit layout as the swap chain's B8G8R8A8 below: blue, green and red in the
        // same bytes, with the fourth unused here and alpha there.
        params.BackBufferFormat = D3D9::D3DFMT_X8R8G8B8;
        params.Windowed = 1;
        params.hDeviceWindow = window;
        (void)d3d9->CreateDevice(0, D3D9::D3DDEVTYPE_HAL, window, 0x54, &params, &device9);

        D3D11::DXGI_SWAP_CHAIN_DESC desc;
        desc.BufferDesc.Width = kWidth;
        desc.BufferDesc.Height = kHeight;
        desc.BufferDesc.Format = D3D11::DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.BufferUsage = D3D11::DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.OutputWindow = window;
        desc.Windowed = 1;
        // The only feature level offered, passed as a list of one.
        const unsigned level = D3D11::D3D_FEATURE_LEVEL_11_0;
        (void)D3D11::D3D11CreateDeviceAndSwapChain(nullptr, D3D11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                   D3D11::D3D11_SDK_VERSION, &desc, &swapChain, &device11, nullptr,
                                                   &context);
        D3D11::ID3D11Texture2D* buffer = nullptr;
        (void)swapChain->GetBuffer(0, &buffer);
        (void)device11->CreateRenderTargetView(buffer, nullptr, &view);
        // GetBuffer hands out a reference of its own. The view keeps the texture alive from here,
        // so this one is given back at once.
        buffer->Release();
        context->OMSetRenderTargets(1, &view, nullptr);
    }
    ~PresentFixture()
    {
        // Unbinds the view that the constructor set as render target, so the context no longer
        // holds it when the references are released.
        context->ClearState();
        view->Release();
        context->Release();
        device11->Release();
        swapChain->Release();
        device9->Release();
        d3d9->Release();
        Platform::ShutdownSdl();
    }
};

void BM_PresentClearedBackBuffer(benchmark::State& state)
{
    // Built before the pairs run, so creating the window and devices is not timed. Both lambdas
    // capture it by reference, and it outlives the call.
    PresentFixture fixture;
    // The same grey as the other side's 0xFF404040: 0.25 x 255 = 63.75, which rounds to 64, or
    // 0x40, and alpha 1.0 gives 0xFF.
    const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    RunPaired(
        state,
        PairedSide([&] {
            // The clear names its view directly, and the present's sync interval of 0 asks for no
            // wait on the vertical blank.
            fixture.context->ClearRenderTargetView(fixture.view, grey);
            (void)fixture.swapChain->Present(0, 0);
        }),
        PairedSide([&] {
            (void)fixture.device9->Clear(0, nullptr, D3D9::D3DCLEAR_TARGET, 0xFF404040u, 1.0f, 0);
            (void)fixture.device9->Present(nullptr, nullptr, nullptr, nullptr);
        }));
}
BENCHMARK(BM_PresentClearedBackBuffer)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
