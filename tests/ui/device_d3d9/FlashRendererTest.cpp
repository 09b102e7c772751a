/*
 * Drives the Flash renderer on a software Direct3D 9 device and checks what reached it: draw
 * records, shader registers, render states, texture contents and object counts. The first fixture
 * calls a GRendererGenericImpl directly: BeginDisplay, a fill, mesh data, then a draw. The second
 * puts a GFxRendererWrapperLW in front, so drawing calls are recorded, closed into a snapshot and
 * reach the renderer when that snapshot renders. Both share one static FlashDevice registration
 * and one open scene, so tear-down must release the recorder, then the renderer, and only then
 * unregister the device.
 */
#include "ui/flash_render/GRendererGenericImpl.h"

#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/EffectState.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/device_d3d9/RenderContext.h"
#include "ui/device_d3d9/GraphicsFlashDevice.h"
#include "ui/device_d3d9/GraphicsFlashDrawDevice.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/ShaderVars.h"
#include "render/records/Texture.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tools/FxPackWriter.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"
#include "ui/flash_render/GTextureLW.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr s32 kWidth = 320;
constexpr s32 kHeight = 240;

// Change events in order, and whether it answers a re-create.
struct ChangeRecord final : GTexture::ChangeHandler
{
    std::vector<int> events;
    bool recreates = false;
    // Counts attempts, refused ones included, so a test can tell one request from a request per
    // batch.
    int recreateCalls = 0;
    void OnChange(GRenderer*, int event) override { events.push_back(event); }
    bool Recreate(GRenderer*) override
    {
        ++recreateCalls;
        return recreates;
    }
};

