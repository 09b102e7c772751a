// The scene device of the Direct3D 11 layer, through which the renderer's passes draw: a render
// context of its own, the back buffer's records as targets, clears of a colour word, techniques by
// name, the built-in full-screen triangle and the variable writes of the passes.

#include "render/device_d3d11/Dx11SceneDevice.h"

#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/records/Texture.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"
#include "tools/Dx11PackWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
class Dx11SceneDeviceTest : public Dx11TestDevice
{
protected:
    Dx11SceneDeviceTest()
    {
        VertexFormats::Init();
        Dx11PackContents contents;
        Dx11PackContents::Shader vertex;
        vertex.bytecode = "vs_scene";
        Dx11PackContents::Shader pixel;
        pixel.bytecode = "ps_scene";
        pixel.samplers = {0};
        pixel.bindings = {"g_txSourceA"};
        contents.samplers = {D3D11::D3D11_SAMPLER_DESC()};
        contents.vertexShaders = {vertex};
        contents.pixelShaders = {pixel};
        contents.permutations.resize(1);
        contents.techniques = {{"QuillSceneDeviceTest", 0, {}}};
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack = writer.Write(contents);
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "scene", Device()));
        EXPECT_EQ(m_scene.BeginFrame(), SceneDevice::FrameStart::NewDevice);
    }

    size_t DrawCount() const { return Gfx::Core::Get().Current().draws.size(); }
    Dx11RenderContext* SceneContext() const { return m_scene.Context(); }
    void BindBackBuffer()
    {
        ::Texture* const colour[4] = {m_manager->GetBackBufferTexture()};
        m_scene.SetRenderTargets(colour, m_manager->GetBackBufferDepthTexture(), true);
    }

    Dx11SceneDevice m_scene;
};

TEST_F(Dx11SceneDeviceTest, FramesDrawOnAContextOfTheirOwnWithTheBackBufferRecordsAsTargets)
{
    // The fixture's context is not the scene device's.
    ASSERT_NE(m_scene.Context(), nullptr);
    EXPECT_NE(m_scene.Context(), m_context);
    Dx11RenderContext* const ownContext = m_scene.Context();
    EXPECT_EQ(m_scene.BeginFrame(), SceneDevice::FrameStart::SameDevice);
    EXPECT_EQ(m_scene.Context(), ownContext);
    ASSERT_TRUE(m_scene.BeginScene());
    EXPECT_EQ(m_manager->GetCurrentContext(), ownContext);

    // The back buffer's records bind the manager's targets; no record binds nothing.
    m_scene.SetRenderTargets(nullptr, nullptr, true);
    EXPECT_EQ(SceneContext()->ColourTarget(0), nullptr);
    BindBackBuffer();
    EXPECT_EQ(SceneContext()->ColourTarget(0), m_manager->GetBackBuffer());
    EXPECT_EQ(SceneContext()->DepthTarget(), m_manager->GetBackBufferDepth());

    // Colour, depth and stencil each only where asked.
    const u32 before = Gfx::Core::Get().Current().counters.clears;
    m_scene.Clear(true, false, false, 0xFF336699u);
    m_scene.Clear(false, true, true, 0u);
    m_scene.Clear(false, false, false, 0u);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, before + 2);

    // A scissored viewport keeps its rectangle; without the scissor it is the whole target.
    m_scene.SetViewport(10, 20, 100, 50, true);
    const s32* viewport = SceneContext()->Viewport();
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[3], 50);

    m_scene.EndScene();
    EXPECT_EQ(m_manager->GetCurrentContext(), nullptr);
}

