/*
 * Draws small quads through a render context and checks what reached the device: the recorded
 * draws, their render states and the shader constants. SetUp stacks the layers in order (a texture
 * pack on disk, the resource system, the manager, the test effects, an open scene) and TearDown
 * takes them down from the other end. A test gives a mesh its subsets with AddQuad, adjusts the
 * material or m_params, and calls Draw, which returns the records that call added. Registers reads
 * a variable's value as the context holds it, while m_device->VertexConstants() shows what was
 * last uploaded, and some tests depend on that difference.
 */
#include "platform/PlatformThread.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/EffectState.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/device_d3d9/ShaderVarSetters.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/MeshRsMgr.h"
#include "render/records/SHEnvironment.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/records/Texture.h"
#include "render/records/TextureRsMgr.h"
#include "render/records/VertexFormats.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tests/resources/PackFixture.h"
#include "tools/FxPackWriter.h"
#include "tools/StoredTextureWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace D3D9;

// Variables the test effects upload, by register: the camera (c0-c3), the compressed-position
// matrix (c4-c7), the specular vector (c8), the red SH vector (c9), 32 skinning matrices
// (c10-c105), the transparency floats (c106); the environment cube at pixel stage 0.
FxPackWriter::Pack MeshPack()
{
    // The order of the variables matters: shader bindings name them by index. Index 3 is
    // g_vSHLightA_r, so the binding {3, 9, ...} below puts it at c9. Inserting a variable in the
    // middle would shift the bindings behind it.
    FxPackWriter::Pack pack;
    pack.samplers.push_back(FxPackWriter::Sampler{"s_Env"});
    pack.variables.push_back({"g_mCamWorldToProject", "", 1, 4});
    pack.variables.push_back({"g_mCompressedToCamWorld", "", 1, 4});
    pack.variables.push_back({"g_vSpecularReflectance", "", 1, 1});
    pack.variables.push_back({"g_vSHLightA_r", "", 1, 1});
    pack.variables.push_back({"g_txEnvironmentCubemap", "s_Env", 2, 1});
    // 32 joints of three registers make 96, so a binding that starts at c10 ends at c105 and
    // leaves c106 free for the transparency floats.
    pack.variables.push_back({"g_avSkinningMatrices", "", 1, 96});
    // No shader below binds this variable (index 6). Its test therefore reads the value from the
    // context's slot and not from a device register.
    pack.variables.push_back({"g_vLayerStrengths", "", 1, 1});
    pack.variables.push_back({"g_vTransparencyFloats", "", 1, 1});
    // The loop makes one vertex and one pixel shader per label, so both lists hold Mesh at 0, Hair
    // at 1 and AmbMesh at 2. The passes below name their shaders by these numbers.
    for (const char* label : {"Mesh/P0", "Hair/P0", "AmbMesh/P0"})
    {
        FxPackWriter::Shader vs;
        vs.label = label;
        vs.constants = {{0, 0, 0xFFFF}, {1, 4, 0xFFFF}, {2, 8, 0xFFFF}, {3, 9, 0xFFFF}, {5, 10, 0xFFFF},
                        {7, 106, 0xFFFF}};
        FxPackWriter::Shader ps;
        ps.label = label;
        // Variable 4, the environment cube, at pixel stage 0 with sampler 0; bit 0 of the mask
        // stands for that stage.
        ps.samplers = {{4, 0, 0}};
        ps.samplerMask = 0x1;
        pack.vertexShaders.push_back(vs);
        pack.pixelShaders.push_back(ps);
    }
    // A technique names its first pass by index and, having no switches, owns exactly one:
    // RenderMesh takes pass 0, RenderHair pass 1 and RenderAmbMesh pass 2. The third pass is
    // pushed after the first technique, which changes nothing, as the numbering follows the pass
    // list alone.
    pack.passes.push_back({"P0", 0, 0, FxPackWriter::DefaultStates()});
    pack.passes.push_back({"P0", 1, 1, FxPackWriter::DefaultStates()});
    pack.techniques.push_back({"RenderMesh", {}, 0, -1});
    pack.passes.push_back({"P0", 2, 2, FxPackWriter::DefaultStates()});
    pack.techniques.push_back({"RenderHair", {}, 1, -1});
    pack.techniques.push_back({"RenderAmbMesh", {}, 2, -1});
    return pack;
}

