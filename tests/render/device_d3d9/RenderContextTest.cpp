#include "render/device_d3d9/RenderContext.h"

#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/EffectState.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/device_d3d9/ShaderVarSetters.h"
#include "render/records/Texture.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tools/FxPackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace D3D9;

namespace
{
constexpr u32 kPosition2D = 18;
constexpr u32 kRowSkinning = 29; // g_bSkinning
constexpr u32 kRowAlbedo = 402;  // g_txAlbedo
constexpr u32 kRowCelShaded = 350; // g_bCelShaded, a float

// One technique with a switch on g_bSkinning: off draws pass A (camera at c0, screen size at
// c4, the albedo texture on stage 3 with a sampler asking for anisotropy 16), on draws pass B
// (camera at c8, no sampler).
FxPackWriter::Pack ContextPack()
{
    FxPackWriter::Pack pack;
    FxPackWriter::Sampler aniso{"s_Aniso"};
    aniso.anisotropy = 16;
    pack.samplers.push_back(aniso);
    pack.variables.push_back({"g_mCamWorldToProject", "", 1, 4});
    pack.variables.push_back({"g_vScreenSize", "", 1, 1});
    pack.variables.push_back({"g_txAlbedo", "s_Aniso", 2, 1});
    pack.variables.push_back({"g_avSkinningMatrices", "", 1, 7}); // room for two 3-register matrices
    pack.variables.push_back({"g_bCelShaded", "", 1, 1});
    FxPackWriter::Shader vsA;
    vsA.label = "Ctx/A";
    vsA.constants = {{0, 0, 0xFFFF}, {1, 4, 0xFFFF}};
    FxPackWriter::Shader vsB;
    vsB.label = "Ctx/B";
    vsB.constants = {{0, 8, 0xFFFF}};
    FxPackWriter::Shader psA;
    psA.label = "Ctx/A";
    psA.samplers = {{2, 3, 0}};
    psA.samplerMask = 0x8;
    FxPackWriter::Shader psB;
    psB.label = "Ctx/B";
    pack.vertexShaders = {vsA, vsB};
    pack.pixelShaders = {psA, psB};
    pack.passes.push_back({"A", 0, 0, FxPackWriter::DefaultStates()});
    pack.passes.push_back({"B", 1, 1, FxPackWriter::DefaultStates()});
    pack.techniques.push_back({"CtxTechnique", {"g_bSkinning"}, 0, -1});
    return pack;
}

class RenderContextTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        CreateManager(320, 240);
        std::vector<u8> bytes;
        FxPackWriter::Build(ContextPack(), bytes);
        EffectLibrary* library = m_manager->GetDevice()->GetEffectLibrary();
        ASSERT_TRUE(library->LoadPack(bytes.data(), bytes.size(), "ctx.fxo", m_manager->GetD3DDevice()));
        library->RegisterTechniques(*m_manager->GetDevice());
        m_context = m_manager->CreateRenderContext();
        ASSERT_NE(m_context, nullptr);
    }
    void TearDown() override
    {
        m_manager->DestroyRenderContext(m_context);
        ManagerTest::TearDown();
    }

    // Begins the scene and makes the technique current.
    void Begin()
    {
        ASSERT_TRUE(m_context->BeginScene());
        m_context->SetRenderTarget(m_manager->GetBackBufferTexture(), m_manager->GetBackBufferDepth(), true);
        m_context->BindGeometry(m_manager->GetStandardVertexDeclaration(kPosition2D), m_manager->GetScreenQuadVertices(),
                                m_manager->GetScreenQuadIndices());
        m_context->SelectTechnique(ShaderCache::Find("CtxTechnique"));
        m_context->ApplyTechnique();
        ASSERT_TRUE(m_context->TechniqueValid());
    }

    // The device calls one draw made, by kind.
    Gfx::Counters Draw()
    {
        const Gfx::Counters before = Gfx::Core::Get().Current().counters;
        m_context->DrawPrimitive(kPRIM_TriangleList, 1, 0);
        Gfx::Counters after = Gfx::Core::Get().Current().counters;
        after.constantCalls -= before.constantCalls;
        after.constantRegisters -= before.constantRegisters;
        after.renderStateCalls -= before.renderStateCalls;
        after.textureCalls -= before.textureCalls;
        after.samplerStateCalls -= before.samplerStateCalls;
        after.shaderCalls -= before.shaderCalls;
        after.draws -= before.draws;
        return after;
    }

    IDirect3DBaseTexture9* StageTexture(u32 stage)
    {
        IDirect3DBaseTexture9* bound = nullptr;
        EXPECT_EQ(m_device->GetTexture(stage, &bound), D3D_OK);
        if (bound)
            bound->Release();
        return bound;
    }

    RenderContext* m_context = nullptr;
};

