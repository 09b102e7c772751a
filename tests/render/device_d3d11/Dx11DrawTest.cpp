// Draw submission on the Direct3D 11 device: render targets with their viewport, scissor and
// size constants, the shader-variable setters the device layer owns, stream binding, the
// primitive kinds of the draws and the clears of the bound targets, read back from the software
// device's draw log.

#include "core/Matrix.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace D3D11;
using Texture = Dx11RenderContext::Texture;

// Tests drive m_context and read the outcome in two places: the shader-variable rows through
// Floats, and the device's log and counters through Gfx::Core. Counters run on between calls, so a
// test notes the value before a step and compares the difference.
class Dx11DrawTest : public Dx11TestDevice
{
protected:
    ~Dx11DrawTest() override
    {
        for (ID3D11Buffer* buffer : m_buffers)
            buffer->Release();
        if (m_context)
        {
            // The streams and the index buffer are emptied and BindStreams passes that on, so the
            // device is not left with this test's buffers bound.
            m_context->SetVertexStream(nullptr, 0, nullptr, 0, 0);
            m_context->SetVertexStream(nullptr, 1, nullptr, 0, 0);
            m_context->SetIndexBuffer(nullptr, false);
            m_context->BindStreams();
        }
    }

    ID3D11Buffer* MakeBuffer(u32 bytes, u32 binding)
    {
        D3D11_BUFFER_DESC desc;
        desc.ByteWidth = bytes;
        desc.BindFlags = binding;
        ID3D11Buffer* buffer = nullptr;
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and cannot be used
        // in a function that returns one.
        EXPECT_EQ(Device()->CreateBuffer(&desc, nullptr, &buffer), S_OK);
        m_buffers.push_back(buffer);
        return buffer;
    }
    // Needs at least one logged draw, since back() on an empty vector is undefined. The reference
    // is good until the next draw, which may move the log's storage.
    const Gfx::DrawRecord& LastDraw() const { return Gfx::Core::Get().Current().draws.back(); }
    size_t DrawCount() const { return Gfx::Core::Get().Current().draws.size(); }
    // The row is a variable's index in ShaderVars. A matrix is read as 16 floats from the returned
    // pointer, so m[3][2] is float 14.
    const float* Floats(u32 row) const { return reinterpret_cast<const float*>(m_context->Vars().Value(row)); }

    std::vector<ID3D11Buffer*> m_buffers;
};

