/*
 * Draws through the scene's draw context on the software device and checks the recorded draws:
 * which shaders ran, which targets were bound and which constants arrived. Each test loads small
 * effect packs whose shader labels identify the technique or variant that was picked. The device
 * records draws only within a begun scene here, and shader variables are set before the technique
 * is applied. The last test stands apart from the fixture and runs the same calls with no device
 * layer registered.
 */
#include "render/SceneDrawContext.h"

#include "platform/gfx/D3D9Device.h"
#include "render/PostProcess.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/Material.h"
#include "render/records/MeshDrawParams.h"
#include "tests/render/RendererFixture.h"

#include <cstring>

namespace
{
// Eight variants of one technique over three switches, each with a vertex shader of its own
// label, reading six point-shadow matrices from c0 (24 registers).
constexpr const char* kSwitchPack = "variable g_avPointShadowMatrices float 24\n"
                                    "variable g_bSkinning bool 1\nvariable g_bNormalMap bool 1\n"
                                    "variable g_bDepth bool 1\n"
                                    "vshader Switch/V0 c:g_avPointShadowMatrices:0\n"
                                    "vshader Switch/V1 c:g_avPointShadowMatrices:0\n"
                                    "vshader Switch/V2 c:g_avPointShadowMatrices:0\n"
                                    "vshader Switch/V3 c:g_avPointShadowMatrices:0\n"
                                    "vshader Switch/V4 c:g_avPointShadowMatrices:0\n"
                                    "vshader Switch/V5 c:g_avPointShadowMatrices:0\n"
                                    "vshader Switch/V6 c:g_avPointShadowMatrices:0\n"
                                    "vshader Switch/V7 c:g_avPointShadowMatrices:0\n"
                                    "pshader Switch/P\n"
                                    "pass P0 0 0\npass P1 1 0\npass P2 2 0\npass P3 3 0\n"
                                    "pass P4 4 0\npass P5 5 0\npass P6 6 0\npass P7 7 0\n"
                                    "technique Switch 0 g_bSkinning g_bNormalMap g_bDepth\n";

class SceneDrawContextTest : public RendererFixture
{
protected:
    // The pack goes into the device's effect library, which exists only once the base set-up has
    // created the device.
    void SetUp() override
    {
        RendererFixture::SetUp();
        LoadPackText(kSwitchPack, "switch.fxo");
    }
};

// A hair material with a depth pre-pass draws it into the post-processing object's depth-as-colour
// target with its depth target, with the depth technique, before its colour into the bound target.
TEST_F(SceneDrawContextTest, HairDrawsItsDepthPrePassIntoTheScreenDepthTargetsBeforeItsColour)
{
    // Both techniques share one vertex shader and differ in the pixel shader, so the pixel label
    // alone tells the depth draw from the colour draw.
    LoadPackText("vshader H\npshader RenderHair\npshader RenderMesh\npass P0 0 0\npass P0 0 1\n"
                 "technique RenderHair 0\ntechnique RenderMesh 1\n",
                 "hair.fxo");
    Material hair;
    hair.SetShaderName("RenderHair");
    hair.SetBlendMode(4);
    hair.SetFlag(Material::kFlagDepthPrepass, true);
    const Material* materials[1] = {&hair};
    MeshDrawParams params;
    params.subsetMaterials = materials;
    params.subsetMaterialCount = 1;
    // Any mesh would do; this one is made by the renderer itself, so the test needs no mesh
    // resource.
    const Mesh* mesh = m_graph->DecalVolume();
    ASSERT_NE(mesh, nullptr);
    const PostProcess& post = *PostProcess::Get();
    // Gives 0 for a null texture or one without a device object, so the comparisons below never
    // read through a null pointer.
    auto id = [](const Texture* texture) {
        return texture && texture->DeviceObject() ? texture->DeviceObject()->Id() : 0u;
    };

    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
    context.BindTarget(post.SceneColour(), post.SceneDepth());
    // A reference to the live list, which grows as draws are recorded. The test keeps an index
    // into it, because growth may move the records and leave a saved pointer dangling.
    const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
    const size_t first = draws.size();
    context.DrawMesh(*mesh, params);
    EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
    ASSERT_EQ(draws.size() - first, 2u);
    EXPECT_EQ(draws[first].pixelLabel, "RenderMesh");
    EXPECT_EQ(draws[first].targets[0], id(post.LinearDepth()));
    EXPECT_EQ(draws[first + 1].pixelLabel, "RenderHair");
    EXPECT_EQ(draws[first + 1].targets[0], id(post.SceneColour()));
    // Both draws share one depth target; only the colour target changes between them.
    EXPECT_EQ(draws[first + 1].depth, draws[first].depth);
}

// The switches choose the variant (true, false, true: the technique's first + 5), and an array
// variable of 24 registers reaches the device whole.
TEST_F(SceneDrawContextTest, SwitchesChooseTheVariantAndMatrixArraysArriveWhole)
{
    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_TRUE(context.BeginScene());
    context.BindTarget(m_manager->GetBackBufferTexture(), m_manager->GetBackBufferDepth(), true);
    mat4 faces[6];
    for (u32 i = 0; i < 6; ++i)
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                faces[i].m[r][c] = float(i * 16 + r * 4 + c);
    context.SetMatrixArray(SceneDrawContext::Row("g_avPointShadowMatrices"), faces, 6);
    context.SetBool(SceneDrawContext::Row("g_bSkinning"), true);
    context.SetBool(SceneDrawContext::Row("g_bNormalMap"), false);
    context.SetBool(SceneDrawContext::Row("g_bDepth"), true);
    // The switches have to be set by now, as their values select the variant. The two outer ones
    // count 1 and 4 in either order and the middle one, worth 2, is off: 1 + 4 = 5, hence the
    // label V5.
    ASSERT_TRUE(context.ApplyTechnique("Switch"));
    context.DrawScreenQuad(true);
    const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().vertexLabel, "Switch/V5");
    // The pack places the array at c0, so the comparison starts at the first constant. It covers
    // 24 registers of 16 bytes, 384 bytes in all.
    EXPECT_EQ(std::memcmp(m_manager->GetD3DDevice()->VertexConstants(), faces, sizeof(faces)), 0);
    context.EndScene();
}
} // namespace

