// A HUD-sized Flash frame on both sides of the Flash layer: recorded by the recorder beside Dear
// ImGui building its draw list of the same shapes and glyphs, and played through the generic
// renderer into the software device's null mode beside Dear ImGui building and walking the draw
// data of the same triangles. Both count the allocations of a frame after warm-up.

#include "app/LWApp.h"
#include "bench/PairedRun.h"
#include "bench/render/device_d3d9/NullDeviceWindow.h"
#include "core/Memory.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderContext.h"
#include "ui/device_d3d9/GraphicsFlashDevice.h"
#include "ui/device_d3d9/GraphicsFlashDrawDevice.h"
#include "render/records/VertexFormats.h"
#include "tools/FxPackWriter.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"
#include "ui/flash_render/GRendererGenericImpl.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Counts every tagged allocation while installed as the heap's fail hook (it never fails one).
std::atomic<long> g_allocations{0};
bool CountAllocation(size_t, MemoryTag)
{
    // Relaxed order is enough here: only the total is read, and no other memory depends on the
    // order of the counts.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// A HUD-sized frame: 300 shapes of 6 vertices and 12 indices, 2,000 glyph bitmaps in 100 runs
// of 20, and 50 blend and 50 mask changes.
constexpr int kShapes = 300;
constexpr int kGlyphRuns = 100;
constexpr int kGlyphsPerRun = 20;
// Each change wraps six shapes, so kShapes must be at least 6 * kChanges, and 6 * 50 = 300 is just
// enough. With 299 shapes the last group would be opened and never closed.
constexpr int kChanges = 50;

// The input that RecordHud records from. Twelve floats are six vertices of two coordinates, the
// twelve indices fan out from vertex 0 into four triangles, and one set of 20 glyph descriptions
// serves all 100 runs. RecordHud passes the vertex, index and triangle counts as literals, so data
// and literals must change together.
struct HudData
{
    std::vector<float> vertices = std::vector<float>(12, 1.0f);
    std::vector<u16> indices = std::vector<u16>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5};
    std::vector<GRenderer::BitmapDesc> glyphs = std::vector<GRenderer::BitmapDesc>(kGlyphsPerRun);
};

// Records one whole frame, from BeginDisplay to EndDisplay, which the caller then takes with
// CloseFrame. BM_RecordHudFrame leaves the glyph texture null; BM_PlayHudFrame passes the
// fixture's.
void RecordHud(GFxRendererWrapperLW& recorder, const HudData& data, const GTexture* glyphs = nullptr)
{
    const GMatrix2D identity;
    recorder.BeginDisplay(0, GRenderer::Viewport(), 0, 1280, 0, 720);
    for (int i = 0; i < kShapes; ++i)
    {
        // True at shapes 0, 6, 12 and so on up to 294, which makes 50 groups. The matching test
        // below closes them at 5, 11 and so on up to 299, so every push has its pop within the
        // frame.
        if (i % 6 == 0 && i / 6 < kChanges)
        {
            // Alternates between modes 3 and 4, so neighbouring groups never share a blend mode.
            recorder.PushBlendMode(3 + (i / 6) % 2);
            recorder.BeginSubmitMask(1);
            recorder.EndSubmitMask();
        }
        recorder.SetMatrix(identity);
        recorder.FillStyleColor(0xff000000u | u32(i));
        recorder.SetVertexData(data.vertices.data(), 6, 3, nullptr);
        recorder.SetIndexData(data.indices.data(), 12, 1, nullptr);
        recorder.DrawIndexedTriList(0, 0, 6, 0, 4);
        if (i % 6 == 5 && i / 6 < kChanges)
        {
            recorder.DisableMask();
            recorder.PopBlendMode();
        }
    }
    for (int run = 0; run < kGlyphRuns; ++run)
        recorder.DrawBitmaps(data.glyphs.data(), kGlyphsPerRun, 0, kGlyphsPerRun, glyphs, identity, nullptr);
    recorder.EndDisplay();
}