TEST_F(RenderContextTest, UnchangedDrawsSendNothingAndChangesSendOnlyThemselves)
{
    Begin();
    const float camera[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, 3, 0};
    ShaderVars::SetMatrix(*m_context, ShaderVars::kCamWorldToProject, camera);
    Gfx::Counters first = Draw();
    EXPECT_EQ(first.draws, 1u);
    EXPECT_EQ(first.shaderCalls, 2u);
    EXPECT_EQ(first.constantCalls, 2u); // camera and screen size
    EXPECT_EQ(std::memcmp(m_device->VertexConstants(), camera, sizeof(camera)), 0);
    EXPECT_EQ(m_device->VertexConstants()[16], 320.0f); // g_vScreenSize at c4 from the back buffer

    // A second draw with no setter between uploads nothing and, its pass block equal to the
    // device's, sets no render state.
    Gfx::Counters second = Draw();
    EXPECT_EQ(second.draws, 1u);
    EXPECT_EQ(second.constantCalls + second.renderStateCalls + second.textureCalls + second.shaderCalls, 0u);

    // The same value again marks nothing; a new one uploads that variable alone.
    ShaderVars::SetMatrix(*m_context, ShaderVars::kCamWorldToProject, camera);
    EXPECT_EQ(Draw().constantCalls, 0u);
    float moved[16];
    std::memcpy(moved, camera, sizeof(moved));
    moved[12] = 5.0f;
    ShaderVars::SetMatrix(*m_context, ShaderVars::kCamWorldToProject, moved);
    Gfx::Counters third = Draw();
    EXPECT_EQ(third.constantCalls, 1u);
    EXPECT_EQ(third.constantRegisters, 4u);

    // Turning the switch on selects pass B, which keeps the camera in c8: uploaded again there.
    ShaderVars::SetBool(*m_context, kRowSkinning, true);
    m_context->ApplyTechnique();
    Gfx::Counters fourth = Draw();
    EXPECT_EQ(fourth.constantCalls, 1u);
    EXPECT_EQ(m_device->VertexConstants()[8 * 4 + 12], 5.0f);
    m_manager->EndScene();
}

TEST_F(RenderContextTest, SamplersCapAnisotropyAndStagesEmptyWhenUnusedOrReleased)
{
    Texture* texture = m_manager->CreatePooledTarget(16, 16, kTEXFMT_8888, kTEXFLAG_RenderTarget);
    ASSERT_NE(texture, nullptr);
    Begin();
    ShaderVars::SetTexture(*m_context, kRowAlbedo, texture);
    Draw();
    EXPECT_EQ(StageTexture(3), texture->DeviceObject());
    DWORD anisotropy = 0;
    m_device->GetSamplerState(3, D3DSAMP_MAXANISOTROPY, &anisotropy);
    EXPECT_EQ(anisotropy, 4u);
    EXPECT_EQ(Draw().textureCalls, 0u);

    // Releasing the target empties stage 3 on the device and in the context's records.
    m_manager->ReleaseTexture(texture, true);
    EXPECT_EQ(StageTexture(3), nullptr);
    EXPECT_FALSE(m_context->Effects().PixelSampler(3).bound);
    EXPECT_EQ(m_context->Effects().PixelSampler(3).texture, nullptr);
    EXPECT_EQ(m_context->Effects().PixelSamplerMask() & 0x8, 0u);

    // After invalidation the stages the next pass does not use get an empty texture once.
    m_context->Effects().Invalidate();
    Gfx::Counters cleared = Draw();
    EXPECT_EQ(cleared.textureCalls, 20u); // stage 3 (its slot is empty), the 15 unused and the 4 vertex stages
    EXPECT_EQ(Draw().textureCalls, 0u);
    m_manager->EndScene();
    m_manager->PurgeUnusedTextures();
}

