// The Flash kit's renderer on the Direct3D 11 device: its vertex and index rings, the technique
// chosen by name under the renderer's blend settings, backgrounds, mask clears, bitmap batches and
// the context it leaves behind.

#include "render/device_d3d11/Dx11FlashRenderer.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/ShaderVars.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"
#include "tools/Dx11PackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using namespace D3D11;

// Each test starts with a renderer attached to m_context and a pack that defines a single
// technique. Tests change m_settings and select the technique again, then check the state the
// context wants, the maps of the ring buffers or the draws in the log.
class Dx11FlashRendererTest : public Dx11TestDevice
{
protected:
    Dx11FlashRendererTest()
    {
        Dx11PackWriter writer;
        // The pack is built in memory and holds this one name, which is why the tests can use
        // other names as missing techniques.
        const Dx11PackWriter::Bytes pack = writer.Write(NamedTechniquesOnly({"GFxQuillTestSolid"}));
        // EXPECT, because ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "scaleform", Device()));
        m_renderer = std::make_unique<Dx11FlashRenderer>(*m_manager);
        m_renderer->Attach(m_context);
    }
    ~Dx11FlashRendererTest() override
    {
        // Order matters: the renderer detaches first, then the context lets go of the ring buffers
        // while they still exist, and the renderer that owns them is destroyed last.
        m_renderer->Detach();
        m_context->SetVertexStream(nullptr, 0, nullptr, 0, 0);
        m_context->SetIndexBuffer(nullptr, false);
        m_context->BindStreams();
        m_renderer.reset();
    }
    // Reads m_settings at the time of the call, so a changed setting has no effect until Select
    // runs again.
    bool Select() { return m_renderer->SelectTechnique("GFxQuillTestSolid", m_settings); }
    // The log keeps growing during a test. Tests take its size first and index from there, which
    // leaves earlier draws out of the comparison.
    const std::vector<Gfx::DrawRecord>& Draws() const { return Gfx::Core::Get().Current().draws; }
    const u8* BackBufferTexel() const
    {
        // The first texel of the top level, four bytes with alpha last.
        return m_manager->GetBackBuffer()->texture->Store().Get(0, 0)->bytes.data();
    }

    std::unique_ptr<Dx11FlashRenderer> m_renderer;
    Dx11FlashRenderer::Settings m_settings;
};

TEST_F(Dx11FlashRendererTest, TheVertexRingAlignsStartsToTheStrideAndWrapsWithADiscard)
{
    ID3D11Buffer* ring = m_renderer->VertexBuffer();
    u8* base = ring->Bytes().data();
    // Ten vertices of 12 bytes are 120 bytes, or 30 units of 4. The ring takes one stride more, 3
    // units, so the next request finds 132 bytes used.
    EXPECT_EQ(m_renderer->AllocateVertices(10, 12, nullptr), base); // 33 units taken
    m_renderer->ReleaseVertices();
    // The first map discards, as nothing in the ring is in use yet. Later maps that append promise
    // not to overwrite what earlier draws may still read.
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_DISCARD);
    // 132 bytes in: the start moves on to 144, the next multiple of 16.
    EXPECT_EQ(m_renderer->AllocateVertices(5, 16, nullptr), base + 144);
    m_renderer->ReleaseVertices();
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_NO_OVERWRITE);
    // Allocating also points stream 0 of the context at the new vertices, so a draw that follows
    // can count from vertex 0.
    EXPECT_EQ(m_context->streamOffsets[0], 144u);
    EXPECT_EQ(m_context->streamStrides[0], 16u);
    // What no longer fits after the used room starts the ring again.
    EXPECT_EQ(m_renderer->AllocateVertices(Dx11FlashRenderer::kVertexBytes / 32, 32, nullptr), base);
    m_renderer->ReleaseVertices();
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_DISCARD);
    // One vertex of 4 bytes more than the ring holds: the call returns null, and there is no map
    // to release.
    EXPECT_EQ(m_renderer->AllocateVertices(Dx11FlashRenderer::kVertexBytes / 4 + 1, 4, nullptr), nullptr);

    u32 first = 0;
    ASSERT_NE(m_renderer->AllocateIndices(30, first), nullptr);
    m_renderer->ReleaseIndices();
    ASSERT_NE(m_renderer->AllocateIndices(6, first), nullptr);
    m_renderer->ReleaseIndices();
    // The start is counted in indices, not bytes: 30 indices were taken before.
    EXPECT_EQ(first, 30u);
    EXPECT_EQ(m_context->indexBuffer, m_renderer->IndexBuffer());
    // Indices are two bytes wide, so this asks for one more than the whole ring.
    EXPECT_EQ(m_renderer->AllocateIndices(Dx11FlashRenderer::kIndexBytes / 2 + 1, first), nullptr);
}