// A graphics manager with the demo effect pack's Flash techniques, a render context on the back buffer and
// its depth-stencil target, and a generic renderer drawing through the Direct3D 9 device side.
// Each test reads the software device's draw log of the current frame.
class FlashRendererTest : public ManagerTest
{
protected:
    // The order matters: techniques are registered from the pack just loaded, the renderer is
    // initialised with the draw device's context, and a scene must be open before a test draws.
    // When an assertion here fails, gtest skips the test body but still calls TearDown.
    void SetUp() override
    {
        CreateManager(kWidth, kHeight);
        std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/data/shaders/scaleform.fx.txt");
        std::stringstream text;
        text << in.rdbuf();
        FxPackWriter::Pack pack;
        std::string error;
        ASSERT_TRUE(FxPackWriter::Parse(text.str(), pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        EffectLibrary* library = m_manager->GetDevice()->GetEffectLibrary();
        ASSERT_TRUE(library->LoadPack(bytes.data(), bytes.size(), "scaleform.fxo", m_device));
        library->RegisterTechniques(*m_manager->GetDevice());
        FlashDevice::Register(&GraphicsFlashDevice::Instance());
        m_context = GraphicsFlashDrawDevice::RenderContextOf(m_drawDevice.DefaultContext());
        ASSERT_NE(m_context, nullptr);
        m_renderer = new GRendererGenericImpl(&m_drawDevice);
        // Base vertices are allowed by default, which keeps the direct route open to meshes drawn
        // with one. The mesh size test builds its own renderers to try both settings.
        ASSERT_TRUE(m_renderer->Initialise(GraphicsFlashDrawDevice::ContextOf(m_context),
                                           GRendererGenericImpl::kFlagAllowBaseVertex));
        BeginScene();
    }
    void TearDown() override
    {
        // A test may have ended the scene itself, as the reset test does; m_inScene then makes
        // this call do nothing.
        EndScene();
        GRelease(m_renderer);
        // Unregistered after the renderer is gone and before the fixture is destroyed. A derived
        // fixture registers a device that is its own member, and the static registration must not
        // outlive it.
        FlashDevice::Register(nullptr);
        ManagerTest::TearDown();
    }

    void BeginScene()
    {
        ASSERT_TRUE(m_context->BeginScene());
        m_context->SetRenderTarget(m_manager->GetBackBufferTexture(), m_manager->GetBackBufferDepth(), true);
        // Reached only when the assertion above passed, so a scene that failed to begin is not
        // ended later.
        m_inScene = true;
    }
    void EndScene()
    {
        if (m_inScene)
            m_manager->EndScene();
        m_inScene = false;
    }

    // Begins a display of the whole target and forgets what was drawn so far.
    void Begin(u32 background = 0, unsigned flags = 0)
    {
        m_renderer->SetRenderContext(GraphicsFlashDrawDevice::ContextOf(m_context));
        GRenderer::Viewport viewport;
        viewport.width = kWidth;
        viewport.height = kHeight;
        viewport.flags = flags;
        // The display range repeats the viewport's pixel size, so one display unit is one pixel.
        // The default background of 0 has alpha 0 and adds no draw of its own.
        m_renderer->BeginDisplay(background, viewport, 0.0f, float(kWidth), 0.0f, float(kHeight));
        // Cleared after BeginDisplay because a translucent background is drawn inside that call
        // and would otherwise count among the test's own draws.
        Draws().clear();
    }

    // This is the device's live log, not a copy: draws pile up in it until a test clears it, so
    // indices such as Draws()[1] count from the last clear.
    static std::vector<Gfx::DrawRecord>& Draws() { return Gfx::Core::Get().Current().draws; }

    // A mesh of `vertices` format-1 vertices, triangles 0 1 2, 1 2 3, ... set on the renderer, its
    // indices below `indexRange` (the vertices when 0).
    void SetMesh(u32 vertices, u32 triangles, int vertexFormat = 1, u32 indexRange = 0)
    {
        // Bytes per vertex: 8 for format 3, 12 for format 4 and 4 for anything else. A further
        // format needs its size here first, or the array would be too short for the vertex count
        // passed on.
        const u32 size = vertexFormat == 3 ? 8 : vertexFormat == 4 ? 12 : 4;
        const u32 range = indexRange != 0 ? indexRange : vertices;
        // All vertices are zero, which is enough because the tests read draw records and states,
        // not pixels.
        m_vertices.assign(size_t(vertices) * size, 0);
        m_indices.resize(size_t(triangles) * 3);
        // Index i belongs to triangle i / 3, corner i % 3: i = 7 gives 2 + 1 = 3, the middle
        // corner of triangle 2 3 4. The modulo wraps long lists back into the range, and its cap
        // of 65536 keeps the largest value at 65535, which still fits a u16.
        for (size_t i = 0; i < m_indices.size(); ++i)
            m_indices[i] = u16((i / 3 + i % 3) % (range < 65536 ? range : 65536));
        // The arrays are fixture members because the renderer is handed their addresses and may
        // read them as late as the draw. One test relies on this by editing m_indices between two
        // draws without setting the data again.
        m_renderer->SetVertexData(m_vertices.data(), int(vertices), vertexFormat, nullptr);
        m_renderer->SetIndexData(m_indices.data(), int(m_indices.size()), 1, nullptr);
    }

    // Reads a shader variable's registers as floats, four to a register. The name must be one
    // ShaderVars knows, since the result of Find is used directly as the slot index. The pointer
    // leads into the live slot, so the values are those of the latest update.
    const float* Values(const char* variable)
    {
        const EffectVarSlot& slot = m_context->Effects().Slot(u32(ShaderVars::Find(variable)));
        return reinterpret_cast<const float*>(slot.registers);
    }

    // A member, so it outlives the renderer that draws through it: TearDown releases the renderer
    // before members are destroyed.
    GraphicsFlashDrawDevice m_drawDevice;
    RenderContext* m_context = nullptr;
    GRendererGenericImpl* m_renderer = nullptr;
    bool m_inScene = false;
    std::vector<u8> m_vertices;
    std::vector<u16> m_indices;
};

TEST_F(FlashRendererTest, TheBackgroundDrawsByItsAlpha)
{
    struct Case
    {
        u32 color;
        unsigned flags;
        size_t draws;
        u32 blend;
    };
    // Alpha is the top byte of the colour. At 0 nothing is drawn, at 0x80 a blended strip is, and
    // at 0xFF the target is cleared without a draw. With the scissor flag even an opaque
    // background becomes a draw, with blending off.
    const Case cases[] = {
        {0x00FF0000u, 0, 0, 0},
        {0xFF102030u, 0, 0, 0}, // cleared, colour only
        {0x80102030u, 0, 1, 1},
        {0xFF102030u, GRendererGenericImpl::kViewportScissor, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.color);
        // The log is cleared before BeginDisplay, since the background's draw is made inside it.
        // The fixture's Begin clears afterwards and would wipe the very record under test.
        Draws().clear();
        m_renderer->SetRenderContext(GraphicsFlashDrawDevice::ContextOf(m_context));
        GRenderer::Viewport viewport;
        viewport.width = kWidth;
        viewport.height = kHeight;
        viewport.flags = c.flags;
        viewport.scissorWidth = kWidth;
        viewport.scissorHeight = kHeight;
        m_renderer->BeginDisplay(c.color, viewport, 0.0f, 640.0f, 0.0f, 480.0f);
        ASSERT_EQ(Draws().size(), c.draws);
        if (c.draws == 0)
            continue;
        const Gfx::DrawRecord& draw = Draws()[0];
        EXPECT_EQ(draw.pixelLabel, "GFxVSStripPSSolidColor/P0");
        EXPECT_EQ(draw.primitiveType, D3D9::D3DPT_TRIANGLESTRIP);
        // A strip of two triangles is one rectangle of four vertices, each of the 4 bytes checked
        // below.
        EXPECT_EQ(draw.primitiveCount, 2u);
        EXPECT_EQ(draw.renderStates[D3D9::D3DRS_ALPHABLENDENABLE], c.blend);
        EXPECT_EQ(draw.streams[0].stride, 4u);
    }
}

TEST_F(FlashRendererTest, TheViewportTakesTheTargetAndTheProjectionFollowsTheVisiblePart)
{
    struct Case
    {
        s32 left, width; // the kit viewport's
        float expectedX0, expectedViewportWidth;
    };
    // A kit viewport of another size takes the target's; a left edge 32 pixels off the target
    // moves x0 by 32 x 640 / 320 of the 640-unit display.
    const Case cases[] = {{0, 1000, 0.0f, float(kWidth)}, {-32, kWidth, 64.0f, float(kWidth - 32)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.left);
        m_renderer->SetRenderContext(GraphicsFlashDrawDevice::ContextOf(m_context));
        GRenderer::Viewport viewport;
        viewport.left = c.left;
        viewport.width = c.width;
        // The first case differs from the target in both directions, 1000 x 700 against 320 x 240;
        // the second matches its size and is only shifted.
        viewport.height = c.width == kWidth ? kHeight : 700;
        // The half-transparent background is drawn inside BeginDisplay, as the background test
        // shows, so a draw has happened before the matrix is read.
        m_renderer->BeginDisplay(0x80000000u, viewport, 0.0f, 640.0f, 0.0f, 480.0f);
        const RenderContext::Rect& set = m_context->Viewport();
        EXPECT_EQ(set.left, 0);
        EXPECT_EQ(float(set.right - set.left), c.expectedViewportWidth);
        // For the shifted case 640 - 64 = 576 units remain visible, in a viewport of 320 - 32 =
        // 288 pixels. The scale is then 2 / 576, which spreads those units over the clip range
        // from -1 to 1.
        const float visibleWidth = 640.0f - c.expectedX0;
        const float scaleX = 2.0f / visibleWidth;
        const float* mvp = Values("g_vScaleformMVP");
        EXPECT_FLOAT_EQ(mvp[0], scaleX);
        // The x translation puts the first visible unit at the left edge, then moves everything
        // half a pixel left, as Direct3D 9 needs to line texels up with pixels. Clip space is 2
        // wide, so half of one of 288 pixels is 1 / 288, and the shifted case gives -1 - 64 / 288
        // - 1 / 288, about -1.2257.
        EXPECT_FLOAT_EQ(mvp[3], -1.0f - scaleX * c.expectedX0 - 1.0f / c.expectedViewportWidth);
        m_renderer->EndRender();
    }
}

TEST_F(FlashRendererTest, MeshesChooseTheirWayToTheDeviceByTheirSizes)
{
    struct Case
    {
        const char* what;
        u32 vertices, triangles;
        int baseVertex;
        u32 flags;
        GRendererGenericImpl::DrawMode mode;
        size_t draws;
    };
    // A triangle takes three 2-byte indices, 6 bytes, so this is the first count whose index list
    // exceeds the index ring.
    const u32 justOverIndices = GRendererGenericImpl::kIndexBytes / 6 + 1;   // triangles
    const u32 justOverVertices = GRendererGenericImpl::kVertexBytes / 4 + 1; // vertices of 4 bytes
    // Three routes are covered. Expanded copies each triangle's vertices out and draws without
    // indices, direct uploads both lists and draws once, and chunked indices splits an index list
    // too large for its ring. The two base vertex cases differ only in the flag, which alone moves
    // the same mesh from expanded to direct.
    const Case cases[] = {
        {"small", 31, 10, 0, GRendererGenericImpl::kFlagAllowBaseVertex, GRendererGenericImpl::kModeExpanded, 1},
        {"direct", 64, 40, 0, GRendererGenericImpl::kFlagAllowBaseVertex, GRendererGenericImpl::kModeDirect, 1},
        {"base vertex refused", 64, 20, 2, 0, GRendererGenericImpl::kModeExpanded, 1},
        {"base vertex allowed", 64, 20, 2, GRendererGenericImpl::kFlagAllowBaseVertex,
         GRendererGenericImpl::kModeDirect, 1},
        {"index list over the ring", 64, justOverIndices, 0, GRendererGenericImpl::kFlagAllowBaseVertex,
         GRendererGenericImpl::kModeChunkedIndices, 2},
        {"vertex list over the ring", justOverVertices, 100, 0, GRendererGenericImpl::kFlagAllowBaseVertex,
         GRendererGenericImpl::kModeExpanded, 1},
        // The whole ring less the room a start may move up by.
        {"vertex list filling the ring", GRendererGenericImpl::kVertexBytes / 4, 100, 0,
         GRendererGenericImpl::kFlagAllowBaseVertex, GRendererGenericImpl::kModeExpanded, 1},
        // A chunk of the whole ring would not fit it: chunks stop just short of it.
        {"more triangles than one expanded chunk", 31, 65537, 0, GRendererGenericImpl::kFlagAllowBaseVertex,
         GRendererGenericImpl::kModeExpanded, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GRelease(m_renderer);
        // A new renderer for each case, because the flags are given at Initialise and the
        // statistics should start from nothing.
        m_renderer = new GRendererGenericImpl(&m_drawDevice);
        ASSERT_TRUE(m_renderer->Initialise(GraphicsFlashDrawDevice::ContextOf(m_context), c.flags));
        Begin();
        // The list holds one triangle more than is drawn, so the totals below follow the draw
        // call's count and not the list's length. Indices stay below vertices minus base: with 64
        // vertices and base 2 that is 62, so the highest index, 61, plus 2 is still the last
        // vertex, 63.
        SetMesh(c.vertices, c.triangles + 1, 1, c.vertices - u32(c.baseVertex));
        m_renderer->FillStyleColor(0xFF808080u);
        m_renderer->DrawIndexedTriList(c.baseVertex, 0, int(c.vertices) - c.baseVertex, 0, int(c.triangles));
        EXPECT_EQ(m_renderer->GetDrawMode(), c.mode);
        ASSERT_EQ(Draws().size(), c.draws);
        u32 drawn = 0;
        for (const Gfx::DrawRecord& draw : Draws())
        {
            EXPECT_EQ(draw.indexed, c.mode != GRendererGenericImpl::kModeExpanded);
            // Summed over the chunks, so a triangle lost or drawn twice at a chunk border changes
            // the total.
            drawn += draw.primitiveCount;
        }
        EXPECT_EQ(drawn, c.triangles);
        if (c.mode == GRendererGenericImpl::kModeExpanded)
        {
            // An expanded triangle is three whole 4-byte vertices, 12 bytes.
            EXPECT_EQ(m_renderer->GetTrianglesPerChunk(), GRendererGenericImpl::kVertexBytes / 12);
        }
        GRendererGenericImpl::Stats stats;
        m_renderer->GetStats(&stats, true);
        EXPECT_EQ(stats.triangles, s32(c.triangles));
        // One call is counted even where chunking made two device draws. DrawBitmaps differs: its
        // batches are counted one by one.
        EXPECT_EQ(stats.drawCalls, 1);
        m_renderer->EndRender();
    }
}

TEST_F(FlashRendererTest, AnExpandedChunkNamingAVertexPastTheListIsSkipped)
{
    Begin();
    // Four triangles over 20 vertices stay on the expanded route, where the CPU reads every vertex
    // an index names; index 20 would read past the end of the list.
    SetMesh(20, 4);
    m_indices[7] = 20; // the third triangle names a vertex the list does not have
    m_renderer->FillStyleColor(0xFF808080u);
    m_renderer->DrawIndexedTriList(0, 0, 20, 0, 4);
    EXPECT_EQ(m_renderer->GetDrawMode(), GRendererGenericImpl::kModeExpanded);
    // The whole chunk is dropped, not just the bad triangle: the other three are valid and still
    // do not draw.
    EXPECT_TRUE(Draws().empty());
    // The same mesh through the base vertex: an index that stays inside the list draws.
    m_indices[7] = 2;
    // The array is edited in place and not set again, so this also shows that the refused draw
    // left the mesh usable. The edited index 2 plus base 1 names vertex 3, well inside the 20.
    m_renderer->DrawIndexedTriList(1, 0, 19, 0, 4);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].primitiveCount, 4u);
}

TEST_F(FlashRendererTest, AMeshDrawnTwiceIsUploadedOnce)
{
    Begin();
    SetMesh(64, 30);
    m_renderer->FillStyleColor(0xFF808080u);
    m_renderer->DrawIndexedTriList(0, 0, 64, 0, 10);
    m_renderer->DrawIndexedTriList(0, 0, 64, 30, 10);
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0].baseVertex, Draws()[1].baseVertex);
    // The second draw starts at index 30, ten triangles in. Its start lies exactly 30 past the
    // first one's, which holds only if both draws use the same uploaded copy of the 90 indices.
    EXPECT_EQ(Draws()[1].start, Draws()[0].start + 30);
    // New data goes to the rings again.
    SetMesh(64, 30);
    // The new mesh has the same size and contents as the old one, so it is the act of setting data
    // that causes an upload, not a comparison of the data.
    m_renderer->DrawIndexedTriList(0, 0, 64, 0, 10);
    ASSERT_EQ(Draws().size(), 3u);
    EXPECT_NE(Draws()[2].start, Draws()[0].start);
}