// Builds the peer's frame with the same counts: 300 six-point shapes, 50 nested texture and clip
// changes in place of the blend and mask changes, and 2,000 images for the glyphs. Without
// anti-aliasing a filled six-point shape is 4 triangles and an image is 2, so the list holds 300 *
// 4 + 2,000 * 2 = 5,200 triangles.
void BuildHud(ImDrawList& list, const HudData& data)
{
    std::vector<ImVec2> points(6, ImVec2(1.0f, 1.0f));
    for (int i = 0; i < 6; ++i)
        points[size_t(i)] = ImVec2(float(i), float(i * i % 5));
    (void)data;
    // Empties the list but keeps the capacity of its buffers, so frames after the warm-up fill
    // memory already held.
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), ImVec2(1280, 720));
    list.PushTextureID(ImTextureID(nullptr));
    for (int i = 0; i < kShapes; ++i)
    {
        if (i % 6 == 0 && i / 6 < kChanges)
        {
            list.PushTextureID(ImTextureID(uintptr_t(1 + (i / 6) % 2)));
            list.PushClipRect(ImVec2(10, 10), ImVec2(600, 400), true);
        }
        list.AddConvexPolyFilled(points.data(), 6, 0xff000000u | u32(i));
        if (i % 6 == 5 && i / 6 < kChanges)
        {
            list.PopClipRect();
            list.PopTextureID();
        }
    }
    // AddImage pushes and pops a texture itself when its own is not the current one. Pushing
    // texture 7 first lets all 2,000 glyphs share one draw command.
    list.PushTextureID(ImTextureID(uintptr_t(7)));
    for (int glyph = 0; glyph < kGlyphRuns * kGlyphsPerRun; ++glyph)
        list.AddImage(ImTextureID(uintptr_t(7)), ImVec2(float(glyph % 160) * 8.0f, 0), ImVec2(8, 16));
    list.PopTextureID();
    list.PopTextureID();
    list.PopClipRect();
}

void BM_RecordHudFrame(benchmark::State& state)
{
    HudData data;
    GFxRendererWrapperLW* recorder = new GFxRendererWrapperLW(nullptr);
    // The list works from this shared data alone, without an ImGui context. It is declared first
    // so that it outlives the list that points at it.
    ImDrawListSharedData shared;
    ImDrawList list(&shared);
    // Warm-up: the arrays of both sides reach their sizes.
    for (int i = 0; i < 3; ++i)
    {
        RecordHud(*recorder, data);
        FlashRenderSnapshotImpl* frame = recorder->CloseFrame();
        frame->Render(nullptr);
        frame->Release();
        BuildHud(list, data);
    }
    // Taken after the warm-up, so blocks the recorder already holds are in the baseline and only
    // growth during the paired run shows.
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Flash);
    RunPaired(state,
              PairedSide(
                  [&]
                  {
                      RecordHud(*recorder, data);
                      FlashRenderSnapshotImpl* frame = recorder->CloseFrame();
                      frame->Render(nullptr);
                      frame->Release();
                  }),
              PairedSide([&] { BuildHud(list, data); }));
    const MemoryTagStats after = Memory::GetTagStats(MemoryTag::Flash);
    // Both counts become doubles before the subtraction, so a drop shows as a negative number.
    state.counters["live_blocks_grown"] = double(after.blocks) - double(before.blocks);
    // One more frame with every allocation counted.
    g_allocations = 0;
    Memory::SetFailHook(&CountAllocation);
    RecordHud(*recorder, data);
    FlashRenderSnapshotImpl* frame = recorder->CloseFrame();
    frame->Render(nullptr);
    frame->Release();
    Memory::SetFailHook(nullptr);
    state.counters["allocations_per_frame"] = double(g_allocations.load());
    recorder->Release();
}
BENCHMARK(BM_RecordHudFrame);

// A graphics manager on the null device with the demo effect pack's Flash techniques, and the generic
// renderer behind a recorder, with the glyph texture the frames draw their bitmaps from.
struct PlayFixture
{
    WindowRecord record;
    GraphicsManager* manager = nullptr;
    RenderContext* context = nullptr;
    // Constructed before the constructor body runs, so before there is a window or a device, and
    // destroyed after the destructor body. The renderer that is given its address is released
    // inside that body.
    GraphicsFlashDrawDevice draw;
    GRendererGenericImpl* renderer = nullptr;
    GFxRendererWrapperLW* recorder = nullptr;
    GTexture* glyphs = nullptr;

