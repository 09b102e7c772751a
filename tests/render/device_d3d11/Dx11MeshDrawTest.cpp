// Mesh draws on the Direct3D 11 device: which subsets the mesh and depth passes draw, material
// reuse, the deferred blended subsets and their order, culling under mirroring, decal depth
// offsets, and the scene device's draw of a subset under a given technique, read back from the
// software device's draw log.

#include "render/device_d3d11/Dx11BufferRecords.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11MeshDraw.h"
#include "render/device_d3d11/Dx11SceneDevice.h"
#include "render/device_d3d11/Dx11ShaderPack.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/MaterialBinding.h"
#include "render/records/Mesh.h"
#include "render/records/MeshDrawParams.h"
#include "render/records/MeshFile.h"
#include "render/records/ShaderCache.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"
#include "tools/Dx11PackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace D3D11;
using States = Dx11RenderStateBlock;
using MeshMaterial = Dx11MeshMaterial;

constexpr u32 kValidHandle = (5u << 4) | 1; // the handle of a row; its texture is still loading when null

class Dx11MeshDrawTest : public Dx11TestDevice
{
protected:
    Dx11MeshDrawTest()
    {
        VertexFormats::Init();
        Dx11PackContents contents;
        Dx11PackContents::Shader vertex;
        vertex.bytecode = "vs_mesh";
        vertex.constants = {{"g_mCamWorldToProject", 0, 64}};
        Dx11PackContents::Shader pixel;
        pixel.bytecode = "ps_mesh";
        contents.vertexShaders = {vertex};
        contents.pixelShaders = {pixel};
        contents.permutations.resize(1);
        contents.permutations[0].vertexType = 1;
        contents.techniques = {
            {"QuillMeshDrawTest", 0, {}}, {"QuillMeshDrawDepthTest", 0, {}}, {"RenderAmbMesh", 0, {}}};
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack = writer.Write(contents);
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "mesh", Device()));
        m_technique = ShaderCache::Get("QuillMeshDrawTest")->id;
        m_depthTechnique = ShaderCache::Get("QuillMeshDrawDepthTest")->id;
        m_params.depthAsColourTechnique = m_depthTechnique;
        m_context->SetMatrix(ShaderVars::kCamWorldToProject, mat4());
        m_vertices = Buffers().CreateVertexBuffer(VertexDesc(), MemoryTag::Mesh);
    }
    ~Dx11MeshDrawTest() override
    {
        m_context->SetVertexStream(nullptr, 0, nullptr, 0, 0);
        m_context->SetIndexBuffer(nullptr, false);
        m_context->BindStreams();
    }

    Dx11Buffers& Buffers() { return m_manager->Buffers(); }
    static Dx11BufferDesc VertexDesc()
    {
        Dx11BufferDesc desc;
        desc.count = 8;
        desc.usage = Dx11VertexBuffer::kDynamic;
        desc.format = 1;
        return desc;
    }
    MeshMaterial* AddMaterial(u32 flags = 0, u8 kind = 0, u32 blendMode = 0)
    {
        m_materials.push_back(std::make_unique<MeshMaterial>());
        MeshMaterial& material = *m_materials.back();
        material.passMask = 1;
        material.flags = flags;
        material.kind = kind;
        material.blendMode = blendMode;
        material.techniqueId = m_technique;
        m_materialList.push_back(&material);
        return &material;
    }
    // A subset of six indices (two triangles by default) with its own index buffer, whose id
    // tells its draws apart.
    Dx11MeshSubset* AddSubset(u32 materialIndex, s32 kind = 2)
    {
        static const u16 kIndices[6] = {0, 1, 2, 2, 1, 3};
        Dx11BufferDesc desc;
        desc.data = kIndices;
        desc.count = 6;
        desc.primitiveKind = kind;
        m_subsets.push_back(std::make_unique<Dx11MeshSubset>());
        Dx11MeshSubset& subset = *m_subsets.back();
        subset.vertices = m_vertices;
        subset.indices = Buffers().CreateIndexBuffer(desc, MemoryTag::Mesh);
        subset.materialIndex = materialIndex;
        subset.vertexCount = 4;
        m_mesh.subsets.Add(&subset);
        return &subset;
    }
    u32 IdOf(const Dx11MeshSubset* subset) const { return subset->indices->device->buffer->Id(); }
    const Dx11MeshDrawParams& Params()
    {
        m_params.materials = m_materialList.data();
        m_params.materialCount = u32(m_materialList.size());
        return m_params;
    }
    // A stored mesh of two subsets of one triangle each, over vertices of type 1 (kind 1).
    static void FillStoredMesh(MeshFileData& file)
    {
        file.box[3] = file.box[4] = file.box[5] = 1.0f;
        for (u32 i = 0; i < 2; ++i)
        {
            MeshFileSubset& subset = file.subsets[file.subsets.AddDefault()];
            MeshFileStream& stream = subset.streams[subset.streams.AddDefault()];
            stream.count = 3;
            stream.kind = 1;
            stream.vertexType = 1;
            stream.data.Resize(3 * VertexFormats::Get(1)->Size());
            subset.indexCount = 3;
            subset.indices.Resize(6);
        }
    }
    const std::vector<Gfx::DrawRecord>& Draws() const { return Gfx::Core::Get().Current().draws; }
    // Draws since the test began, as (subset, cull mode) pairs.
    std::vector<std::pair<u32, u32>> DrawnSince(size_t first) const
    {
        std::vector<std::pair<u32, u32>> out;
        for (size_t i = first; i < Draws().size(); ++i)
            out.emplace_back(Draws()[i].indices, Draws()[i].renderStates[ID3D11DeviceContext::kLogCullMode]);
        return out;
    }

    u32 m_technique = 0;
    u32 m_depthTechnique = 0;
    Dx11VertexBuffer* m_vertices = nullptr;
    std::vector<std::unique_ptr<MeshMaterial>> m_materials;
    std::vector<const MeshMaterial*> m_materialList;
    std::vector<std::unique_ptr<Dx11MeshSubset>> m_subsets;
    Dx11Mesh m_mesh;
    Dx11MeshDrawParams m_params;
};

