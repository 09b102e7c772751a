/*
 * Follows a decal from its projector to the device: AddDecal turns it into a snapshot in the
 * frame, Gather and BuildPassLists bring it into the decal pass, and Draw settles the material,
 * technique, texture and transparency. The tests run the whole scene lists or draw one snapshot
 * through DrawDecal, then read the outcome from the draw log, counting from its size beforehand.
 * Tests with real materials register local objects as runtime rows after Rs_Init and detach them
 * before Rs_Shutdown.
 */
#include "render/DecalSnapshot.h"
#include "core/Memory.h"
#include "render/DecalProjector.h"
#include "render/LightEntry.h"
#include "render/Renderer.h"
#include "render/records/DeviceRsManager.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/records/Material.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/render/RendererFixture.h"

#include <string>
#include <vector>

namespace
{
class DecalSnapshotTest : public RendererFixture
{
protected:
    // The decal shaders sample the albedo in slot 0.
    static constexpr const char* kDecalPack = "sampler s_Linear\nvariable g_txAlbedo texture 1 s_Linear\n"
                                              "vshader V\npshader RenderDecal s:g_txAlbedo:0:0\n"
                                              "pshader RenderDecalSoft s:g_txAlbedo:0:0\n"
                                              "pass P0 0 0\npass P0 0 1\n"
                                              "technique RenderDecal 0\ntechnique RenderDecalSoft 1\n";

    // The pack supplies the two decal techniques the draws are checked for. Both views come from
    // one camera and must be built before a test calls AddDecal, which turns away a decal behind
    // that camera.
    void SetUp() override
    {
        RendererFixture::SetUp();
        FxPackWriter::Pack pack;
        std::string error;
        ASSERT_TRUE(FxPackWriter::Parse(kDecalPack, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), "decal.fxo",
                                                                          m_manager->GetD3DDevice()));
        void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
        m_frame = new (block) SceneFrame();
        ASSERT_TRUE(m_frame->HasArena());
        RenderCamera camera;
        camera.width = 128.0f;
        camera.height = 72.0f;
        SceneView::Build(m_frame->cullView, camera, false);
        SceneView::Build(m_frame->renderView, camera, false);
    }

    void TearDown() override
    {
        SceneGraph::DestroyFrame(m_frame);
        RendererFixture::TearDown();
    }

    // A decal 10 units ahead, facing the camera.
    static DecalProjector DecalAhead(s32 material, float z = -10.0f)
    {
        DecalProjector decal;
        // The direction vector points along +Z, back at the camera. A positive z puts the decal
        // behind the camera, which one test uses to see it refused.
        decal.projection = DecalProjector::BuildMatrix(vec3{0.0f, 0.0f, z}, vec3{0.0f, 0.0f, 1.0f}, 2.0f, 2.0f, 0.0f);
        // Registered handles are u32 and are cast to s32 for this field. The tests register
        // nothing under -16, so a decal with that value has no material to draw with.
        decal.material = material;
        decal.opacity = 0.75f;
        return decal;
    }

    // The device object id of a texture record, as the draw log names it.
    static std::uint32_t DeviceId(const Texture* texture)
    {
        const D3D9::IUnknownObject* object = texture ? texture->DeviceObject() : nullptr;
        return object ? object->Id() : 0u;
    }

    // Draws one snapshot inside a scene of its own and returns the labels of just the draws it
    // added, by noting the log's size first. The checks are EXPECT ones because a gtest ASSERT
    // returns without a value, which a function with a result can't do.
    std::vector<std::string> DrawDecal(DecalSnapshot& snapshot)
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        context.BindTarget(PostProcess::Get()->Albedo(), PostProcess::Get()->SceneDepth());
        const size_t first = Gfx::Core::Get().Current().draws.size();
        snapshot.Draw(context, *m_frame);
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        return DrawLabels(first);
    }

    SceneFrame* m_frame = nullptr;
};