TEST_F(Dx11FlashRendererTest, TheRenderersBlendSettingsGoOverTheTechniquesStates)
{
    // The settings use the renderer's own numbering, translated by BlendFactor and BlendOperation
    // when a technique is selected. Colour and alpha get different values here, so that a mix-up
    // between the two would show.
    m_settings.blendEnable = true;
    m_settings.colourOp = 2;     // reverse subtract
    m_settings.sourceColour = 6; // source alpha
    m_settings.destColour = 7;   // inverse source alpha
    m_settings.alphaOp = 4;      // max
    m_settings.sourceAlpha = 1;
    m_settings.destAlpha = 9;
    m_settings.writeMask = 7;
    ASSERT_TRUE(Select());
    // WantedState is what the context means to send with its next draw, so the blend can be
    // checked without drawing.
    const D3D11_RENDER_TARGET_BLEND_DESC& target = m_context->WantedState().blend.RenderTarget[0];
    EXPECT_EQ(target.BlendEnable, 1);
    EXPECT_EQ(target.BlendOp, D3D11_BLEND_OP_REV_SUBTRACT);
    EXPECT_EQ(target.SrcBlend, D3D11_BLEND_SRC_ALPHA);
    EXPECT_EQ(target.DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(target.BlendOpAlpha, D3D11_BLEND_OP_MAX);
    EXPECT_EQ(target.SrcBlendAlpha, D3D11_BLEND_ONE);
    EXPECT_EQ(target.DestBlendAlpha, D3D11_BLEND_INV_DEST_ALPHA);
    EXPECT_EQ(target.RenderTargetWriteMask, 7u);
    // The position in this table is the renderer's number for the factor: 6 is source alpha and 9
    // inverse destination alpha. The operations below are listed the same way.
    const u32 factors[10] = {D3D11_BLEND_ZERO,       D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,
                             D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR,
                             D3D11_BLEND_SRC_ALPHA,  D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA,
                             D3D11_BLEND_INV_DEST_ALPHA};
    for (u32 value = 0; value < 10; ++value)
        EXPECT_EQ(Dx11FlashRenderer::BlendFactor(value), factors[value]) << value;
    const u32 operations[5] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT,
                               D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX};
    for (u32 value = 0; value < 5; ++value)
        EXPECT_EQ(Dx11FlashRenderer::BlendOperation(value), operations[value]) << value;

    // A name no pack defines leaves drawing off: the next draw is skipped, and so is a second one.
    for (const auto& [name, defined] : {std::pair{"GFxQuillTestSolid", true}, std::pair{"GFxQuillTestMissing", false}})
        EXPECT_EQ(m_renderer->SelectTechnique(name, m_settings), defined) << name;
    // The loop ended with the missing name, after a good selection. The draw must be skipped and
    // must not fall back on the technique chosen before.
    const size_t first = Draws().size();
    m_renderer->Draw(Dx11RenderContext::kTriangleList, 3, 0);
    EXPECT_EQ(Draws().size(), first);
}

TEST_F(Dx11FlashRendererTest, ASelectionIsAppliedAgainForOtherSettingsOrAfterTheTargetsChange)
{
    ASSERT_TRUE(m_renderer->SelectTechnique("GFxQuillTestSolid", m_settings));
    // The name stays the same and one setting changes. A renderer that skipped repeated selections
    // by name alone would keep the old write mask.
    m_settings.writeMask = 3;
    ASSERT_TRUE(m_renderer->SelectTechnique("GFxQuillTestSolid", m_settings));
    EXPECT_EQ(m_context->WantedState().blend.RenderTarget[0].RenderTargetWriteMask, 3u);
    // Binding targets drops the permutation: the same selection chooses it again.
    const Dx11GraphicsManager::Target* colour[4] = {m_manager->GetBackBuffer()};
    m_context->SetRenderTargets(colour, m_manager->GetBackBufferDepth(), true);
    // Needed for the next check to mean anything: had the permutation survived, finding one after
    // the selection would not show that it was chosen again.
    ASSERT_EQ(m_context->Permutation(), nullptr);
    // Name and settings both equal the last selection here, so the lost permutation must be enough
    // to make the renderer apply it again.
    ASSERT_TRUE(m_renderer->SelectTechnique("GFxQuillTestSolid", m_settings));
    EXPECT_NE(m_context->Permutation(), nullptr);
    // Gives stream 0 three vertices to draw from.
    ASSERT_NE(m_renderer->AllocateVertices(3, 4, nullptr), nullptr);
    m_renderer->ReleaseVertices();
    const size_t first = Draws().size();
    m_renderer->Draw(Dx11RenderContext::kTriangleList, 3, 0);
    EXPECT_EQ(Draws().size(), first + 1);
}

