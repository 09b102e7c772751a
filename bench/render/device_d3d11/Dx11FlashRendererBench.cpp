// A Flash frame's device work on the Direct3D 11 layer's Null device: 200 bitmaps and 50 indexed
// meshes (24 vertices of 8 bytes and 36 indices each) played through Dx11FlashRenderer (ring
// allocations, technique and states, stream binding, draws) beside copying the same vertex and
// index bytes with memcpy into the same rings, each mapped as the renderer maps them.

#include "bench/PairedRun.h"
#include "bench/render/device_d3d11/Dx11BenchDevice.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11FlashRenderer.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "tools/Dx11PackWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 kBitmaps = 200;
constexpr u32 kMeshes = 50;
constexpr u32 kMeshVertices = 24;
constexpr u32 kMeshStride = 8;
constexpr u32 kMeshIndices = 36;

// One frame's input, shared by both sides. The bytes are filler, but the index value 3 stays
// within a mesh's 24 vertices.
struct FrameData
{
    std::vector<u8> bitmaps = std::vector<u8>(kBitmaps * 6 * Dx11FlashRenderer::kBitmapVertexBytes, 1);
    std::vector<u8> vertices = std::vector<u8>(kMeshVertices * kMeshStride, 2);
    std::vector<u16> indices = std::vector<u16>(kMeshIndices, 3);
};

// Plays one frame: all bitmaps in one call, then each mesh as allocate, copy, release and draw.
// The release comes before the draw because Direct3D 11 does not let a draw read a buffer that is
// still mapped. A null allocation skips only its copy.
void PlayThroughRenderer(Dx11FlashRenderer& renderer, const FrameData& data)
{
    const Dx11FlashRenderer::Settings settings;
    (void)renderer.SelectTechnique("GFxBenchGlyph", settings);
    renderer.DrawBitmaps(data.bitmaps.data(), kBitmaps, nullptr);
    for (u32 mesh = 0; mesh < kMeshes; ++mesh)
    {
        void* out = renderer.AllocateVertices(kMeshVertices, kMeshStride, nullptr);
        if (out)
            std::memcpy(out, data.vertices.data(), data.vertices.size());
        renderer.ReleaseVertices();
        u32 first = 0;
        void* indices = renderer.AllocateIndices(kMeshIndices, first);
        if (indices)
            std::memcpy(indices, data.indices.data(), data.indices.size() * 2);
        renderer.ReleaseIndices();
        (void)renderer.SelectTechnique("GFxBenchGlyph", settings);
        // The ring allocation starts wherever the previous one ended, so the draw needs the start
        // index that AllocateIndices put in first.
        renderer.DrawIndexed(kMeshIndices, first, 0);
    }
}

