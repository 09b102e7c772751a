// One steady frame of the ambient plants' window: the camera standing still in the middle of a
// tile whose 121 cells all hold plants, the window following it (nothing to scroll) and gathering
// a snapshot for every cell in range. Beside it the floor any such frame stands on, written with
// the standard library: each cell's nearest x-z distance (std::hypot) tested against the kind's
// range and the cells in range collected into a reserved std::vector. The frame is also watched
// for heap allocations.

#include "bench/PairedRun.h"
#include "core/Memory.h"
#include "render/AmbientWindow.h"
#include "render/FrameArenaPool.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A tile's description as the hooks below read it: its centre, extent and data handle.
struct WindowTileDescription
{
    vec3 origin;
    vec3 extent;
    u32 handle;
};

constexpr float kPlantDistance = 120.0f;
constexpr float kPlantFade = 20.0f;
const int s_windowData = 0;

bool DescribeTile(const vec3&, const u8* description, AmbientTileInfo& out)
{
    WindowTileDescription d;
    std::memcpy(&d, description, sizeof(d));
    out.origin = d.origin;
    out.extent = d.extent;
    out.dataHandle = d.handle;
    return true;
}
void HoldTile(u32, bool) {}
const void* ResolveTile(u32) { return &s_windowData; }
bool FindTileCell(const void*, u32, u32, AmbientCellInfo& out)
{
    out.entry = &s_windowData;
    out.kindCount = 2;
    out.minY = 0.0f;
    out.maxY = 4.0f;
    return true;
}
AmbientKindInfo PlantKind(const void*, const void*, u32 k)
{
    AmbientKindInfo kind;
    kind.enabled = true;
    kind.drawDistance = k == 0 ? kPlantDistance : kPlantDistance / 2.0f;
    kind.fadeRange = kPlantFade;
    return kind;
}

u32 s_windowAllocations = 0;
bool CountWindowAllocation(size_t, MemoryTag)
{
    ++s_windowAllocations;
    return false;
}

struct WindowFixture
{
    static constexpr float kCameraX = 1024.0f + 16.0f, kCameraZ = 1024.0f + 16.0f;

    AmbientWindow window;
    SceneDrawContext context;
    SceneFrame* frame = nullptr;
    std::vector<Box3> boxes; // every cell's box, for the floor
    std::vector<const Box3*> inRange;

    WindowFixture()
    {
        FrameArenaPool::Create();
        AmbientWindow::SetDataHooks({&DescribeTile, &HoldTile, &ResolveTile, &FindTileCell, &PlantKind});
        TerrainTileEntry entry;
        entry.id[0] = 1;
        const WindowTileDescription d{vec3(1024.0f, 0.0f, 1024.0f), vec3(2048.0f, 100.0f, 2048.0f), (9u << 4) | 1u};
        std::memcpy(entry.description, &d, sizeof(d));
        window.AddTile(entry.position, entry.description, &entry);
        void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
        frame = new (block) SceneFrame();
        RenderCamera camera;
        camera.position = vec3(kCameraX, 10.0f, kCameraZ);
        SceneView::Build(frame->cullView, camera, false);
        frame->playerPosition = camera.position;
        frame->simulationTime = 10.0f;
        // Settle: the window fills around the camera and the frame's lists reach their size.
        for (u32 i = 0; i < 3; ++i)
            Frame();
        for (u32 row = 0; row < AmbientWindow::kSide; ++row)
            for (u32 column = 0; column < AmbientWindow::kSide; ++column)
                boxes.push_back(window.CellAt(row, column).box);
        inRange.reserve(boxes.size());
    }
    ~WindowFixture()
    {
        window.Reset();
        frame->~SceneFrame();
        Memory::Free(frame);
        AmbientWindow::SetDataHooks({});
        FrameArenaPool::Destroy();
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // One frame as the render thread runs it: the window follows the camera and gathers; the
    // frame's lists are emptied for the next one.
    void Frame()
    {
        frame->Clear();
        window.Update(frame->cullView.cameraPosition);
        window.Gather(context, *frame);
    }
    u32 Gathered() const { return frame->passes[SceneFrame::kAmbientPass].Count(); }

    // The floor: the cells whose nearest x-z point lies within the farther kind's range.
    void Floor()
    {
        inRange.clear();
        const vec3& p = frame->cullView.cameraPosition;
        for (const Box3& box : boxes)
        {
            const float x = std::clamp(p.x, box.min.x, box.max.x);
            const float z = std::clamp(p.z, box.min.z, box.max.z);
            if (std::hypot(p.x - x, p.z - z) < kPlantDistance + kPlantFade)
                inRange.push_back(&box);
        }
    }
};

void BM_AmbientWindowFrameBesideRangeFloor(benchmark::State& state)
{
    static WindowFixture fixture;
    if (fixture.Gathered() == 0)
    {
        state.SkipWithError("no cell gathered");
        return;
    }
    s_windowAllocations = 0;
    Memory::SetFailHook(&CountWindowAllocation);
    fixture.Frame();
    Memory::SetFailHook(nullptr);
    state.counters["allocations_per_frame"] = double(s_windowAllocations);
    state.counters["cells_gathered"] = double(fixture.Gathered());
    RunPaired(state, PairedSide([&] { fixture.Frame(); }), PairedSide([&] {
                  fixture.Floor();
                  benchmark::DoNotOptimize(fixture.inRange.data());
              }),
              double(AmbientWindow::kCells));
}
} // namespace

BENCHMARK(BM_AmbientWindowFrameBesideRangeFloor);
BENCHMARK_MAIN();