TEST_F(Dx11SceneDeviceTest, TechniquesByNameEnableTheDrawsThatFollow)
{
    ASSERT_TRUE(m_scene.BeginScene());
    BindBackBuffer();

    EXPECT_FALSE(m_scene.ApplyTechnique("QuillNoSuchTechnique", -1));
    EXPECT_FALSE(SceneContext()->drawingEnabled);
    m_scene.DrawScreenQuad(true);
    EXPECT_EQ(DrawCount(), 0u);

    ASSERT_TRUE(m_scene.ApplyTechnique("QuillSceneDeviceTest", int(Dx11RenderStateBlock::kBlendAdditive)));
    EXPECT_TRUE(SceneContext()->drawingEnabled);
    EXPECT_NE(SceneContext()->Permutation(), nullptr);
    EXPECT_TRUE(SceneContext()->WantedState().blend.RenderTarget[0].BlendEnable);
    // Over the whole target the screen quad is the context's own full-screen triangle; over a
    // rectangle of it, the context's quad with its index buffer, four indices as a strip. Each is
    // made once; the stream owner is left clear for the next draw.
    const size_t before = DrawCount();
    m_scene.DrawScreenQuad(true);
    m_scene.DrawScreenQuad(true);
    ASSERT_EQ(DrawCount(), before + 2);
    const Gfx::DrawRecord draw = Gfx::Core::Get().Current().draws.back();
    EXPECT_FALSE(draw.indexed);
    EXPECT_EQ(draw.primitiveCount, 1u);
    EXPECT_EQ(draw.vertexCount, 3u);
    EXPECT_EQ(draw.vertexLabel, "vs_scene");
    EXPECT_EQ(SceneContext()->streamOwner, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        m_scene.DrawScreenQuad(false);
        const Gfx::DrawRecord quad = Gfx::Core::Get().Current().draws.back();
        EXPECT_TRUE(quad.indexed);
        EXPECT_EQ(quad.primitiveType, u32(D3D11::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
        EXPECT_EQ(quad.vertexCount, 4u); // indices
        EXPECT_EQ(quad.streams[0].stride, 8u);
        EXPECT_NE(quad.streams[0].object, draw.streams[0].object);
        EXPECT_EQ(SceneContext()->streamOwner, nullptr);
    }
    ASSERT_EQ(DrawCount(), before + 4);

    EXPECT_FALSE(m_scene.ApplyTechnique(nullptr, -1));
    m_scene.DrawScreenQuad(true);
    m_scene.DrawScreenQuad(false);
    EXPECT_EQ(DrawCount(), before + 4);
    m_scene.EndScene();
}

TEST_F(Dx11SceneDeviceTest, ValueWritesReachTheContextsVariables)
{
    const u32 fog = u32(ShaderVars::Find("g_vFogColor"));
    const float colour[3] = {0.25f, 0.5f, 0.75f};
    SceneContext()->Vars().ClearDirty();
    m_scene.SetFloats(fog, colour, 3);
    EXPECT_TRUE(SceneContext()->Vars().IsDirty(fog));
    EXPECT_EQ(std::memcmp(SceneContext()->Vars().Value(fog), colour, sizeof(colour)), 0);

    // The camera matrix keeps the depth bias, as the other layer's does.
    mat4 camera;
    m_scene.SetDepthBias(0.5f);
    m_scene.SetMatrix(ShaderVars::kCamWorldToProject, &camera.m[0][0]);
    float stored[16];
    std::memcpy(stored, SceneContext()->Vars().Value(ShaderVars::kCamWorldToProject), sizeof(stored));
    EXPECT_FLOAT_EQ(stored[14], 0.5f);

    const u32 flag = u32(ShaderVars::Find("g_bDepthAsColor"));
    m_scene.SetBool(flag, true);
    EXPECT_EQ(SceneContext()->Vars().Value(flag)[0], 1u);
    m_scene.SetBool(flag, false);
    EXPECT_EQ(SceneContext()->Vars().Value(flag)[0], 0u);
}
// Every pass step clears through the scene device: the depth to 0 on the reversed depth format
// (kTEXFMT_D24FS8) and to 1 on any other, the stencil to 0, each only where the step asks; a
// stencil-only clear (the deferred lights' second sweep) leaves the depth.
TEST_F(Dx11SceneDeviceTest, DepthClearsToZeroOnTheReversedFormatAndToOneOnAnyOther)
{
    ASSERT_TRUE(m_scene.BeginScene());
    ::Texture* reversed = m_manager->CreateTexture(kTEXFMT_D24FS8, 16, 16, 1, 0x22);
    ::Texture* plain = m_manager->CreateTexture(kTEXFMT_D24S8, 16, 16, 1, 0x22);
    ::Texture* colour = m_manager->CreateTexture(kTEXFMT_8888, 16, 16, 1, 0x2);
    const struct
    {
        ::Texture* depth;
        bool withColour;
        float cleared;
    } cases[] = {{reversed, false, 0.0f}, {plain, false, 1.0f}, {reversed, true, 0.0f}, {plain, true, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.depth->format << (c.withColour ? " with colour" : ""));
        const Dx11GraphicsManager::Target* depth = Dx11TextureInternal::TargetOf(c.depth);
        ASSERT_NE(depth, nullptr);
        Gfx::PixelStore::Level* texels = depth->texture->Store().Get(0, 0);
        Immediate()->ClearDepthStencilView(depth->depthView, D3D11::D3D11_CLEAR_DEPTH | D3D11::D3D11_CLEAR_STENCIL,
                                           0.5f, 7);
        ::Texture* const targets[4] = {c.withColour ? colour : nullptr};
        m_scene.SetRenderTargets(targets, c.depth, true);
        m_scene.Clear(c.withColour, false, true, 0xFF000000u);
        EXPECT_EQ(texels->depth[0], 0.5f);
        EXPECT_EQ(texels->stencil[0], 0u);
        m_scene.Clear(c.withColour, true, true, 0xFF000000u);
        EXPECT_EQ(texels->depth[0], c.cleared);
        EXPECT_EQ(texels->depth[16 * 16 - 1], c.cleared);
    }
    m_scene.SetRenderTargets(nullptr, nullptr, true);
    for (::Texture* texture : {reversed, plain, colour})
        m_manager->ReleaseTexture(texture, true);
    m_scene.EndScene();
}

// The scene graph's end: its scene device's context lets go of the textures, streams and index
// buffer it left bound, and the manager has no current context.
TEST_F(Dx11SceneDeviceTest, ItsEndLeavesNothingBoundToTheDevice)
{
    VertexFormats::Init();
    ::Texture* texture = m_manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    static const u16 kIndices[3] = {0, 1, 2};
    Dx11BufferDesc desc;
    desc.data = kIndices;
    desc.count = 3;
    Dx11IndexBuffer* indices = m_manager->Buffers().CreateIndexBuffer(desc, MemoryTag::Mesh);
    ASSERT_NE(indices, nullptr);
    {
        Dx11SceneDevice scene;
        ASSERT_EQ(scene.BeginFrame(), SceneDevice::FrameStart::NewDevice);
        ASSERT_TRUE(scene.BeginScene());
        ::Texture* const colour[4] = {m_manager->GetBackBufferTexture()};
        scene.SetRenderTargets(colour, m_manager->GetBackBufferDepthTexture(), true);
        scene.SetTexture(u32(ShaderVars::Find("g_txSourceA")), texture);
        ASSERT_TRUE(scene.ApplyTechnique("QuillSceneDeviceTest", -1));
        scene.DrawScreenQuad(true);
        Dx11RenderContext* context = scene.Context();
        context->SetIndexBuffer(indices->device->buffer, false);
        context->BindStreams();
        ASSERT_NE(Immediate()->BoundResource(1, 0), nullptr);
        ASSERT_NE(Immediate()->BoundVertexBuffer(0), nullptr);
        ASSERT_NE(Immediate()->BoundIndexBuffer(), nullptr);
        EXPECT_EQ(m_manager->GetCurrentContext(), context);
    }
    for (u32 stage = 0; stage < 2; ++stage)
        for (u32 slot = 0; slot < 32; ++slot)
            EXPECT_EQ(Immediate()->BoundResource(stage, slot), nullptr) << stage << " " << slot;
    EXPECT_EQ(Immediate()->BoundVertexBuffer(0), nullptr);
    EXPECT_EQ(Immediate()->BoundVertexBuffer(1), nullptr);
    EXPECT_EQ(Immediate()->BoundIndexBuffer(), nullptr);
    EXPECT_EQ(m_manager->GetCurrentContext(), nullptr);
    m_manager->ReleaseTexture(texture, true);
    m_manager->Buffers().DestroyIndexBuffer(indices);
}
} // namespace