// Makes a pack entry for a texture of the given size. A failed build is reported as a test failure
// with the writer's error, but the entry is still returned, so the caller goes on.
PackWriter::Entry StoredTextureEntry(const std::string& name, u32 size, u32 mips, bool cube)
{
    DdsWriter::Image image;
    image.width = image.height = size;
    image.mipCount = mips;
    image.cube = cube;
    PackWriter::Entry entry = MakeEntry(name, "Texture", "");
    std::string error;
    EXPECT_TRUE(StoredTextureWriter::Build(image, entry.tail, entry.data, error)) << error;
    return entry;
}

// A device made over a pack holding two of the common textures (White and the environment
// cube), with the test effects loaded and a context drawing into the back buffer.
class DrawMeshTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        PackWriter writer;
        writer.Add(StoredTextureEntry("Renderer/Textures/Common/White.Txtr", 4, 1, false));
        writer.Add(StoredTextureEntry("Renderer/Textures/Common/Default_Env.Txtr", 8, 4, true));
        // The pack has to be on disk before the resource system starts over that folder, and the
        // resource system has to run before the manager starts, since the manager's common
        // textures come from this pack.
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        StartResourceSystem(m_root.Path().c_str());
        CreateManager(64, 64);

        ShaderCache::RegisterBuiltIns();
        std::vector<u8> bytes;
        FxPackWriter::Build(MeshPack(), bytes);
        EffectLibrary* library = m_manager->GetDevice()->GetEffectLibrary();
        ASSERT_TRUE(library->LoadPack(bytes.data(), bytes.size(), "meshtest.fxo", m_manager->GetD3DDevice()));
        // Registering walks what the library holds, so the pack must be loaded first; materials
        // and ShaderCache::Get can then refer to the techniques by name.
        library->RegisterTechniques(*m_manager->GetDevice());
        m_context = m_manager->CreateRenderContext();
        ASSERT_TRUE(m_context->BeginScene());
        m_context->SetRenderTarget(m_manager->GetBackBufferTexture(), m_manager->GetBackBufferDepth(), true);
        // Materials name their effect's record, which the manager's start made.
        m_meshMaterial = std::make_unique<Material>();
        // m_params keeps a pointer to the m_materials array, so a test can put another material in
        // a slot later without touching m_params. Slots 1 to 3 start out null.
        m_materials[0] = m_meshMaterial.get();
        m_params.subsetMaterials = m_materials;
        m_params.subsetMaterialCount = 4;
    }
    void TearDown() override
    {
        // The order runs from user to owner: the scene and context first, then the meshes, which
        // the manager has to destroy, then unused textures, and last the manager itself. The
        // resource system outlives the manager.
        m_manager->EndScene();
        m_manager->DestroyRenderContext(m_context);
        for (Mesh*& mesh : m_meshes)
            m_manager->DestroyMesh(mesh);
        m_manager->PurgeUnusedTextures();
        GraphicsManager::Destroy(m_manager);
        // Cleared before the base class's TearDown runs, so that it does not meet a pointer to the
        // destroyed manager.
        m_manager = nullptr;
        StopResourceSystem();
        ManagerTest::TearDown();
    }

    // A Mesh_Compact subset of `vertices` vertices and two triangles, in material slot `material`.
    void AddQuad(Mesh& mesh, u32 vertices, Material* material, s8 depthBias = 0)
    {
        // The vertex contents are zeros because the tests look at draw records and constants, not
        // at pixels. The size comes from the format, so the array fits the count whatever the
        // vertex layout is.
        std::vector<u8> data(vertices * VertexFormats::Get(kVERTTYPE_Mesh_Compact)->Size(), 0);
        VertexBufferDescription vb;
        vb.vertexType = kVERTTYPE_Mesh_Compact;
        vb.count = vertices;
        vb.data = data.data();
        // Six indices make two triangles, the primitiveCount of 2 that the first test expects.
        // They reach vertices 0 to 3, so `vertices` must be at least 4; a larger count adds unused
        // vertices and serves as a tag that shows up in the record's vertexCount.
        static const u16 kQuad[6] = {0, 1, 2, 2, 1, 3};
        IndexBufferDescription ib;
        ib.is32 = 0;
        ib.count = 6;
        ib.primitiveType = kPRIM_TriangleList;
        ib.data = kQuad;
        const Box3 box(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f));
        MeshSubset* subset = mesh.AddSubset(box, Box3::GetBoundingSphere(box), material,
                                            m_manager->CreateVertexBuffer(MemoryTag::Mesh, vb),
                                            m_manager->CreateIndexBuffer(MemoryTag::Mesh, ib));
        ASSERT_NE(subset, nullptr);
        // A non-zero bias turns the subset into a decal, which an ordinary pass leaves out; the
        // default of 0 keeps it a normal subset.
        subset->depthBias = depthBias;
    }
    // The reference is to the mesh and not to the vector's element, so it stays good when a later
    // call makes m_meshes grow. TearDown destroys the mesh.
    Mesh& NewMesh()
    {
        m_meshes.push_back(m_manager->CreateMesh());
        return *m_meshes.back();
    }
    // The recorder's list keeps growing during a test, so the length before the call marks where
    // the new records begin: with 3 records before and 5 after, records 3 and 4 are returned. They
    // are copied, so a later draw cannot invalidate them.
    std::vector<Gfx::DrawRecord> Draw(const Mesh& mesh)
    {
        const size_t before = Gfx::Core::Get().Current().draws.size();
        m_context->DrawMesh(mesh, m_params);
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        return std::vector<Gfx::DrawRecord>(draws.begin() + std::ptrdiff_t(before), draws.end());
    }
    // The pointer leads to the slot's own storage, so it shows later changes without a new lookup.
    // The name must be a known row: Find answers -1 for others, and the cast would turn that into
    // a huge slot index.
    const float* Registers(const char* name)
    {
        return reinterpret_cast<const float*>(m_context->Effects().Slot(u32(ShaderVars::Find(name))).registers);
    }

    TempFolder m_root;
    RenderContext* m_context = nullptr;
    std::vector<Mesh*> m_meshes;
    std::unique_ptr<Material> m_meshMaterial;
    Material* m_materials[4] = {};
    MeshDrawParams m_params;
};