TEST_F(Dx11FlashRendererTest, ColourClearsReachTheTargetAndMaskClearsAreCounted)
{
    const u64 clears = Gfx::Core::Get().Current().counters.clears;
    // The colour is given as bytes from 0 to 255, and the software device writes the texels at
    // once, so they can be read straight after the call.
    m_renderer->ClearColour(255, 255, 255);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, clears + 1);
    EXPECT_EQ(BackBufferTexel()[0], 255u);
    m_renderer->ClearColour(64, 64, 64);
    EXPECT_EQ(BackBufferTexel()[1], 64u); // 64 / 255, about 0.251
    // Alpha was not passed: a background clear writes it as opaque.
    EXPECT_EQ(BackBufferTexel()[3], 255u);
    m_renderer->ClearMask();
    // Three in total since the start: two colour clears and the mask.
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, clears + 3);
}

TEST_F(Dx11FlashRendererTest, OpaqueBackgroundsClearEveryBoundTargetAndMasksOnlyTheStencil)
{
    // The gap in slot 2 checks that the clear goes on past an empty slot to the target in slot 3.
    const Dx11RenderContext::Texture* colour[4] = {MakeTarget(16, 8), MakeTarget(16, 8), nullptr, MakeTarget(16, 8)};
    Dx11RenderContext::Texture* depth = MakeTarget(16, 8, u32(kTEXFMT_D24S8));
    m_context->SetRenderTargets(colour, depth, true);
    const float keptDepth = 0.5f;
    // Depth and stencil are filled directly through the device with values that a clear to 0 or 1
    // would not leave, so a background clear that touched them would be noticed.
    Immediate()->ClearDepthStencilView(depth->depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, keptDepth, 7);
    m_renderer->ClearColour(255, 255, 255);
    for (const Dx11RenderContext::Texture* target : colour)
    {
        if (!target)
            continue;
        const Gfx::PixelStore::Level& level = *target->texture->Store().Get(0, 0);
        // The last texel is found through the level's pitch, since rows may be padded: for 16 by 8
        // it is 7 pitches plus 60 bytes. Checking both the first and the last texel catches a
        // clear that covers part of the target.
        const u8* last = &level.bytes[(level.height - 1) * level.pitch + (level.width - 1) * 4];
        for (const u8* texel : {level.bytes.data(), last})
            for (u32 channel = 0; channel < 4; ++channel)
                EXPECT_EQ(texel[channel], 255u) << channel;
    }
    const Gfx::PixelStore::Level& depthLevel = *depth->texture->Store().Get(0, 0);
    EXPECT_EQ(depthLevel.depth.front(), keptDepth);
    EXPECT_EQ(depthLevel.stencil.front(), 7u);

    // A mask's clear zeroes the stencil and leaves the depth and the colours, on the reversed
    // depth format as on the other.
    for (u32 format : {u32(kTEXFMT_D24FS8), u32(kTEXFMT_D24S8)})
    {
        Dx11RenderContext::Texture* mask = MakeTarget(16, 8, format);
        m_context->SetRenderTargets(colour, mask, true);
        // The stencil starts at 9, so the zeros found later must come from ClearMask. The depth
        // starts at 0.5, which the mask has to leave alone.
        Immediate()->ClearDepthStencilView(mask->depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, keptDepth, 9);
        m_renderer->ClearMask();
        const Gfx::PixelStore::Level& level = *mask->texture->Store().Get(0, 0);
        // ASSERT stops at the first wrong texel; EXPECT would report each one of the level.
        for (float value : level.depth)
            ASSERT_EQ(value, keptDepth) << format;
        for (u8 value : level.stencil)
            ASSERT_EQ(value, 0u) << format;
        // Still white from the background clear above, as the colour targets stay bound while the
        // mask changes.
        EXPECT_EQ(colour[0]->texture->Store().Get(0, 0)->bytes[0], 255u) << format;
    }
}