// The same bytes into the same rings, with the renderer's maps: a discard at the ring's start,
// else appending, and the renderer's room for moving a start onto the stride.
class RawRings
{
public:
    // Borrows the context and the renderer's two buffers without taking references, so the
    // renderer must outlive this object. The write positions below are its own, separate from the
    // renderer's.
    RawRings(D3D11::ID3D11DeviceContext* context, D3D11::ID3D11Buffer* vertices, D3D11::ID3D11Buffer* indices)
        : m_context(context), m_vertices(vertices), m_indices(indices)
    {
    }
    void Copy(const FrameData& data)
    {
        // Six vertices per bitmap, two triangles: 1200 for the 200 bitmaps.
        u32 left = kBitmaps * 6;
        const u8* bitmaps = data.bitmaps.data();
        while (left > 0)
        {
            const u32 batch = left > Dx11FlashRenderer::kBitmapBatch - 2 ? Dx11FlashRenderer::kBitmapBatch : left;
            const u32 bytes = batch * Dx11FlashRenderer::kBitmapVertexBytes;
            std::memcpy(MapVertices(bytes + Dx11FlashRenderer::kBitmapVertexBytes), bitmaps, bytes);
            m_context->Unmap(m_vertices, 0);
            bitmaps += bytes;
            left -= batch;
        }
        for (u32 mesh = 0; mesh < kMeshes; ++mesh)
        {
            std::memcpy(MapVertices(u32(data.vertices.size()) + kMeshStride), data.vertices.data(),
                        data.vertices.size());
            m_context->Unmap(m_vertices, 0);
            std::memcpy(MapIndices(kMeshIndices), data.indices.data(), data.indices.size() * 2);
            m_context->Unmap(m_indices, 0);
        }
    }

private:
    // A discard hands back fresh memory, while no-overwrite promises not to touch bytes that
    // earlier draws may still read. Callers must therefore only move forward between two discards.
    // The pointer is to the buffer's start, not to the write position.
    u8* Map(D3D11::ID3D11Buffer* buffer, bool discard)
    {
        D3D11::D3D11_MAPPED_SUBRESOURCE mapped;
        (void)m_context->Map(buffer, 0, discard ? D3D11::D3D11_MAP_WRITE_DISCARD : D3D11::D3D11_MAP_WRITE_NO_OVERWRITE,
                             0, &mapped);
        return static_cast<u8*>(mapped.pData);
    }
    u8* MapVertices(u32 bytes)
    {
        // Positions count units of 4 bytes, rounded up. A mesh asks for 24 * 8 bytes plus one
        // stride of 8, so 200 bytes or 50 units.
        const u32 units = (bytes + 3) / 4;
        // A request that does not fit in the rest of the ring starts over at 0, and position 0 is
        // what selects the discard below. The reset must come before the map, and a single request
        // must not exceed the ring.
        if (m_vertexUsed + units > Dx11FlashRenderer::kVertexBytes / 4)
            m_vertexUsed = 0;
        u8* data = Map(m_vertices, m_vertexUsed == 0) + m_vertexUsed * 4;
        m_vertexUsed += units;
        return data;
    }
    u8* MapIndices(u32 count)
    {
        // The same scheme counted in 16-bit indices, so a mesh advances it by 36. The position
        // carries over from one pass to the next.
        if (m_indexUsed + count > Dx11FlashRenderer::kIndexBytes / 2)
            m_indexUsed = 0;
        u8* data = Map(m_indices, m_indexUsed == 0) + m_indexUsed * 2;
        m_indexUsed += count;
        return data;
    }

    D3D11::ID3D11DeviceContext* m_context;
    D3D11::ID3D11Buffer* m_vertices;
    D3D11::ID3D11Buffer* m_indices;
    u32 m_vertexUsed = 0;
    u32 m_indexUsed = 0;
};

void BM_FlashFrameDeviceWork(benchmark::State& state)
{
    // Set before the device is made, so that the manager comes up on the Null device.
    Gfx::Core::Get().SetMode(Gfx::Mode::Null);
    Dx11BenchDevice device("Dx11FlashRendererBench");
    Dx11GraphicsManager* manager = device.Manager();
    if (!manager)
    {
        state.SkipWithError("no device");
        return;
    }
    Dx11PackWriter writer;
    // The pack names just the technique that PlayThroughRenderer selects; the two strings must
    // stay equal.
    const Dx11PackWriter::Bytes pack = writer.Write(NamedTechniquesOnly({"GFxBenchGlyph"}));
    (void)manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "scaleform", manager->Device().device);
    Dx11RenderContext* context = manager->CreateRenderContext();
    (void)context->BeginScene();
    {
        const FrameData data;
        Dx11FlashRenderer renderer(*manager);
        renderer.Attach(context);
        RawRings raw(manager->Device().context, renderer.VertexBuffer(), renderer.IndexBuffer());
        // The counter keeps running, so the draws of this untimed pass are taken as a difference.
        const u64 drawsBefore = Gfx::Core::Get().Current().counters.draws;
        PlayThroughRenderer(renderer, data);
        const u64 draws = Gfx::Core::Get().Current().counters.draws - drawsBefore;
        // Two batches for the bitmaps and one draw per mesh make 52. A different count is only
        // reported, and the timing still runs.
        if (draws != 2 + kMeshes)
            std::fprintf(stderr, "the renderer drew %llu draws, not %u\n", static_cast<unsigned long long>(draws),
                         2 + kMeshes);
        // The item count is 250, the bitmaps and meshes together.
        RunPaired(state, PairedSide([&] { PlayThroughRenderer(renderer, data); }), PairedSide([&] { raw.Copy(data); }),
                  double(kBitmaps + kMeshes));
        renderer.Detach();
        // Clears the stream bindings while the renderer's ring buffers still exist, as the
        // renderer is destroyed at the end of this scope, before the scene ends.
        context->SetVertexStream(nullptr, 0, nullptr, 0, 0);
        context->SetIndexBuffer(nullptr, false);
        context->BindStreams();
    }
    (void)manager->EndScene();
}
} // namespace

BENCHMARK(BM_FlashFrameDeviceWork);
BENCHMARK_MAIN();