TEST_F(DrawMeshTest, ACompactQuadDrawsWithItsTechniqueBoxSpecularAndTheDefaultEnvironment)
{
    Mesh& mesh = NewMesh();
    AddQuad(mesh, 4, m_meshMaterial.get());
    // The range has half sizes (2, 2, 1) and its centre at (0, 2, 0). Those six numbers are
    // expected below, the scales on the matrix diagonal (elements 0, 5 and 10) and the centre in
    // its fourth row (12 to 14).
    mesh.positionRange = Box3(vec3(-2.0f, 0.0f, -1.0f), vec3(2.0f, 4.0f, 1.0f));
    m_meshMaterial->SetSpecularReflectance(0, 1.0f);

    const std::vector<Gfx::DrawRecord> draws = Draw(mesh);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexLabel, "Mesh/P0");
    EXPECT_EQ(draws[0].primitiveCount, 2u);
    // Compressed positions (-1..1) scale by the half range and move to the centre.
    const float* compressed = Registers("g_mCompressedToCamWorld");
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed[0], 2.0f);
    EXPECT_EQ(compressed[5], 2.0f);
    EXPECT_EQ(compressed[10], 1.0f);
    EXPECT_EQ(compressed[12], 0.0f);
    EXPECT_EQ(compressed[13], 2.0f);
    EXPECT_EQ(compressed[14], 0.0f);
    // Reflectance 1 without incandescence packs to 15 x 0.0625.
    const float* specular = Registers("g_vSpecularReflectance");
    EXPECT_EQ(specular[0], 1.0f);
    EXPECT_EQ(specular[3], 0.9375f);
    // No environment texture of its own: the manager's Default_Env, without lighting data.
    const Texture* environment = m_manager->GetCommonTexture(GraphicsManager::kCommonDefaultEnv);
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(m_context->Effects().Slot(u32(ShaderVars::Find("g_txEnvironmentCubemap"))).texture,
              environment->internal);
    // The default cube comes without lighting data, so the constant term of the red SH vector is
    // expected to be zero and not left from an earlier draw.
    EXPECT_EQ(Registers("g_vSHLightA_r")[3], 0.0f);
}