TEST_F(FlashRendererTest, BitmapsDrawInBatchesOf192)
{
    FlashEngineTexture* engine = GraphicsFlashDevice::Instance().CreateTexture(0, FlashDevice::kFormat8888, 16, 16);
    ASSERT_NE(engine, nullptr);
    auto* texture = static_cast<GTextureGenericImpl*>(m_renderer->CreateTexture());
    ASSERT_TRUE(texture->InitFromEngineTexture(engine));
    std::vector<GRenderer::BitmapDesc> bitmaps(193);
    Begin();
    m_renderer->DrawBitmaps(bitmaps.data(), 193, 0, 193, texture, GMatrix2D(), nullptr);
    ASSERT_EQ(Draws().size(), 2u);
    // Each bitmap is two triangles of three vertices, so 192 bitmaps make 384 triangles and the
    // one left over makes 2. The statistics below add them up to 386.
    EXPECT_EQ(Draws()[0].primitiveCount, 384u); // 1152 vertices
    EXPECT_EQ(Draws()[1].primitiveCount, 2u);   // 6 vertices
    for (const Gfx::DrawRecord& draw : Draws())
    {
        EXPECT_EQ(draw.pixelLabel, "GFxVSGlyphPSTextTextureColor/P0");
        EXPECT_EQ(draw.streams[0].stride, 20u);
    }
    GRendererGenericImpl::Stats stats;
    m_renderer->GetStats(&stats, true);
    EXPECT_EQ(stats.triangles, 386);
    EXPECT_EQ(stats.drawCalls, 2);

    // Without its engine texture, and with handlers that cannot make it again, nothing draws.
    ChangeRecord handler;
    texture->AddChangeHandler(&handler);
    // Detaches the engine texture but keeps the wrapper and its handler, so the next draw has to
    // ask the handler, which refuses because recreates stays false.
    texture->InitFromEngineTexture(nullptr);
    Draws().clear();
    m_renderer->DrawBitmaps(bitmaps.data(), 193, 0, 193, texture, GMatrix2D(), nullptr);
    EXPECT_TRUE(Draws().empty());
    // The 193 bitmaps would need two batches, yet the handler is asked once: the texture is
    // settled before the batches begin.
    EXPECT_EQ(handler.recreateCalls, 1);
    texture->Release();
    // The engine texture is released separately, after the wrapper that used it.
    GraphicsFlashDevice::Instance().ReleaseTexture(engine);
}