TEST_F(Dx11MeshDrawTest, TheMeshPassDrawsTheSubsetsItsMaterialsAllow)
{
    AddMaterial();                              // 0: drawn
    AddMaterial()->passMask = 4;                // 1: shares no bit with the pass
    AddMaterial()->albedoHandle = kValidHandle; // 2: its albedo is still loading
    MeshMaterial* alternate = AddMaterial();    // 3: drawn through the instance's override of bit 2
    alternate->passMask = 0;
    alternate->alternatePassMask = 2;
    const Dx11MeshSubset* drawn = AddSubset(0);
    const Dx11MeshSubset* sameMaterial = AddSubset(0);
    AddSubset(0)->notInMesh = 1;
    AddSubset(0)->depthLayer = 1; // a decal: only in the decal pass
    AddSubset(9);                 // no such material
    AddSubset(1);
    AddSubset(2);
    AddSubset(2); // the same unusable material: skipped without another try
    const Dx11MeshSubset* overridden = AddSubset(3);
    const Dx11MeshSubset* lines = AddSubset(0, 0);
    m_context->passMask = 3;
    m_params.overrideMask = 2;

    const size_t first = Draws().size();
    Dx11MeshDraw::DrawMesh(*m_context, m_mesh, Params());
    const auto draws = DrawnSince(first);
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].first, IdOf(drawn));
    EXPECT_EQ(draws[1].first, IdOf(sameMaterial));
    EXPECT_EQ(draws[2].first, IdOf(overridden));
    EXPECT_EQ(draws[3].first, IdOf(lines));
    EXPECT_EQ(Draws().back().primitiveType, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    EXPECT_EQ(Draws().back().primitiveCount, 3u);
    EXPECT_EQ(Draws()[first].vertexLabel, "vs_mesh");
    EXPECT_FALSE(m_context->permutationState);
    EXPECT_EQ(m_context->streamOwner, nullptr);
    EXPECT_EQ(m_context->vertexStreams[0], nullptr);
}

TEST_F(Dx11MeshDrawTest, DecalSubsetsRaiseTheDepthOffsetForTheirDraw)
{
    AddMaterial();
    AddSubset(0)->depthLayer = 3;
    AddSubset(0); // the base surface: not in the decal pass
    m_params.decalPass = true;
    m_context->SetDepthOffset(0.5f);
    const size_t first = Draws().size();
    Dx11MeshDraw::DrawMesh(*m_context, m_mesh, Params());
    ASSERT_EQ(Draws().size(), first + 1);
    // The camera matrix sent with the draw carries the raised offset in its fourth row.
    float sent[16];
    std::memcpy(sent, m_manager->Device().vertexConstants->Bytes().data(), sizeof(sent));
    EXPECT_FLOAT_EQ(sent[14], 0.5f + 0.00003f);
    EXPECT_EQ(m_context->DepthOffset(), 0.5f);
}