TEST_F(DrawMeshTest, IncandescenceAddsToThePackedSpecular)
{
    Mesh& mesh = NewMesh();
    AddQuad(mesh, 4, m_meshMaterial.get());
    m_meshMaterial->SetSpecularReflectance(0, 1.0f);
    m_meshMaterial->incandescence = 8.0f;
    ASSERT_EQ(Draw(mesh).size(), 1u);
    // Reflectance 1 keeps its 0.9375 and incandescence 8 adds 15/255, about 0.0588, for a total
    // near 0.9963. 15/255 has no exact float form, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(Registers("g_vSpecularReflectance")[3], 0.9375f + 15.0f / 255.0f);
}

TEST_F(DrawMeshTest, LayerStrengthsWithoutTheirTexturesFallToZeroOrTheLayerAlphaFloor)
{
    struct Case
    {
        const char* name;
        bool normal1UsesLayerAlpha;
        float layer1;
        float uploaded;
    };
    // Layer 1 ends at 0 when it has no texture, whatever strength was set. If the first normal map
    // reads the layer's alpha, the value stops at 0.001 instead, both for the missing texture and
    // for a strength of exactly zero.
    const Case cases[] = {
        {"no Layer1 texture", false, 0.5f, 0.0f},
        {"no Layer1 texture, normal map reads layer alpha", true, 0.5f, 0.001f},
        {"zero strength, normal map reads layer alpha", true, 0.0f, 0.001f},
    };
    Mesh& mesh = NewMesh();
    AddQuad(mesh, 4, m_meshMaterial.get());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The material is shared by the cases, so the flag is written in each of them, false
        // included; otherwise one case would inherit it from the one before.
        m_meshMaterial->SetFlag(Material::kFlagNormal1UseLayerAlpha, c.normal1UsesLayerAlpha);
        m_meshMaterial->SetLayerStrength(1, c.layer1);
        m_meshMaterial->SetLayerStrength(2, 0.5f);
        ASSERT_EQ(Draw(mesh).size(), 1u);
        const float* strengths = Registers("g_vLayerStrengths");
        ASSERT_NE(strengths, nullptr);
        EXPECT_EQ(strengths[0], c.uploaded);
        EXPECT_EQ(strengths[1], 0.0f); // no Layer2 texture either
    }
}

TEST_F(DrawMeshTest, TheTintMaskChoosesBetweenThePassMaskAndTheAlternateOne)
{
    // The default material is in passes 0x201, alternately 0x208.
    struct Case
    {
        const char* name;
        s32 contextMask;
        u32 tintMask;
        bool tinted;
        size_t draws;
    };
    // Where the tint's mask meets the context's, the alternate mask decides. Case 2: the tint
    // covers 0x001, and 0x001 & 0x208 is 0, so nothing is drawn. Case 3: 0x008 & 0x208 is 0x008,
    // one draw. In case 4 the tint's mask is 0, so the normal mask counts, and 0x008 & 0x201 is 0.
    const Case cases[] = {
        {"opaque pass, no tint", 0x001, 0, false, 1},
        {"opaque pass, tinted over it", 0x001, 0x001, true, 0},
        {"translucent pass, tinted over it", 0x008, 0x008, true, 1},
        {"translucent pass, untinted", 0x008, 0, true, 0},
    };
    Mesh& mesh = NewMesh();
    AddQuad(mesh, 4, m_meshMaterial.get());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeshDrawTint tint;
        tint.transparencyMask = c.tintMask;
        // The tint lives for one iteration, so the parameter is set anew before each draw; a null
        // pointer is the untinted case.
        m_params.tint = c.tinted ? &tint : nullptr;
        m_context->passMask = c.contextMask;
        EXPECT_EQ(Draw(mesh).size(), c.draws);
    }
}