TEST_F(FlashRendererTest, BlendModesSetTheirOperationAndFactors)
{
    struct Case
    {
        int mode;
        unsigned flags;
        u32 op, source, dest;
        u32 separateAlpha, sourceAlpha, destAlpha; // the alpha channel's own factors when separate
    };
    // D3DBLENDOP: 1 add, 3 reverse subtract, 4 min, 5 max; D3DBLEND: 1 zero, 2 one, 5 source
    // alpha, 6 its inverse, 9 destination colour.
    constexpr unsigned kPre = GRendererGenericImpl::kViewportPremultiplied;
    // Some rows traced: mode 3 gives source x destination + 0, a multiply; mode 9 gives
    // destination - source x alpha; mode 4 is the usual alpha blend. With kPre, mode 4 takes the
    // source at factor one, its colour being already multiplied by alpha. Mode 8 with kPre uses
    // alpha factors zero and one, which leave the target's alpha as it was.
    const Case cases[] = {
        {3, 0, 1, 9, 1, 0, 0, 0},    {5, 0, 5, 5, 2, 0, 0, 0},     {6, 0, 4, 5, 2, 0, 0, 0},
        {9, 0, 3, 5, 2, 0, 0, 0},    {11, 0, 1, 1, 2, 0, 0, 0},    {12, 0, 1, 1, 2, 0, 0, 0},
        {4, 0, 1, 5, 6, 0, 0, 0},    {14, 0, 1, 5, 6, 0, 0, 0},    {8, 0, 1, 5, 2, 0, 0, 0},
        {8, kPre, 1, 2, 2, 1, 1, 2}, {11, kPre, 1, 1, 1, 1, 2, 2}, {4, kPre, 1, 2, 6, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // The modes pushed in this loop are never popped, so each case relies on BeginDisplay
        // starting with an empty blend stack.
        Begin(0, c.flags);
        SetMesh(8, 2);
        m_renderer->FillStyleColor(0xFF808080u);
        m_renderer->PushBlendMode(c.mode);
        m_renderer->DrawIndexedTriList(0, 0, 8, 0, 2);
        ASSERT_EQ(Draws().size(), 1u);
        const Gfx::DrawRecord& draw = Draws()[0];
        EXPECT_EQ(draw.renderStates[D3D9::D3DRS_BLENDOP], c.op);
        EXPECT_EQ(draw.renderStates[D3D9::D3DRS_SRCBLEND], c.source);
        EXPECT_EQ(draw.renderStates[D3D9::D3DRS_DESTBLEND], c.dest);
        EXPECT_EQ(draw.renderStates[D3D9::D3DRS_ALPHABLENDENABLE], 1u); // a mode above 1 blends
        EXPECT_EQ(draw.renderStates[206], c.separateAlpha);             // D3DRS_SEPARATEALPHABLENDENABLE
        // Direct3D 9 ignores the separate alpha factors while the state above is off, so they are
        // compared only when it is on.
        if (c.separateAlpha != 0)
        {
            EXPECT_EQ(draw.renderStates[207], c.sourceAlpha);
            EXPECT_EQ(draw.renderStates[208], c.destAlpha);
        }
        m_renderer->EndRender();
        // Starts at 1 so that a query that writes nothing fails the check instead of passing it.
        u32 left = 1;
        (void)m_device->GetRenderState(206, &left);
        EXPECT_EQ(left, 0u) << "the scene's passes blend colour and alpha alike";
    }

    // Popping to a stack that holds only modes 0 to 2 returns to mode 0; a pop above keeps the
    // topmost mode above 2.
    Begin();
    m_renderer->PushBlendMode(1);
    m_renderer->PushBlendMode(9);
    m_renderer->PushBlendMode(2);
    m_renderer->PushBlendMode(3);
    // The stack is now 1, 9, 2, 3. Popping 3 leaves 2 on top, but 9 is the topmost mode above 2
    // and is chosen. Popping 2 and then 9 leaves only 1, which gives mode 0.
    EXPECT_EQ(m_renderer->GetBlendMode(), 3);
    m_renderer->PopBlendMode();
    EXPECT_EQ(m_renderer->GetBlendMode(), 9);
    m_renderer->PopBlendMode();
    m_renderer->PopBlendMode();
    EXPECT_EQ(m_renderer->GetBlendMode(), 0);
}

TEST_F(FlashRendererTest, FillsChooseTheirPixelShaders)
{
    FlashEngineTexture* engine = GraphicsFlashDevice::Instance().CreateTexture(0, FlashDevice::kFormat8888, 32, 32);
    auto* texture = static_cast<GTextureGenericImpl*>(m_renderer->CreateTexture());
    ASSERT_TRUE(texture->InitFromEngineTexture(engine));
    GRenderer::FillTexture fill;
    fill.texture = texture;

    struct Case
    {
        int gouraudType;
        int blend;
        const char* label;
    };
    // The shader follows the fill type first: types 1 and 2 share one shader and 3 and 4 another.
    // Blend modes 3 and 6 then select the multiply variants. Type 0 takes no textures and has a
    // shader of its own.
    const Case cases[] = {
        {1, 0, "GFxVSStripXY16iC32PSCxformGauraudTexture/P0"},
        {2, 0, "GFxVSStripXY16iC32PSCxformGauraudTexture/P0"},
        {3, 0, "GFxVSStripXY16iC32PSCxform2Texture/P0"},
        {4, 0, "GFxVSStripXY16iC32PSCxform2Texture/P0"},
        {1, 3, "GFxVSStripXY16iC32PSCxformGauraudMultiplyTexture/P0"},
        {3, 6, "GFxVSStripXY16iC32PSCxformMultiply2Texture/P0"},
        {0, 0, "GFxVSStripXY16iC32PSCxformGauraudNoAddAlpha/P0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Begin();
        GColorTransform cxform;
        // Column 1 holds the amounts to add, on a scale of 0 to 255. The shader takes them divided
        // by 255, so 51 arrives as 0.2 and 255 as 1.
        cxform.m[0][1] = 51.0f;
        cxform.m[3][1] = 255.0f;
        m_renderer->SetCxform(cxform);
        m_renderer->PushBlendMode(c.blend);
        // Format 3, at 8 bytes a vertex, which the stride check below confirms.
        SetMesh(8, 2, 3);
        if (c.gouraudType == 0)
            m_renderer->FillStyleGouraud(0, nullptr, nullptr, nullptr);
        else
            m_renderer->FillStyleGouraud(c.gouraudType, &fill, &fill, nullptr);
        m_renderer->DrawIndexedTriList(0, 0, 8, 0, 2);
        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_EQ(Draws()[0].pixelLabel, c.label);
        EXPECT_EQ(Draws()[0].streams[0].stride, 8u);
        const float* add = Values("g_vScaleform_cxadd");
        EXPECT_FLOAT_EQ(add[0], 0.2f);
        EXPECT_FLOAT_EQ(add[3], 1.0f);
        m_renderer->EndRender();
    }

    // A bitmap fill without a texture names no pixel shader, so no effect draws it.
    Begin();
    GRenderer::FillTexture empty;
    m_renderer->FillStyleBitmap(&empty);
    SetMesh(8, 2);
    m_renderer->DrawIndexedTriList(0, 0, 8, 0, 2);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(m_renderer->GetPixelShader(), 0u);
    m_renderer->EndRender();
    texture->Release();
    GraphicsFlashDevice::Instance().ReleaseTexture(engine);
}

TEST_F(FlashRendererTest, MasksWriteAndTestTheStencil)
{
    struct Step
    {
        const char* what;
        int mode; // -1 end of submission, -2 mask off
        u32 enable, reference, pass, function, writeMask;
    };
    // D3DSTENCILOP 3 replace, 7 increment; D3DCMP 8 always, 3 equal.
    const Step steps[] = {
        {"clear and write", 0, 1, 1, 3, 8, 0},
        {"increment", 1, 1, 0, 7, 8, 0},
        {"test", -1, 1, 2, 1, 3, 15},
        {"off", -2, 0, 0, 1, 8, 15},
    };
    Begin();
    SetMesh(8, 2);
    m_renderer->FillStyleColor(0xFF808080u);
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.mode >= 0)
            m_renderer->BeginSubmitMask(step.mode);
        else if (step.mode == -1)
            m_renderer->EndSubmitMask();
        else
            m_renderer->DisableMask();
        // Cleared after the mask call, so only the mesh's draw is counted, whatever the call
        // itself may have drawn.
        Draws().clear();
        m_renderer->DrawIndexedTriList(0, 0, 8, 0, 2);
        ASSERT_EQ(Draws().size(), 1u);
        const Gfx::DrawRecord& draw = Draws()[0];
        EXPECT_EQ(draw.renderStates[D3D9::D3DRS_STENCILENABLE], step.enable);
        // Incrementing with an always-true comparison uses no reference value, so its setting is
        // not checked in that step.
        if (step.enable != 0 && step.mode != 1)
        {
            EXPECT_EQ(draw.renderStates[D3D9::D3DRS_STENCILREF], step.reference);
        }
        EXPECT_EQ(draw.renderStates[D3D9::D3DRS_STENCILPASS], step.pass);
        EXPECT_EQ(draw.renderStates[D3D9::D3DRS_STENCILFUNC], step.function);
        EXPECT_EQ(draw.renderStates[D3D9::D3DRS_COLORWRITEENABLE], step.writeMask);
    }
    EXPECT_EQ(m_renderer->GetStates().stencilRef, 0);
}

