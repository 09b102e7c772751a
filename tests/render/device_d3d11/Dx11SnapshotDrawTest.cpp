// Snapshot draws on the Direct3D 11 device: the frame's particle rings and the strip and quad
// draws, the batched meshes' index ring, terrain tiles, and the clears of the bound targets.

#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/device_d3d11/Dx11SnapshotDraw.h"
#include "render/records/ShaderCache.h"
#include "render/records/VertexFormats.h"
#include "tools/Dx11PackWriter.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace D3D11;

// Gives the tests a technique to draw with and helpers for dynamic vertex rings and for the
// recorded draws.
class Dx11SnapshotDrawTest : public Dx11TestDevice
{
protected:
    Dx11SnapshotDrawTest()
    {
        // Done before any test asks for a vertex buffer by format number.
        VertexFormats::Init();
        Dx11PackContents contents;
        Dx11PackContents::Shader vertex;
        vertex.bytecode = "vs_particle";
        Dx11PackContents::Shader pixel;
        pixel.bytecode = "ps_particle";
        contents.vertexShaders = {vertex};
        contents.pixelShaders = {pixel};
        // One permutation with default values, using the single vertex and pixel shader at index
        // 0.
        contents.permutations.resize(1);
        contents.techniques = {{"QuillSnapshotDrawTest", 0, {}}};
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack = writer.Write(contents);
        // A fatal assertion cannot be used in a constructor, so a failure here is reported and the
        // test goes on.
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "particle", Device()));
        // The technique is set but not applied. The tests do not apply it either, yet the tile's
        // draw carries this shader's label, so the snapshot draws see to that themselves.
        m_context->SetTechnique(ShaderCache::Get("QuillSnapshotDrawTest")->id);
    }
    ~Dx11SnapshotDrawTest() override
    {
        // Runs before the base class is torn down, while the context still exists, and takes the
        // test's buffers off the device.
        m_context->SetIndexBuffer(nullptr, false);
        m_context->BindStreams();
    }
    Dx11Buffers& Buffers() { return m_manager->Buffers(); }
    // Count is in vertices; the format decides the stride, which the tests read back to turn
    // vertex positions into byte offsets.
    Dx11VertexBuffer* Ring(u32 count, u32 vertexType)
    {
        Dx11BufferDesc desc;
        desc.count = count;
        desc.usage = Dx11VertexBuffer::kDynamic;
        desc.format = vertexType;
        return Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    }
    const std::vector<Gfx::DrawRecord>& Draws() const { return Gfx::Core::Get().Current().draws; }
};