TEST_F(Dx11MeshDrawTest, BlendedSubsetsDrawAfterTheOpaqueOnesTwoSidedBackFacesFirst)
{
    using Material = MeshMaterial;
    AddMaterial(Material::kBlended | Material::kTwoSided, 2, States::kBlendAlpha);          // 0
    AddMaterial(Material::kBlended | Material::kCastsDepth, Material::kTextureAlpha, 4);    // 1
    AddMaterial(Material::kBlended | Material::kTwoSided, 2, States::kBlendAdditive);        // 2
    AddMaterial();                                                                          // 3
    const Dx11MeshSubset* a = AddSubset(0);
    const Dx11MeshSubset* b = AddSubset(1);
    const Dx11MeshSubset* opaque = AddSubset(3);
    const Dx11MeshSubset* c = AddSubset(2);
    m_context->passMask = 1;
    const size_t first = Draws().size();
    Dx11MeshDraw::DrawMesh(*m_context, m_mesh, Params());

    const u32 back = D3D11_CULL_BACK;
    const u32 front = D3D11_CULL_FRONT;
    const std::vector<std::pair<u32, u32>> expected = {
        {IdOf(opaque), back},
        {IdOf(b), back}, // the depth pre-pass, from the middle of the list: the one casting depth
        {IdOf(c), front}, {IdOf(a), front}, // back faces of the two-sided ones, last first
        {IdOf(a), back},  {IdOf(b), back}, {IdOf(c), back}};
    EXPECT_EQ(DrawnSince(first), expected);
    // The pre-pass used the depth technique's state and the pass switches are reset.
    EXPECT_EQ(m_context->techniqueOverride, Dx11RenderContext::kNoTechnique);
    EXPECT_EQ(Draws().back().renderStates[ID3D11DeviceContext::kLogBlendEnable], 1u);
    const float* transparency =
        reinterpret_cast<const float*>(m_context->Vars().Value(u32(ShaderVars::Find("g_vTransparencyFloats"))));
    EXPECT_EQ(transparency[1], 1.0f);
    EXPECT_EQ(m_context->Vars().Value(u32(ShaderVars::Find("g_bDepthAsColor")))[0], 0u);

    // At quality 2 a two-sided texture-alpha material shows its front faces only.
    m_materials[0]->kind = Material::kTextureAlpha;
    m_params.quality = 2;
    const size_t second = Draws().size();
    Dx11MeshDraw::DrawMesh(*m_context, m_mesh, Params());
    const auto again = DrawnSince(second);
    ASSERT_EQ(again.size(), 6u);
    EXPECT_EQ(again[2], std::make_pair(IdOf(c), front));
    EXPECT_EQ(again[3], std::make_pair(IdOf(a), back));
}

TEST_F(Dx11MeshDrawTest, MirroredInstancesCullFrontFaces)
{
    AddMaterial();
    AddMaterial(MeshMaterial::kTwoSided);
    AddSubset(0);
    AddSubset(1);
    m_params.mirror = true;
    const size_t first = Draws().size();
    Dx11MeshDraw::DrawMesh(*m_context, m_mesh, Params());
    const auto drawn = DrawnSince(first);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].second, u32(D3D11_CULL_FRONT));
    EXPECT_EQ(drawn[1].second, u32(D3D11_CULL_NONE));
    // The wanted state goes back to back faces after the mesh.
    EXPECT_EQ(m_context->WantedState().rasterizer.CullMode, u32(D3D11_CULL_BACK));
}

TEST_F(Dx11MeshDrawTest, AMaterialWhoseAlbedoIsLoadingLeavesNothingBehind)
{
    MeshMaterial* loading = AddMaterial();
    loading->albedoHandle = kValidHandle;
    AddSubset(0);
    const Dx11RenderStateBlock before = m_context->WantedState();
    const size_t first = Draws().size();
    Dx11MeshDraw::DrawMesh(*m_context, m_mesh, Params());
    EXPECT_EQ(Draws().size(), first);
    EXPECT_FALSE(m_context->permutationState);
    EXPECT_EQ(std::memcmp(&before.rasterizer, &m_context->WantedState().rasterizer, sizeof(before.rasterizer)), 0);

    // Once loaded, the same material draws.
    Dx11GraphicsManager::Target albedo;
    loading->albedo = &albedo;
    Dx11MeshDraw::DrawMesh(*m_context, m_mesh, Params());
    EXPECT_EQ(Draws().size(), first + 1);
    EXPECT_EQ(m_context->Vars().TextureAt(u32(ShaderVars::Find("g_txAlbedo"))), &albedo);
    m_context->ClearAllTextures();
}

TEST_F(Dx11MeshDrawTest, TheDepthPassFollowsItsExclusionsAndTheOverride)
{
    AddMaterial();                                 // 0
    AddMaterial()->passMask = 0x201;               // 1: shares only 0x200 with a 0x200 pass
    AddMaterial(0, MeshMaterial::kBinaryAlpha);    // 2: alpha-tested
    const Dx11MeshSubset* plain = AddSubset(0);
    AddSubset(0)->neverDepth = 1;
    const Dx11MeshSubset* notInMesh = AddSubset(0);
    m_subsets.back()->notInMesh = 1;
    const Dx11MeshSubset* notInKind = AddSubset(0);
    m_subsets.back()->notInKindPass = 1;
    const Dx11MeshSubset* decal = AddSubset(0);
    m_subsets.back()->depthLayer = 2;
    const Dx11MeshSubset* masked = AddSubset(1);
    const Dx11MeshSubset* alpha = AddSubset(2);
    Dx11GraphicsManager::Target fallback;
    m_context->defaultTexture = &fallback;
    m_context->techniqueOverride = m_depthTechnique;
    auto drawnIds = [&](u32 passMask, u8 passKind)
    {
        m_context->passMask = passMask;
        m_params.passKind = passKind;
        const size_t first = Draws().size();
        Dx11MeshDraw::DrawMeshDepth(*m_context, m_mesh, Params());
        std::vector<u32> ids;
        for (const auto& draw : DrawnSince(first))
            ids.push_back(draw.first);
        return ids;
    };
    EXPECT_EQ(drawnIds(0x201, 0), (std::vector<u32>{IdOf(plain), IdOf(notInKind), IdOf(decal), IdOf(masked),
                                                    IdOf(alpha)}));
    EXPECT_EQ(drawnIds(0x201, 1), (std::vector<u32>{IdOf(plain), IdOf(notInMesh), IdOf(masked), IdOf(alpha)}));
    EXPECT_EQ(drawnIds(0x200, 0), (std::vector<u32>{}));
    // After alpha-tested materials the context's default texture is the albedo again.
    EXPECT_EQ(m_context->Vars().TextureAt(u32(ShaderVars::Find("g_txAlbedo"))), &fallback);
    EXPECT_EQ(m_context->DepthOffset(), 0.0f);

    // Without materials every subset the exclusions allow is drawn, and an index range draws
    // its triangles alone.
    m_params.useMaterials = false;
    m_params.rangeFirst = 3;
    m_params.rangeCount = 3;
    const size_t first = Draws().size();
    EXPECT_EQ(drawnIds(0, 0).size(), 5u);
    EXPECT_EQ(Draws()[first].start, 3u);
    EXPECT_EQ(Draws()[first].primitiveCount, 1u);
    m_context->ClearAllTextures();
}