// The recorder over the renderer, with a device whose loss the test switches.
class LosableDevice final : public FlashDevice
{
public:
    FlashEngineTexture* CreateTexture(u32 flags, u32 format, u32 width, u32 height) override
    {
        return Real().CreateTexture(flags, format, width, height);
    }
    TextureInfo GetTextureInfo(const FlashEngineTexture* texture) const override
    {
        return Real().GetTextureInfo(texture);
    }
    bool WriteRows(FlashEngineTexture* texture, const u8* data, u32 rowBytes, u32 rows, u32 pitch) override
    {
        return Real().WriteRows(texture, data, rowBytes, rows, pitch);
    }
    void Unbind(FlashEngineTexture* texture) override { Real().Unbind(texture); }
    void ReleaseTexture(FlashEngineTexture* texture) override { Real().ReleaseTexture(texture); }
    bool IsDeviceLost() const override { return lost; }
    void GetScreenSize(u32& width, u32& height) const override { Real().GetScreenSize(width, height); }
    // Only noted, nothing is freed. Tests compare the whole list, which checks the number of
    // requests as well as their sizes.
    void MakeRoom(u32 bytes) override { roomAsked.push_back(bytes); }
    void AddResetCallbacks(ResetCallback, ResetCallback, void*) override {}
    void RemoveResetCallbacks(ResetCallback, ResetCallback, void*) override {}

