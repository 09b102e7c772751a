// One steady frame of the terrain nest: a viewer standing still over a 4 x 4 window of 512-unit
// tiles, the nest following it (nothing to move) and gathering every visible patch. Beside it the
// floor a frame cannot go below: for the same patches, the integer square root of the distance
// that picks each patch's LOD. The frame is also watched for heap allocations.

#include "core/MathUtil.h"
#include "core/Memory.h"
#include "app/LWApp.h"
#include "render/FrameArenaPool.h"
#include "render/SceneFrame.h"
#include "render/RenderSnapshot.h"
#include "render/RenderDevice.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderDeviceD3D9.h"
#include "render/records/VertexFormats.h"
#include "resources/MemFile.h"
#include "terrain/QuadLevelDynamic.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadTerrainSource.h"
#include "terrain/QuadTileDynamic.h"
#include "terrain/QuadTileSnapshots.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainStream.h"
#include "tools/TerrainDataWriter.h"

#include "bench/PairedRun.h"
#include "bench/render/device_d3d9/NullDeviceWindow.h"
#include "tests/terrain/TerrainFrame.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr u32 kSteadySide = 512;
constexpr s32 kSteadyCells = 4;

u16 SteadyHeight(s64 x, s64 z)
{
    return u16(20000.0 + 9000.0 * std::sin(double(x) * 0.011) * std::cos(double(z) * 0.007));
}

// Every cell of the window loaded from the start; clumps are plain markers.
class SteadySource final : public QuadTerrainSource
{
public:
    SteadySource()
    {
        class NoNames final : public TerrainRefNames
        {
        public:
            u32 Resolve(RsBuiltinType, const char*) override { return 0xFFFFFFF0u; }
            const char* NameOf(u32) override { return nullptr; }
        } names;
        for (s32 cy = 0; cy < kSteadyCells; ++cy)
            for (s32 cx = 0; cx < kSteadyCells; ++cx)
            {
                Cell& cell = m_cells[cy * kSteadyCells + cx];
                cell.samples.resize(size_t(kSteadySide) * kSteadySide);
                for (u32 r = 0; r < kSteadySide; ++r)
                    for (u32 c = 0; c < kSteadySide; ++c)
                        cell.samples[size_t(r) * kSteadySide + c] =
                            SteadyHeight(s64(cx) * kSteadySide + c, s64(cy) * kSteadySide + r);
                const std::vector<u8> bytes = TerrainDataWriter::Write(
                    TerrainDataWriter::MakeTileRenderData(4, 1, kSteadySide, u32(cx), u32(cy), SteadyHeight), false);
                std::unique_ptr<File> file(MemFile::CreateView(bytes.data(), u32(bytes.size()), "tile"));
                const char* why = nullptr;
                cell.render = RndTileData::Read(file.get(), names, why);
            }
    }
    ~SteadySource() override
    {
        for (Cell& cell : m_cells)
            RndTileData::Destroy(cell.render);
    }
    SteadySource(const SteadySource&) = delete;
    SteadySource& operator=(const SteadySource&) = delete;

    QuadCellClump* CreateCellClump(s32 cx, s32 cy, bool) override
    {
        const Cell* cell = Find(cx, cy);
        return cell ? reinterpret_cast<QuadCellClump*>(const_cast<Cell*>(cell)) : nullptr;
    }
    bool IsClumpLoaded(const QuadCellClump*) override { return true; }
    void LoadClump(QuadCellClump*) override {}
    void DestroyClump(QuadCellClump*) override {}
    bool AcquireInstances(s32 cx, s32 cy, TerrainTileInstances& out) override
    {
        const Cell* cell = Find(cx, cy);
        if (cell == nullptr || cell->render == nullptr)
            return false;
        out = TerrainTileInstances{cell->render, cell->samples.data(), kSteadySide};
        return true;
    }
    void ReleaseInstances(s32, s32) override {}
    void LockTiles() override {}
    void UnlockTiles() override {}

private:
    struct Cell
    {
        std::vector<u16> samples;
        RndTileData* render = nullptr;
    };
    const Cell* Find(s32 cx, s32 cy) const
    {
        if (cx < 0 || cy < 0 || cx >= kSteadyCells || cy >= kSteadyCells)
            return nullptr;
        return &m_cells[cy * kSteadyCells + cx];
    }
    Cell m_cells[kSteadyCells * kSteadyCells];
};

