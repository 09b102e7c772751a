// Loading baked instance lighting: an "InstanceVertexData" of 64,000 vertices and 4,096 entries
// read from memory into its table and a device vertex buffer, beside the floor any load of it
// stands on, a memcpy of the same bytes (header and vertex data) into a buffer of their size.

#include "app/LWApp.h"
#include "core/Memory.h"
#include "render/records/GraphicsEnums.h"
#include "render/RenderDevice.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderDeviceD3D9.h"
#include "render/records/VertexFormats.h"
#include "resources/MemFile.h"
#include "terrain/InstanceVertexData.h"
#include "tools/TerrainDataWriter.h"

#include "bench/PairedRun.h"
#include "bench/render/device_d3d9/NullDeviceWindow.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr u32 kLoadVertices = 64000;
constexpr u32 kLoadEntries = 4096;

// Holds the recording device and the baked bytes that every load reads. Copying is deleted because
// the destructor tears down process-wide state and the manager was given the address of this
// object's record.
struct InstanceLoadFixture
{
    WindowRecord record;
    GraphicsManager* manager = nullptr;
    std::vector<u8> header;
    std::vector<u8> data;
    // Destination of the memcpy side, sized once here so that no pass allocates it.
    std::vector<u8> copy;

    InstanceLoadFixture()
    {
        record.window = OpenNullDeviceWindow("InstanceVertexLoadBench");
        // The buffer is filled through a lock, which the recording device serves.
        Gfx::Core::Get().SetMode(Gfx::Mode::Record);
        VertexFormats::Init();
        RegisterD3D9RenderDevice();
        s32 width = 64, height = 64;
        manager = GraphicsManager::Create(width, height, GraphicsManager::kFlagDepthTarget, &record);
        TerrainDataWriter::InstanceVertexFile file;
        // Entries cover a 64 x 64 square, each pair of coordinates once: k = 65 gives (1, 1) with
        // the value 1065, and the last, k = 4095, gives (63, 63).
        for (u32 k = 0; k < kLoadEntries; ++k)
            file.entries.push_back({{s32(k % 64), s32(k / 64)}, 1000 + k});
        file.vertexType = kVERTTYPE_Lighting;
        file.vertexCount = kLoadVertices;
        // The byte size comes from the vertex format, so VertexFormats::Init has to run before
        // this.
        file.vertices.resize(size_t(kLoadVertices) * VertexFormats::Get(kVERTTYPE_Lighting)->Size());
        // A repeatable byte pattern that wraps at 256: b = 0 gives 5, and b = 20 gives 265, stored
        // as 9.
        for (size_t b = 0; b < file.vertices.size(); ++b)
            file.vertices[b] = u8(b * 13 + 5);
        TerrainDataWriter::Write(file, false, header, data);
        copy.resize(header.size() + data.size());
    }
    ~InstanceLoadFixture()
    {
        GraphicsManager::Destroy(manager);
        RenderDevice::Set(nullptr);
        VertexFormats::Shutdown();
        Platform::ShutdownSdl();
    }
    InstanceLoadFixture(const InstanceLoadFixture&) = delete;
    InstanceLoadFixture& operator=(const InstanceLoadFixture&) = delete;

    // Returns a new object that the caller must destroy, or null if creating or loading it fails.
    // The two files are views over the fixture's vectors and are gone on return.
    InstanceVertexData* Load() const
    {
        std::unique_ptr<File> h(MemFile::CreateView(header.data(), u32(header.size()), "header"));
        std::unique_ptr<File> d(MemFile::CreateView(data.data(), u32(data.size()), "data"));
        InstanceVertexData* loaded = InstanceVertexData::Create();
        const char* why = nullptr;
        if (loaded != nullptr && !loaded->Load(h.get(), d.get(), why))
        {
            InstanceVertexData::Destroy(loaded);
            return nullptr;
        }
        return loaded;
    }
};

void BM_InstanceVertexLoadBesideMemcpy(benchmark::State& state)
{
    // Static, because the library may call this function several times while choosing an iteration
    // count, and the device and data need building only once.
    static InstanceLoadFixture fixture;
    // One load ahead of the measurement proves that the baked bytes are readable and yield every
    // entry.
    InstanceVertexData* check = fixture.Load();
    if (check == nullptr || check->Entries.Count() != kLoadEntries)
    {
        InstanceVertexData::Destroy(check);
        state.SkipWithError("the instance data did not load");
        return;
    }
    InstanceVertexData::Destroy(check);
    InstanceVertexData* loaded = nullptr;
    const double bytes = double(fixture.header.size() + fixture.data.size());
    state.counters["bytes"] = bytes;
    // The first callback only loads, and the third releases the result, which keeps the release
    // apart from the work being measured. Both share loaded, so each load must be followed by its
    // release before the next overwrites the pointer.
    RunPaired(
        state,
        PairedSide([&] { loaded = fixture.Load(); }, [] {},
                   [&] {
                       benchmark::DoNotOptimize(loaded);
                       InstanceVertexData::Destroy(loaded);
                       loaded = nullptr;
                   }),
        PairedSide(
            [&] {
                std::memcpy(fixture.copy.data(), fixture.header.data(), fixture.header.size());
                // The data lands right behind the header, filling copy exactly.
                std::memcpy(fixture.copy.data() + fixture.header.size(), fixture.data.data(), fixture.data.size());
                // Makes the copied bytes count as observed, so the compiler has to keep both
                // copies.
                benchmark::ClobberMemory();
            }),
        1.0);
}
} // namespace

BENCHMARK(BM_InstanceVertexLoadBesideMemcpy);
BENCHMARK_MAIN();