namespace
{
// A program that registered no device layer has no device: nothing is made, a draw context's
// frames find no device and draw nothing, and presenting reports no loss.
TEST(UnregisteredDeviceLayer, MakesAndDrawsNothing)
{
    // Takes away any layer that an earlier test in the same program may have registered.
    RenderDevice::Set(nullptr);
    RenderDevice& device = RenderDevice::Get();
    EXPECT_FALSE(device.HasManager());
    EXPECT_FALSE(device.HasDevice());
    EXPECT_FALSE(device.CheckDevice());
    EXPECT_EQ(device.CreateTexture(0, 4, 4, 1, 0), nullptr);
    EXPECT_EQ(device.CreateMesh(), nullptr);
    EXPECT_EQ(device.ListedTextures(), nullptr);
    // Starting from -1 shows that the call really writes a size of 0 and doesn't just leave the
    // variable alone.
    s32 width = -1;
    s32 height = -1;
    device.GetRenderSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_FALSE(device.IsWideScreen());
    EXPECT_FALSE(device.ServeDisplayRequests(2, 1));
    EXPECT_TRUE(device.Present());

    SceneDrawContext context;
    context.BeginFrame();
    EXPECT_FALSE(context.BeginScene());
    EXPECT_FALSE(context.ApplyTechnique("ImageCopy", -1));
    // Nothing is returned here to check: the draw and the end of the scene only have to get
    // through without a device, even though BeginScene failed.
    context.DrawScreenQuad(true);
    context.EndScene();
}
} // namespace