TEST_F(DrawMeshTest, ADecalStepBiasesDepthForItsDrawAndRestoresIt)
{
    Mesh& mesh = NewMesh();
    AddQuad(mesh, 4, m_meshMaterial.get(), 3);
    // A decal subset waits for the decal pass.
    EXPECT_EQ(Draw(mesh).size(), 0u);
    // The same mesh and parameters now draw once, so the pass setting alone decides whether a
    // decal subset takes part.
    m_params.decalPass = 1;
    ASSERT_EQ(Draw(mesh).size(), 1u);
    // The camera matrix the draw uploaded (c0-c3) carries the bias in row 4, column 3.
    EXPECT_FLOAT_EQ(m_device->VertexConstants()[14], 0.00003f);
    EXPECT_EQ(m_context->DepthBias(), 0.0f);
    // The bias is 3 steps of 0.00001. Element 14 is the third component of c3 (3 x 4 + 2). The
    // device still holds the biased matrix from the draw, while the context's slot is back at 0,
    // so the next draw starts from an unbiased camera.
    EXPECT_EQ(Registers("g_mCamWorldToProject")[14], 0.0f);
}

TEST_F(DrawMeshTest, DoubleSidedHairDrawsBackFacesInReverseThenFrontFacesInOrder)
{
    Material hair;
    hair.SetShaderName("RenderHair");
    hair.SetFlag(Material::kFlagDoubleSided, true);
    Mesh& mesh = NewMesh();
    for (u32 vertices : {4u, 5u, 6u}) // the vertex count tells the subsets apart
        AddQuad(mesh, vertices, &hair);
    // m_params already points at this array, so writing the slot is enough to make the draw use
    // the hair material.
    m_materials[0] = &hair;

    const std::vector<Gfx::DrawRecord> draws = Draw(mesh);
    ASSERT_EQ(draws.size(), 6u);
    // Three subsets drawn twice: the first round runs from the last subset to the first (6, 5, 4)
    // and the second in mesh order (4, 5, 6), which the vertex counts reveal.
    const u32 order[6] = {6, 5, 4, 4, 5, 6};
    for (u32 i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].vertexCount, order[i]);
        EXPECT_EQ(draws[i].vertexLabel, "Hair/P0");
        EXPECT_EQ(draws[i].renderStates[D3DRS_CULLMODE], i < 3 ? 3u : 2u); // front faces culled, then back
    }
}