TEST_F(RenderContextTest, TargetsSizeTheViewportAndTheScreenVariables)
{
    Texture* reversed = m_manager->CreatePooledTarget(48, 24, kTEXFMT_D24FS8,
                                                        kTEXFLAG_RenderTarget | kTEXFLAG_DepthStencil);
    ASSERT_NE(reversed, nullptr);
    ASSERT_NE(reversed->DeviceObject(), nullptr);
    const EffectVarSlot& screen = m_context->Effects().Slot(ShaderVars::kScreenSize);
    const float* size = reinterpret_cast<const float*>(screen.registers);

    // Depth alone sizes viewport and scissor; a D24FS8 target flips the depth range.
    m_context->SetRenderTarget(nullptr, reversed, false);
    D3DVIEWPORT9 viewport;
    m_device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 48u);
    EXPECT_EQ(viewport.Height, 24u);
    EXPECT_EQ(viewport.MinZ, 1.0f);
    EXPECT_EQ(viewport.MaxZ, 0.0f);
    RECT scissor;
    m_device->GetScissorRect(&scissor);
    EXPECT_EQ(scissor.right, 48);
    EXPECT_EQ(size[0], 48.0f);
    EXPECT_EQ(size[3], 1.0f / 24.0f);

    // Nothing bound: viewport and scissor stay, both size variables become zero.
    m_context->SetRenderTarget(nullptr, nullptr, false);
    m_device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 48u);
    EXPECT_EQ(m_context->Viewport().right, 48);
    for (u32 row : {u32(ShaderVars::kScreenSize), u32(ShaderVars::kWindowSize)})
    {
        const float* v = reinterpret_cast<const float*>(m_context->Effects().Slot(row).registers);
        if (v) // the window size has no storage: no loaded effect uses it
        {
            EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0.0f);
        }
    }

    // Stencil presets need a depth target: without one, mode 1 disables the test.
    m_context->SetStencilMode(5, 1);
    EXPECT_EQ(m_context->DeviceState().wanted[10], 0);
    m_context->SetRenderTarget(m_manager->GetBackBufferTexture(), m_manager->GetBackBufferDepth(), false);
    m_context->SetStencilMode(5, 1);
    EXPECT_EQ(m_context->DeviceState().wanted[10], 1);
    EXPECT_EQ(m_context->DeviceState().wanted[11], 5);
    m_manager->ReleaseTexture(reversed, true);
    m_manager->PurgeUnusedTextures();
}

TEST_F(RenderContextTest, DepthBiasSurvivesCameraChanges)
{
    const float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, 0, 0, 2, 4};
    ShaderVars::SetMatrix(*m_context, ShaderVars::kCamWorldToProject, camera);
    m_context->SetDepthBias(0.25f);
    const float* uploaded =
        reinterpret_cast<const float*>(m_context->Effects().Slot(ShaderVars::kCamWorldToProject).registers);
    // Column 3 (z) gains bias x column 4 (w); the other columns stay.
    EXPECT_EQ(uploaded[2 * 4 + 2], 0.5f + 0.25f * 1.0f);
    EXPECT_EQ(uploaded[3 * 4 + 2], 2.0f + 0.25f * 4.0f);
    EXPECT_EQ(uploaded[3 * 4 + 3], 4.0f);
    // A new camera keeps the bias.
    ShaderVars::SetMatrix(*m_context, ShaderVars::kCamWorldToProject, camera);
    EXPECT_EQ(uploaded[3 * 4 + 2], 3.0f);
    m_context->SetDepthBias(0.0f);
    EXPECT_EQ(uploaded[3 * 4 + 2], 2.0f);
}