TEST_F(Dx11FlashRendererTest, AFailedAllocationSkipsItsDrawAndKeepsTheBatchesBefore)
{
    ASSERT_TRUE(Select());
    // Six vertices for each of 200 bitmaps, which is more than one batch.
    std::vector<u8> vertices(200 * 6 * Dx11FlashRenderer::kBitmapVertexBytes);
    // A varying byte pattern, so that comparing the ring with it shows that the vertices really
    // were copied and are still there.
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = u8(i * 7 + 1);
    ID3D11Buffer* ring = m_renderer->VertexBuffer();
    // Counts maps from now on: the first batch maps normally and the second gets a failure.
    ring->failMapIn = 2; // the second batch's map
    const size_t first = Draws().size();
    m_renderer->DrawBitmaps(vertices.data(), 200, nullptr);
    ASSERT_EQ(Draws().size(), first + 1);
    // The first batch holds 1152 / 6 = 192 bitmaps. The other 8 were in the batch whose map
    // failed.
    EXPECT_EQ(Draws()[first].vertexCount, 1152u);
    // A failed allocation turns drawing off, which is how the draw that follows it comes to be
    // skipped.
    EXPECT_FALSE(m_context->drawingEnabled);
    const u32 batchBytes = Dx11FlashRenderer::kBitmapBatch * Dx11FlashRenderer::kBitmapVertexBytes;
    // Compares the ring at the offset the logged draw used with the source vertices. It is called
    // again after the later requests to show that they left the batch in place.
    const auto firstBatchKept = [&]
    { return std::memcmp(ring->Bytes().data() + Draws()[first].streams[0].offset, vertices.data(), batchBytes) == 0; };
    EXPECT_TRUE(firstBatchKept());

    // Requests the ring cannot take whole fail without a map, so the ring is neither discarded
    // nor moved: the next request is appended after the batch.
    const u32 maps = ring->mapCount;
    u32 start = 0;
    // Sizes are in units of 4 bytes, so this is one unit more than the ring.
    EXPECT_EQ(m_renderer->MapVertexUnits(Dx11FlashRenderer::kVertexBytes / 4 + 1, start), nullptr);
    EXPECT_EQ(m_renderer->AllocateVertices(Dx11FlashRenderer::kVertexBytes / 20 + 1, 20, nullptr), nullptr);
    // The size is checked before mapping. A discarding map would have thrown away the vertices of
    // the batch already drawn.
    EXPECT_EQ(ring->mapCount, maps);
    ASSERT_NE(m_renderer->MapVertexUnits(10, start), nullptr);
    m_renderer->UnmapVertices();
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_NO_OVERWRITE);
    // The start is a byte offset and must lie at or after the end of the first batch.
    EXPECT_GE(start, Draws()[first].streams[0].offset + batchBytes);
    EXPECT_TRUE(firstBatchKept());

}