// Alpha-tested hair lays down its depth first, each draw testing alpha against its own material's
// threshold: the first subset of a material as much as the later ones, and a material bound after
// another with its own.
TEST_F(DrawMeshTest, EveryHairPrepassDrawTestsAlphaAgainstItsMaterialsThreshold)
{
    Material first;
    Material second;
    for (Material* hair : {&first, &second})
    {
        hair->SetShaderName("RenderHair");
        hair->SetBlendMode(4);
        hair->SetFlag(Material::kFlagDepthPrepass, true);
    }
    first.depthPrepassThreshold = 0.25f;
    second.depthPrepassThreshold = 0.75f;
    m_materials[0] = &first;
    m_materials[1] = &second;
    Mesh& mesh = NewMesh();
    for (u32 vertices : {4u, 5u}) // the vertex count tells the subsets apart
        AddQuad(mesh, vertices, &first);
    AddQuad(mesh, 6, &second);
    // Points the third subset at slot 1, where the second material stands, so its draw has to pick
    // up 0.75 after two draws with 0.25.
    mesh.Subsets()[2]->materialIndex = 1;
    Texture* depthColour = m_manager->CreatePooledTarget(64, 64, kTEXFMT_R32F, kTEXFLAG_RenderTarget);
    ASSERT_NE(depthColour, nullptr);
    m_context->hairPrepassColour = depthColour;
    m_context->hairPrepassDepth = m_manager->GetBackBufferDepth();

    // Recording the constants is a setting of the shared Gfx::Core, which outlives the test, so it
    // is switched on for this one draw and off again straight after.
    Gfx::Core::Get().SetRecordVertexConstants(true);
    const std::vector<Gfx::DrawRecord> draws = Draw(mesh);
    Gfx::Core::Get().SetRecordVertexConstants(false);
    const u32 colour = depthColour->TargetSurface()->LogId();
    // (subset, alpha threshold) of each draw, the pre-pass's and then the hair's own.
    std::vector<std::pair<u32, float>> prepass, hair;
    // The first render target tells the two kinds apart: a draw into depthColour belongs to the
    // pre-pass, any other to the hair's own pass. The threshold is the third component of c106,
    // float 426, so a record must hold more than 426 floats to be read.
    for (const Gfx::DrawRecord& draw : draws)
    {
        ASSERT_GT(draw.vertexConstants.size(), 106u * 4 + 2);
        (draw.targets[0] == colour ? prepass : hair).emplace_back(draw.vertexCount, draw.vertexConstants[106 * 4 + 2]);
    }
    const std::vector<std::pair<u32, float>> expected = {{4, 0.25f}, {5, 0.25f}, {6, 0.75f}};
    EXPECT_EQ(prepass, expected);
    ASSERT_EQ(hair.size(), 3u);
    // The hair's own draws test against 0.5 for both materials, so neither 0.25 nor 0.75 may
    // remain in the register after the pre-pass.
    for (const auto& [subset, threshold] : hair)
        EXPECT_EQ(threshold, 0.5f) << subset;
    // The context stops pointing at the targets before the pooled one is released, so it never
    // refers to a texture that has gone back.
    m_context->hairPrepassColour = nullptr;
    m_context->hairPrepassDepth = nullptr;
    m_manager->ReleaseTexture(depthColour, true);
}

// An ambient mesh draws its instance range with one instanced draw per subset: each subset's
// vertices repeated per instance, the records read from the range's first, back faces culled
// unless the material is double-sided. A subset whose material is not loaded is skipped, and the
// instancing declaration is made by the first draw and kept with the subset.
TEST_F(DrawMeshTest, AnAmbientMeshDrawsEachSubsetOnceInstancedAndKeepsItsDeclaration)
{
    Material plain, twoSided, unloaded;
    twoSided.SetFlag(Material::kFlagDoubleSided, true);
    Mesh& mesh = NewMesh();
    AddQuad(mesh, 4, &plain);
    AddQuad(mesh, 5, &twoSided);
    AddQuad(mesh, 6, &unloaded);
    // The null entry is what makes the third material count as not loaded; the Material object
    // given to the subset exists. Three subsets therefore give two draws.
    const Material* materials[3] = {&plain, &twoSided, nullptr};

    const u32 stride = VertexFormats::Get(kVERTTYPE_AmbMesh_Compact)->Size();
    std::vector<u8> records(10 * stride, 0);
    VertexBufferDescription description;
    description.vertexType = kVERTTYPE_AmbMesh_Compact;
    description.count = 10;
    description.data = records.data();
    VertexBufferDesc* instances = m_manager->CreateVertexBuffer(MemoryTag::AmbMesh, description);
    ASSERT_NE(instances, nullptr);

    // Both ends of the range are included: 2 to 5 is four instances. The helper cuts the new
    // records off the list as Draw does, but calls DrawAmbientMesh.
    const auto drawRange = [&](u32 first, u32 last)
    {
        const size_t before = Gfx::Core::Get().Current().draws.size();
        EXPECT_TRUE(m_context->DrawAmbientMesh(mesh, materials, 3, *instances, first, last, false, false));
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        return std::vector<Gfx::DrawRecord>(draws.begin() + std::ptrdiff_t(before), draws.end());
    };
    const std::vector<Gfx::DrawRecord> draws = drawRange(2, 5);
    ASSERT_EQ(draws.size(), 2u);
    for (u32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].vertexLabel, "AmbMesh/P0");
        EXPECT_EQ(draws[i].vertexCount, 4 + i);
        // Direct3D 9 instancing: stream 0 carries the instance count in its frequency (4 for range
        // 2 to 5), and stream 1 advances one record per instance. The range's start appears as a
        // byte offset, 2 records into the buffer.
        EXPECT_EQ(draws[i].streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 4u);
        EXPECT_EQ(draws[i].streams[1].frequency, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
        EXPECT_EQ(draws[i].streams[1].offset, 2 * stride);
        EXPECT_EQ(draws[i].streams[1].stride, stride);
        EXPECT_EQ(draws[i].renderStates[D3DRS_CULLMODE], i == 0 ? 2u : 1u);
    }
    const VertexDeclaration* declaration = mesh.Subsets()[0]->instancingDeclaration;
    ASSERT_NE(declaration, nullptr);
    EXPECT_TRUE(declaration->HasInstanceStream());
    EXPECT_EQ(mesh.Subsets()[2]->instancingDeclaration, nullptr); // never drawn

    // The count is taken after the first draw, so it would show a second draw that makes another
    // declaration instead of using the one kept with the subset.
    const u32 declarations = m_manager->VertexDeclarationCount();
    // First and last equal is the smallest range and still draws one instance, from offset 0.
    const std::vector<Gfx::DrawRecord> again = drawRange(0, 0);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 1u);
    EXPECT_EQ(again[0].streams[1].offset, 0u);
    EXPECT_EQ(mesh.Subsets()[0]->instancingDeclaration, declaration);
    EXPECT_EQ(m_manager->VertexDeclarationCount(), declarations);
    // This buffer was made by the test and the fixture does not track it, so it is destroyed here
    // while the manager still exists.
    m_manager->DestroyVertexBuffer(instances);
}

