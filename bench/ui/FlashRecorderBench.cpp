#include "bench/PairedRun.h"
#include "core/Memory.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <vector>

namespace
{
// Counts every tagged allocation while installed as the heap's fail hook (it never fails one).
std::atomic<long> g_allocations{0};
bool CountAllocation(size_t, MemoryTag)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// A HUD-sized frame: 300 shapes of 6 vertices and 12 indices, 2,000 glyph bitmaps in 100 runs
// of 20, and 50 blend and 50 mask changes.
constexpr int kShapes = 300;
constexpr int kGlyphRuns = 100;
constexpr int kGlyphsPerRun = 20;
constexpr int kChanges = 50;

struct HudData
{
    std::vector<float> vertices = std::vector<float>(12, 1.0f);
    std::vector<u16> indices = std::vector<u16>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5};
    std::vector<GRenderer::BitmapDesc> glyphs = std::vector<GRenderer::BitmapDesc>(kGlyphsPerRun);
};

void RecordHud(GFxRendererWrapperLW& recorder, const HudData& data)
{
    const GMatrix2D identity;
    recorder.BeginDisplay(0, GRenderer::Viewport(), 0, 1280, 0, 720);
    for (int i = 0; i < kShapes; ++i)
    {
        if (i % 6 == 0 && i / 6 < kChanges)
        {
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
        recorder.DrawBitmaps(data.glyphs.data(), kGlyphsPerRun, 0, kGlyphsPerRun, nullptr, identity, nullptr);
    recorder.EndDisplay();
}

void BuildHud(ImDrawList& list, const HudData& data)
{
    std::vector<ImVec2> points(6, ImVec2(1.0f, 1.0f));
    for (int i = 0; i < 6; ++i)
        points[size_t(i)] = ImVec2(float(i), float(i * i % 5));
    (void)data;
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
} // namespace

BENCHMARK_MAIN();
