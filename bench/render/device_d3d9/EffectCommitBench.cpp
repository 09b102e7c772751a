// Per-draw commit on the Null device through a render context (effect state and render states)
// beside re-sending every shader, constant, texture, sampler state and render state of the pass
// each draw, over the same stream: runs of 8 draws of one pass, each draw with its own object
// matrix, and a texture that changes from run to run. Counts device calls per draw, times the
// commits of draws where nothing changed, and pairs the commits of 500 draws that each change one
// object matrix with a memcpy of the words they change.

#include "bench/PairedRun.h"
#include "app/LWApp.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/device_d3d9/ShaderVarSetters.h"
#include "render/records/Texture.h"
#include "render/records/VertexFormats.h"
#include "tools/FxPackWriter.h"

#include "bench/render/device_d3d9/NullDeviceWindow.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{
using namespace D3D9;

constexpr u32 kPosition2D = 18;
constexpr u32 kRowSkinning = 29; // the technique's switch
constexpr u32 kRowAlbedo = 402;
constexpr u32 kRowGloss = 404;

// Camera, model, compressed matrices and two vectors in the vertex stage; colour and two
// textures in the pixel stage. The switch picks one of two passes with different blending.
FxPackWriter::Pack BenchPack()
{
    FxPackWriter::Pack pack;
    FxPackWriter::Sampler linear{"s_Linear"};
    linear.anisotropy = 8;
    pack.samplers.push_back(linear);
    pack.variables = {{"g_mCamWorldToProject", "", 1, 4}, {"g_mModelToCamWorld", "", 1, 4},
                      {"g_mCompressedToCamWorld", "", 1, 4}, {"g_vSubsetCenter", "", 1, 1},
                      {"g_vSubsetRange", "", 1, 1}, {"g_vDiffuseColor", "", 1, 1},
                      {"g_txAlbedo", "s_Linear", 2, 1}, {"g_txGloss", "s_Linear", 2, 1}};
    FxPackWriter::Shader vs;
    vs.label = "Bench/VS";
    vs.constants = {{0, 0, 0xFFFF}, {1, 4, 0xFFFF}, {2, 8, 0xFFFF}, {3, 12, 0xFFFF}, {4, 13, 0xFFFF}};
    FxPackWriter::Shader ps;
    ps.label = "Bench/PS";
    ps.constants = {{5, 0, 0xFFFF}};
    ps.samplers = {{6, 0, 0}, {7, 1, 0}};
    ps.samplerMask = 0x3;
    pack.vertexShaders = {vs};
    pack.pixelShaders = {ps};
    std::array<s32, 32> blended = FxPackWriter::DefaultStates();
    blended[2] = 1;
    blended[3] = 5;
    blended[4] = 6;
    pack.passes = {{"Opaque", 0, 0, FxPackWriter::DefaultStates()}, {"Blended", 0, 0, blended}};
    pack.techniques.push_back({"BenchTechnique", {"g_bSkinning"}, 0, -1});
    return pack;
}

struct Fixture
{
    WindowRecord record;
    GraphicsManager* manager = nullptr;
    RenderContext* context = nullptr;
    IDirect3DDevice9* device = nullptr;
    Texture* textures[3] = {};
    std::vector<float> matrices;