QuadLevel* MakeSteadyLevel(bool dynamic) { return dynamic ? new QuadLevelDynamic() : nullptr; }

u32 s_frameAllocations = 0;
bool CountFrameAllocation(size_t, MemoryTag)
{
    ++s_frameAllocations;
    return false;
}

struct SteadyFixture
{
    static constexpr float kViewerX = 1024.0f + 40.0f, kViewerZ = 1024.0f - 30.0f;

    WindowRecord record;
    GraphicsManager* manager = nullptr;
    SteadySource source;
    std::unique_ptr<QuadLevelSet> set;
    std::unique_ptr<SceneFrame> framePtr;
    std::vector<s32> patchKeys; // x, z of every drawn patch

    SteadyFixture()
    {
        record.window = OpenNullDeviceWindow("TerrainSteadyBench");
        // Patch buffers are written through locks, which the recording device serves.
        Gfx::Core::Get().SetMode(Gfx::Mode::Record);
        VertexFormats::Init();
        RegisterD3D9RenderDevice();
        s32 width = 64, height = 64;
        manager = GraphicsManager::Create(width, height, GraphicsManager::kFlagDepthTarget, &record);
        FrameArenaPool::Create();
        set = std::make_unique<QuadLevelSet>(&MakeSteadyLevel);
        set->SetSource(&source);
        (void)set->Setup(512, 300.0f, 0.0f, 0.0f, 0.0f);
        // The frame takes its arena from the pool.
        framePtr = std::make_unique<SceneFrame>();
        // Settle: every patch built at its LOD (at most four LOD changes a frame).
        for (u32 i = 0; i < 600; ++i)
        {
            Frame();
            if (set->TilesBuiltThisFrame() == 0 && i > 4)
                break;
        }
        for (RenderSnapshot* snapshot : framePtr->passes[SceneFrame::kDynamicTerrain])
        {
            const QuadPatch* patch = static_cast<QuadTileDynamicSnapshot*>(snapshot)->patch;
            patchKeys.push_back(patch->keyX);
            patchKeys.push_back(patch->keyY);
        }
    }
    ~SteadyFixture()
    {
        framePtr.reset();
        set.reset();
        FrameArenaPool::Destroy();
        GraphicsManager::Destroy(manager);
        RenderDevice::Set(nullptr);
        VertexFormats::Shutdown();
        Platform::ShutdownSdl();
    }
    SteadyFixture(const SteadyFixture&) = delete;
    SteadyFixture& operator=(const SteadyFixture&) = delete;

    // One frame as the renderer runs it: the nest follows the viewer and gathers, every dynamic
    // terrain snapshot is prepared.
    void Frame()
    {
        RunTerrainFrame(*set, *framePtr, kViewerX, kViewerZ, 10000.0f);
    }

    // The floor: each drawn patch's LOD from its distance, one integer square root each.
    u32 LodFloor() const
    {
        u32 sum = 0;
        const s32 vx = set->CentreX(), vz = set->CentreZ();
        for (size_t i = 0; i < patchKeys.size(); i += 2)
            sum += u32(QuadTileDynamic::PatchLod(patchKeys[i], patchKeys[i + 1], vx, vz));
        return sum;
    }
};

void BM_SteadyFrameBesideLodFloor(benchmark::State& state)
{
    static SteadyFixture fixture;
    const double patches = double(fixture.patchKeys.size() / 2);
    if (patches == 0.0)
    {
        state.SkipWithError("no patch drawn");
        return;
    }
    s_frameAllocations = 0;
    Memory::SetFailHook(&CountFrameAllocation);
    fixture.Frame();
    Memory::SetFailHook(nullptr);
    state.counters["allocations_per_frame"] = double(s_frameAllocations);
    state.counters["patches"] = patches;
    RunPaired(state, PairedSide([&] { fixture.Frame(); }), PairedSide([&] {
                  u32 sum = fixture.LodFloor();
                  benchmark::DoNotOptimize(sum);
              }),
              patches);
}
} // namespace

BENCHMARK(BM_SteadyFrameBesideLodFloor);
BENCHMARK_MAIN();