// A subset under a technique, as the renderer draws light volumes and drop shadows: the model
// matrix is the compressed one too, the faces kept as asked, the depth comparison by the rule
// (less-or-equal when the flag equals whether the depth target is reversed) and blend modes 1 to 9
// (mode 0 keeps the permutation's blending); drawing is left off afterwards.
TEST_F(Dx11MeshDrawTest, ASubsetUnderATechniqueCullsAndTestsDepthByTheVolumeRules)
{
    MeshFileData file;
    FillStoredMesh(file);
    Mesh* mesh = m_manager->CreateMesh(file);
    ASSERT_NE(mesh, nullptr);
    const MeshSubset& subset = *mesh->Subsets()[0];
    Dx11SceneDevice scene;
    ASSERT_EQ(scene.BeginFrame(), SceneDevice::FrameStart::NewDevice);
    Dx11RenderContext& context = *scene.Context();
    ::Texture* reversed = m_manager->CreateTexture(kTEXFMT_D24FS8, 16, 16, 1, 0x22);
    ::Texture* plain = m_manager->CreateTexture(kTEXFMT_D24S8, 16, 16, 1, 0x22);
    using Faces = SceneDevice::Faces;
    const struct
    {
        Faces faces;
        bool flag;
        bool reversedDepth;
        s32 blend;
        u32 cull;
        u32 depthFunc;
    } cases[] = {
        {Faces::Both, true, true, -1, D3D11_CULL_NONE, D3D11_COMPARISON_LESS_EQUAL},    // inside, reversed
        {Faces::Both, false, true, -1, D3D11_CULL_NONE, D3D11_COMPARISON_GREATER_EQUAL}, // outside, reversed
        {Faces::Both, false, false, 0, D3D11_CULL_NONE, D3D11_COMPARISON_LESS_EQUAL},    // a drop shadow
        {Faces::Back, false, false, int(States::kBlendAdditive), D3D11_CULL_FRONT, D3D11_COMPARISON_LESS_EQUAL},
        {Faces::Front, true, false, int(States::kBlendSubtractive), D3D11_CULL_BACK, D3D11_COMPARISON_GREATER_EQUAL},
    };
    mat4 model;
    model.SetRow(3, vec3(4.0f, 5.0f, 6.0f), 1.0f);
    for (const auto& c : cases)
    {
        scene.SetRenderTargets(nullptr, c.reversedDepth ? reversed : plain, true);
        scene.SetMatrix(ShaderVars::kModelToCamWorld, &model.m[0][0]);
        const size_t first = Draws().size();
        ASSERT_TRUE(scene.DrawSubsetWithTechnique(subset, *subset.indexBuffer, "QuillMeshDrawTest", c.blend, c.faces,
                                                  c.flag));
        ASSERT_EQ(Draws().size(), first + 1);
        const Gfx::DrawRecord& draw = Draws().back();
        EXPECT_EQ(draw.renderStates[ID3D11DeviceContext::kLogCullMode], c.cull) << int(c.faces);
        EXPECT_EQ(draw.renderStates[ID3D11DeviceContext::kLogDepthFunc], c.depthFunc) << int(c.faces) << c.flag;
        EXPECT_EQ(draw.renderStates[ID3D11DeviceContext::kLogBlendEnable], c.blend > 0 ? 1u : 0u);
        EXPECT_EQ(draw.primitiveCount, 1u);
        EXPECT_EQ(std::memcmp(context.Vars().Value(ShaderVars::kCompressedToCamWorld), &model.m[0][0], 64), 0);
        EXPECT_FALSE(context.drawingEnabled);
    }
    // A technique no pack defines draws nothing.
    const size_t first = Draws().size();
    EXPECT_FALSE(scene.DrawSubsetWithTechnique(subset, *subset.indexBuffer, "QuillMeshDrawNoSuchTechnique", 0,
                                               Faces::Both, false));
    EXPECT_EQ(Draws().size(), first);

    const struct
    {
        s32 kind;
        u32 indices;
        u32 primitives;
    } counts[] = {{0, 7, 3}, {1, 7, 6}, {2, 7, 2}, {3, 7, 5}, {4, 7, 5}, {5, 7, 0}, {1, 0, 0}, {3, 1, 0}};
    for (const auto& c : counts)
        EXPECT_EQ(Dx11MeshDraw::PrimitiveCount(c.kind, c.indices), c.primitives) << c.kind << " " << c.indices;
    scene.SetRenderTargets(nullptr, nullptr, true);
    m_manager->ReleaseTexture(reversed, true);
    m_manager->ReleaseTexture(plain, true);
    m_manager->DestroyMesh(mesh);
    context.SetIndexBuffer(nullptr, false);
    context.SetVertexStream(nullptr, 0, nullptr, 0, 0);
    context.BindStreams();
}
TEST_F(Dx11MeshDrawTest, AStoredMeshIsBuiltIntoImmutableBuffersAndGivenBack)
{
    const u64 buffersBefore = Gfx::Core::Get().LiveCount(Gfx::ObjectType::Buffer);
    MeshFileData file;
    FillStoredMesh(file);
    for (MeshFileSubset& subset : file.subsets)
        subset.joints.Add(4);
    file.subsets[1].shadowOnly = 1;
    file.subsets[1].depthBias = 2;
    Dx11BuiltMesh* mesh = Dx11BuiltMesh::Build(*m_manager, file);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->Mesh().subsets.Count(), 2u);
    const Dx11MeshSubset& first = *mesh->Mesh().subsets[0];
    EXPECT_EQ(first.declaration, m_manager->VertexDeclarations().ForType(1));
    EXPECT_EQ(first.vertices->usage, 1u); // the stored kind; the buffer itself is immutable
    D3D11_BUFFER_DESC desc;
    first.vertices->device.buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_IMMUTABLE);
    EXPECT_EQ(first.bones.Count(), 1u);
    EXPECT_EQ(mesh->Mesh().subsets[1]->depthLayer, 2u);
    EXPECT_EQ(mesh->Mesh().subsets[1]->notInMesh, 1u);

    AddMaterial();
    const size_t drawsBefore = Draws().size();
    Dx11MeshDraw::DrawMesh(*m_context, mesh->Mesh(), Params());
    EXPECT_EQ(Draws().size(), drawsBefore + 1); // the second subset is for shadows only

    Dx11BuiltMesh::Destroy(mesh);
    // The device context lets go of the last draw's streams, then two flushes free the buffers.
    m_context->SetIndexBuffer(nullptr, false);
    m_context->BindStreams();
    Buffers().Flush();
    Buffers().Flush();
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Buffer), buffersBefore);

    // A stream of no known vertex type: nothing is built, and nothing kept.
    file.subsets[1].streams[0].vertexType = 40;
    EXPECT_EQ(Dx11BuiltMesh::Build(*m_manager, file), nullptr);
    Buffers().Flush();
    Buffers().Flush();
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Buffer), buffersBefore);
}
TEST_F(Dx11MeshDrawTest, BindingAMaterialSetsItsTechniqueSwitchesAndTransparency)
{
    const struct
    {
        u32 passMask;
        u32 blendMode;
        float alpha;
        u8 textureAlpha, binaryAlpha, masked, transparent;
    } cases[] = {
        {0x1, 0, 1.0f, 0, 0, 0, 0},
        {0x4, 0, 0.5f, 0, 0, 0, 1},                  // a translucent material outside the first pass
        {0x2, States::kBlendAlpha, 1.0f, 1, 0, 0, 1}, // texture alpha shows
        {0x2, States::kBlendBinaryAlpha, 1.0f, 1, 1, 0, 0},
        {0x3, States::kBlendMaskedBlendBinaryAlpha, 0.5f, 1, 1, 1, 0}, // the first pass is never transparent
    };
    auto flag = [this](const char* name) { return m_context->Vars().Value(u32(ShaderVars::Find(name)))[0]; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.passMask);
        MeshMaterial material;
        material.passMask = c.passMask;
        material.blendMode = c.blendMode;
        material.transparency = c.alpha;
        material.techniqueId = m_technique;
        ASSERT_TRUE(Dx11MeshDraw::BindMaterial(*m_context, material));
        EXPECT_NE(m_context->Technique(), nullptr);
        EXPECT_EQ(flag("g_bTextureAlpha"), c.textureAlpha);
        EXPECT_EQ(flag("g_bBinaryAlpha"), c.binaryAlpha);
        EXPECT_EQ(flag("g_bMaskedBlendBinaryAlpha"), c.masked);
        EXPECT_EQ(flag("g_bTransparent"), c.transparent);
        const float* floats =
            reinterpret_cast<const float*>(m_context->Vars().Value(u32(ShaderVars::Find("g_vTransparencyFloats"))));
        EXPECT_EQ(floats[0], c.alpha);
        EXPECT_EQ(floats[1], c.textureAlpha ? 0.0f : 1.0f);
    }
}
TEST_F(Dx11MeshDrawTest, TheManagersMeshRecordsDrawThroughTheSceneDeviceWithTheirMaterials)
{
    MeshFileData file;
    FillStoredMesh(file);
    file.subsets[1].shadowOnly = 1;
    file.materials.Add(String("Stone"));

    // The record describes the file's subsets; the device object's buffers and declarations are
    // lent to them.
    Mesh* mesh = m_manager->CreateMesh(file);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->Subsets().Count(), 2u);
    const auto* built = dynamic_cast<const Dx11BuiltMesh*>(mesh->internal);
    ASSERT_NE(built, nullptr);
    for (u32 i = 0; i < 2; ++i)
    {
        const MeshSubset& lent = *mesh->Subsets()[i];
        ASSERT_EQ(lent.vertexStreams.Count(), 1u);
        EXPECT_EQ(Dx11BufferRecords::VerticesOf(lent.vertexStreams[0]), built->Mesh().subsets[i]->vertices);
        EXPECT_EQ(Dx11BufferRecords::IndicesOf(lent.indexBuffer), built->Mesh().subsets[i]->indices);
        EXPECT_EQ(lent.vertexDeclaration, built->Mesh().subsets[i]->declaration->record);
    }
    EXPECT_EQ(mesh->Subsets()[0]->vertexCount, 3u);
    EXPECT_EQ(mesh->Subsets()[1]->shadowOnly, 1u);
    EXPECT_EQ(m_manager->LiveMeshes().Count(), 1u);

    Dx11SceneDevice scene;
    ASSERT_EQ(scene.BeginFrame(), SceneDevice::FrameStart::NewDevice);
    scene.Context()->SetMatrix(ShaderVars::kCamWorldToProject, mat4());
    Material material;
    material.SetShaderName("QuillMeshDrawTest");
    ASSERT_NE(material.GetPassMask(), 0u);
    const Material* materials[1] = {&material};
    const mat4 world;
    MeshDrawParams params;
    params.transform = &world;
    params.subsetMaterials = materials;
    params.subsetMaterialCount = 1;
    // A screen pass whose technique no pack defines stops the draws that follow it, but not a
    // mesh's, whose subsets take their materials' techniques.
    EXPECT_FALSE(scene.ApplyTechnique("QuillMeshDrawNoSuchTechnique", -1));
    const size_t drawsBefore = Draws().size();
    scene.DrawMesh(*mesh, params, SceneDevice::MeshPass());
    // The second subset is for shadows only; the material's technique draws the first.
    ASSERT_EQ(Draws().size(), drawsBefore + 1);
    EXPECT_EQ(Draws().back().indices, dynamic_cast<const Dx11BuiltMesh*>(mesh->internal)
                                          ->Mesh()
                                          .subsets[0]
                                          ->indices->device->buffer->Id());

    // Without a material the subset is skipped; a record without this layer's device object
    // draws nothing.
    params.subsetMaterialCount = 0;
    scene.DrawMesh(*mesh, params, SceneDevice::MeshPass());
    Mesh foreign(nullptr);
    foreign.Describe(file);
    params.subsetMaterialCount = 1;
    scene.DrawMesh(foreign, params, SceneDevice::MeshPass());
    EXPECT_EQ(Draws().size(), drawsBefore + 1);

    // The placement goes into the pass's camera-world space, the space the camera constants
    // project from.
    mat4 placed;
    placed.SetRow(3, vec3(1.0f, 2.0f, 3.0f), 1.0f);
    params.transform = &placed;
    SceneDevice::MeshPass moved;
    moved.camWorldOffset[0] = -10.0f;
    moved.camWorldOffset[1] = -20.0f;
    moved.camWorldOffset[2] = -30.0f;
    scene.DrawMesh(*mesh, params, moved);
    ASSERT_EQ(Draws().size(), drawsBefore + 2);
    mat4 model;
    std::memcpy(&model.m[0][0], scene.Context()->Vars().Value(ShaderVars::kModelToCamWorld), sizeof(model.m));
    EXPECT_EQ(model.Row(3), vec3(-9.0f, -18.0f, -27.0f));

    // Both subsets' vertex and index buffers go with the record, one flush after the context
    // lets go of them.
    const u64 buffersBefore = Gfx::Core::Get().LiveCount(Gfx::ObjectType::Buffer);
    m_manager->DestroyMesh(mesh);
    EXPECT_EQ(mesh, nullptr);
    EXPECT_TRUE(m_manager->LiveMeshes().IsEmpty());
    scene.Context()->SetIndexBuffer(nullptr, false);
    scene.Context()->SetVertexStream(nullptr, 0, nullptr, 0, 0);
    scene.Context()->BindStreams();
    Buffers().Flush();
    Buffers().Flush();
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Buffer), buffersBefore - 4);
}