TEST_F(Dx11DrawTest, TargetsSetViewportScissorAndSizeConstants)
{
    ID3D11DeviceContext* immediate = Immediate();
    Texture* colour = MakeTarget(128, 64);
    Texture* second = MakeTarget(32, 16);
    Texture* depth = MakeTarget(256, 256, 21);
    // Empty slots may lie between bound ones. The count below is 2, the number of targets, and not
    // 3, the highest slot in use plus one.
    const Texture* targets[4] = {colour, nullptr, second, nullptr};
    m_context->SetRenderTargets(targets, depth, false);
    EXPECT_EQ(m_context->ColourTargetCount(), 2u);
    // The last colour target gives the size; the first one the screen-size constants.
    EXPECT_EQ(immediate->BoundViewport().Width, 32.0f);
    EXPECT_EQ(immediate->BoundScissor().bottom, 16);
    // The row holds the width and height in components 0 and 1, and component 3 is one over the
    // height. Both values here come from the 128 by 64 target in slot 0.
    const float* screen = Floats(ShaderVars::kScreenSize);
    EXPECT_EQ(screen[0], 128.0f);
    EXPECT_EQ(screen[3], 1.0f / 64.0f);
    // The window size follows the back buffer, although that is not among the targets bound here.
    const float* window = Floats(ShaderVars::kWindowSize);
    EXPECT_EQ(window[0], float(m_manager->GetBackBuffer()->width));

    // The same targets again send nothing; force sends them.
    const u64 calls = Gfx::Core::Get().Current().counters.targetCalls;
    m_context->SetRenderTargets(targets, depth, false);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.targetCalls, calls);
    m_context->SetRenderTargets(targets, depth, true);
    // One more call for two colour targets and a depth target: they go to the device together.
    EXPECT_EQ(Gfx::Core::Get().Current().counters.targetCalls, calls + 1);

    // A depth target alone sizes everything; a reversed one flips the depth range.
    Texture* reversed = MakeTarget(200, 100, Dx11RenderContext::kTexFormatD24FS8);
    m_context->SetRenderTargets(nullptr, reversed, false);
    EXPECT_EQ(immediate->BoundViewport().Width, 200.0f);
    // Reversed depth is expressed through the viewport, with near at 1 and far at 0. Binding the
    // ordinary depth target further down must put 0 to 1 back.
    EXPECT_EQ(immediate->BoundViewport().MinDepth, 1.0f);
    EXPECT_EQ(immediate->BoundViewport().MaxDepth, 0.0f);
    EXPECT_EQ(immediate->BoundScissor().right, 200);
    EXPECT_EQ(Floats(ShaderVars::kScreenSize)[1], 100.0f);
    EXPECT_TRUE(m_context->IsDepthReversed());
    m_context->SetRenderTargets(nullptr, depth, false);
    EXPECT_EQ(immediate->BoundViewport().MinDepth, 0.0f);
    EXPECT_EQ(immediate->BoundViewport().MaxDepth, 1.0f);

    // Halves of split targets, and nothing bound at all.
    struct Case
    {
        u32 flags;
        float width, height;
    };
    // The target is 128 by 64. Flag 0x20000 together with 0x4 halves the width to 64, and 0x40000
    // with 0x4 halves the height to 32. Without 0x4, 0x20000 changes nothing.
    const Case cases[] = {{0x4 | 0x20000, 64, 64}, {0x4 | 0x40000, 128, 32}, {0x20000, 128, 64}};
    for (const Case& c : cases)
    {
        colour->flags = c.flags;
        const Texture* one[4] = {colour};
        // Forced, because from the second case on the texture pointer is the one already bound and
        // just its flags differ; an unforced call would be taken for a repeat.
        m_context->SetRenderTargets(one, nullptr, true);
        EXPECT_EQ(Floats(ShaderVars::kScreenSize)[0], c.width) << c.flags;
        EXPECT_EQ(Floats(ShaderVars::kScreenSize)[1], c.height) << c.flags;
    }
    // With nothing bound even the window size goes to zero, though the back buffer still exists.
    m_context->SetRenderTargets(nullptr, nullptr, false);
    for (u32 row : {ShaderVars::kScreenSize, ShaderVars::kWindowSize})
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(Floats(row)[i], 0.0f);
}