// Reserving and drawing are separate steps: room is taken while the rings are mapped, and the
// draws follow once they are unmapped.
TEST_F(Dx11SnapshotDrawTest, ParticleSystemsTakeTheirRoomInTheFramesRings)
{
    Dx11VertexBuffer* quads = Ring(16, 9);
    Dx11VertexBuffer* strips = Ring(64, 8);
    Dx11ParticleRings rings(Buffers(), quads, strips);
    Dx11ParticleSystem systems[5];
    // A strip particle takes two vertices and a quad particle one. The strips need 2 and 10,
    // rounded up to 8 and 16; the quads need 5, 6 and 8, rounded to 8 each, so the first two fill
    // the ring of 16.
    const struct
    {
        u32 count;
        bool strip;
    } asked[5] = {{1, true}, {5, true}, {5, false}, {6, false}, {8, false}};
    for (u32 i = 0; i < 5; ++i)
    {
        systems[i].count = asked[i].count;
        systems[i].strip = asked[i].strip;
        systems[i].ribbonLength = 4.0f;
        systems[i].blendMode = Dx11RenderStateBlock::kBlendAdditive;
    }
    // Maps the rings with discard, so it must come before any Reserve, whose results point into
    // the mapped memory.
    rings.Begin(24, 12);
    EXPECT_EQ(quads->device.buffer->lastMapType, D3D11_MAP_WRITE_DISCARD);
    std::vector<void*> room;
    // Reserve also writes to the system: it sets the start, and sets the count to zero when there
    // is no room.
    for (Dx11ParticleSystem& system : systems)
        room.push_back(rings.Reserve(system));
    rings.End();
    EXPECT_FALSE(quads->device.buffer->mapped);
    EXPECT_FALSE(strips->device.buffer->mapped);

    // A strip of 5 reserves 16 vertices after the 8 of the one of 1; quads take multiples of 4.
    EXPECT_EQ(systems[0].start, 0u);
    EXPECT_EQ(systems[1].start, 8u);
    EXPECT_EQ(room[1], strips->device.buffer->Bytes().data() + 8 * strips->device.stride);
    EXPECT_EQ(systems[2].start, 0u);
    EXPECT_EQ(systems[3].start, 8u);
    // The quad ring is full: the last system is not drawn.
    EXPECT_EQ(room[4], nullptr);
    // With a count of zero the system can still be passed to the draw function, which then does
    // nothing.
    EXPECT_EQ(systems[4].count, 0u);

    const size_t first = Draws().size();
    for (const Dx11ParticleSystem& system : systems)
    {
        if (system.strip)
            Dx11SnapshotDraw::DrawStripParticles(*m_context, system, nullptr);
        else
            Dx11SnapshotDraw::DrawQuadParticles(*m_context, system, nullptr);
    }
    // Five systems give three draws. Besides the quads that found no room, the strip of one
    // particle draws nothing, although it was given room.
    ASSERT_EQ(Draws().size(), first + 3);
    const Gfx::DrawRecord& strip = Draws()[first];
    EXPECT_EQ(strip.primitiveType, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(strip.vertexCount, 10u);
    // The start reaches the device as a byte offset of the stream: vertex 8 times the stride.
    EXPECT_EQ(strip.streams[0].offset, 8 * strips->device.stride);
    EXPECT_EQ(strip.renderStates[ID3D11DeviceContext::kLogBlendEnable], 1u);
    // Quads are instanced: each particle is one instance of four corner vertices.
    EXPECT_EQ(Draws()[first + 1].instances, 5u);
    EXPECT_EQ(Draws()[first + 1].vertexCount, 4u);
    EXPECT_EQ(Draws()[first + 2].instances, 6u);
    EXPECT_EQ(Draws()[first + 2].streams[0].offset, 8 * quads->device.stride);
    const float* inverse =
        reinterpret_cast<const float*>(m_context->Vars().Value(u32(ShaderVars::Find("g_fInvRibbonLength"))));
    // The strip draw stores the reciprocal of the ribbon length, 1 / 4.
    EXPECT_EQ(*inverse, 0.25f);
    EXPECT_EQ(m_context->vertexStreams[0], nullptr);
}

TEST_F(Dx11SnapshotDrawTest, BatchIndicesTakeMultiplesOfEightAndTerrainTilesDrawWhole)
{
    Dx11BufferDesc desc;
    desc.count = 64;
    desc.usage = Dx11VertexBuffer::kDynamic;
    Dx11IndexBuffer* ring = Buffers().CreateIndexBuffer(desc, MemoryTag::Mesh);
    // A value no lock returns here, so the 0 expected below must have been written by the call.
    u32 first = 99;
    ASSERT_NE(Dx11SnapshotDraw::LockBatchIndices(Buffers(), *ring, 13, first), nullptr);
    Buffers().UnlockIndices(*ring);
    EXPECT_EQ(first, 0u);
    ASSERT_NE(Dx11SnapshotDraw::LockBatchIndices(Buffers(), *ring, 13, first), nullptr);
    Buffers().UnlockIndices(*ring);
    EXPECT_EQ(first, 16u);
    // The second batch is mapped without overwriting, since the first one's indices in the same
    // buffer may still be in use.
    EXPECT_EQ(ring->device->buffer->lastMapType, D3D11_MAP_WRITE_NO_OVERWRITE);
    // 33 rounds up to 40. With 32 of 64 indices taken that no longer fits, so the ring starts
    // again at 0 and discards the old contents.
    ASSERT_NE(Dx11SnapshotDraw::LockBatchIndices(Buffers(), *ring, 33, first), nullptr);
    Buffers().UnlockIndices(*ring);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(ring->device->buffer->lastMapType, D3D11_MAP_WRITE_DISCARD);
    // More than the whole ring can never fit, so nothing is locked and no unlock follows.
    EXPECT_EQ(Dx11SnapshotDraw::LockBatchIndices(Buffers(), *ring, 65, first), nullptr);

    // A tile draws every primitive of its index buffer: 10 indices of a strip are 8 triangles.
    Dx11VertexBuffer* vertices = Ring(16, 1);
    // The index values do not matter here; the primitive count comes from how many there are.
    std::vector<u16> indices(10, 0);
    Dx11BufferDesc tileDesc;
    tileDesc.data = indices.data();
    tileDesc.count = 10;
    tileDesc.primitiveKind = 3;
    Dx11IndexBuffer* tile = Buffers().CreateIndexBuffer(tileDesc, MemoryTag::Mesh);
    const size_t before = Draws().size();
    Dx11SnapshotDraw::DrawTerrainTile(*m_context, nullptr, *vertices, *tile);
    ASSERT_EQ(Draws().size(), before + 1);
    EXPECT_EQ(Draws().back().primitiveType, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(Draws().back().primitiveCount, 8u);
    EXPECT_EQ(Draws().back().vertexLabel, "vs_particle");
}

// The clear counter goes up by one per target cleared, so the running totals show which targets a
// call reached.
TEST_F(Dx11SnapshotDrawTest, ClearsReachEveryBoundTargetAndADepthTargetOnlyWhenOneIsBound)
{
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const u64 before = Gfx::Core::Get().Current().counters.clears;
    // The back buffer and its depth target are bound.
    m_context->ClearTargets(white, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, before + 2);
    // Without a colour the colour target is left alone, and the depth target accounts for the
    // single extra clear.
    m_context->ClearTargets(nullptr, D3D11_CLEAR_STENCIL);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, before + 3);
    const Dx11RenderContext::Texture* colour[4] = {m_manager->GetBackBuffer(), nullptr, nullptr, nullptr};
    m_context->SetRenderTargets(colour, nullptr, true);
    // A depth clear is asked for with no depth target bound, so only the one colour target counts;
    // the three empty slots add nothing.
    m_context->ClearTargets(white, D3D11_CLEAR_DEPTH);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, before + 4);
    // Binds the depth target again, as it was when the test began.
    m_context->SetRenderTargets(colour, m_manager->GetBackBufferDepth(), true);
}
} // namespace