TEST_F(DrawMeshTest, SphericalHarmonicConstants)
{
    SHEnvironment sh;
    // One constant red term and nothing directional: x, y and z must stay 0, and w becomes
    // 0.28209478, the value of the zeroth spherical harmonic, 1 / (2 x sqrt(pi)).
    sh.Red[0] = 1.0f;
    ShaderVars::SetEnvironmentLighting(*m_context, &sh);
    const float* a = Registers("g_vSHLightA_r");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(a[2], 0.0f);
    EXPECT_EQ(a[3], 0.28209478f);

    // The file form round-trips through the stored section.
    sh.Green[4] = 2.0f;
    std::vector<u8> bytes;
    sh.Write(bytes, false);
    ASSERT_EQ(bytes.size(), size_t(SHEnvironment::kFileSize));
    const SHEnvironment back = SHEnvironment::FromStored(bytes.data());
    EXPECT_EQ(back.Red[0], 1.0f);
    EXPECT_EQ(back.Green[4], 2.0f);
    std::vector<u8> big;
    sh.Write(big, true);
    // The flag picks the byte order of the stored floats: the first word comes out mirrored, byte
    // 0 of one form being byte 3 of the other.
    EXPECT_EQ(big[0], bytes[3]);
    EXPECT_EQ(big[3], bytes[0]);

    ShaderVars::SetEnvironmentLighting(*m_context, nullptr);
    // `a` still points at the slot, so this reads the value after the second call: a null
    // environment clears the light and does not keep the previous one.
    EXPECT_EQ(a[3], 0.0f);
}
} // namespace