    bool lost = false;
    std::vector<u32> roomAsked;

private:
    static GraphicsFlashDevice& Real() { return GraphicsFlashDevice::Instance(); }
};

class FlashRecorderDrawTest : public FlashRendererTest
{
protected:
    void SetUp() override
    {
        FlashRendererTest::SetUp();
        // Replaces the device the base fixture registered, before the recorder is made, so the
        // recorder and its textures work through the switchable one.
        FlashDevice::Register(&m_losable);
        m_recorder = new GFxRendererWrapperLW(m_renderer);
    }
    void TearDown() override
    {
        if (m_recorder != nullptr)
            m_recorder->Flush();
        GRelease(m_recorder);
        FlashRendererTest::TearDown();
    }

    // One displayed frame of a small shape, recorded and closed.
    FlashRenderSnapshotImpl* RecordShape(GTexture* fillTexture = nullptr)
    {
        GRenderer::Viewport viewport;
        viewport.width = kWidth;
        viewport.height = kHeight;
        m_recorder->BeginDisplay(0, viewport, 0.0f, float(kWidth), 0.0f, float(kHeight));
        // Static, because the snapshot is rendered after this function has returned and the
        // addresses given to the recorder must still be good then. The 16 values are eight
        // vertices of 4 bytes each.
        static const s16 vertices[16] = {};
        static const u16 indices[6] = {0, 1, 2, 1, 2, 3};
        if (fillTexture != nullptr)
        {
            GRenderer::FillTexture fill;
            fill.texture = fillTexture;
            m_recorder->FillStyleBitmap(&fill);
        }
        else
        {
            m_recorder->FillStyleColor(0xFF00FF00u);
        }
        m_recorder->SetVertexData(vertices, 8, 1, nullptr);
        m_recorder->SetIndexData(indices, 6, 1, nullptr);
        m_recorder->DrawIndexedTriList(0, 0, 8, 0, 2);
        m_recorder->EndDisplay();
        // The caller gets the snapshot, whether or not it is ever rendered, and has to release it.
        return m_recorder->CloseFrame();
    }