TEST_F(RenderContextTest, SettersStoreByKindAndMarkOnlyChanges)
{
    EffectState& effects = m_context->Effects();
    EffectVarSlot& cel = effects.Slot(kRowCelShaded); // a float that a bool setter may set
    cel.vsDirty = cel.psDirty = 0;
    ShaderVars::SetBool(*m_context, kRowCelShaded, true);
    float stored = 0.0f;
    std::memcpy(&stored, cel.registers, 4);
    EXPECT_EQ(stored, 1.0f);
    EXPECT_NE(cel.psDirty, 0);
    cel.vsDirty = cel.psDirty = 0;
    ShaderVars::SetBool(*m_context, kRowCelShaded, true);
    EXPECT_EQ(cel.vsDirty | cel.psDirty, 0);

    // An array copies no more than the slot holds.
    std::vector<float> big(64, 7.0f);
    ShaderVars::SetFloatArray(*m_context, ShaderVars::kScreenSize, big.data(), u32(big.size()));
    EXPECT_EQ(reinterpret_cast<const float*>(effects.Slot(ShaderVars::kScreenSize).registers)[3], 7.0f);

    // Skinning writes at most registers / 3 matrices; a bone past the palette is the identity.
    const float palette[2 * 12] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0};
    const u16 bones[] = {1, 9, 0, 0, 0};
    ShaderVars::SetSkinningMatrices(*m_context, palette, 2, bones, 5);
    const float* skin = reinterpret_cast<const float*>(effects.Slot(ShaderVars::kSkinningMatrices).registers);
    EXPECT_EQ(skin[0], 3.0f);
    EXPECT_EQ(skin[12], 1.0f);
    EXPECT_EQ(skin[24], 0.0f); // the seventh register is past the two matrices and untouched

    // Rows without storage or past the table, and textures on non-texture rows, are ignored.
    ShaderVars::SetFloat(*m_context, 5, 1.0f); // g_vCameraPosition: no loaded effect uses it
    EXPECT_EQ(effects.Slot(5).registers, nullptr);
    ShaderVars::SetFloat(*m_context, ShaderVars::kCount, 1.0f);
    ShaderVars::SetTexture(*m_context, ShaderVars::kScreenSize, m_manager->GetBackBufferTexture());
    EXPECT_EQ(effects.Slot(ShaderVars::kScreenSize).texture, nullptr);
}

TEST_F(RenderContextTest, ScenesBeginOnceForSeveralContextsAndNeedAValidTechnique)
{
    RenderContext* second = m_manager->CreateRenderContext();
    ASSERT_TRUE(m_context->BeginScene());
    ASSERT_TRUE(second->BeginScene());
    EXPECT_EQ(m_manager->CurrentRenderContext(), second);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.scenes, 1u);
    second->DrawPrimitive(kPRIM_TriangleList, 1, 0); // no technique: nothing happens
    second->SelectTechnique(ShaderCache::Get("NotAnEffect"));
    second->ApplyTechnique();
    EXPECT_FALSE(second->TechniqueValid());
    second->DrawScreenQuad();
    EXPECT_EQ(Gfx::Core::Get().Current().counters.draws, 0u);
    m_manager->EndScene();
    EXPECT_FALSE(m_device->InScene());
    m_manager->DestroyRenderContext(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(m_manager->RenderContexts().Count(), 1u);
}

