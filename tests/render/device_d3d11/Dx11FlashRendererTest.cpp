// The Flash kit's renderer on the Direct3D 11 device: its vertex and index rings, the technique
// chosen by name under the renderer's blend settings, backgrounds, mask clears, bitmap batches and
// the context it leaves behind.

#include "render/device_d3d11/Dx11FlashRenderer.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "tools/Dx11PackWriter.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using namespace D3D11;

class Dx11FlashRendererTest : public Dx11TestDevice
{
protected:
    Dx11FlashRendererTest()
    {
        Dx11PackContents contents;
        Dx11PackContents::Shader vertex;
        vertex.bytecode = "vs_gfx";
        Dx11PackContents::Shader pixel;
        pixel.bytecode = "ps_gfx";
        contents.vertexShaders = {vertex};
        contents.pixelShaders = {pixel};
        contents.permutations.resize(1);
        contents.techniques = {{"GFxQuillTestSolid", 0, {}}};
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack = writer.Write(contents);
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "scaleform", Device()));
        m_renderer = std::make_unique<Dx11FlashRenderer>(*m_manager);
        m_renderer->Attach(m_context);
    }
    ~Dx11FlashRendererTest() override
    {
        m_renderer->Detach();
        m_context->SetVertexStream(nullptr, 0, nullptr, 0, 0);
        m_context->SetIndexBuffer(nullptr, false);
        m_context->BindStreams();
        m_renderer.reset();
    }
    bool Select() { return m_renderer->SelectShader("QuillTest", "Solid", m_settings); }
    const std::vector<Gfx::DrawRecord>& Draws() const { return Gfx::Core::Get().Current().draws; }
    const u8* BackBufferTexel() const
    {
        return m_manager->GetBackBuffer()->texture->Store().Get(0, 0)->bytes.data();
    }

    std::unique_ptr<Dx11FlashRenderer> m_renderer;
    Dx11FlashRenderer::Settings m_settings;
};

TEST_F(Dx11FlashRendererTest, TheVertexRingAlignsStartsToTheStrideAndWrapsWithADiscard)
{
    ID3D11Buffer* ring = m_renderer->VertexBuffer();
    u8* base = ring->Bytes().data();
    EXPECT_EQ(m_renderer->AllocateVertices(10, 12, nullptr), base); // 33 units taken
    m_renderer->ReleaseVertices();
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_DISCARD);
    // 132 bytes in: the start moves on to 144, the next multiple of 16.
    EXPECT_EQ(m_renderer->AllocateVertices(5, 16, nullptr), base + 144);
    m_renderer->ReleaseVertices();
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_NO_OVERWRITE);
    EXPECT_EQ(m_context->streamOffsets[0], 144u);
    EXPECT_EQ(m_context->streamStrides[0], 16u);
    // What no longer fits after the used room starts the ring again.
    EXPECT_EQ(m_renderer->AllocateVertices(Dx11FlashRenderer::kVertexBytes / 32, 32, nullptr), base);
    m_renderer->ReleaseVertices();
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_DISCARD);
    EXPECT_EQ(m_renderer->AllocateVertices(Dx11FlashRenderer::kVertexBytes / 4 + 1, 4, nullptr), nullptr);

    u32 first = 0;
    ASSERT_NE(m_renderer->AllocateIndices(30, first), nullptr);
    m_renderer->ReleaseIndices();
    ASSERT_NE(m_renderer->AllocateIndices(6, first), nullptr);
    m_renderer->ReleaseIndices();
    EXPECT_EQ(first, 30u);
    EXPECT_EQ(m_context->indexBuffer, m_renderer->IndexBuffer());
    EXPECT_EQ(m_renderer->AllocateIndices(Dx11FlashRenderer::kIndexBytes / 2 + 1, first), nullptr);
}