    Fixture()
    {
        record.window = OpenNullDeviceWindow("CommitBench");
        VertexFormats::Init();
        s32 width = 64, height = 64;
        manager = GraphicsManager::Create(width, height, GraphicsManager::kFlagDepthTarget, &record);
        device = manager->GetD3DDevice();
        std::vector<u8> bytes;
        FxPackWriter::Build(BenchPack(), bytes);
        EffectLibrary* library = manager->GetDevice()->GetEffectLibrary();
        (void)library->LoadPack(bytes.data(), bytes.size(), "bench.fxo", device);
        library->RegisterTechniques(*manager->GetDevice());
        context = manager->CreateRenderContext();
        for (Texture*& texture : textures)
            texture = manager->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0);
        for (u32 i = 0; i < 64 * 16; ++i)
            matrices.push_back(float(i % 17));
        context->BeginScene();
        context->BindGeometry(manager->GetStandardVertexDeclaration(kPosition2D), manager->GetScreenQuadVertices(),
                              manager->GetScreenQuadIndices());
        context->SelectTechnique(ShaderCache::Find("BenchTechnique"));
    }
    ~Fixture()
    {
        manager->EndScene();
        for (Texture*& texture : textures)
            manager->ReleaseTexture(texture, true);
        manager->DestroyRenderContext(context);
        GraphicsManager::Destroy(manager);
        Platform::ShutdownSdl();
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

Fixture& Shared()
{
    static Fixture s_fixture;
    return s_fixture;
}

u64 DeviceCalls()
{
    return Gfx::Core::Get().Current().counters.deviceCalls;
}

// One draw of the stream: run r = draw / 8 picks the pass and the albedo texture.
void CommitDraw(Fixture& f, u64 draw)
{
    const u64 run = draw / 8;
    ShaderVars::SetBool(*f.context, kRowSkinning, run % 2 != 0);
    ShaderVars::SetTexture(*f.context, kRowAlbedo, f.textures[run % 3]);
    ShaderVars::SetTexture(*f.context, kRowGloss, f.textures[2]);
    ShaderVars::SetMatrix(*f.context, ShaderVars::kModelToCamWorld, &f.matrices[(draw % 64) * 16]);
    f.context->ApplyTechnique();
    f.context->DrawIndexedPrimitive(kPRIM_TriangleStrip, 2, 0, 4, 0);
}

const DWORD kStates[] = {D3DRS_FILLMODE,        D3DRS_CULLMODE,         D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                         D3DRS_DESTBLEND,       D3DRS_BLENDOP,          D3DRS_COLORWRITEENABLE, D3DRS_ZENABLE,
                         D3DRS_ZWRITEENABLE,    D3DRS_ZFUNC,            D3DRS_STENCILENABLE,    D3DRS_STENCILREF,
                         D3DRS_STENCILMASK,     D3DRS_STENCILWRITEMASK, D3DRS_STENCILFUNC,      D3DRS_STENCILPASS,
                         D3DRS_STENCILFAIL,     D3DRS_STENCILZFAIL};

// The same draw with everything the pass reads sent again.
void ResendDraw(Fixture& f, u64 draw)
{
    const u64 run = draw / 8;
    const EffectLibrary& library = *f.manager->GetDevice()->GetEffectLibrary();
    const EffectPassVariant& pass = library.Variants()[u32(run % 2)];
    IDirect3DDevice9* d = f.device;
    d->SetVertexShader(pass.vertexShader);
    d->SetPixelShader(pass.pixelShader);
    const float* m = &f.matrices[(draw % 64) * 16];
    for (u32 reg : {0u, 4u, 8u})
        d->SetVertexShaderConstantF(reg, m, 4);
    d->SetVertexShaderConstantF(12, m, 1);
    d->SetVertexShaderConstantF(13, m, 1);
    d->SetPixelShaderConstantF(0, m, 1);
    const Texture* bound[2] = {f.textures[run % 3], f.textures[2]};
    for (u32 stage = 0; stage < 2; ++stage)
    {
        d->SetTexture(stage, static_cast<IDirect3DBaseTexture9*>(bound[stage]->DeviceObject()));
        for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_SRGBTEXTURE; ++type)
            if (type <= 7 || type >= D3DSAMP_MAXANISOTROPY)
                d->SetSamplerState(stage, type, 1);
    }
    for (u32 i = 0; i < sizeof(kStates) / sizeof(kStates[0]); ++i)
        d->SetRenderState(kStates[i], DWORD(pass.states[i]));
    d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 4, 0, 2);
}

template <void (*Draw)(Fixture&, u64)>
void BM_DrawStream(benchmark::State& state)
{
    Fixture& f = Shared();
    const u64 before = DeviceCalls();
    u64 draws = 0;
    for (auto _ : state)
        Draw(f, draws++);
    state.counters["device calls/draw"] = double(DeviceCalls() - before) / double(draws ? draws : 1);
    state.SetItemsProcessed(s64(draws));
}

// A draw whose variables, textures, pass and states all stay: the commit finds nothing to send.
void BM_UnchangedDrawCommit(benchmark::State& state)
{
    Fixture& f = Shared();
    CommitDraw(f, 0);
    const u64 before = DeviceCalls();
    for (auto _ : state)
        f.context->DrawIndexedPrimitive(kPRIM_TriangleStrip, 2, 0, 4, 0);
    state.counters["device calls/draw"] =
        double(DeviceCalls() - before) / double(state.iterations() ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations());
}
// 500 draws' commits, each after a new object matrix (16 words, one upload of 4 registers),
// beside copying those 16 words per draw into a register block.
void BM_CommitBesideMemcpy(benchmark::State& state)
{
    constexpr u32 kDraws = 500;
    Fixture& f = Shared();
    CommitDraw(f, 0);
    std::vector<float> registers(64 * 4);
    u32 next = 0;
    const PairedSide ours(
        [&]
        {
            for (u32 i = 0; i < kDraws; ++i, ++next)
            {
                ShaderVars::SetMatrix(*f.context, ShaderVars::kModelToCamWorld, &f.matrices[(next % 64) * 16]);
                f.context->Commit();
            }
        });
    const PairedSide peer(
        [&]
        {
            for (u32 i = 0; i < kDraws; ++i, ++next)
            {
                std::memcpy(registers.data() + 16, &f.matrices[(next % 64) * 16], 16 * sizeof(float));
                benchmark::DoNotOptimize(registers.data());
                benchmark::ClobberMemory();
            }
        });
    const u64 before = DeviceCalls();
    RunPaired(state, ours, peer, kDraws);
    state.counters["device calls/commit"] =
        double(DeviceCalls() - before) / double(state.iterations() ? state.iterations() * kDraws : 1);
}
} // namespace

BENCHMARK(BM_CommitBesideMemcpy);
BENCHMARK_TEMPLATE(BM_DrawStream, CommitDraw)->Name("BM_CommitChanged");
BENCHMARK_TEMPLATE(BM_DrawStream, ResendDraw)->Name("BM_ResendEverything");
BENCHMARK(BM_UnchangedDrawCommit);
BENCHMARK_MAIN();