TEST_F(DecalSnapshotTest, ADecalKeepsGatherOrderAndStaysOutOfDepthAndLightPasses)
{
    // A plain snapshot starts with no key, far away, fully shown.
    DecalSnapshot plain;
    const RenderSnapshot& base = plain;
    EXPECT_EQ(base.sortKey, 0x7FFFFFFFFFFFFFFFll);
    EXPECT_EQ(base.nearKey, 0x7FFFFFFFFFFFFFFFll);
    EXPECT_EQ(base.distance, 1e9f);
    EXPECT_EQ(plain.material, DecalSnapshot::kNoMaterial);

    DecalSnapshot* decal = m_frame->AddDecal(DecalAhead(-16));
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->flags, 0x880u); // decal and transparent: no depth draw, no local lights
    // The key is 0 although the decal lies 10 units away, so distance plays no part in the order
    // of decals.
    EXPECT_EQ(decal->sortKey, 0);
    EXPECT_EQ(decal->nearKey, 0);
    EXPECT_FLOAT_EQ(decal->opacity, 0.75f);
    EXPECT_EQ(m_frame->owning[SceneFrame::kDecalAndAmbient].Count(), 1u);
    // Behind the camera nothing enters.
    EXPECT_EQ(m_frame->AddDecal(DecalAhead(-16, 10.0f)), nullptr);

    // Gather has to run before BuildPassLists for the decal to reach its list. Its transparent
    // flag does not put it in the transparent list as well, where it would be drawn a second time.
    decal->Gather(*m_frame, m_frame->renderView, nullptr, m_frame->arena);
    Renderer::BuildPassLists(*m_frame);
    EXPECT_EQ(m_frame->passes[SceneFrame::kDecals].Count(), 1u);
    EXPECT_TRUE(m_frame->passes[SceneFrame::kTransparent].IsEmpty());
    EXPECT_TRUE(m_frame->passes[SceneFrame::kDynamicDepth].IsEmpty());

    // A copy keeps the placement, the material and the light slots.
    const PointLightEntry light;
    // The slot holds a pointer, so the copy must name this very light entry, not an equal one.
    decal->pointLights[0] = &light;
    const auto* copy = static_cast<const DecalSnapshot*>(decal->Clone(*m_frame));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform, decal->transform);
    EXPECT_EQ(copy->material, decal->material);
    EXPECT_EQ(copy->pointLights[0], &light);
    EXPECT_EQ(copy->flags, 0x880u);
}

TEST_F(DecalSnapshotTest, ADecalShaderDrawsItsOwnMaterialAndAnyOtherACopyWithTheDecalTechnique)
{
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    // One material names a decal shader, the other a mesh shader. Both are locals registered by
    // address, so their rows are detached before they go out of scope.
    Material soft;
    soft.SetShaderName("RenderDecalSoft");
    Material mesh;
    mesh.SetShaderName("RenderMesh");
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::Material);
    const u32 softHandle = RuntimeRows::Register(type, &soft);
    const u32 meshHandle = RuntimeRows::Register(type, &mesh);

    DecalSnapshot* own = m_frame->AddDecal(DecalAhead(s32(softHandle)));
    DecalSnapshot* copied = m_frame->AddDecal(DecalAhead(s32(meshHandle)));
    DecalSnapshot* unloaded = m_frame->AddDecal(DecalAhead(-16));
    ASSERT_TRUE(own && copied && unloaded);
    // The order of these draws matters: the first must leave materialCopies empty before the
    // second adds its single copy.
    EXPECT_EQ(DrawDecal(*own), (std::vector<std::string>{"RenderDecalSoft"}));
    EXPECT_TRUE(m_frame->materialCopies.IsEmpty());
    EXPECT_EQ(DrawDecal(*copied), (std::vector<std::string>{"RenderDecal"}));
    ASSERT_EQ(m_frame->materialCopies.Count(), 1u);
    EXPECT_STREQ(mesh.GetShaderName(), "RenderMesh"); // the material itself is left alone
    EXPECT_TRUE(DrawDecal(*unloaded).empty());

    RuntimeRows::Detach(softHandle);
    RuntimeRows::Detach(meshHandle);
    Rs_Shutdown();
}

