// The generic Flash renderer drawing through the Direct3D 11 Flash devices: the vertices a draw
// reads, taken back from the rings as the device reads them (indices, base vertex and the stream's
// offset), for meshes drawn whole, in index chunks and expanded, line strips and bitmap batches;
// and a dynamic texture's update arriving through one lock.

#include "ui/device_d3d11/Dx11FlashDevices.h"

#include "render/device_d3d11/Dx11FlashRenderer.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"
#include "tools/Dx11PackWriter.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/FlashDrawDevice.h"
#include "ui/flash_render/GRendererGenericImpl.h"
#include "ui/flash_render/GTextureLW.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 kVertices = 65;

class Dx11FlashDevicesTest : public Dx11TestDevice
{
protected:
    Dx11FlashDevicesTest()
    {
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack =
            writer.Write(NamedTechniquesOnly({"GFxVSStripPSSolidColor", "GFxVSGlyphPSTextTextureColor"}));
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "scaleform", Device()));
        FlashDevice::Register(&Dx11FlashTextureDevice());
        // Vertex i holds (i, 100 + i): every vertex a draw reads tells which one it is.
        for (u32 i = 0; i < kVertices; ++i)
            m_vertices.push_back(i | (100 + i) << 16);
        MakeRenderer(GRendererGenericImpl::kFlagAllowBaseVertex);
    }
    ~Dx11FlashDevicesTest() override
    {
        GRelease(m_flash); // the rings go with it
        FlashDevice::Register(nullptr);
    }

    void MakeRenderer(u32 flags)
    {
        GRelease(m_flash);
        m_flash = new GRendererGenericImpl(&Dx11FlashDrawDevice());
        ASSERT_TRUE(m_flash->Initialise(Dx11FlashDrawDevice().DefaultContext(), flags));
        FlashDrawContext* home = m_flash->GetHomeContext();
        Dx11FlashDrawDevice().BindTargets(home, m_manager->GetBackBufferTexture(),
                                          m_manager->GetBackBufferDepthTexture());
        m_flash->SetRenderContext(home);
        GRenderer::Viewport viewport;
        viewport.width = 320;
        viewport.height = 200;
        m_flash->BeginDisplay(0, viewport, 0.0f, 320.0f, 0.0f, 200.0f);
        m_flash->FillStyleColor(0xFF808080u);
        m_flash->LineStyleColor(0xFF808080u);
    }

    static const std::vector<Gfx::DrawRecord>& Draws() { return Gfx::Core::Get().Current().draws; }

    // Every vertex the draws from `first` on read, in order.
    std::vector<u32> DrawnVertices(size_t first) const
    {
        std::vector<u32> read;
        const std::vector<u8>& vertices = Immediate()->BoundVertexBuffer(0)->Bytes();
        const u8* indices = Immediate()->BoundIndexBuffer() ? Immediate()->BoundIndexBuffer()->Bytes().data() : nullptr;
        for (size_t d = first; d < Draws().size(); ++d)
        {
            const Gfx::DrawRecord& draw = Draws()[d];
            for (u32 k = 0; k < draw.vertexCount; ++k)
            {
                u32 vertex = draw.start + k;
                if (draw.indexed)
                {
                    u16 index = 0;
                    std::memcpy(&index, indices + size_t(draw.start + k) * 2, 2);
                    vertex = index + draw.baseVertex;
                }
                u32 value = 0;
                std::memcpy(&value, vertices.data() + draw.streams[0].offset + size_t(vertex) * 4, 4);
                read.push_back(value);
            }
        }
        return read;
    }

    std::vector<u32> m_vertices;
    GRendererGenericImpl* m_flash = nullptr;
};