TEST_F(Dx11MeshDrawTest, AMeshRecordsSubsetsDrawAloneAndAsAmbientInstances)
{
    MeshFileData file;
    FillStoredMesh(file);
    file.materials.Add(String("Grass"));
    file.subsets[1].materialIndex = 1; // no material: skipped by the ambient draw
    Mesh* mesh = m_manager->CreateMesh(file);
    ASSERT_NE(mesh, nullptr);
    const Dx11Mesh& built = dynamic_cast<const Dx11BuiltMesh*>(mesh->internal)->Mesh();
    Dx11SceneDevice scene;
    ASSERT_EQ(scene.BeginFrame(), SceneDevice::FrameStart::NewDevice);
    Dx11RenderContext& context = *scene.Context();
    context.SetMatrix(ShaderVars::kCamWorldToProject, mat4());

    // One subset with indices of a ring of its own, from an index past the ring's start.
    IndexBufferDescription ring;
    ring.is32 = 0;
    ring.count = 32;
    ring.dynamic = 1;
    IndexBufferDesc* indices = Dx11BufferRecords::CreateIndexBuffer(*m_manager, MemoryTag::Mesh, ring);
    ASSERT_NE(indices, nullptr);
    ASSERT_NE(Dx11BufferRecords::LockIndices(*m_manager, *indices, 1, 16, 16), nullptr);
    Dx11BufferRecords::UnlockIndices(*m_manager, *indices);
    ASSERT_TRUE(scene.ApplyTechnique("QuillMeshDrawTest", -1));
    const size_t first = Draws().size();
    scene.DrawSubsetIndices(*mesh->Subsets()[0], *indices, 16, 6);
    ASSERT_EQ(Draws().size(), first + 1);
    EXPECT_TRUE(Draws().back().indexed);
    EXPECT_TRUE(Draws().back().dynamicIndices);
    EXPECT_EQ(Draws().back().start, 16u);
    EXPECT_EQ(Draws().back().primitiveCount, 2u);
    EXPECT_EQ(Draws().back().streams[0].object, built.subsets[0]->vertices->device.buffer->Id());
    EXPECT_EQ(context.vertexStreams[0], nullptr);

    // Indices of a strip, as a terrain tile's are, draw every primitive of the range under the
    // technique's state: 10 indices are 8 triangles.
    const u16 stripIndices[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    IndexBufferDescription strip;
    strip.is32 = 0;
    strip.count = 10;
    strip.primitiveType = 3;
    strip.data = stripIndices;
    IndexBufferDesc* tile = Dx11BufferRecords::CreateIndexBuffer(*m_manager, MemoryTag::Mesh, strip);
    ASSERT_NE(tile, nullptr);
    scene.DrawSubsetIndices(*mesh->Subsets()[0], *tile, 0, tile->count);
    ASSERT_EQ(Draws().size(), first + 2);
    EXPECT_EQ(Draws().back().primitiveType, D3D11::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(Draws().back().primitiveCount, 8u);
    EXPECT_EQ(Draws().back().vertexLabel, "vs_mesh");
    EXPECT_EQ(context.vertexStreams[0], nullptr);

    // Ambient instances [2, 6] of a record stream, once for each subset with a material: front
    // faces culled, none for a two-sided material.
    VertexBufferDescription records;
    records.vertexType = 1;
    records.count = 8;
    records.kind = VertexBuffer::kDynamic;
    VertexBufferDesc* instances = Dx11BufferRecords::CreateVertexBuffer(*m_manager, MemoryTag::Mesh, records);
    ASSERT_NE(instances, nullptr);
    Material material;
    material.SetShaderName("QuillMeshDrawTest");
    const Material* materials[1] = {&material};
    for (const bool twoSided : {false, true})
    {
        SCOPED_TRACE(twoSided);
        material.SetFlag(Material::kFlagDoubleSided, twoSided);
        const size_t before = Draws().size();
        EXPECT_TRUE(
            scene.DrawAmbientMesh(*mesh, materials, 1, *instances, 2, 6, false, false, SceneDevice::MeshPass()));
        ASSERT_EQ(Draws().size(), before + 1);
        const Gfx::DrawRecord& draw = Draws().back();
        EXPECT_EQ(draw.instances, 5u);
        EXPECT_EQ(draw.indices, built.subsets[0]->indices->device->buffer->Id());
        EXPECT_EQ(draw.streams[1].object, Dx11BufferRecords::VerticesOf(instances)->device.buffer->Id());
        EXPECT_EQ(draw.streams[1].offset, 2u * VertexFormats::Get(1)->Size());
        EXPECT_EQ(draw.renderStates[ID3D11DeviceContext::kLogCullMode], twoSided ? D3D11_CULL_NONE : D3D11_CULL_FRONT);
    }
    // A subset whose material is not there yet draws nothing.
    EXPECT_FALSE(scene.DrawAmbientMesh(*mesh, materials, 0, *instances, 0, 1, false, false, SceneDevice::MeshPass()));

    Dx11BufferRecords::DestroyIndexBuffer(m_manager, indices);
    Dx11BufferRecords::DestroyIndexBuffer(m_manager, tile);
    Dx11BufferRecords::DestroyVertexBuffer(m_manager, instances);
    m_manager->DestroyMesh(mesh);
}

// What the shared material binding writes, in order, to hold a context's variables against.
struct RecordedBinding
{
    enum Kind
    {
        kTextureWrite,
        kFloatsWrite,
        kBoolWrite
    };
    struct Write
    {
        s32 row;
        Kind kind;
        u32 count;
        float values[4];
        const ::Texture* texture;
    };
    std::vector<Write> writes;

    void Floats(s32 row, u32 count, float x, float y = 0.0f, float z = 0.0f, float w = 0.0f)
    {
        writes.push_back({row, kFloatsWrite, count, {x, y, z, w}, nullptr});
    }
    void SetTexture(s32 row, const ::Texture* texture) { writes.push_back({row, kTextureWrite, 0, {}, texture}); }
    void SetFloat(s32 row, float x) { Floats(row, 1, x); }
    void SetFloat2(s32 row, float x, float y) { Floats(row, 2, x, y); }
    void SetVector(s32 row, float x, float y, float z) { Floats(row, 3, x, y, z); }
    void SetFloat4(s32 row, float x, float y, float z, float w) { Floats(row, 4, x, y, z, w); }
    void SetBool(s32 row, bool value) { writes.push_back({row, kBoolWrite, 1, {value ? 1.0f : 0.0f}, nullptr}); }
    bool ProjectedLight() const { return false; }
    void SetEnvironmentLighting(const ::Texture*) {}
    const ::Texture* StandInTexture(MaterialBinding::StandIn) const { return nullptr; }
};

// Every kind of material (the mesh, hair and fur shaders, each alpha and blend mode, two-sided,
// tinted and faded, and a pass where it is transparent): binding it on this layer leaves each
// variable the shared binding writes (the one the other layer's binding writes as well) holding
// that value, the albedo falling back to the context's default texture.
TEST_F(Dx11MeshDrawTest, BindingAMaterialWritesEveryValueTheSharedBindingWrites)
{
    const struct
    {
        const char* shader;
        u32 blendMode;
        bool twoSided;
        bool tinted;
        s32 passMask;
    } cases[] = {
        {"RenderMesh", 0, false, false, 0x1},   {"RenderMesh", 2, false, false, 0x2},
        {"RenderMesh", 3, true, false, 0x2},    {"RenderMesh", 4, false, true, 0x4},
        {"RenderHair", 5, false, false, 0x4},   {"RenderFur", 6, true, true, 0x2},
        {"RenderGhost", 7, false, true, 0x1},   {"RenderLava", 1, false, false, 0x8},
    };
    Dx11RenderContext::Texture fallback;
    m_context->defaultTexture = &fallback;
    MeshDrawTint tint;
    tint.colour = vec3(0.5f, 0.25f, 1.0f);
    tint.opacity = 0.5f;
    tint.incandescence = 2.0f;
    tint.vectorA = vec4{1.0f, 2.0f, 3.0f, 4.0f};
    MaterialOverrides overrides;
    overrides.rimColour[1] = 0.5f;
    overrides.rimWidth = 2.0f;
    const float fog[3] = {0.25f, 0.5f, 0.75f};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.shader) + " blend " + std::to_string(c.blendMode));
        Material material;
        material.SetShaderName(c.shader);
        material.SetBlendMode(c.blendMode);
        material.SetFlag(Material::kFlagDoubleSided, c.twoSided);
        material.SetTransparency(0.75f);
        material.SetTiling(0, 2.0f);
        material.SetLayerStrength(1, 0.5f);
        material.rimLightIntensity = 0.5f;
        material.incandescence = 1.0f;
        material.gloss[2] = 0.125f;
        material.customVectors[3] = vec4{5.0f, 6.0f, 7.0f, 8.0f};
        MaterialBinding::ViewState view;
        view.overrides = &overrides;
        view.fogColour = fog;
        view.passMask = c.passMask;

        MeshMaterial digest;
        digest.techniqueId = m_technique;
        digest.source = &material;
        digest.tint = c.tinted ? &tint : nullptr;
        digest.fade = 0.5f;
        digest.view = &view;
        ASSERT_TRUE(Dx11MeshDraw::BindMaterial(*m_context, digest));
        EXPECT_NE(m_context->Technique(), nullptr);

        RecordedBinding recorded;
        float transparency[3];
        ASSERT_TRUE(MaterialBinding::Write(recorded, digest.tint, material, 0.5f, view, transparency));
        // Hair and fur add their two ramp textures and the additive switch.
        const bool rampsToo = (material.GetFlags() & Material::kFlagShaderHairOrFur) != 0;
        EXPECT_EQ(recorded.writes.size(), rampsToo ? 52u : 49u);
        for (const RecordedBinding::Write& write : recorded.writes)
        {
            SCOPED_TRACE(ShaderVars::Get(u32(write.row))->name);
            ASSERT_GE(write.row, 0);
            if (write.kind == RecordedBinding::kTextureWrite)
            {
                const Dx11RenderContext::Texture* expected =
                    write.row == MaterialBinding::Rows().albedo ? &fallback : nullptr;
                EXPECT_EQ(m_context->Vars().TextureAt(u32(write.row)), expected);
                continue;
            }
            const u8* value = m_context->Vars().Value(u32(write.row));
            ASSERT_NE(value, nullptr);
            if (write.kind == RecordedBinding::kBoolWrite)
            {
                EXPECT_EQ(value[0], write.values[0] != 0.0f ? 1u : 0u);
                continue;
            }
            float stored[4] = {};
            std::memcpy(stored, value, write.count * sizeof(float));
            for (u32 i = 0; i < write.count; ++i)
                EXPECT_EQ(stored[i], write.values[i]) << "component " << i;
        }
    }
    m_context->ClearAllTextures();
    m_context->defaultTexture = nullptr;
}
} // namespace