TEST_F(DecalSnapshotTest, TheDecalPassKeepsTheAlbedosAlphaAndGivesTheWriteMaskBack)
{
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    Material decalMaterial;
    decalMaterial.SetShaderName("RenderDecal");
    const u32 handle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Material), &decalMaterial);
    DecalSnapshot* decal = m_frame->AddDecal(DecalAhead(s32(handle)));
    ASSERT_NE(decal, nullptr);
    decal->Gather(*m_frame, m_frame->renderView, nullptr, m_frame->arena);
    Renderer::BuildPassLists(*m_frame);
    ASSERT_EQ(m_frame->passes[SceneFrame::kDecals].Count(), 1u);

    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
    context.BindTarget(PostProcess::Get()->SceneColour(), PostProcess::Get()->SceneDepth());
    // A reference to the live log, so its size grows with each draw; first, after and the final
    // size mark off the two ranges compared below.
    const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
    const size_t first = draws.size();
    // The scene colour is bound when this starts. The decal pass draws into the albedo instead,
    // and the extra draw below shows that both the target and the write mask are back afterwards.
    Renderer::RenderSceneLists(context, *m_frame);
    // The same decal drawn again once the pass is over writes every channel its pass writes.
    const size_t after = draws.size();
    decal->Draw(context, *m_frame);
    EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
    struct Case
    {
        const char* name;
        size_t from;
        size_t to;
        u32 mask;
        const Texture* target;
    };
    // Direct3D 9 write masks are red 1, green 2, blue 4 and alpha 8: 1 + 2 + 4 = 7 leaves the
    // albedo's alpha alone, and 15 writes all four channels.
    const Case cases[] = {{"in the decal pass", first, after, 7u, PostProcess::Get()->Albedo()},
                          {"after it", after, draws.size(), 15u, PostProcess::Get()->SceneColour()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        size_t decals = 0;
        // The scene lists may add other draws to the range, so only decal draws are compared. The
        // count of exactly one afterwards keeps a case from passing with no match.
        for (size_t i = c.from; i < c.to; ++i)
            if (draws[i].pixelLabel == "RenderDecal")
            {
                ++decals;
                EXPECT_EQ(draws[i].colourWriteMask, c.mask);
                EXPECT_EQ(draws[i].targets[0], DeviceId(c.target));
            }
        EXPECT_EQ(decals, 1u);
    }

    RuntimeRows::Detach(handle);
    Rs_Shutdown();
}

TEST_F(DecalSnapshotTest, ADecalBindsItsMaterialsTextureAndFadesThroughItsTransparency)
{
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    SceneDrawContext& context = m_graph->GetContext();
    // Two different textures, so that the id in the draw log tells which one was bound.
    Texture* own = context.GrayTexture();
    Texture* other = context.BlackTexture();
    const RsTypeDescriptor* textureType = &Rs_BuiltinType(RsBuiltinType::Texture);
    const u32 ownHandle = RuntimeRows::Register(textureType, own);
    Material decalMaterial;
    decalMaterial.SetShaderName("RenderDecal");
    // The material refers to the texture by handle, so the texture's row is registered first and
    // detached last.
    decalMaterial.textures[0] = RsRef<Texture>(RsHandle(ownHandle));
    const u32 materialHandle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Material), &decalMaterial);

    // Whatever the draw before left in the slot, the decal samples its own texture; its strength
    // scales the material's transparency.
    for (const float strength : {1.0f, 0.4f})
    {
        // Set again for each strength: otherwise the second round could find the right texture
        // left over from the first and prove nothing.
        context.SetTexture(SceneDrawContext::Row("g_txAlbedo"), other);
        DecalProjector projector = DecalAhead(s32(materialHandle));
        projector.opacity = strength;
        DecalSnapshot* decal = m_frame->AddDecal(projector);
        ASSERT_NE(decal, nullptr);
        const size_t first = Gfx::Core::Get().Current().draws.size();
        // Fatal on a mismatch, since the next line reads the log at first and needs that draw to
        // exist.
        ASSERT_EQ(DrawDecal(*decal), (std::vector<std::string>{"RenderDecal"}));
        const Gfx::DrawRecord& draw = Gfx::Core::Get().Current().draws[first];
        EXPECT_EQ(draw.textures[0], DeviceId(own)) << strength;
        // The scene device's render context is the manager's last one.
        const Array<RenderContext*>& contexts = GraphicsManager::Get()->RenderContexts();
        ASSERT_FALSE(contexts.IsEmpty());
        // At strength 0.4 the constant must be 0.4 times the material's own transparency; at 1 it
        // is the material's value unchanged.
        EXPECT_FLOAT_EQ(contexts[contexts.Count() - 1]->transparencyFloats[0],
                        strength * decalMaterial.GetTransparency());
    }

    RuntimeRows::Detach(materialHandle);
    RuntimeRows::Detach(ownHandle);
    Rs_Shutdown();
}
} // namespace