// A display's background: an opaque one clears the target to its colour and draws nothing (unless
// the viewport asks for it to be drawn), a transparent one does neither, and any other is a
// four-vertex strip over the rectangle, its corners truncated.
TEST_F(Dx11FlashDevicesTest, BackgroundsClearOrDrawAQuadOrDoNothing)
{
    struct Case
    {
        u32 colour;
        u32 viewportFlags;
        u32 clears;
        bool quad;
        u8 texel; // the back buffer's first red byte after it, when it was cleared
    };
    const Case cases[] = {{0xFFFFFFFFu, 0, 1, false, 255},
                          {0xFF404040u, 0, 1, false, 64}, // 64 / 255, about 0.251
                          {0x001E140Au, GRendererGenericImpl::kViewportScissor, 0, false, 0},
                          {0x801E140Au, 0, 0, true, 0},
                          {0xFF1E140Au, GRendererGenericImpl::kViewportScissor, 0, true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.colour);
        GRenderer::Viewport viewport;
        viewport.width = 320;
        viewport.height = 200;
        viewport.flags = c.viewportFlags;
        viewport.scissorWidth = 320; // the scissor flag clips to the whole viewport
        viewport.scissorHeight = 200;
        const u64 clears = Gfx::Core::Get().Current().counters.clears;
        const size_t first = Draws().size();
        m_flash->BeginDisplay(c.colour, viewport, 1.75f, 100.9f, 2.5f, 50.0f);
        EXPECT_EQ(Gfx::Core::Get().Current().counters.clears - clears, c.clears);
        if (c.clears != 0)
            EXPECT_EQ(m_manager->GetBackBuffer()->texture->Store().Get(0, 0)->bytes[1], c.texel);
        ASSERT_EQ(Draws().size() - first, c.quad ? 1u : 0u);
        if (!c.quad)
            continue;
        EXPECT_EQ(Draws().back().primitiveType, u32(D3D11::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
        EXPECT_EQ(Draws().back().vertexCount, 4u);
        s16 corners[8];
        std::memcpy(corners,
                    Immediate()->BoundVertexBuffer(0)->Bytes().data() + Draws().back().streams[0].offset +
                        size_t(Draws().back().start) * 4,
                    sizeof(corners));
        EXPECT_EQ(corners[0], 1);
        EXPECT_EQ(corners[1], 2);
        EXPECT_EQ(corners[2], 100);
        EXPECT_EQ(corners[7], 50);
    }
}

TEST_F(Dx11FlashDevicesTest, MeshesDrawnWholeInIndexChunksAndExpandedReadTheSameVertices)
{
    struct Case
    {
        const char* what;
        u32 triangles;
        GRendererGenericImpl::DrawMode mode;
        size_t draws;
    };
    const Case cases[] = {
        {"whole", 40, GRendererGenericImpl::kModeDirect, 1},
        // More indices than the index ring holds: chunks of 32768 triangles.
        {"index chunks", 33000, GRendererGenericImpl::kModeChunkedIndices, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<u16> indices(size_t(c.triangles) * 3);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = u16((i / 3 + i % 3 * 7) % (kVertices - 1));
        // Drawn from base vertex 1: each index names the vertex after it.
        std::vector<u32> expected;
        for (u16 index : indices)
            expected.push_back(m_vertices[index + 1u]);

        for (const u32 flags : {GRendererGenericImpl::kFlagAllowBaseVertex, 0u})
        {
            MakeRenderer(flags); // without base vertices the mesh is expanded
            const size_t first = Draws().size();
            m_flash->SetVertexData(m_vertices.data(), int(kVertices), 1, nullptr);
            m_flash->SetIndexData(indices.data(), int(indices.size()), 1, nullptr);
            m_flash->DrawIndexedTriList(1, 0, int(kVertices) - 1, 0, int(c.triangles));
            EXPECT_EQ(m_flash->GetDrawMode(), flags != 0 ? c.mode : GRendererGenericImpl::kModeExpanded);
            ASSERT_EQ(Draws().size() - first, flags != 0 ? c.draws : 1u);
            // The last chunk's indices start the index ring again, over the ones before them:
            // the draws before it are checked by their counts.
            const size_t last = Draws().size() - 1;
            size_t before = 0;
            for (size_t d = first; d < last; ++d)
                before += Draws()[d].vertexCount;
            EXPECT_EQ(DrawnVertices(last), std::vector<u32>(expected.begin() + std::ptrdiff_t(before), expected.end()));
            for (size_t d = first; d < Draws().size(); ++d)
                EXPECT_EQ(Draws()[d].primitiveType, D3D11::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        }
    }
}

TEST_F(Dx11FlashDevicesTest, LineStripsAndBitmapListsDrawTheirVerticesAndTooLargeOnesNone)
{
    m_flash->SetVertexData(m_vertices.data(), int(kVertices), 1, nullptr);
    size_t first = Draws().size();
    m_flash->DrawLineStrip(3, 4);
    ASSERT_EQ(Draws().size(), first + 1);
    EXPECT_EQ(Draws()[first].primitiveType, D3D11::D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);
    EXPECT_EQ(DrawnVertices(first), std::vector<u32>(m_vertices.begin() + 3, m_vertices.begin() + 8));

    FlashEngineTexture* engine = Dx11FlashTextureDevice().CreateTexture(0, FlashDevice::kFormat8888, 8, 8);
    ASSERT_NE(engine, nullptr);
    GTextureGenericImpl* texture = static_cast<GTextureGenericImpl*>(m_flash->CreateTexture());
    ASSERT_TRUE(texture->InitFromEngineTexture(engine));
    std::vector<GRenderer::BitmapDesc> bitmaps(200);
    first = Draws().size();
    m_flash->DrawBitmaps(bitmaps.data(), 200, 0, 200, texture, GMatrix2D(), nullptr);
    ASSERT_EQ(Draws().size(), first + 2);
    EXPECT_EQ(Draws()[first].vertexCount, 1152u);
    EXPECT_EQ(Draws()[first + 1].vertexCount, 48u);
    EXPECT_EQ(Draws()[first].streams[0].stride, 20u);

    // A strip of more vertices than the vertex ring holds draws nothing; what was drawn stays.
    std::vector<u32> many(Dx11FlashRenderer::kVertexBytes / 4 + 2, 0);
    m_flash->SetVertexData(many.data(), int(many.size()), 1, nullptr);
    first = Draws().size();
    m_flash->DrawLineStrip(0, int(many.size()) - 1);
    EXPECT_EQ(Draws().size(), first);
    GRelease(texture);
    Dx11FlashTextureDevice().ReleaseTexture(engine);
}

TEST_F(Dx11FlashDevicesTest, ADynamicTexturesUpdateArrivesThroughOneLockAtTheTexturesPitch)
{
    FlashEngineTexture* engine = Dx11FlashTextureDevice().CreateTexture(
        FlashDevice::kFlagDynamic | FlashDevice::kFlagKeepAccess, FlashDevice::kFormatA8, 16, 8);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(Dx11FlashTextureDevice().GetTextureInfo(engine).flags & FlashDevice::kFlagDynamic, 0u);
    GTextureGenericImpl* texture = static_cast<GTextureGenericImpl*>(m_flash->CreateTexture());
    ASSERT_TRUE(texture->InitFromEngineTexture(engine));
    ASSERT_EQ(texture->GetSystemCopy().Count(), 16u * 8u);
    const u8 a[4] = {1, 2, 3, 4}, b[2] = {5, 6}, c[3] = {7, 8, 9};
    texture->PrepareUpdate();
    texture->UpdateRect(0, 0, 2, 2, a);
    texture->UpdateRect(14, 7, 2, 1, b);
    texture->UpdateRect(5, 3, 1, 3, c);
    texture->Upload();
    ::Texture* record = reinterpret_cast<::Texture*>(engine);
    EXPECT_EQ(record->lockCount, 0u);
    const Dx11GraphicsManager::Target* target = Dx11TextureInternal::TargetOf(record);
    const Gfx::PixelStore::Level* level = target->texture->Store().Get(0, 0);
    ASSERT_NE(level, nullptr);
    const auto at = [&](u32 x, u32 y) { return level->bytes[size_t(y) * level->pitch + x]; };
    EXPECT_EQ(at(0, 0), 1u);
    EXPECT_EQ(at(1, 1), 4u);
    EXPECT_EQ(at(15, 7), 6u);
    EXPECT_EQ(at(5, 3), 7u);
    EXPECT_EQ(at(5, 5), 9u);
    EXPECT_EQ(at(6, 5), 0u);
    GRelease(texture);
    Dx11FlashTextureDevice().ReleaseTexture(engine);
}
} // namespace