TEST_F(RenderContextTest, ReleasingTheLibraryRestartsNewNameIdsAndEmptiesTheTechniqueTable)
{
    const ShaderId* technique = ShaderCache::Find("CtxTechnique");
    ASSERT_NE(technique, nullptr);
    EXPECT_EQ(technique->id, 296u); // the first name after the built-ins
    EXPECT_EQ(ShaderCache::Get("RenderMesh")->id, 0u);
    EXPECT_NE(m_manager->GetDevice()->FindTechnique(technique), 0u);
    m_manager->ReleaseEffectLibrary();
    EXPECT_EQ(m_manager->GetDevice()->FindTechnique(technique), 0u);
    EXPECT_EQ(ShaderCache::Get("AfterRelease")->id, 296u);
    EXPECT_EQ(technique->id, 296u); // records made before keep theirs
    m_context->SelectTechnique(technique);
    m_context->ApplyTechnique();
    EXPECT_FALSE(m_context->TechniqueValid());
}

TEST(PrimitiveTest, CountsFromIndicesByKind)
{
    struct Case
    {
        u32 kind, indices, primitives, deviceType;
    };
    const Case cases[] = {{kPRIM_LineList, 7, 3, D3DPT_LINELIST},         {kPRIM_LineStrip, 7, 6, D3DPT_LINESTRIP},
                          {kPRIM_TriangleList, 7, 2, D3DPT_TRIANGLELIST}, {kPRIM_TriangleStrip, 7, 5, D3DPT_TRIANGLESTRIP},
                          {kPRIM_TriangleFan, 7, 5, D3DPT_TRIANGLEFAN},   {kPRIM_TriangleStrip, 1, 0, D3DPT_TRIANGLESTRIP},
                          {5, 7, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(Primitive::CountFromIndices(c.kind, c.indices), c.primitives);
        EXPECT_EQ(Primitive::DeviceType(c.kind), c.deviceType);
    }
}
} // namespace

namespace
{
// The first texel of a level of a texture's device object, as the stand-in keeps it.
u32 FirstTexel(const Texture& texture, u32 face, u32 level)
{
    const auto* object = static_cast<const IDirect3DBaseTexture9*>(texture.DeviceObject());
    const Gfx::PixelStore::Level* stored = object ? object->Store().Get(face, level) : nullptr;
    u32 texel = 0;
    if (stored && stored->bytes.size() >= 4)
        std::memcpy(&texel, stored->bytes.data(), 4);
    return texel;
}

TEST_F(RenderContextTest, CopyToTargetFillsTheLevelOrFaceAskedAndNothingTheDestinationLacks)
{
    constexpr u32 kColour = 0xFF336699u;
    Texture* source = m_manager->CreatePooledTarget(8, 8, kTEXFMT_8888, kTEXFLAG_RenderTarget);
    Texture* target = m_manager->CreatePooledTarget(8, 8, kTEXFMT_8888, kTEXFLAG_RenderTarget);
    Texture* mipped = m_manager->CreateTexture(kTEXFMT_8888, 8, 8, 2, 0);
    Texture* cube = m_manager->CreateCubeTarget(1);
    ASSERT_TRUE(source && target && mipped && cube);
    ASSERT_TRUE(m_context->BeginScene());
    m_context->SetRenderTarget(source, nullptr, true);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, kColour, 1.0f, 0), D3D_OK);

    struct CopyCase
    {
        const char* name;
        Texture* destination;
        u32 face;
        u32 level;
        bool copied;
    };
    const CopyCase cases[] = {
        {"render target: stretched", target, 0, 0, true},
        {"plain texture, second level: filtered copy", mipped, 0, 1, true},
        {"cube face 5", cube, 5, 0, true},
        {"a level the target lacks", target, 0, 1, false},
        {"a face the plain texture lacks", mipped, 1, 0, false},
        {"a seventh cube face", cube, 6, 0, false},
    };
    for (const CopyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const u32 before = FirstTexel(*c.destination, c.face, c.level);
        m_context->CopyToTarget(*c.destination, c.face, *source, c.level);
        if (c.copied)
            EXPECT_EQ(FirstTexel(*c.destination, c.face, c.level), kColour);
        else
            EXPECT_EQ(FirstTexel(*c.destination, c.face, c.level), before);
    }
    m_manager->EndScene();
    for (Texture* texture : {source, target, mipped, cube})
        m_manager->ReleaseTexture(texture, true);
    m_manager->PurgeUnusedTextures();
}
} // namespace