TEST_F(Dx11FlashRendererTest, TheTopologyIsSentOnlyWhenThePrimitiveKindChanges)
{
    ASSERT_TRUE(Select());
    m_renderer->SetVertexFormat(nullptr, 4);
    // Enough bitmaps for two batches, so the bitmap step logs two draws.
    std::vector<u8> bitmaps(200 * 6 * Dx11FlashRenderer::kBitmapVertexBytes, 0);
    enum Step
    {
        kList,
        kListAgain,
        kLines,
        kIndexed,
        kIndexedAgain,
        kBitmaps,
        kStrip,
    };
    struct Case
    {
        Step step;
        UINT topology;
        UINT calls; // topology calls the step sends
    };
    // The order of the steps matters, because the calls expected of a step depend on the kind the
    // step before it left. The bitmaps expect none, as the indexed triangles before them were
    // already a triangle list, and the second batch must not send it again.
    const Case cases[] = {
        {kList, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 1},
        {kListAgain, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 0},
        {kLines, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, 1},
        {kIndexed, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 1},
        {kIndexedAgain, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 0},
        {kBitmaps, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 0}, // both batches
        {kStrip, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 1},
    };
    // Start from a kind none of the cases draws.
    m_renderer->DrawVertices(Dx11RenderContext::kTriangleStrip, 4, 0);
    for (const Case& c : cases)
    {
        // Selecting again before each step shows that a selection does not by itself make the
        // topology go out again.
        ASSERT_TRUE(Select());
        // The device's counter is a running total, so the step's own calls are the difference.
        const UINT calls = Immediate()->TopologyCalls();
        const size_t first = Draws().size();
        switch (c.step)
        {
        case kList:
        case kListAgain:
            m_renderer->DrawVertices(Dx11RenderContext::kTriangleList, 6, 0);
            break;
        case kLines:
            m_renderer->DrawVertices(Dx11RenderContext::kLineStrip, 5, 0);
            break;
        case kIndexed:
        case kIndexedAgain:
            // Two triangles from index 0 with base vertex 0. Indexed draws share the remembered
            // topology with plain ones.
            m_renderer->DrawIndexedTriangles(2, 0, 0);
            break;
        case kBitmaps:
            m_renderer->DrawBitmaps(bitmaps.data(), 200, nullptr);
            break;
        case kStrip:
            m_renderer->DrawVertices(Dx11RenderContext::kTriangleStrip, 4, 0);
            break;
        }
        // Without a new draw the loop below would have nothing to check and would pass.
        ASSERT_GT(Draws().size(), first) << c.step;
        for (size_t i = first; i < Draws().size(); ++i)
            EXPECT_EQ(Draws()[i].primitiveType, c.topology) << c.step;
        EXPECT_EQ(Immediate()->TopologyCalls() - calls, c.calls) << c.step;
    }
}

TEST_F(Dx11FlashRendererTest, BitmapListsDrawInBatchesAndTheContextGetsItsViewportBack)
{
    // The viewport is set before Attach is called again: the one in force at that moment is what
    // Detach later puts back.
    m_context->SetViewport(40, 30, 200, 100);
    m_renderer->Attach(m_context);
    ASSERT_TRUE(Select());
    std::vector<u8> vertices(200 * 6 * Dx11FlashRenderer::kBitmapVertexBytes, 0);
    const size_t first = Draws().size();
    m_renderer->DrawBitmaps(vertices.data(), 200, nullptr);
    ASSERT_EQ(Draws().size(), first + 2);
    // The 200 bitmaps split into 192 and 8, and with six vertices each that makes draws of 1152
    // and 48.
    EXPECT_EQ(Draws()[first].vertexCount, 1152u);
    EXPECT_EQ(Draws()[first + 1].vertexCount, 48u);

    // Another viewport while the renderer is attached, so that Detach has something to undo.
    m_context->SetViewport(0, 0, 320, 200);
    m_renderer->Detach();
    EXPECT_EQ(m_context->Viewport()[0], 40);
    // The scissor is restored along with the viewport, as edges and not as a size: right is 40 +
    // 200 = 240 and bottom 30 + 100 = 130.
    EXPECT_EQ(Immediate()->BoundScissor().left, 40);
    EXPECT_EQ(Immediate()->BoundScissor().top, 30);
    EXPECT_EQ(Immediate()->BoundScissor().right, 240);
    EXPECT_EQ(Immediate()->BoundScissor().bottom, 130);
    // The fixture's destructor detaches once more, so the renderer is attached again to match.
    m_renderer->Attach(m_context);
}

