// Per-draw render-state commit on the Null device: the change-filtered apply beside re-sending
// every state each draw, over the same stream of passes. Counts device calls per draw, and times
// the commits of draws whose states did not change.

#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/RenderState.h"

#include "bench/render/device_d3d9/NullDeviceWindow.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
using namespace D3D9;

// Compares RenderState::ApplyChanged with sending every listed state straight to the device, over
// the same sequence of passes. The shared Fixture holds one Null device and three passes of state
// words, which the benchmarks only read. Each filtered benchmark keeps its own RenderDeviceState
// and calls BeginScene on it before timing, while the resending one bypasses that record. The
// first two report device calls per draw from the core's running counter, as a difference taken
// around the loop.
const DWORD kStates[] = {D3DRS_FILLMODE,        D3DRS_CULLMODE,         D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                         D3DRS_DESTBLEND,       D3DRS_BLENDOP,          D3DRS_COLORWRITEENABLE, D3DRS_ZENABLE,
                         D3DRS_ZWRITEENABLE,    D3DRS_ZFUNC,            D3DRS_STENCILENABLE,    D3DRS_STENCILREF,
                         D3DRS_STENCILMASK,     D3DRS_STENCILWRITEMASK, D3DRS_STENCILFUNC,      D3DRS_STENCILPASS,
                         D3DRS_STENCILFAIL,     D3DRS_STENCILZFAIL};
// Entry i is the word of a pass that holds the value for kStates[i], so the two arrays must keep
// the same length and order.
const u32 kWords[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

struct Fixture
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    s32 passes[3][32];

    Fixture()
    {
        // This call also selects Null mode, so it has to run before Direct3DCreate9.
        Platform::WindowHandle window = OpenNullDeviceWindow("Bench");
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = params.BackBufferHeight = 64;
        params.Windowed = 1;
        params.hDeviceWindow = window;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x54, &params, &device);
        for (u32 p = 0; p < 3; ++p)
            RenderState::SetDefaults(passes[p]);
        // Pass 0 keeps the defaults and the other two start from them and then take a blend mode,
        // so moving between passes leaves the words the blend mode does not touch unchanged.
        RenderState::SetBlendMode(passes[1], 4);
        RenderState::SetBlendMode(passes[2], 5);
    }
    ~Fixture()
    {
        // The device is released before the object that created it, and SDL goes last because the
        // device was made on its window.
        device->Release();
        d3d->Release();
        Platform::ShutdownSdl();
    }
};

Fixture& Shared()
{
    static Fixture s_fixture;
    return s_fixture;
}

// A stream of draws: runs of 8 draws of one pass, then the next pass.
void BM_ApplyChanged(benchmark::State& state)
{
    Fixture& f = Shared();
    RenderDeviceState device;
    device.device = f.device;
    RenderState::BeginScene(device);
    // Read after BeginScene, so calls made there are not charged to the draws.
    const u64 before = Gfx::Core::Get().Current().counters.deviceCalls;
    u64 draws = 0;
    for (auto _ : state)
    {
        // Draws 0 to 7 use pass 0, 8 to 15 pass 1, 16 to 23 pass 2, and draw 24 starts again at
        // pass 0.
        const s32* pass = f.passes[(draws / 8) % 3];
        device.activePass = pass;
        // The copy length comes from the destination, so wanted must not grow beyond the 32 words
        // of a pass. The copy is part of the timed work.
        std::memcpy(device.wanted, pass, sizeof(device.wanted));
        RenderState::ApplyChanged(device);
        ++draws;
    }
    state.counters["device calls/draw"] =
        double(Gfx::Core::Get().Current().counters.deviceCalls - before) / double(draws ? draws : 1);
    state.SetItemsProcessed(s64(draws));
}

void BM_ResendEverything(benchmark::State& state)
{
    Fixture& f = Shared();
    const u64 before = Gfx::Core::Get().Current().counters.deviceCalls;
    u64 draws = 0;
    for (auto _ : state)
    {
        const s32* pass = f.passes[(draws / 8) % 3];
        // All 18 states go out on every draw, whether or not the pass changed.
        for (u32 i = 0; i < sizeof(kStates) / sizeof(kStates[0]); ++i)
            f.device->SetRenderState(kStates[i], u32(pass[kWords[i]]));
        ++draws;
    }
    state.counters["device calls/draw"] =
        double(Gfx::Core::Get().Current().counters.deviceCalls - before) / double(draws ? draws : 1);
    state.SetItemsProcessed(s64(draws));
}

// Commits with nothing changed: the common case inside a run of draws of one pass.
void BM_UnchangedCommit(benchmark::State& state)
{
    Fixture& f = Shared();
    RenderDeviceState device;
    device.device = f.device;
    RenderState::BeginScene(device);
    device.activePass = f.passes[0];
    // This first apply sends whatever pass 0 needs outside the timing, so the loop measures only
    // commits that repeat it.
    RenderState::ApplyChanged(device);
    for (auto _ : state)
    {
        RenderState::ApplyChanged(device);
        benchmark::DoNotOptimize(device.mask);
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_ApplyChanged);
BENCHMARK(BM_ResendEverything);
BENCHMARK(BM_UnchangedCommit);
BENCHMARK_MAIN();