    PlayFixture()
    {
        record.window = OpenNullDeviceWindow("FlashPlayBench");
        VertexFormats::Init();
        s32 width = 1280, height = 720;
        manager = GraphicsManager::Create(width, height, GraphicsManager::kFlagDepthTarget, &record);
        std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/data/shaders/scaleform.fx.txt");
        std::stringstream text;
        text << in.rdbuf();
        FxPackWriter::Pack pack;
        std::string error;
        (void)FxPackWriter::Parse(text.str(), pack, error);
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        EffectLibrary* library = manager->GetDevice()->GetEffectLibrary();
        (void)library->LoadPack(bytes.data(), bytes.size(), "scaleform.fxo", manager->GetD3DDevice());
        library->RegisterTechniques(*manager->GetDevice());
        FlashDevice::Register(&GraphicsFlashDevice::Instance());
        context = GraphicsFlashDrawDevice::RenderContextOf(draw.DefaultContext());
        renderer = new GRendererGenericImpl(&draw);
        (void)renderer->Initialise(GraphicsFlashDrawDevice::ContextOf(context), 13);
        recorder = new GFxRendererWrapperLW(renderer);
        glyphs = recorder->CreateTexture();
        glyphs->InitTexture(256, 256, GTexture::Format_A8, 1, 256, 256);
    }
    ~PlayFixture()
    {
        // Teardown runs against the order of construction: the texture came from the recorder and
        // the recorder was built on the renderer, so each goes before what it was made from. The
        // graphics manager goes after all three.
        glyphs->Release();
        recorder->Flush();
        GRelease(recorder);
        GRelease(renderer);
        FlashDevice::Register(nullptr);
        GraphicsManager::Destroy(manager);
        Platform::ShutdownSdl();
    }
    PlayFixture(const PlayFixture&) = delete;
    PlayFixture& operator=(const PlayFixture&) = delete;

    // Plays a closed frame inside a scene on the back buffer, with the target set before anything
    // is drawn. The frame stays the caller's to release.
    void Play(FlashRenderSnapshotImpl* frame)
    {
        (void)context->BeginScene();
        context->SetRenderTarget(manager->GetBackBufferTexture(), manager->GetBackBufferDepth(), true);
        (void)frame->Render(GraphicsFlashDrawDevice::ContextOf(context));
        manager->EndScene();
    }
};

// The draw data of the draw list, walked as a back end copies it out: every index of every
// command to its vertex.
u32 WalkDrawData(ImDrawList& list)
{
    ImDrawList* lists[1] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    u32 sum = 0;
    for (int l = 0; l < data.CmdListsCount; ++l)
    {
        const ImDrawList& each = *data.CmdLists[l];
        for (const ImDrawCmd& command : each.CmdBuffer)
        {
            // A command's indices start at its own index offset and count from its own vertex
            // offset, so both have to be applied to reach the right vertex.
            const ImDrawIdx* indices = each.IdxBuffer.Data + command.IdxOffset;
            for (unsigned e = 0; e < command.ElemCount; ++e)
            {
                const ImDrawVert& vertex = each.VtxBuffer.Data[command.VtxOffset + indices[e]];
                sum += vertex.col ^ u32(vertex.pos.x);
            }
        }
    }
    return sum;
}

void BM_PlayHudFrame(benchmark::State& state)
{
    HudData data;
    PlayFixture fixture;
    ImDrawListSharedData shared;
    shared.InitialFlags = ImDrawListFlags_None; // no anti-aliased fringes: the same triangles
    ImDrawList list(&shared);
    // Shared by the steps below: record closes a new frame into it, Play draws it, and the caller
    // releases it before the next one is recorded.
    FlashRenderSnapshotImpl* frame = nullptr;
    const auto record = [&]
    {
        RecordHud(*fixture.recorder, data, fixture.glyphs);
        frame = fixture.recorder->CloseFrame();
    };
    for (int i = 0; i < 3; ++i)
    {
        record();
        fixture.Play(frame);
        frame->Release();
        BuildHud(list, data);
        benchmark::DoNotOptimize(WalkDrawData(list));
    }
    // Recording and releasing are handed over as steps around the body, so our body is playback
    // alone. The ImGui body builds its list as well as walking it.
    RunPaired(state, PairedSide([&] { fixture.Play(frame); }, record, [&] { frame->Release(); }),
              PairedSide(
                  [&]
                  {
                      BuildHud(list, data);
                      benchmark::DoNotOptimize(WalkDrawData(list));
                  }));
    GRendererGenericImpl::Stats stats;
    fixture.renderer->GetStats(&stats, true);
    state.counters["triangles_per_frame"] = double(list.IdxBuffer.Size / 3);
    // One more frame with every allocation counted.
    record();
    g_allocations = 0;
    Memory::SetFailHook(&CountAllocation);
    // Only playback runs under the hook: the frame is recorded before the count is cleared and
    // released after the hook is removed.
    fixture.Play(frame);
    Memory::SetFailHook(nullptr);
    frame->Release();
    fixture.renderer->GetStats(&stats, true);
    state.counters["our_triangles_per_frame"] = double(stats.triangles);
    state.counters["allocations_per_frame"] = double(g_allocations.load());
}
BENCHMARK(BM_PlayHudFrame);
} // namespace

BENCHMARK_MAIN();