TEST_F(Dx11FlashRendererTest, TheRenderersBlendSettingsGoOverTheTechniquesStates)
{
    m_settings.blendEnable = true;
    m_settings.colourOp = 2;     // reverse subtract
    m_settings.sourceColour = 6; // source alpha
    m_settings.destColour = 7;   // inverse source alpha
    m_settings.alphaOp = 4;      // max
    m_settings.sourceAlpha = 1;
    m_settings.destAlpha = 9;
    m_settings.writeMask = 7;
    ASSERT_TRUE(Select());
    const D3D11_RENDER_TARGET_BLEND_DESC& target = m_context->WantedState().blend.RenderTarget[0];
    EXPECT_EQ(target.BlendEnable, 1);
    EXPECT_EQ(target.BlendOp, D3D11_BLEND_OP_REV_SUBTRACT);
    EXPECT_EQ(target.SrcBlend, D3D11_BLEND_SRC_ALPHA);
    EXPECT_EQ(target.DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(target.BlendOpAlpha, D3D11_BLEND_OP_MAX);
    EXPECT_EQ(target.SrcBlendAlpha, D3D11_BLEND_ONE);
    EXPECT_EQ(target.DestBlendAlpha, D3D11_BLEND_INV_DEST_ALPHA);
    EXPECT_EQ(target.RenderTargetWriteMask, 7u);
    const u32 factors[10] = {D3D11_BLEND_ZERO,       D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,
                             D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR,
                             D3D11_BLEND_SRC_ALPHA,  D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA,
                             D3D11_BLEND_INV_DEST_ALPHA};
    for (u32 value = 0; value < 10; ++value)
        EXPECT_EQ(Dx11FlashRenderer::BlendFactor(value), factors[value]) << value;
    EXPECT_EQ(Dx11FlashRenderer::BlendOperation(3), D3D11_BLEND_OP_MIN);

    // A name no pack defines leaves drawing off: the next draw is skipped, and so is a second one.
    EXPECT_FALSE(m_renderer->SelectShader("QuillTest", "Missing", m_settings));
    const size_t first = Draws().size();
    m_renderer->Draw(Dx11RenderContext::kTriangleList, 3, 0);
    EXPECT_EQ(Draws().size(), first);
}

TEST_F(Dx11FlashRendererTest, BackgroundsClearOrDrawAQuadOrDoNothing)
{
    const u64 clears = Gfx::Core::Get().Current().counters.clears;
    m_renderer->DrawBackground(255, 255, 255, 255, 0, 0, 0, 320, 200);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, clears + 1);
    EXPECT_EQ(BackBufferTexel()[0], 255u);
    m_renderer->DrawBackground(64, 64, 64, 255, 0, 0, 0, 320, 200);
    EXPECT_EQ(BackBufferTexel()[1], 64u); // 64 / 255, about 0.251
    EXPECT_EQ(BackBufferTexel()[3], 255u);
    const size_t first = Draws().size();
    m_renderer->DrawBackground(10, 20, 30, 0, Dx11FlashRenderer::kViewportDrawBackground, 0, 0, 320, 200);
    EXPECT_EQ(Draws().size(), first);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, clears + 2);

    // Half transparent: a four-vertex strip over the rectangle, coordinates truncated.
    ASSERT_TRUE(Select());
    m_renderer->DrawBackground(10, 20, 30, 128, 0, 1.75f, 2.5f, 100.9f, 50.0f);
    ASSERT_EQ(Draws().size(), first + 1);
    EXPECT_EQ(Draws().back().primitiveType, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(Draws().back().vertexCount, 4u);
    const s16* corners = reinterpret_cast<const s16*>(m_renderer->VertexBuffer()->Bytes().data() +
                                                      m_renderer->VertexStart());
    EXPECT_EQ(corners[0], 1);
    EXPECT_EQ(corners[2], 100);
    EXPECT_EQ(corners[7], 50);
    EXPECT_FALSE(m_context->drawingEnabled);

    m_renderer->ClearMask();
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, clears + 3);
}

TEST_F(Dx11FlashRendererTest, BitmapListsDrawInBatchesAndTheContextGetsItsViewportBack)
{
    m_context->SetViewport(40, 30, 200, 100);
    m_renderer->Attach(m_context);
    ASSERT_TRUE(Select());
    std::vector<u8> vertices(200 * 6 * Dx11FlashRenderer::kBitmapVertexBytes, 0);
    const size_t first = Draws().size();
    m_renderer->DrawBitmaps(vertices.data(), 200, nullptr);
    ASSERT_EQ(Draws().size(), first + 2);
    EXPECT_EQ(Draws()[first].vertexCount, 1152u);
    EXPECT_EQ(Draws()[first + 1].vertexCount, 48u);

    m_context->SetViewport(0, 0, 320, 200);
    m_renderer->Detach();
    EXPECT_EQ(m_context->Viewport()[0], 40);
    EXPECT_EQ(Immediate()->BoundScissor().left, 40);
    EXPECT_EQ(Immediate()->BoundScissor().top, 30);
    EXPECT_EQ(Immediate()->BoundScissor().right, 240);
    EXPECT_EQ(Immediate()->BoundScissor().bottom, 130);
    m_renderer->Attach(m_context);
}
} // namespace