TEST_F(Dx11FlashRendererTest, RawRingsWrapWithADiscardAndDrawsReadTheStreamAtTheirFirstVertex)
{
    ID3D11Buffer* ring = m_renderer->VertexBuffer();
    // Starts at a value no request here returns, which proves that the 0 below was written by the
    // call.
    u32 start = 99;
    EXPECT_EQ(m_renderer->MapVertexUnits(Dx11FlashRenderer::kVertexBytes / 4 + 1, start), nullptr);
    ASSERT_NE(m_renderer->MapVertexUnits(10, start), nullptr);
    m_renderer->UnmapVertices();
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_DISCARD);
    ASSERT_NE(m_renderer->MapVertexUnits(5, start), nullptr);
    m_renderer->UnmapVertices();
    // The start is in bytes while the request is in units: the 10 units taken before are 40 bytes.
    // Unlike AllocateVertices, this call takes no extra room for alignment.
    EXPECT_EQ(start, 40u);
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_NO_OVERWRITE);
    // The rest of the ring cannot take the whole ring: back to the start.
    ASSERT_NE(m_renderer->MapVertexUnits(Dx11FlashRenderer::kVertexBytes / 4, start), nullptr);
    m_renderer->UnmapVertices();
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(ring->lastMapType, D3D11_MAP_WRITE_DISCARD);
    // The range would start two indices before the end and needs three, so it is refused although
    // its start is inside the ring.
    EXPECT_EQ(m_renderer->MapIndexRange(Dx11FlashRenderer::kIndexBytes / 2 - 2, 3), nullptr);
    // A range that begins at index 0 starts the ring over and so maps with a discard.
    ASSERT_NE(m_renderer->MapIndexRange(0, 6), nullptr);
    m_renderer->UnmapIndices();
    EXPECT_EQ(m_renderer->IndexBuffer()->lastMapType, D3D11_MAP_WRITE_DISCARD);

    // A line strip of four lines: five vertices from the stream's offset; every batch of one
    // operation draws, and a missing technique skips them all.
    ASSERT_TRUE(Select());
    // Sets the stride to 4 bytes, which turns the first vertex of the draws below into a stream
    // offset.
    m_renderer->SetVertexFormat(nullptr, 4);
    const size_t first = Draws().size();
    // First vertex 10 becomes the offset 10 * 4 = 40 and the draw itself starts at 0. The next
    // draw gives 20 * 4 = 80 in the same way.
    m_renderer->DrawVertices(Dx11RenderContext::kLineStrip, 5, 10);
    m_renderer->DrawVertices(Dx11RenderContext::kTriangleList, 6, 20);
    ASSERT_EQ(Draws().size(), first + 2);
    EXPECT_EQ(Draws()[first].primitiveType, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);
    EXPECT_EQ(Draws()[first].vertexCount, 5u);
    EXPECT_EQ(Draws()[first].start, 0u);
    EXPECT_EQ(Draws()[first].streams[0].offset, 40u);
    EXPECT_EQ(Draws()[first + 1].primitiveType, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(Draws()[first + 1].streams[0].offset, 80u);
    // Here the first index 3 and the base vertex 7 go to the draw as they are.
    m_renderer->DrawIndexedTriangles(2, 3, 7);
    ASSERT_EQ(Draws().size(), first + 3);
    EXPECT_TRUE(Draws().back().indexed);
    EXPECT_EQ(Draws().back().start, 3u);
    EXPECT_EQ(Draws().back().baseVertex, 7u);
    EXPECT_EQ(Draws().back().primitiveCount, 2u);
    // A failed selection has to stop plain and indexed draws alike, so the log stays at three.
    EXPECT_FALSE(m_renderer->SelectTechnique("GFxNoSuchTechnique", m_settings));
    m_renderer->DrawVertices(Dx11RenderContext::kTriangleList, 3, 0);
    m_renderer->DrawIndexedTriangles(1, 0, 0);
    EXPECT_EQ(Draws().size(), first + 3);
}