TEST_F(Dx11DrawTest, PrimitiveKindsStreamsAndTheDrawingFlag)
{
    ID3D11Buffer* vertices = MakeBuffer(4096, D3D11_BIND_VERTEX_BUFFER);
    ID3D11Buffer* extra = MakeBuffer(4096, D3D11_BIND_VERTEX_BUFFER);
    ID3D11Buffer* indices = MakeBuffer(4096, D3D11_BIND_INDEX_BUFFER);
    // A stride of 32 and a first vertex of 10 give the byte offset 320 that the draws must show.
    m_context->SetVertexStream(this, 0, vertices, 32, 10);
    m_context->SetVertexStream(this, 1, extra, 8, 0);
    m_context->SetIndexBuffer(indices, true);

    struct Case
    {
        s32 kind;
        u32 topology;
        u32 indices; // for 5 primitives
    };
    // For n primitives a line list takes 2n indices, a line strip n + 1, a triangle list 3n and a
    // triangle strip n + 2. With n = 5 that is 10, 6, 15 and 7. Kinds outside 0 to 3 still log a
    // draw, as a triangle list of no indices. The strip is repeated at the end to show that such a
    // kind does not stick.
    const Case cases[] = {
        {0, D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 10},     {1, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, 6},
        {2, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 15}, {3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 7},
        {4, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 0},  {-2, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 0},
        {3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const size_t before = DrawCount();
        // Five primitives from index 2, with 3 added to each index as the base vertex.
        m_context->DrawIndexedPrimitive(c.kind, 5, 2, 3);
        // Stops here if nothing was logged, as LastDraw would otherwise return the draw of an
        // earlier case.
        ASSERT_EQ(DrawCount(), before + 1);
        const Gfx::DrawRecord& draw = LastDraw();
        EXPECT_TRUE(draw.indexed);
        EXPECT_EQ(draw.primitiveType, c.topology);
        EXPECT_EQ(draw.vertexCount, c.indices);
        EXPECT_EQ(draw.start, 2u);
        EXPECT_EQ(draw.baseVertex, 3u);
        EXPECT_EQ(draw.indices, indices->Id());
        EXPECT_EQ(draw.streams[0].object, vertices->Id());
        EXPECT_EQ(draw.streams[0].stride, 32u);
        EXPECT_EQ(draw.streams[0].offset, 320u);
        EXPECT_EQ(draw.streams[1].object, extra->Id());
        EXPECT_EQ(draw.targets[0], m_manager->GetBackBuffer()->texture->Id());
        EXPECT_EQ(draw.depth, m_manager->GetBackBufferDepth()->texture->Id());
    }

    // A first stream alone unbinds the second one of the earlier draw.
    m_context->SetVertexStream(this, 1, nullptr, 0, 0);
    // Each quad is an instance of one four-vertex strip, so six quads are 4 vertices and 6
    // instances and need no index buffer.
    m_context->DrawInstancedQuads(6);
    EXPECT_FALSE(LastDraw().indexed);
    EXPECT_EQ(LastDraw().primitiveType, u32(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
    EXPECT_EQ(LastDraw().vertexCount, 4u);
    EXPECT_EQ(LastDraw().instances, 6u);
    EXPECT_EQ(LastDraw().streams[1].object, 0u);
    m_context->DrawFullScreenTriangle();
    EXPECT_EQ(LastDraw().primitiveType, u32(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    EXPECT_EQ(LastDraw().vertexCount, 3u);

    // The draws send the render state too; with drawing disabled nothing reaches the device.
    EXPECT_NE(Immediate()->BoundRasterizerState(), nullptr);
    m_context->drawingEnabled = false;
    const size_t before = DrawCount();
    m_context->DrawIndexedPrimitive(2, 1, 0, 0);
    m_context->DrawInstancedQuads(1);
    m_context->DrawFullScreenTriangle();
    EXPECT_EQ(DrawCount(), before);
}

TEST_F(Dx11DrawTest, ClearsReachEveryBoundTargetAndADepthTargetOnlyWhenOneIsBound)
{
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const u64 before = Gfx::Core::Get().Current().counters.clears;
    // The back buffer and its depth target are bound.
    m_context->ClearTargets(white, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, before + 2);
    // A null colour skips the colour targets, which leaves the stencil clear alone.
    m_context->ClearTargets(nullptr, D3D11_CLEAR_STENCIL);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, before + 3);
    const Texture* colour[4] = {m_manager->GetBackBuffer(), nullptr, nullptr, nullptr};
    m_context->SetRenderTargets(colour, nullptr, true);
    // The depth flag has no effect without a depth target, so the count rises by the colour clear
    // alone.
    m_context->ClearTargets(white, D3D11_CLEAR_DEPTH);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, before + 4);
    m_context->SetRenderTargets(colour, m_manager->GetBackBufferDepth(), true);
}

TEST_F(Dx11DrawTest, CameraMatrixKeepsItsDepthOffset)
{
    mat4 camera = mat4::RotationY(30.0f);
    // The translation and the m[2][3] term make the product with the offset matrix change more
    // than one element, so adding the offset to a single float would not pass.
    camera.m[3][0] = 5.0f;
    camera.m[2][3] = 1.0f;
    m_context->SetMatrix(ShaderVars::kCamWorldToProject, camera);
    EXPECT_EQ(std::memcmp(Floats(ShaderVars::kCamWorldToProject), &camera.m[0][0], 64), 0);

    m_context->SetDepthOffset(0.25f);
    mat4 offset;
    offset.m[3][2] = 0.25f;
    const mat4 expected = camera * offset;
    EXPECT_EQ(std::memcmp(Floats(ShaderVars::kCamWorldToProject), &expected.m[0][0], 64), 0);
    // The offset goes into the shader variable and not into the stored camera. A later offset
    // therefore starts from the plain matrix and does not add up with the one before.
    EXPECT_EQ(m_context->ViewProjection(), camera);

    // The same offset again writes nothing; a new camera keeps the offset.
    m_context->Vars().ClearDirty();
    m_context->SetDepthOffset(0.25f);
    // The value would be the same whether or not it was written again, so the dirty mark is what
    // tells the two apart.
    EXPECT_FALSE(m_context->Vars().IsDirty(ShaderVars::kCamWorldToProject));
    // With an identity camera the product is the offset matrix itself, and m[3][2] is float 14.
    m_context->SetMatrix(ShaderVars::kCamWorldToProject, mat4::Identity());
    EXPECT_EQ(Floats(ShaderVars::kCamWorldToProject)[14], 0.25f);
}

TEST_F(Dx11DrawTest, SkinningBoundsAndLightingConstants)
{
    // Two bones of 12 floats: bone 0 holds 1 to 12 and bone 1 holds 13 to 24.
    float palette[2 * 12];
    for (u32 i = 0; i < 24; ++i)
        palette[i] = float(i + 1);
    // The list picks palette entries in the order the shader sees them. Entry 1 comes first, 5
    // lies outside the palette of two and becomes an identity, and 0 comes last. Each takes 48
    // bytes.
    const u16 bones[3] = {1, 5, 0};
    m_context->SetSkinningMatrices(palette, 2, bones, 3);
    const float* skin = Floats(ShaderVars::kSkinningMatrices);
    EXPECT_EQ(std::memcmp(skin, palette + 12, 48), 0);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(skin + 12, identity, 48), 0);
    EXPECT_EQ(std::memcmp(skin + 24, palette, 48), 0);
    // More bones than the variable holds: the rest are dropped, nothing past it is written.
    const float next = Floats(ShaderVars::kSkinningMatrices + 1)[0];
    u16 many[40] = {};
    m_context->SetSkinningMatrices(palette, 2, many, 40);
    EXPECT_EQ(Floats(ShaderVars::kSkinningMatrices + 1)[0], next);

    m_context->worldToCamWorld.m[3][0] = 1.0f;
    // The box from (0, 0, 0) to (2, 4, 6) has its centre at (1, 2, 3), and the range is half its
    // size, also (1, 2, 3). The compressed matrix scales by that range and then moves by the
    // centre plus the camera-world translation, so its x translation is 1 + 1 = 2 and its y
    // translation 2 + 0 = 2.
    m_context->SetBoundsConstants(Box3({0, 0, 0}, {2, 4, 6}), mat4::Identity());
    const float* centre = Floats(ShaderVars::kSubsetCenter);
    const float* range = Floats(ShaderVars::kSubsetRange);
    EXPECT_EQ(centre[0], 1.0f);
    EXPECT_EQ(centre[2], 3.0f);
    EXPECT_EQ(range[1], 2.0f);
    const float* model = Floats(ShaderVars::kModelToCamWorld);
    EXPECT_EQ(model[12], 1.0f);
    const float* compressed = Floats(ShaderVars::kCompressedToCamWorld);
    EXPECT_EQ(compressed[0], 1.0f);
    EXPECT_EQ(compressed[5], 2.0f);
    EXPECT_EQ(compressed[10], 3.0f);
    EXPECT_EQ(compressed[12], 2.0f); // the centre, then the camera-world move
    EXPECT_EQ(compressed[13], 2.0f);

    // Nine coefficients per colour, one colour after another: red from 0, green from 9, blue from
    // 18.
    float sh[27] = {};
    sh[0] = 1.0f;      // red L0
    sh[9 + 1] = 2.0f;  // green L1
    sh[18 + 8] = 4.0f; // blue L8
    sh[6] = 1.0f;      // red L6
    m_context->SetSHLighting(sh);
    const u32 shA = u32(ShaderVars::Find("g_vSHLightA_r"));
    // Red L6 enters twice: its factor 0.07884789 is taken off the constant term here, giving about
    // 0.2032, and three times that factor, 0.23654368, appears in the B row below.
    EXPECT_FLOAT_EQ(Floats(shA)[3], 0.28209478f - 0.07884789f);
    EXPECT_FLOAT_EQ(Floats(u32(ShaderVars::Find("g_vSHLightA_g")))[1], -0.32573497f * 2.0f);
    EXPECT_FLOAT_EQ(Floats(u32(ShaderVars::Find("g_vSHLightB_r")))[2], 0.2365436777472496f);
    EXPECT_FLOAT_EQ(Floats(u32(ShaderVars::Find("g_vSHLightC_rgb")))[2], 0.13656855f * 4.0f);
    m_context->ClearSHLighting();
    EXPECT_EQ(Floats(shA)[3], 0.0f);
}

TEST_F(Dx11DrawTest, TexturesAndTheBackBufferRelease)
{
    const u32 sourceA = u32(ShaderVars::Find("g_txSourceA"));
    const u32 sourceB = u32(ShaderVars::Find("g_txSourceB"));
    Texture* colour = MakeTarget(16, 16);
    Texture* other = MakeTarget(16, 16);
    m_context->Vars().SetTexture(sourceA, colour);
    m_context->Vars().SetTexture(sourceB, other);
    // Reset by hand, so that the flag found set afterwards comes from UnbindTexture and not from
    // the two calls above.
    m_context->Vars().texturesChanged = false;
    // Unbinding goes by texture and not by row: it clears the variable that holds this texture and
    // leaves the other one.
    m_context->UnbindTexture(colour);
    EXPECT_EQ(m_context->Vars().TextureAt(sourceA), nullptr);
    EXPECT_EQ(m_context->Vars().TextureAt(sourceB), other);
    EXPECT_TRUE(m_context->Vars().texturesChanged);
    m_context->Vars().SetTexture(ShaderVars::kScreenSize, colour); // not a texture row
    EXPECT_EQ(m_context->Vars().TextureAt(ShaderVars::kScreenSize), nullptr);

    // Releasing the back buffer leaves the contexts without targets, textures and streams.
    ID3D11Buffer* vertices = MakeBuffer(256, D3D11_BIND_VERTEX_BUFFER);
    m_context->SetVertexStream(this, 0, vertices, 16, 0);
    // The draw sends the vertex stream to the device first; without it the null check on the bound
    // vertex buffer below would prove little.
    m_context->DrawFullScreenTriangle();
    const u32 generation = m_context->Vars().generation;
    m_manager->ReleaseBackBufferTargets();
    EXPECT_EQ(m_context->ColourTarget(0), nullptr);
    EXPECT_EQ(m_context->DepthTarget(), nullptr);
    EXPECT_EQ(m_context->Vars().TextureAt(sourceB), nullptr);
    // The release must move the generation on and leave it odd.
    EXPECT_EQ(m_context->Vars().generation % 2, 1u);
    EXPECT_GT(m_context->Vars().generation, generation);
    EXPECT_EQ(Immediate()->BoundVertexBuffer(0), nullptr);
    EXPECT_EQ(Immediate()->BoundIndexBuffer(), nullptr);
    // Gives the manager its back buffer targets again before the fixture is torn down.
    m_manager->CreateBackBufferTargets();
}
} // namespace