namespace
{
// Device values of the cull modes, depth tests and blend factors.
constexpr DWORD kCullNone = 1;
// These equal D3DCULL_CW, D3DCULL_CCW, D3DCMP_LESSEQUAL, D3DCMP_GREATEREQUAL and D3DBLEND_ONE.
constexpr DWORD kCullClockwise = 2;
constexpr DWORD kCullCounterClockwise = 3;
constexpr DWORD kLessEqual = 4;
constexpr DWORD kGreaterEqual = 7;
constexpr DWORD kBlendOne = 2;

TEST_F(DrawMeshTest, DrawMeshWithTechniqueCullsAndTestsDepthByItsFlagsAndTheTarget)
{
    Mesh& mesh = NewMesh();
    AddQuad(mesh, 4, m_meshMaterial.get());
    Texture* reversed =
        m_manager->CreatePooledTarget(64, 64, kTEXFMT_D24FS8, kTEXFLAG_RenderTarget | kTEXFLAG_DepthStencil);
    ASSERT_NE(reversed, nullptr);
    struct Case
    {
        const char* name;
        bool reversedTarget, noCull, reverseCull, reverseDepth;
        DWORD cull, zFunc;
    };
    // The first case sets both cull flags and expects no culling, so noCull outranks reverseCull.
    // For depth, the flag and the target cancel out: one of them alone turns less-equal into
    // greater-equal, and both together give less-equal again.
    const Case cases[] = {
        {"no cull", false, true, true, false, kCullNone, kLessEqual},
        {"reverse cull", false, false, true, false, kCullCounterClockwise, kLessEqual},
        {"back faces", false, false, false, false, kCullClockwise, kLessEqual},
        {"reverse depth on a plain target", false, false, false, true, kCullClockwise, kGreaterEqual},
        {"a reversed target", true, false, false, false, kCullClockwise, kGreaterEqual},
        {"reverse depth on a reversed target", true, false, false, true, kCullClockwise, kLessEqual},
    };
    const mat4 placed;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_context->SetRenderTarget(m_manager->GetBackBufferTexture(),
                                   c.reversedTarget ? reversed : m_manager->GetBackBufferDepth(), false);
        const size_t before = Gfx::Core::Get().Current().draws.size();
        m_context->DrawMeshWithTechnique(mesh, ShaderCache::Get("RenderMesh"), placed, c.noCull, c.reverseCull,
                                         c.reverseDepth, kBLEND_Additive);
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        // Exactly one new record must exist before back() is read; otherwise the checks would look
        // at the draw of an earlier case.
        ASSERT_EQ(draws.size(), before + 1);
        EXPECT_EQ(draws.back().pixelLabel, "Mesh/P0");
        EXPECT_EQ(draws.back().renderStates[D3DRS_CULLMODE], c.cull);
        EXPECT_EQ(draws.back().renderStates[D3DRS_ZFUNC], c.zFunc);
        EXPECT_EQ(draws.back().renderStates[D3DRS_DESTBLEND], kBlendOne);
        // The call leaves no technique valid on the context, so a caller cannot count on this one
        // being still bound afterwards.
        EXPECT_FALSE(m_context->TechniqueValid());
    }
    // The back buffer's depth is bound again before the release, as the last case left the pooled
    // target bound.
    m_context->SetRenderTarget(m_manager->GetBackBufferTexture(), m_manager->GetBackBufferDepth(), false);
    m_manager->ReleaseTexture(reversed, true);
}
} // namespace

namespace
{
TEST_F(DrawMeshTest, AThirtyTwoJointPaletteArrivesWhole)
{
    Mesh& mesh = NewMesh();
    AddQuad(mesh, 4, m_meshMaterial.get());
    // The reversed order makes the remapping visible: subset joint 0 is mesh joint 31. With joints
    // in natural order, a draw that copied the palette straight through would pass as well.
    for (u8 joint = 0; joint < 32; ++joint)
        mesh.Subsets()[0]->joints.Add(u8(31 - joint)); // the subset's joints in reverse
    // The highest joint index in use, so the 32 palette entries cover indices 0 to 31.
    mesh.maxJoint = 31;
    std::vector<float> palette(32 * 12);
    // Every float gets a different value, so a matrix in the wrong place or cut short cannot match
    // by accident.
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = float(i);
    m_params.palette = palette.data();
    m_params.paletteCount = 32;
    ASSERT_EQ(Draw(mesh).size(), 1u);
    // The matrices start at c10, float 40. Each takes 12 floats, or 48 bytes: entry 0 must equal
    // floats 372 to 383 of the palette (joint 31), and entry 31 the first twelve. The values are
    // passed on unchanged, so comparing bytes is exact.
    const float* registers = m_device->VertexConstants() + 10 * 4;
    for (u32 entry = 0; entry < 32; ++entry)
    {
        SCOPED_TRACE(entry);
        EXPECT_EQ(std::memcmp(registers + entry * 12, palette.data() + (31 - entry) * 12, 48), 0);
    }
}
} // namespace