TEST_F(Dx11FlashRendererTest, ValueWritesAlwaysMarkTheirVariableATextureOnlyWhenItChanges)
{
    Dx11ShaderVarBlock& vars = m_context->Vars();
    const u32 solid = u32(ShaderVars::Find("g_vScaleform_solid"));
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int pass = 0; pass < 2; ++pass) // the same value again is written and marked again
    {
        // Both marks are cleared in each pass. In the second pass the value is already there, so a
        // write that skipped equal values would leave them clear and fail.
        vars.ClearDirty();
        vars.constantsChanged = false;
        m_renderer->SetFloats(Dx11FlashRenderer::kVarSolid, colour, 4);
        EXPECT_TRUE(vars.IsDirty(solid));
        EXPECT_TRUE(vars.constantsChanged);
    }
    EXPECT_EQ(std::memcmp(vars.Value(solid), colour, sizeof(colour)), 0);
    m_renderer->SetPremultiplied(true);
    // A flag is stored as the integer 1, not as the float 1.0.
    EXPECT_EQ(vars.Value(u32(ShaderVars::Find("g_bScaleformPremultiplyAlpha")))[0], 1u);

    ::Texture* first = Dx11FlashRenderer::CreateTexture(*m_manager, 0, Dx11FlashRenderer::kFormat8888, 8, 8);
    ::Texture* second = Dx11FlashRenderer::CreateTexture(*m_manager, 0, Dx11FlashRenderer::kFormat8888, 8, 8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const u32 texA = u32(ShaderVars::Find("g_txScaleformTexA"));
    const u32 texAPoint = u32(ShaderVars::Find("g_txScaleformTexAPoint"));
    // The same texture is put in two variables, so that the unbinding further down has more than
    // one row to clear.
    m_renderer->SetTexture(Dx11FlashRenderer::kTexA, first);
    m_renderer->SetTexture(Dx11FlashRenderer::kTexAPoint, first);
    EXPECT_EQ(vars.TextureAt(texA), Dx11TextureInternal::TargetOf(first));
    // Cleared after the first binding, so the next two calls show the difference: the same texture
    // leaves the flag clear, and a new texture sets it.
    vars.texturesChanged = false;
    m_renderer->SetTexture(Dx11FlashRenderer::kTexA, first);
    EXPECT_FALSE(vars.texturesChanged);
    m_renderer->SetTexture(Dx11FlashRenderer::kTexB, second);
    EXPECT_TRUE(vars.texturesChanged);

    // Unbinding a texture clears every variable that holds it, and only those.
    Dx11FlashRenderer::UnbindTexture(*m_manager, first);
    EXPECT_EQ(vars.TextureAt(texA), nullptr);
    EXPECT_EQ(vars.TextureAt(texAPoint), nullptr);
    // The other texture stays bound, so the unbinding compared textures and did not simply empty
    // the renderer's variables.
    EXPECT_EQ(vars.TextureAt(u32(ShaderVars::Find("g_txScaleformTexB"))), Dx11TextureInternal::TargetOf(second));
    m_manager->ReleaseTexture(first, true);
    m_manager->ReleaseTexture(second, true);
}

TEST_F(Dx11FlashRendererTest, FlashTexturesAreOneLevelAndTakeTheirRowsThroughOneLock)
{
    ::Texture* dynamic = Dx11FlashRenderer::CreateTexture(
        *m_manager, Dx11FlashRenderer::kFlagDynamic | Dx11FlashRenderer::kFlagKeepAccess, Dx11FlashRenderer::kFormatA8,
        40, 8);
    ::Texture* image = Dx11FlashRenderer::CreateTexture(*m_manager, 0, Dx11FlashRenderer::kFormat8888, 16, 4);
    ASSERT_NE(dynamic, nullptr);
    ASSERT_NE(image, nullptr);
    // The renderer's own format numbers are translated to the engine's when the texture is
    // created.
    EXPECT_EQ(dynamic->format, u32(kTEXFMT_A8));
    EXPECT_EQ(image->format, u32(kTEXFMT_8888));
    EXPECT_EQ(dynamic->mipCount, 1u);
    EXPECT_EQ(image->mipCount, 1u);
    // The Flash layer tells dynamic textures by their flags: an image's lock is this layer's own.
    EXPECT_NE(Dx11FlashRenderer::FlashFlags(*dynamic) & Dx11FlashRenderer::kFlagDynamic, 0u);
    EXPECT_EQ(Dx11FlashRenderer::FlashFlags(*image) & Dx11FlashRenderer::kFlagDynamic, 0u);

    // Rows wider and more than the level are cut to it; each lands at the texture's own pitch.
    std::vector<u8> rows(50 * 10);
    // The byte at column x of row y is x + y, so the expected value of a texel follows from its
    // position alone.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = u8(i % 50 + i / 50);
    // The source is 50 by 10 with a pitch of 50, and the level is 40 by 8: ten columns and two
    // rows have to be dropped.
    ASSERT_TRUE(Dx11FlashRenderer::WriteRows(*dynamic, rows.data(), 50, 10, 50));
    const Dx11GraphicsManager::Target* target = Dx11TextureInternal::TargetOf(dynamic);
    const Gfx::PixelStore::Level* level = target->texture->Store().Get(0, 0);
    ASSERT_NE(level, nullptr);
    // The level's rows may be longer than its 40 texels, so the check below steps by the pitch.
    ASSERT_GE(level->pitch, 40u);
    // Steps of 13 visit columns 0, 13, 26 and 39, the last one included. Had the source been
    // copied as one block into rows of 40, the first texel of row 1 would hold 40 and not 1.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 40; x += 13)
            EXPECT_EQ(level->bytes[y * level->pitch + x], u8(x + y)) << x << ", " << y;
    m_manager->ReleaseTexture(dynamic, true);
    m_manager->ReleaseTexture(image, true);
}
} // namespace