    LosableDevice m_losable;
    GFxRendererWrapperLW* m_recorder = nullptr;
};

TEST_F(FlashRecorderDrawTest, SnapshotsDrawOnceAndNotWhileTheDeviceIsLost)
{
    // Nothing displayed renders false.
    FlashRenderSnapshotImpl* empty = m_recorder->CloseFrame();
    EXPECT_FALSE(empty->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    empty->Release();

    FlashRenderSnapshotImpl* frame = RecordShape();
    Draws().clear();
    EXPECT_TRUE(frame->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    EXPECT_EQ(Draws().size(), 1u);
    // A snapshot plays once: the second call returns false and adds no record to the log.
    EXPECT_FALSE(frame->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    EXPECT_EQ(Draws().size(), 1u);
    frame->Release();

    m_losable.lost = true;
    // Recording still works on a lost device; it is Render that refuses.
    frame = RecordShape();
    Draws().clear();
    EXPECT_FALSE(frame->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    EXPECT_TRUE(Draws().empty());
    frame->Release();
}

TEST_F(FlashRecorderDrawTest, ASkippedFrameIsPlayedFirstAndItsTextureDrawsInTheNext)
{
    GTexture* proxy = m_recorder->CreateTexture();
    ASSERT_TRUE(proxy->InitTexture(100, 100, GTexture::Format_A8, 1, 0, 0));
    // One byte a pixel makes 10000 bytes, and 12288 is the next multiple of 4096. Room for twice
    // that is asked for, in a single request.
    ASSERT_EQ(m_losable.roomAsked, std::vector<u32>{2 * 12288u});
    FlashRenderSnapshotImpl* skipped = RecordShape(proxy);
    // Both frames use the same proxy, whose real texture is bound by commands in the first.
    // Playing only the second would leave its fill without a texture.
    FlashRenderSnapshotImpl* next = RecordShape(proxy);
    Draws().clear();
    EXPECT_TRUE(next->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    // The skipped frame played without drawing and bound the texture the next one draws with.
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].pixelLabel, "GFxVSStripPSCxformTexture/P0");
    EXPECT_TRUE(skipped->IsPlayed());
    // The recorder finds the real texture by the proxy's handle once the binding has been played.
    GTextureGenericImpl* real = m_recorder->GetTexture(static_cast<GTextureLW*>(proxy)->GetHandle());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->GetWidth(), 100);
    skipped->Release();
    next->Release();
    proxy->Release();
}

TEST_F(FlashRecorderDrawTest, ImagesBecomeFourByteTexturesAndAskForRoom)
{
    struct Case
    {
        int format;
        int bytes; // a pixel
        u8 first[4];
    };
    // Alpha images become white with their alpha; colour images opaque.
    const Case cases[] = {{GTexture::Format_RGBA, 4, {1, 2, 3, 4}},
                          {GTexture::Format_RGB, 3, {1, 2, 3, 255}},
                          {GTexture::Format_A8, 1, {255, 255, 255, 1}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        m_losable.roomAsked.clear();
        std::vector<u8> pixels(size_t(64) * 64 * size_t(c.bytes));
        // Repeats 1, 2, 3 and so on within each pixel, so all pixels are alike and a channel out
        // of order shows up in the comparison.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = u8(i % size_t(c.bytes) + 1);
        GImage image;
        image.format = c.format;
        image.width = 64;
        image.height = 64;
        image.pitch = 64 * c.bytes;
        image.data = pixels.data();
        auto* proxy = static_cast<GTextureLW*>(m_recorder->CreateTexture());
        ASSERT_TRUE(proxy->InitTextureFromImage(&image, 0, 0));
        // The result has 4 bytes a pixel whatever the source had: 64 x 64 x 4 = 16384, asked for
        // twice over.
        EXPECT_EQ(m_losable.roomAsked, std::vector<u32>{2 * 16384u});
        auto* texture = reinterpret_cast<Texture*>(proxy->GetEngineTexture());
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, u32(kTEXFMT_8888));
        auto* surface = static_cast<D3D9::IDirect3DTexture9*>(texture->DeviceObject());
        D3D9::D3DLOCKED_RECT locked;
        ASSERT_EQ(surface->LockRect(0, &locked, nullptr, 0), D3D9::D3D_OK);
        // The last pixel of the last row, found with the surface's own pitch, which may be wider
        // than 256 bytes. It is right only if every row before it was placed correctly.
        const u8* last = static_cast<const u8*>(locked.pBits) + size_t(63) * u32(locked.Pitch) + 63 * 4;
        EXPECT_EQ(std::memcmp(last, c.first, 4), 0);
        (void)surface->UnlockRect(0);
        proxy->Release();
        // Plays the proxy's release now, so one case's texture does not linger into the next.
        m_recorder->Flush();
    }
}

TEST_F(FlashRecorderDrawTest, AResetDropsTheRingsAndBringsEveryDynamicTextureBackEmpty)
{
    GTexture* proxy = m_recorder->CreateTexture();
    ChangeRecord handler;
    proxy->AddChangeHandler(&handler);
    ASSERT_TRUE(proxy->InitTexture(16, 16, GTexture::Format_A8, 1, 0, 0));
    auto* engine = reinterpret_cast<Texture*>(static_cast<GTextureLW*>(proxy)->GetEngineTexture());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->format, u32(kTEXFMT_A8));
    EXPECT_EQ(engine->flags & 0x8040u, 0x8040u);
    FlashRenderSnapshotImpl* frame = RecordShape(proxy);
    EXPECT_TRUE(frame->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    frame->Release();
    GTextureGenericImpl* real = m_recorder->GetTexture(static_cast<GTextureLW*>(proxy)->GetHandle());
    ASSERT_NE(real, nullptr);
    const u8 row[4] = {9, 9, 9, 9};
    // Puts 9 into the system copy, so the zero read after the reset shows that the copy was really
    // cleared.
    real->UpdateRect(0, 0, 4, 1, row);
    EXPECT_TRUE(handler.events.empty()); // added after the binding was played

    // Before the reset: the handlers hear that the contents are lost, the rings go and drawing
    // does nothing.
    EndScene();
    m_recorder->OnDeviceLost();
    EXPECT_EQ(handler.events.back(), GTexture::ChangeHandler::Event_DataLost);
    EXPECT_TRUE(m_renderer->IsInactive());
    EXPECT_FALSE(m_drawDevice.HasBuffers());
    BeginScene();
    frame = RecordShape();
    // The device itself still works here; it is the inactive renderer that keeps the log empty.
    Draws().clear();
    (void)frame->Render(GraphicsFlashDrawDevice::ContextOf(m_context));
    EXPECT_TRUE(Draws().empty());
    frame->Release();

    // After it: the rings again, the dynamic copy zeroed, the handlers told, and frames draw.
    m_recorder->OnDeviceReset();
    EXPECT_TRUE(m_drawDevice.HasBuffers());
    EXPECT_EQ(handler.events.back(), GTexture::ChangeHandler::Event_DataChange);
    EXPECT_EQ(real->GetSystemCopy()[0], 0u);
    frame = RecordShape();
    Draws().clear();
    EXPECT_TRUE(frame->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    EXPECT_EQ(Draws().size(), 1u);
    frame->Release();

    // The device's own reset runs both around it: the device refuses a reset while a ring of
    // the default pool is alive (the fixture's tear-down fails on any refusal).
    EndScene();
    // Lambdas without captures, because the callbacks are plain function pointers; the recorder
    // travels as the void pointer instead.
    const auto before = [](void* recorder) { static_cast<GFxRendererWrapperLW*>(recorder)->OnDeviceLost(); };
    const auto after = [](void* recorder) { static_cast<GFxRendererWrapperLW*>(recorder)->OnDeviceReset(); };
    m_manager->ResetCallbacks().Add(ResetCallback{before, after, m_recorder});
    m_manager->ResetDevice(m_manager->GetDevice()->WindowedSettings());
    // Removed as soon as the reset is over, since the manager outlives the recorder the callback
    // points to.
    m_manager->RemoveResetCallback(m_recorder, before, after);
    EXPECT_FALSE(m_renderer->IsInactive());
    BeginScene();
    frame = RecordShape();
    Draws().clear();
    EXPECT_TRUE(frame->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    EXPECT_EQ(Draws().size(), 1u);
    frame->Release();
    proxy->Release();
}

TEST_F(FlashRecorderDrawTest, ADroppedTextureIsReleasedOnceTheFrameThatDroppedItHasPlayed)
{
    const auto liveTextures = [this]
    {
        // Purging first takes out textures nobody uses, so a texture still counted is one that
        // something holds.
        m_manager->PurgeUnusedTextures();
        return Gfx::Core::Get().LiveCount(Gfx::ObjectType::Texture);
    };
    const u32 before = liveTextures();
    GTexture* proxy = m_recorder->CreateTexture();
    ASSERT_TRUE(proxy->InitTexture(32, 32, GTexture::Format_A8, 1, 0, 0));
    FlashRenderSnapshotImpl* drawn = RecordShape(proxy);
    EXPECT_TRUE(drawn->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    drawn->Release();
    proxy->Release(); // the kit lets it go while the renderer lives
    // Recorded after the proxy was let go, so this frame carries the release. The texture must
    // last until then, because frames closed earlier may still draw with it.
    FlashRenderSnapshotImpl* dropping = RecordShape();
    EXPECT_EQ(liveTextures(), before + 1) << "still drawn with until the frame plays";
    EXPECT_TRUE(dropping->Render(GraphicsFlashDrawDevice::ContextOf(m_context)));
    // The count falls before the snapshot is released, so it is the playing of the frame that
    // frees the texture.
    EXPECT_EQ(liveTextures(), before);
    EXPECT_EQ(m_recorder->GetLiveTextureCount(), 0u);
    EXPECT_EQ(m_renderer->GetTextureCount(), 0u);
    dropping->Release();
}

TEST_F(FlashRecorderDrawTest, ReleasingEveryTextureDetachesThemAndSendsEvent2)
{
    GTexture* proxy = m_recorder->CreateTexture();
    ChangeRecord handler;
    proxy->AddChangeHandler(&handler);
    ASSERT_TRUE(proxy->InitTexture(8, 8, GTexture::Format_A8, 1, 0, 0));
    // Plays the texture's creation without drawing a frame, which is enough to enter it in the
    // renderer's list.
    m_recorder->Flush();
    EXPECT_EQ(m_renderer->GetTextureCount(), 1u);
    m_renderer->ReleaseAllTextures();
    EXPECT_EQ(m_renderer->GetTextureCount(), 0u);
    EXPECT_EQ(handler.events.back(), GTexture::ChangeHandler::Event_RendererReleased);
    // The recorder still holds the object after the renderer has let go of it. It remains valid to
    // call but has no engine texture and refuses to be initialised again.
    GTextureGenericImpl* real = m_recorder->GetTexture(static_cast<GTextureLW*>(proxy)->GetHandle());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->GetEngineTexture(), nullptr);
    EXPECT_FALSE(real->InitFromEngineTexture(nullptr)); // detached
    proxy->Release();
}
} // namespace
