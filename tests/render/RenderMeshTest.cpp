#include "core/Log.h"
#include "core/Memory.h"
#include "core/ThreadPool.h"
#include "core/Timer.h"
#include "platform/PlatformThread.h"
#include "platform/gfx/D3D9Objects.h"
#include "platform/gfx/GfxCore.h"
#include "reflection/AttributeModifier.h"
#include "reflection/TextInputDataStream.h"
#include "render/BatchedMeshFile.h"
#include "render/BatchedSet.h"
#include "render/CoRenderFoliage.h"
#include "render/CoRenderMesh.h"
#include "render/DropShadowHeightCache.h"
#include "render/FrameArenaPool.h"
#include "render/MaterialResource.h"
#include "render/MeshSet.h"
#include "render/MeshSnapshot.h"
#include "render/RenderDevice.h"
#include "render/RenderMeshUpdateTask.h"
#include "render/Renderer.h"
#include "render/RenderResourceCache.h"
#include "render/ShadowCaster.h"
#include "render/SkinningSource.h"
#include "render/StaticObjectCache.h"
#include "render/VisualTypes.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/MeshFile.h"
#include "render/records/MeshRsMgr.h"
#include "render/records/Texture.h"
#include "render/records/TextureRsMgr.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/IPhysicsWorld.h"
#include "sim/SimWorld.h"
#include "tests/render/RendererFixture.h"
#include "tests/resources/PackFixture.h"
#include "tools/BatchedMeshWriter.h"
#include "tools/PackFolder.h"
#include "tools/StoredTextureWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The mesh shader reads the cel-shaded mark from register 0.
constexpr const char* kMeshPack = "variable g_bCelShaded float 1\nvshader RenderMesh c:g_bCelShaded:0\n"
                                  "pshader RenderMesh\npass P0 0 0\ntechnique RenderMesh 0\n";

// A subset of `vertices` zeroed vertices of the type, drawn as one quad of 16-bit indices.
MeshFileSubset& AddQuadSubset(MeshFileData& file, u8 vertexType, u32 vertices)
{
    MeshFileSubset& subset = file.subsets[file.subsets.AddDefault()];
    MeshFileStream& stream = subset.streams[subset.streams.AddDefault()];
    stream.vertexType = vertexType;
    stream.count = vertices;
    stream.data.AddZeroed(vertices * VertexFormats::Get(vertexType)->Size());
    subset.indexCount = 6;
    for (u16 index : {0, 1, 2, 2, 1, 3})
    {
        subset.indices.Add(u8(index));
        subset.indices.Add(0);
    }
    return subset;
}

std::string FileBytes(const MeshFileData& file)
{
    Array<u8> bytes(MemoryTag::Mesh);
    MeshFile::Write(file, false, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Level l of the demo set: a quad of Mesh_Compact vertices whose subset uses the material slot.
std::string MeshFileBytes(u32 vertices, u32 materialIndex = 0)
{
    MeshFileData file;
    AddQuadSubset(file, kVERTTYPE_Mesh_Compact, vertices).materialIndex = materialIndex;
    return FileBytes(file);
}

std::string StreamMeshBytes()
{
    MeshFileData file;
    AddQuadSubset(file, kVERTTYPE_Mesh_Compact, 4);
    file.mipConstantUV0 = 2.0f;
    file.mipConstantUV1 = 0.5f;
    return FileBytes(file);
}

// A skinned quad whose subset is bound to joints 0, 1 and 2 (the mesh's highest joint).
std::string SkinnedMeshBytes()
{
    MeshFileData file;
    file.maxJoint = 2;
    MeshFileSubset& subset = AddQuadSubset(file, kVERTTYPE_Skin_Compact, 4);
    for (u8 joint : {0, 1, 2})
        subset.joints.Add(joint);
    subset.maxJoint = 2;
    return FileBytes(file);
}

void AddRecord(Array<u8>& target, const BlendShapeRecord& record)
{
    const u8* bytes = reinterpret_cast<const u8*>(&record);
    for (u32 i = 0; i < sizeof(record); ++i)
        target.Add(bytes[i]);
}

// The skinned quad, its vertex 3 at x = 1 (a 16-bit normalised position), with two blend-shape
// targets: weight 0 moves vertex 1 by (0.5, 0, -0.25) and turns its normal up, weight 1 moves
// vertex 3 by 0.5 along y. `stray` gives the first target a record for vertex 4, past the quad.
std::string SkinnedMorphBytes(bool stray = false)
{
    MeshFileData file;
    file.maxJoint = 2;
    file.maxBlendShape = 1;
    MeshFileSubset& subset = AddQuadSubset(file, kVERTTYPE_Skin_Compact, 4);
    const VertexLayout& layout = *VertexFormats::Get(kVERTTYPE_Skin_Compact);
    const s16 one = 32767;
    std::memcpy(&subset.streams[0].data[3 * layout.Size() + VertexFormats::ElementOffset(layout, 2)], &one, 2);
    for (u8 joint : {0, 1, 2})
        subset.joints.Add(joint);
    subset.maxJoint = 2;
    BlendShapeRecord moved;
    moved.vertex = 1;
    moved.position[0] = 16384;
    moved.position[2] = -8192;
    moved.normal[1] = 32767;
    AddRecord(subset.blendShapeTargets[subset.blendShapeTargets.AddDefault()], moved);
    if (stray)
    {
        BlendShapeRecord past;
        past.vertex = 4;
        AddRecord(subset.blendShapeTargets[0], past);
    }
    subset.blendShapeTargetKeys.Add(0);
    BlendShapeRecord raised;
    raised.vertex = 3;
    raised.position[1] = 16384;
    AddRecord(subset.blendShapeTargets[subset.blendShapeTargets.AddDefault()], raised);
    subset.blendShapeTargetKeys.Add(1);
    return FileBytes(file);
}

// One subset per (vertex count, blend-shape weight key), each with one 24-byte target.
std::string MorphMeshBytes(const std::vector<std::pair<u32, u16>>& subsets)
{
    MeshFileData file;
    file.maxBlendShape = 4;
    for (const auto& [vertices, key] : subsets)
    {
        MeshFileSubset& subset = AddQuadSubset(file, kVERTTYPE_Mesh_Compact, vertices);
        Array<u8>& target = subset.blendShapeTargets[subset.blendShapeTargets.AddDefault()];
        target.AddZeroed(MeshFileData::kBlendShapeRecordSize);
        subset.blendShapeTargetKeys.Add(key);
    }
    return FileBytes(file);
}

// A quad of `vertices` vertices and one of `vertices` + 1 with a decal depth step, which only the
// decal pass draws in colour.
std::string DecalledMeshBytes(u32 vertices)
{
    MeshFileData file;
    AddQuadSubset(file, kVERTTYPE_Mesh_Compact, vertices);
    AddQuadSubset(file, kVERTTYPE_Mesh_Compact, vertices + 1).depthBias = 1;
    return FileBytes(file);
}

// One level of such a mesh, whose material takes part in the bloom and depth-as-colour passes.
std::string DecalledSet(const char* mesh)
{
    return std::string("MeshSet{VisualType=kVT_Character;_NonMagicalLODCacheSize=1;"
                       "_BoundingBox=<<-1,-1,-1>,<1,1,1>>;_BoundingSphere=<<0,0,0>,1.7>;"
                       "_NonMagicalLODCache=[LODData{Mesh=@") +
           mesh + ";Materials=[@Materials/Glow.Mtrl];}];}";
}

// Three levels at 10 and 25 units; the box (-1,-1,-1)-(1,1,1) with radius 1.7.
const char* kDemoSet = "MeshSet{VisualType=kVT_Character;_NonMagicalLODCacheSize=3;"
                       "_BoundingBox=<<-1,-1,-1>,<1,1,1>>;_BoundingSphere=<<0,0,0>,1.7>;"
                       "_NonMagicalLODCache=[LODData{Mesh=@Meshes/Demo_L0.Mesh;Materials=[@Materials/Demo.Mtrl];},"
                       "LODData{Mesh=@Meshes/Demo_L1.Mesh;Materials=[@Materials/Demo.Mtrl];},"
                       "LODData{Mesh=@Meshes/Demo_L2.Mesh;Materials=[@Materials/Demo.Mtrl];}];}";
// The first level names a mesh the pack does not hold.
const char* kHoleSet = "MeshSet{VisualType=kVT_Character;_NonMagicalLODCacheSize=2;"
                       "_BoundingBox=<<-1,-1,-1>,<1,1,1>>;_BoundingSphere=<<0,0,0>,1.7>;"
                       "_NonMagicalLODCache=[LODData{Mesh=@Meshes/Missing.Mesh;},"
                       "LODData{Mesh=@Meshes/Demo_L1.Mesh;Materials=[@Materials/Demo.Mtrl];}];}";
// One level whose subset names material slot 5 of a one-material list.
const char* kPastSet = "MeshSet{VisualType=kVT_Character;_NonMagicalLODCacheSize=1;"
                       "_BoundingBox=<<-1,-1,-1>,<1,1,1>>;_BoundingSphere=<<0,0,0>,1.7>;"
                       "_NonMagicalLODCache=[LODData{Mesh=@Meshes/Past.Mesh;Materials=[@Materials/Demo.Mtrl];}];}";
// Two skinned levels at 10 units.
const char* kSkinSet = "MeshSet{VisualType=kVT_Character;_NonMagicalLODCacheSize=2;"
                       "_BoundingBox=<<-1,-1,-1>,<1,1,1>>;_BoundingSphere=<<0,0,0>,1.7>;"
                       "_NonMagicalLODCache=[LODData{Mesh=@Meshes/Skin_L0.Mesh;Materials=[@Materials/Demo.Mtrl];},"
                       "LODData{Mesh=@Meshes/Skin_L1.Mesh;Materials=[@Materials/Demo.Mtrl];}];}";
// One level whose mesh wants 2 and 0.5 texels per unit of squared distance; high mips are forced
// within 5 units.
const char* kStreamSet = "MeshSet{VisualType=kVT_Character;_NonMagicalLODCacheSize=1;HighMipForceDistance=5;"
                         "_BoundingBox=<<-1,-1,-1>,<1,1,1>>;_BoundingSphere=<<0,0,0>,1.7>;"
                         "_NonMagicalLODCache=[LODData{Mesh=@Meshes/Stream.Mesh;Materials=[@Materials/Demo.Mtrl];}];}";
// One level that is skinned and morphed.
const char* kSkinMorphSet = "MeshSet{VisualType=kVT_Character;_NonMagicalLODCacheSize=1;"
                            "_BoundingBox=<<-1,-1,-1>,<1,1,1>>;_BoundingSphere=<<0,0,0>,1.7>;"
                            "_NonMagicalLODCache=[LODData{Mesh=@Meshes/SkinMorph.Mesh;"
                            "Materials=[@Materials/Demo.Mtrl];}];}";
const char* kTypes = "VisualTypeDefinitions{VisualTypeDefs={kVT_Character=VisualTypeDefinition{"
                     "DistanceLODThresholds=[10,25,10000,10000];DiagonalLODThresholds=[0.0001,0.0001,0.0001,0.0001];"
                     "DiagonalCullingRange=<0.0001,0.00005>;"
                     "DistanceCullingRange=<500,600>;};};}";

// How many lines of the log hold the text.
size_t CountLines(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

class RenderMeshTest : public RendererFixture
{
protected:
    static void KeepLog(void* context, u32, s32, const char* line)
    {
        static_cast<RenderMeshTest*>(context)->m_log += std::string(line) + "\n";
    }

    void SetUp() override
    {
        RendererFixture::SetUp();
        Log::Get().AddSink(&KeepLog, this);
        FxPackWriter::Pack pack;
        std::string error;
        ASSERT_TRUE(FxPackWriter::Parse(kMeshPack, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), "mesh.fxo",
                                                                         m_manager->GetD3DDevice()));
        m_source.Put("Meshes/Demo.MshSt", kDemoSet);
        m_source.Put("Meshes/Hole.MshSt", kHoleSet);
        m_source.Put("Meshes/Past.MshSt", kPastSet);
        m_source.Put("Meshes/Past.Mesh", MeshFileBytes(4, 5));
        m_source.Put("Meshes/Skin.MshSt", kSkinSet);
        m_source.Put("Meshes/Stream.MshSt", kStreamSet);
        m_source.Put("Meshes/SkinMorph.MshSt", kSkinMorphSet);
        m_source.Put("Meshes/SkinMorph.Mesh", SkinnedMorphBytes());
        m_source.Put("Meshes/Stray.Mesh", SkinnedMorphBytes(true));
        m_source.Put("Meshes/Stream.Mesh", StreamMeshBytes());
        m_source.Put("Meshes/Skin_L0.Mesh", SkinnedMeshBytes());
        m_source.Put("Meshes/Skin_L1.Mesh", SkinnedMeshBytes());
        for (u32 level = 0; level < 3; ++level)
            m_source.Put("Meshes/Demo_L" + std::to_string(level) + ".Mesh", MeshFileBytes(4 + level));
        m_source.Put("Meshes/Morph.Mesh", MorphMeshBytes({{2000, 0}, {2000, 1}, {2000, 2}, {1000, 3}, {4, 4}}));
        m_source.Put("Meshes/Cel.MshSt", DecalledSet("Meshes/Cel.Mesh"));
        m_source.Put("Meshes/Cel.Mesh", DecalledMeshBytes(4));
        m_source.Put("Meshes/Plain.MshSt", DecalledSet("Meshes/Plain.Mesh"));
        m_source.Put("Meshes/Plain.Mesh", DecalledMeshBytes(6));
        m_source.Put("Materials/Glow.Mtrl",
                     "Material{ShaderName=\"RenderMesh\";LightBloomStrength=1;ImageProcessBlocker=True;}");
        m_source.Put("Materials/Demo.Mtrl", "Material{ShaderName=\"RenderMesh\";}");
        m_source.Put("Materials/Other.Mtrl", "Material{ShaderName=\"RenderMesh\";}");
        m_source.Put("Materials/Painted.Mtrl",
                     "Material{ShaderName=\"RenderMesh\";DiffuseTexture=@Textures/Paint.Txtr;}");
        m_source.Put("Renderer/VisualTypes.VsTyp", kTypes);
        PackWriter writer;
        ASSERT_TRUE(AddFolderToPack(writer, m_source.Path(), 1, error)) << error;
        DdsWriter::Image paint;
        paint.width = paint.height = 4;
        PackWriter::Entry texture = MakeEntry("Textures/Paint.Txtr", "Texture", "");
        ASSERT_TRUE(StoredTextureWriter::Build(paint, texture.tail, texture.data, error)) << error;
        writer.Add(texture);
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        MeshRsMgr::RegisterResourceType();
        TextureRsMgr::RegisterResourceType();
        Renderer::RegisterTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
        for (RsBuiltinType type : {RsBuiltinType::Mesh, RsBuiltinType::Texture})
            Rs_InstanceMgr::Get()->SetOwnerThread(&Rs_BuiltinType(type), s64(Platform::GetCurrentThreadId()), 0,
                                                  nullptr);
        LoadVisualTypes();
        ASSERT_NE(VisualTypeDefinitions::Loaded(), nullptr);
        m_camera.nearDistance = 0.5f;
        m_camera.farDistance = 1000.0f;
    }
    void TearDown() override
    {
        Log::Get().RemoveSink(this, &KeepLog);
        for (Entity* entity : m_entities)
            delete entity;
        Component::FlushPendingDestroys();
        VisualTypeDefinitions::SetLoaded(nullptr);
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        RenderResourceCache::Reset();
        MaterialList::ShutdownCache();
        RendererFixture::TearDown();
    }

    static u32 Handle(const char* name, RsBuiltinType type)
    {
        return RsHandleWord::FromName(name, &Rs_BuiltinType(type));
    }

    // An entity at (0, 0, -distance), in front of the camera at the origin.
    CoRenderMesh* AddMesh(float distance, const char* set = "Meshes/Demo.MshSt")
    {
        Entity* entity = new Entity;
        m_entities.push_back(entity);
        CoTransform* transform = new CoTransform;
        transform->SetLocalPosition(vec3{0.0f, 0.0f, -distance});
        entity->AddComponent(transform);
        CoRenderMesh* mesh = new CoRenderMesh;
        mesh->SetMeshSetAttr(RsRef<MeshSet>(RsHandle(Handle(set, RsBuiltinType::MeshSet))));
        entity->AddComponent(mesh);
        return mesh;
    }

    // A frame built at the clock and handed back by the queue: the caller owns it.
    SceneFrame* Build(float clock = 0.0f)
    {
        if (!m_graph->BeginFrame())
            return nullptr;
        SceneFrame* frame = m_graph->GetFrameUnderConstruction();
        m_graph->Update(*frame, &m_camera);
        if (m_beforeFinish)
            m_beforeFinish(*frame);
        frame->renderClock = clock;
        frame->FinishBuild();
        SceneFrame* built = TakeBuilt();
        // The loads the frame asked for finish before the next one (this thread owns meshes).
        for (const char* name :
             {"Meshes/Demo_L0.Mesh", "Meshes/Demo_L1.Mesh", "Meshes/Demo_L2.Mesh", "Meshes/Past.Mesh",
              "Meshes/Skin_L0.Mesh", "Meshes/Skin_L1.Mesh", "Meshes/Stream.Mesh", "Meshes/SkinMorph.Mesh",
              "Meshes/Cel.Mesh", "Meshes/Plain.Mesh"})
            Rs_InstanceMgr::Get()->WaitForLoad(&Rs_BuiltinType(RsBuiltinType::Mesh),
                                               Handle(name, RsBuiltinType::Mesh) >> 4);
        for (const char* name : {"Materials/Demo.Mtrl", "Materials/Glow.Mtrl"})
            Rs_InstanceMgr::Get()->WaitForLoad(&Rs_BuiltinType(RsBuiltinType::Material),
                                               Handle(name, RsBuiltinType::Material) >> 4);
        return built;
    }
    SceneFrame* TakeBuilt()
    {
        m_graph->SubmitFrame();
        return m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f);
    }

    // (mesh, level) of every dynamic snapshot of the opaque list.
    static std::vector<std::pair<const CoRenderMesh*, u32>> Opaque(const SceneFrame& frame)
    {
        std::vector<std::pair<const CoRenderMesh*, u32>> out;
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kOpaque])
        {
            const auto* mesh = static_cast<const DynamicMeshSnapshot*>(snapshot);
            out.emplace_back(mesh->instance, mesh->lod);
        }
        return out;
    }

    // Draws and destroys the frame; the draws labelled "RenderMesh".
    u32 DrawAndCount(SceneFrame* frame)
    {
        EXPECT_TRUE(m_graph->DrawFrame(*frame));
        SceneGraph::DestroyFrame(frame);
        // Scene draws only: the shadow atlas draws the casters' depth with the same technique.
        const Texture* atlas = m_graph->ShadowAtlas();
        const u32 atlasSurface = atlas ? atlas->TargetSurface()->LogId() : 0u;
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Last().draws;
        return u32(std::count_if(draws.begin(), draws.end(),
                                 [&](const Gfx::DrawRecord& draw)
                                 { return draw.pixelLabel == "RenderMesh" && draw.targets[0] != atlasSurface; }));
    }

    TempFolder m_source;
    TempFolder m_root;
    RenderCamera m_camera;
    std::string m_log;
    // Runs on each frame built, after the scene's update (placed instances enter here).
    std::function<void(SceneFrame&)> m_beforeFinish;
    std::vector<Entity*> m_entities;
};

TEST_F(RenderMeshTest, AnEntityIsDrawnAtTheLevelForItsDistanceAndFollowsMovesHidesAndDestruction)
{
    CoRenderMesh* mesh = AddMesh(5.0f);
    ASSERT_NE(mesh->GetMeshSet(), nullptr);
    EXPECT_EQ(mesh->visualType, kVT_Character);
    const struct
    {
        float distance;
        u32 level;
    } levels[] = {{5.0f, 0}, {15.0f, 1}, {40.0f, 2}};
    for (const auto& c : levels)
    {
        SCOPED_TRACE(c.distance);
        mesh->GetTransformComponent()->SetLocalPosition(vec3{0.0f, 0.0f, -c.distance});
        // The first frame of a level starts its fade-in; the frame a second later draws it whole.
        SceneGraph::DestroyFrame(Build(0.0f));
        SceneFrame* frame = Build(1.0f);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(Opaque(*frame).size(), 1u);
        EXPECT_EQ(Opaque(*frame)[0].second, c.level);
        EXPECT_EQ(mesh->worldMatrix.Row(3).z, -c.distance);
        EXPECT_GE(DrawAndCount(frame), 1u);
    }

    // Unmoved, the matrix is not rebuilt: a mark left in it survives the update.
    mesh->worldMatrix.m[0][3] = 7.0f;
    SceneGraph::DestroyFrame(Build(2.0f));
    EXPECT_EQ(mesh->worldMatrix.m[0][3], 7.0f);
    mesh->GetTransformComponent()->SetLocalPosition(vec3{0.0f, 0.0f, -6.0f});
    SceneGraph::DestroyFrame(Build(2.0f));
    EXPECT_EQ(mesh->worldMatrix.m[0][3], 0.0f);

    HideMessage hide;
    mesh->OnMessageReceived(hide);
    SceneFrame* hidden = Build(3.0f);
    EXPECT_TRUE(Opaque(*hidden).empty());
    SceneGraph::DestroyFrame(hidden);
    UnhideMessage unhide;
    mesh->OnMessageReceived(unhide);
    SceneFrame* shown = Build(3.0f);
    EXPECT_EQ(Opaque(*shown).size(), 1u);

    // Destroyed while its frame waits to be drawn: the draw reads only the frame.
    delete m_entities.back();
    m_entities.pop_back();
    Component::FlushPendingDestroys();
    EXPECT_TRUE(m_graph->RenderMeshes().IsEmpty());
    EXPECT_GE(DrawAndCount(shown), 1u);
}

TEST_F(RenderMeshTest, FadeInOpacityAndTheListingThreshold)
{
    CoRenderMesh* mesh = AddMesh(5.0f);
    mesh->fadeInRate = 2.0f;
    SceneGraph::DestroyFrame(Build(10.0f)); // the level becomes ready: the fade starts at 10 s
    SceneFrame* frame = Build(10.25f);
    ASSERT_EQ(frame->owning[SceneFrame::kDynamicMeshes].Count(), 1u);
    auto* snapshot = static_cast<DynamicMeshSnapshot*>(frame->owning[SceneFrame::kDynamicMeshes][0]);
    EXPECT_FLOAT_EQ(snapshot->opacity, 0.5f);
    EXPECT_NE(snapshot->flags & RenderSnapshot::kFading, 0u);
    EXPECT_NE(mesh->flags & MeshInstance::kFadingIn, 0u);
    // A fading snapshot draws in the transparent pass.
    EXPECT_GE(DrawAndCount(frame), 1u);
    SceneGraph::DestroyFrame(Build(10.5f));
    EXPECT_EQ(mesh->flags & MeshInstance::kFadingIn, 0u);

    const struct
    {
        float opacity;
        bool listed;
    } cases[] = {{0.0005f, false}, {0.002f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.opacity);
        mesh->opacity = c.opacity;
        SceneFrame* faded = Build(20.0f);
        EXPECT_EQ(Opaque(*faded).size(), c.listed ? 1u : 0u);
        SceneGraph::DestroyFrame(faded);
    }
}

TEST_F(RenderMeshTest, AMissingMeshLeavesItsLevelOutAndTheLoadedLevelIsDrawn)
{
    CoRenderMesh* mesh = AddMesh(5.0f, "Meshes/Hole.MshSt");
    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* first = Build(1.0f);
    EXPECT_TRUE(Opaque(*first).empty()); // never drawn: no fallback yet
    SceneGraph::DestroyFrame(first);
    // Once drawn at the loaded level (seen from afar), a return to the missing level keeps drawing it.
    mesh->GetTransformComponent()->SetLocalPosition(vec3{0.0f, 0.0f, -15.0f});
    SceneGraph::DestroyFrame(Build(2.0f));
    SceneGraph::DestroyFrame(Build(3.0f));
    mesh->GetTransformComponent()->SetLocalPosition(vec3{0.0f, 0.0f, -5.0f});
    SceneFrame* near = Build(4.0f);
    ASSERT_EQ(Opaque(*near).size(), 1u);
    EXPECT_EQ(Opaque(*near)[0].second, 1u);
    SceneGraph::DestroyFrame(near);
}

TEST_F(RenderMeshTest, WithVisualTypeLevelsOffAMeshNeverDrawnStaysOutOfTheFrame)
{
    // Levels switched off keep the drawn level, which is none (-1) for a mesh not drawn yet: no
    // level to draw, whether the mesh set is loaded or missing.
    m_graph->Options().switchA = 0;
    AddMesh(5.0f);
    AddMesh(5.0f, "Meshes/Missing.MshSt");
    for (float clock : {0.0f, 1.0f})
    {
        SceneFrame* frame = Build(clock);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->owning[SceneFrame::kDynamicMeshes].Count(), 0u);
        SceneGraph::DestroyFrame(frame);
    }
}

TEST_F(RenderMeshTest, ASubsetWhoseMaterialIndexIsPastTheListDrawsWithoutAMaterial)
{
    AddMesh(5.0f, "Meshes/Past.MshSt");
    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* frame = Build(1.0f);
    ASSERT_EQ(frame->owning[SceneFrame::kDynamicMeshes].Count(), 1u);
    auto* snapshot = static_cast<DynamicMeshSnapshot*>(frame->owning[SceneFrame::kDynamicMeshes][0]);
    ASSERT_EQ(snapshot->subsetCount, 1u);
    EXPECT_EQ(snapshot->subsetMaterials[0], nullptr);
    EXPECT_EQ(snapshot->flags & RenderSnapshot::kOpaqueList, 0u); // no material enters no list
    SceneGraph::DestroyFrame(frame);
}

TEST_F(RenderMeshTest, SnapshotsCloneIntoAnotherFrameAndAFullArenaGivesNull)
{
    AddMesh(5.0f);
    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* source = Build(1.0f);
    ASSERT_EQ(source->passes[SceneFrame::kOpaque].Count(), 1u);
    RenderSnapshot* original = source->passes[SceneFrame::kOpaque][0];

    void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
    SceneFrame* copy = new (block) SceneFrame();
    ASSERT_TRUE(copy->HasArena());
    copy->options = source->options;
    copy->switches = source->switches;
    copy->renderView = source->renderView;
    copy->cullView = source->cullView;
    RenderSnapshot* clone = original->Clone(*copy);
    ASSERT_NE(clone, nullptr);
    auto* typed = static_cast<DynamicMeshSnapshot*>(clone);
    EXPECT_NE(typed->subsetMaterials, static_cast<DynamicMeshSnapshot*>(original)->subsetMaterials);
    EXPECT_EQ(typed->subsetMaterials[0], static_cast<DynamicMeshSnapshot*>(original)->subsetMaterials[0]);
    copy->owning[SceneFrame::kDynamicMeshes].Add(clone);
    copy->passes[SceneFrame::kOpaque].Add(clone);
    SceneGraph::DestroyFrame(source);
    EXPECT_GE(DrawAndCount(copy), 1u);

    // A frame whose arena is exhausted gets no clone.
    SceneFrame* again = Build(2.0f);
    void* other = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
    SceneFrame* full = new (other) SceneFrame();
    while (full->Alloc(65536) != nullptr)
    {
    }
    while (full->Alloc(16) != nullptr)
    {
    }
    EXPECT_EQ(again->passes[SceneFrame::kOpaque][0]->Clone(*full), nullptr);
    // Blending into that frame drops the snapshot from every list rather than listing a null.
    SceneFrame::CloneSnapshots(*full, *again);
    EXPECT_TRUE(full->owning[SceneFrame::kDynamicMeshes].IsEmpty());
    EXPECT_TRUE(full->passes[SceneFrame::kOpaque].IsEmpty());
    SceneGraph::DestroyFrame(full);
    SceneGraph::DestroyFrame(again);
}

TEST_F(RenderMeshTest, PlacedInstancesEnterAsStaticSnapshotsAndGatherOnTheRenderSide)
{
    MeshInstance placed;
    placed.SetMesh(Handle("Meshes/Demo.MshSt", RsBuiltinType::MeshSet));
    ASSERT_NE(placed.GetMeshSet(), nullptr);
    placed.worldMatrix.m[3][2] = -5.0f;
    placed.UpdateBounds();
    MeshInstanceState state;
    state.flags = MeshInstanceState::kVisible | MeshInstanceState::kInViewDetailed | MeshInstanceState::kShadowReceiver;
    state.lod = 7; // past the set's levels: its last level
    state.nearestDistance = 4.0f;
    state.sortDistance = 4.5f;
    state.opacity = 1.0f;
    state.shaderLodFactor = 1.0f;
    state.projectedSize = 0.25f;
    state.value = 0xABCD;
    StaticMeshSnapshot* made = nullptr;
    m_beforeFinish = [&](SceneFrame& frame) { made = frame.AddStaticMeshInstance(state, placed); };

    // Never drawn and its level still loading: nothing is listed and the fade clock starts.
    SceneFrame* first = Build(3.0f);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->lod, 2u);
    EXPECT_EQ(made->lodCount, 3u);
    EXPECT_EQ(made->sortKey, s64(4.5 * 16384.0));
    EXPECT_EQ(made->sizeKey, s64(0.25 * 16384.0));
    EXPECT_EQ(made->instanceValue, 0xABCDu);
    EXPECT_EQ(placed.GetRequestedLevel(), 2);
    EXPECT_NE(placed.flags & MeshInstance::kTextureRefsHeld, 0u);
    EXPECT_EQ(DrawAndCount(first), 0u);
    EXPECT_EQ(placed.fadeStartTime, 3.0f);
    EXPECT_NE(placed.flags & MeshInstance::kFadingIn, 0u);

    // Loaded: drawn at once at that level, fading in at the default rate of 4 per second.
    SceneFrame* second = Build(3.125f);
    EXPECT_EQ(placed.GetDrawnLevel(), 2);
    EXPECT_TRUE(m_graph->DrawFrame(*second));
    ASSERT_EQ(second->passes[SceneFrame::kOpaque].Count(), 1u);
    auto* listed = static_cast<StaticMeshSnapshot*>(second->passes[SceneFrame::kOpaque][0]);
    EXPECT_EQ(listed, second->owning[SceneFrame::kStaticMeshes][0]);
    EXPECT_FLOAT_EQ(listed->opacity, 0.5f);
    EXPECT_NE(listed->flags & RenderSnapshot::kFading, 0u);
    EXPECT_NE(listed->flags & (RenderSnapshot::kLitStatic | RenderSnapshot::kUnlitStatic), 0u);
    EXPECT_EQ(listed->flags & (RenderSnapshot::kLitDynamic | RenderSnapshot::kUnlitDynamic), 0u);

    // A copy in another frame keeps the instance and its value.
    void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
    SceneFrame* copy = new (block) SceneFrame();
    auto* clone = static_cast<StaticMeshSnapshot*>(listed->Clone(*copy));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->instance, &placed);
    EXPECT_EQ(clone->instanceValue, 0xABCDu);
    EXPECT_EQ(clone->subsetMaterials[0], listed->subsetMaterials[0]);
    SceneGraph::DestroyFrame(copy);
    SceneGraph::DestroyFrame(second);

    SceneFrame* whole = Build(4.0f);
    EXPECT_GE(DrawAndCount(whole), 1u);
    EXPECT_EQ(placed.flags & MeshInstance::kFadingIn, 0u);

    // Casting a shadow only: a snapshot, but no pass list; out of view and detail: references dropped.
    state.flags = MeshInstanceState::kShadow;
    SceneFrame* shadowOnly = Build(5.0f);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->visible, 0u);
    EXPECT_EQ(made->flags & RenderSnapshot::kAssignLights, 0u);
    EXPECT_EQ(placed.flags & MeshInstance::kTextureRefsHeld, 0u);
    EXPECT_EQ(DrawAndCount(shadowOnly), 0u);

    // Without a level the instance leaves the frame.
    state.lod = MeshInstanceState::kNoLevel;
    SceneGraph::DestroyFrame(Build(6.0f));
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(placed.GetRequestedLevel(), -1);
    EXPECT_EQ(placed.drawnOnce, 0u);
    m_beforeFinish = nullptr;
}

TEST_F(RenderMeshTest, ShadowRecordsFollowTheSizeKeyAndTheCasterTestAndCopyWithTheirSnapshot)
{
    MeshInstance placed;
    placed.SetMesh(Handle("Meshes/Demo.MshSt", RsBuiltinType::MeshSet));
    placed.worldMatrix.m[3][2] = -5.0f;
    placed.UpdateBounds();
    placed.dropShadowSize = 3.0f;
    MeshInstanceState state;
    state.flags = MeshInstanceState::kVisible | MeshInstanceState::kShadow;
    state.opacity = 1.0f;
    state.nearestDistance = 4.0f;
    state.sortDistance = 4.0f;
    StaticMeshSnapshot* made = nullptr;
    s32 renderMode = 1;
    m_beforeFinish = [&](SceneFrame& frame)
    {
        frame.options.renderMode = renderMode;
        made = frame.AddStaticMeshInstance(state, placed);
    };

    // A record needs a size key of 458 (0.028 x 16384) and the shadow-computing render mode.
    const struct
    {
        float size;
        s32 mode;
        bool record;
    } cases[] = {{0.0279f, 1, false}, {0.028f, 1, true}, {0.25f, 0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        state.projectedSize = c.size;
        renderMode = c.mode;
        SceneFrame* frame = Build(0.0f);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->shadowCaster != nullptr, c.record);
        SceneGraph::DestroyFrame(frame);
    }

    // Swept down the default sun by the shadow length; opaque and in view, it is listed for the
    // atlas with its depth range along the near plane (0.5 from the eye: 4.5 -/+ the radius 1.7).
    state.projectedSize = 0.25f;
    renderMode = 1;
    SceneFrame* drawn = Build(5.0f);
    ASSERT_NE(made->shadowCaster, nullptr);
    const ShadowCaster* caster = made->shadowCaster;
    EXPECT_EQ(caster->snapshot, made);
    EXPECT_FLOAT_EQ(caster->end.y - caster->start.y, -3.0f);
    EXPECT_TRUE(m_graph->DrawFrame(*drawn));
    ASSERT_EQ(drawn->passes[SceneFrame::kAllCasters].Count(), 1u);
    ASSERT_EQ(drawn->passes[SceneFrame::kCasters].Count(), 1u);
    EXPECT_NEAR(double(caster->nearKey) / 16384.0, 2.8, 1e-3);
    EXPECT_NEAR(double(caster->farKey) / 16384.0, 6.2, 1e-3);

    // The copy in another frame has a record of its own that points back at the copy; a frame
    // without room keeps the copy without one.
    void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
    SceneFrame* copy = new (block) SceneFrame();
    auto* clone = static_cast<StaticMeshSnapshot*>(made->Clone(*copy));
    ASSERT_NE(clone, nullptr);
    clone->CopyAttachments(*drawn, *copy);
    ASSERT_NE(clone->shadowCaster, nullptr);
    EXPECT_NE(clone->shadowCaster, made->shadowCaster);
    EXPECT_EQ(clone->shadowCaster->snapshot, clone);
    auto* starved = static_cast<StaticMeshSnapshot*>(made->Clone(*copy));
    ASSERT_NE(starved, nullptr);
    while (copy->Alloc(16) != nullptr)
    {
    }
    starved->CopyAttachments(*drawn, *copy);
    EXPECT_EQ(starved->shadowCaster, nullptr);
    copy->owning[SceneFrame::kStaticMeshes].Add(clone);
    copy->owning[SceneFrame::kStaticMeshes].Add(starved);
    SceneGraph::DestroyFrame(copy);
    SceneGraph::DestroyFrame(drawn);

    // A fading instance is seen by the test but not drawn into the atlas.
    state.opacity = 0.5f;
    SceneFrame* fading = Build(6.0f);
    EXPECT_TRUE(m_graph->DrawFrame(*fading));
    EXPECT_EQ(fading->passes[SceneFrame::kAllCasters].Count(), 1u);
    EXPECT_EQ(fading->passes[SceneFrame::kCasters].Count(), 0u);
    SceneGraph::DestroyFrame(fading);
    m_beforeFinish = nullptr;
}

TEST_F(RenderMeshTest, VisibilityBoxesCullAndOccludersHideRenderMeshes)
{
    CoRenderMesh* mesh = AddMesh(5.0f);
    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* frame = Build(1.0f);
    ASSERT_NE(frame, nullptr);
    // The volume behind an occluder: the box (-10, -10, -15)-(10, 10, 5), normals out.
    const Plane around[6] = {{1.0f, 0.0f, 0.0f, -10.0f},  {-1.0f, 0.0f, 0.0f, -10.0f}, {0.0f, 1.0f, 0.0f, -10.0f},
                             {0.0f, -1.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f, -5.0f},   {0.0f, 0.0f, -1.0f, -15.0f}};
    const Box3 near{vec3(-2.0f, -2.0f, -7.0f), vec3(2.0f, 2.0f, -3.0f)};
    const Box3 far{vec3(50.0f, 0.0f, 0.0f), vec3(60.0f, 1.0f, 1.0f)};
    const struct
    {
        const char* name;
        std::vector<Box3> boxes;
        bool occluded;
        u32 result; // bits 0 (visible) and culled
    } cases[] = {{"none", {}, false, 1u},
                 {"inside a box", {far, near}, false, 1u},
                 {"outside every box", {far}, false, RenderMeshUpdateTask::kCulled},
                 {"behind an occluder", {}, true, 0u}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        frame->visibilityBoxes.Resize(0);
        for (const Box3& box : c.boxes)
            frame->visibilityBoxes.Add(box);
        frame->occluders[0].Resize(0);
        if (c.occluded)
            frame->occluders[0].Add(OccluderVolume::FromPlanes(around, 6));
        const u32 result = RenderMeshUpdateTask::Classify(*frame, *mesh);
        EXPECT_EQ(result == RenderMeshUpdateTask::kCulled ? result : (result & 1u), c.result);
    }
    SceneGraph::DestroyFrame(frame);
}

TEST_F(RenderMeshTest, MorphingStopsForTheFrameWhenASubsetWouldPassTheBufferBudget)
{
    const u32 handle = Handle("Meshes/Morph.Mesh", RsBuiltinType::Mesh);
    ASSERT_NE(
        Rs_InstanceMgr::Get()->Request(handle >> 4, &Rs_BuiltinType(RsBuiltinType::Mesh), 1000, false, true, false),
        nullptr);
    void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
    SceneFrame* frame = new (block) SceneFrame();
    // Weight 0.001 skips the first subset; the next three fill the 5000 vertices exactly.
    const float weights[5] = {0.001f, 0.5f, 0.5f, -0.5f, 0.5f};
    DynamicMeshSnapshot* first = DynamicMeshSnapshot::Create(*frame);
    first->lodMesh = handle;
    first->morphWeights = weights;
    first->morphWeightCount = 5;
    first->PrepareDeformation(*frame);
    ASSERT_EQ(first->morphRangeCount, 3u);
    const u32 expected[] = {1, 0, 2, 2000, 3, 4000};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(first->morphRanges[i], expected[i]) << i;
    EXPECT_EQ(frame->morphVertexTotal, 5000u);
    EXPECT_TRUE(frame->morphStopped); // the four-vertex subset would pass the budget
    EXPECT_EQ(CountLines(m_log, "Morphing stops for this frame"), 1u) << m_log;
    DynamicMeshSnapshot* second = DynamicMeshSnapshot::Create(*frame);
    second->lodMesh = handle;
    second->morphWeights = weights;
    second->morphWeightCount = 5;
    second->PrepareDeformation(*frame);
    EXPECT_EQ(second->morphRangeCount, 0u);
    EXPECT_EQ(CountLines(m_log, "Morphing stops for this frame"), 1u) << m_log;
    first->~DynamicMeshSnapshot();
    second->~DynamicMeshSnapshot();
    SceneGraph::DestroyFrame(frame);
}

// Blending reads the vertex every record names: a record past its subset refuses the mesh when
// it loads, and the log names the file.
TEST_F(RenderMeshTest, AMeshWhoseBlendShapeMovesAVertexPastItsSubsetIsRefused)
{
    for (const char* name : {"Meshes/SkinMorph.Mesh", "Meshes/Stray.Mesh"})
    {
        const u32 handle = Handle(name, RsBuiltinType::Mesh);
        Rs_InstanceMgr::Get()->Request(handle >> 4, &Rs_BuiltinType(RsBuiltinType::Mesh), 1000, false, true, false);
        Rs_InstanceMgr::Get()->WaitForLoad(&Rs_BuiltinType(RsBuiltinType::Mesh), handle >> 4);
    }
    EXPECT_NE(RenderResource::ResolveLoaded(Handle("Meshes/SkinMorph.Mesh", RsBuiltinType::Mesh)), nullptr);
    EXPECT_EQ(RenderResource::ResolveLoaded(Handle("Meshes/Stray.Mesh", RsBuiltinType::Mesh)), nullptr);
    EXPECT_EQ(CountLines(m_log, "Mesh \"Meshes/Stray.Mesh\": blend shape 0 of subset 0 moves vertex 4 of 4"), 1u)
        << m_log;
}

TEST_F(RenderMeshTest, ModifierSlotsPackAboveTheirBase)
{
    CoRenderMesh* mesh = AddMesh(5.0f);
    EXPECT_EQ(mesh->AcquireModifierSlot(), 0);
    EXPECT_EQ(mesh->AcquireModifierSlot(), 1);
    EXPECT_EQ(mesh->AcquireModifierSlot(), 2);
    mesh->ReleaseModifierSlot(0);
    EXPECT_EQ(mesh->GetModifierBase(), 1);
    EXPECT_EQ(mesh->GetModifierMask(), 0b11u);
    EXPECT_EQ(mesh->AcquireModifierSlot(), 3);
}

// Two meshes drawing one material list make one streaming request per frame with the smaller
// sizes; the nearer one, inside the set's high-mip distance, forces it. The frame, and a frame
// blended from it, hold the list until they are cleared, also when the meshes go first.
TEST_F(RenderMeshTest, TextureStreamingAsksOncePerListAndFrameForTheSmallerSizesAsTheFrameIsBuilt)
{
    CoRenderMesh* near = AddMesh(4.0f, "Meshes/Stream.MshSt");
    CoRenderMesh* far = AddMesh(8.0f, "Meshes/Stream.MshSt");
    SceneGraph::DestroyFrame(Build(0.0f)); // the mesh loads after the first frame
    SceneFrame* frame = Build(1.0f);
    ASSERT_NE(frame, nullptr);
    MaterialList* list = near->GetRequestedList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(far->GetRequestedList(), list);
    EXPECT_EQ(list->streamingStamp.load(), frame->frameNumber);
    EXPECT_EQ(list->streamingFlags.load(), 0x80000000u);
    float nearest = 1e30f;
    for (RenderSnapshot* snapshot : frame->owning[SceneFrame::kDynamicMeshes])
        nearest = std::min(nearest, snapshot->distance);
    const float g = nearest * nearest * frame->cullView.pixelAreaFactor;
    ASSERT_GT(g, 0.0f);
    EXPECT_FLOAT_EQ(list->wantedSizes[0].load(), g * 2.0f);
    EXPECT_FLOAT_EQ(list->wantedSizes[1].load(), g * 0.5f);
    // The one request of the list was served by the residency cache as the frame was built, before
    // any drawing: the list's requested sizes are the wanted ones, and the frame holds no request.
    EXPECT_TRUE(frame->textureStreaming.IsEmpty());
    EXPECT_EQ(list->requestedSizes[0], std::bit_cast<u32>(g * 2.0f));
    EXPECT_EQ(list->requestedSizes[1], std::bit_cast<u32>(g * 0.5f));

    // A request the drawing adds (a gathered set's) is copied into a blended frame with a reference.
    ASSERT_TRUE(frame->AddStreamingRequest(*list));
    ASSERT_TRUE(m_graph->BeginFrame());
    SceneFrame* blended = m_graph->GetFrameUnderConstruction();
    const s32 before = list->refCount.load();
    SceneFrame::Interpolate(*blended, *frame, *frame, 0.5f);
    ASSERT_EQ(blended->textureStreaming.Count(), 1u);
    EXPECT_NE(blended->textureStreaming[0], frame->textureStreaming[0]);
    EXPECT_EQ(*blended->textureStreaming[0], list);
    EXPECT_EQ(list->refCount.load(), before + 1);
    SceneGraph::DestroyFrame(TakeBuilt());
    EXPECT_EQ(list->refCount.load(), before);
    SceneGraph::DestroyFrame(frame);

    // Alone beyond the high-mip distance, the far mesh asks afresh and unforced.
    HideMessage hide;
    near->OnMessageReceived(hide);
    frame = Build(2.0f);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->textureStreaming.IsEmpty());
    EXPECT_EQ(list->streamingFlags.load(), 0u);
    EXPECT_GT(list->wantedSizes[0].load(), g * 2.0f);

    // The meshes go while the frame waits: the frame holds no reference of its own on the list,
    // only the residency cache does (its record lingers until an eviction).
    for (Entity* entity : m_entities)
        delete entity;
    m_entities.clear();
    Component::FlushPendingDestroys();
    EXPECT_EQ(list->refCount.load(), 1);
    SceneGraph::DestroyFrame(frame);
}

// The climate's wind blows along x.
class Windy final : public IRenderServices
{
public:
    vec3 GetGlobalWind() override { return vec3{1.0f, 0.0f, 0.0f}; }
};

// A foliage mesh read from text gets its wind parameters (the whole record, then one field by
// name); its snapshot carries the motion record, a blended frame a copy of it, and the draw hands
// it to the foliage shader at full strength for a mesh this large on screen.
TEST_F(RenderMeshTest, FoliageSwaysByItsWindParametersAndTheClimatesWind)
{
    Windy windy;
    SceneGraph::SetServices(&windy);
    Entity* entity = new Entity;
    m_entities.push_back(entity);
    CoTransform* transform = new CoTransform;
    transform->SetLocalPosition(vec3{0.0f, 0.0f, -5.0f});
    entity->AddComponent(transform);
    auto* foliage = static_cast<CoRenderFoliage*>(
        RTTIType::CreateInstanceOf(Name::Intern("CoRenderFoliage"), CoRenderMesh::StaticType()));
    ASSERT_NE(foliage, nullptr);
    TextInputDataStream in("CoRenderFoliage{Params=SimParams{BranchFreq=0.25;LeafFlutter=0.5;};WindResponseMag=2;}", 0);
    Attribute::ReadTyped(in, foliage, CoRenderFoliage::GetAttributes());
    ASSERT_FALSE(in.HasErrors()) << in.GetLastMessage();
    const FoliageInstance::SimParams& p = foliage->params;
    EXPECT_EQ(p.BranchFreq, 0.25f);
    EXPECT_EQ(p.WindResponseMag, 2.0f);
    EXPECT_EQ(p.LeafFreq, 1.0f); // untouched fields keep their defaults
    EXPECT_EQ(p.BranchBendRange.x, -1.0f);
    foliage->SetMeshSetAttr(RsRef<MeshSet>(RsHandle(Handle("Meshes/Demo.MshSt", RsBuiltinType::MeshSet))));
    entity->AddComponent(foliage);
    CoRenderMesh* plain = AddMesh(6.0f);

    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* frame = Build(1.0f);
    ASSERT_NE(frame, nullptr);
    const DynamicMeshSnapshot* swaying = nullptr;
    for (RenderSnapshot* snapshot : frame->passes[SceneFrame::kOpaque])
    {
        const auto* mesh = static_cast<const DynamicMeshSnapshot*>(snapshot);
        if (mesh->instance == plain)
            EXPECT_EQ(mesh->foliageMotion, nullptr);
        else
            swaying = mesh;
    }
    ASSERT_NE(swaying, nullptr);
    ASSERT_NE(swaying->foliageMotion, nullptr);
    const float t = frame->simulationTime;
    const float a = float(std::sin(double(0.4f * t)));
    const float b = float(std::cos(double(0.9f * t + -5.0f * 0.15f)));
    const float k = ((a + b) * 0.25f + 0.5f) * 2.0f;
    const float* v = swaying->foliageMotion->values;
    EXPECT_NEAR(v[7], k, 1e-5f);
    EXPECT_EQ(v[8], 0.0f);
    EXPECT_EQ(v[14], 0.25f);
    EXPECT_EQ(v[19], 1.0f); // flutter below 1 counts as 1

    ASSERT_TRUE(m_graph->BeginFrame());
    SceneFrame* blended = m_graph->GetFrameUnderConstruction();
    SceneFrame::Interpolate(*blended, *frame, *frame, 0.0f);
    for (RenderSnapshot* snapshot : blended->passes[SceneFrame::kOpaque])
    {
        const auto* mesh = static_cast<const DynamicMeshSnapshot*>(snapshot);
        if (mesh->instance != foliage)
            continue;
        ASSERT_NE(mesh->foliageMotion, nullptr);
        EXPECT_NE(mesh->foliageMotion, swaying->foliageMotion);
        EXPECT_EQ(mesh->foliageMotion->values[7], v[7]);
    }
    SceneGraph::DestroyFrame(TakeBuilt());

    // Drawn alone, the foliage leaves its motion in the shader's variables.
    plain->GetOwner()->RemoveComponent(plain);
    delete plain;
    SceneGraph::DestroyFrame(frame);
    frame = Build(2.0f);
    ASSERT_NE(frame, nullptr);
    EXPECT_GT(DrawAndCount(frame), 0u);
    const SceneDrawContext& context = m_graph->GetContext();
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vFoliageMotionStrength")), (vec4{1.0f, 1.0f, 1.0f, 0.0f}));
    const vec4 branch = context.GetVector(SceneDrawContext::Row("g_vBranchParams"));
    EXPECT_EQ(branch.x, 0.25f);
    EXPECT_EQ(branch.z, 0.1f);
    EXPECT_FLOAT_EQ(branch.w, 0.3f);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vGlobalWind")), (vec4{1.0f, 0.0f, 0.0f, 0.0f}));

    // The farthest cascade draws the foliage's shadow as if a quarter of its size: its branches
    // sway less and its leaves not at all.
    frame = Build(2.0f);
    ASSERT_NE(frame, nullptr);
    const DynamicMeshSnapshot* swayingAgain = nullptr;
    for (RenderSnapshot* snapshot : frame->owning[SceneFrame::kDynamicMeshes])
        if (static_cast<const DynamicMeshSnapshot*>(snapshot)->foliageMotion)
            swayingAgain = static_cast<const DynamicMeshSnapshot*>(snapshot);
    ASSERT_NE(swayingAgain, nullptr);
    const float quarter = swayingAgain->projectedSize * 0.25f;
    ASSERT_GT(quarter, 0.05f);
    ASSERT_LT(quarter, 0.1f);
    SceneDrawContext& shadowContext = m_graph->GetContext();
    shadowContext.BeginFrame();
    ASSERT_TRUE(shadowContext.BeginScene());
    shadowContext.BindTarget(m_manager->GetBackBufferTexture(), m_manager->GetBackBufferDepth());
    shadowContext.renderingShadows = true;
    shadowContext.shadowDetail = 0.25f;
    const_cast<DynamicMeshSnapshot*>(swayingAgain)->flags |= RenderSnapshot::kDepthDraw;
    const_cast<DynamicMeshSnapshot*>(swayingAgain)->DrawDepth(shadowContext, *frame);
    const vec4 strength = shadowContext.GetVector(SceneDrawContext::Row("g_vFoliageMotionStrength"));
    EXPECT_NEAR(strength.x, (quarter - 0.05f) / 0.05f, 1e-5f);
    EXPECT_EQ(strength.y, 0.0f);
    EXPECT_EQ(strength.z, 0.0f);
    shadowContext.renderingShadows = false;
    shadowContext.shadowDetail = 1.0f;
    shadowContext.EndScene();
    SceneGraph::DestroyFrame(frame);
    SceneGraph::SetServices(nullptr);
}

// The remap table read from text replaces the level's material; the getter answers the table, and
// a later table adds to the replacements the mesh has.
TEST_F(RenderMeshTest, TheMaterialRemapSetReplacesMaterialsInEveryLevelList)
{
    CoRenderMesh* mesh = AddMesh(5.0f);
    const u32 demo = Handle("Materials/Demo.Mtrl", RsBuiltinType::Material);
    const u32 other = Handle("Materials/Other.Mtrl", RsBuiltinType::Material);
    SceneGraph::DestroyFrame(Build(0.0f));
    ASSERT_NE(mesh->GetLevelList(0), nullptr);
    ASSERT_EQ(mesh->GetLevelList(0)->handles.Count(), 1u);
    EXPECT_EQ(mesh->GetLevelList(0)->handles[0] >> 4, demo >> 4);

    TextInputDataStream in("CoRenderMesh{MaterialRemapSet={@Materials/Demo.Mtrl=@Materials/Other.Mtrl;};}", 0);
    Attribute::ReadTyped(in, mesh, CoRenderMesh::GetAttributes());
    ASSERT_FALSE(in.HasErrors()) << in.GetLastMessage();
    for (u32 level = 0; level < 3; ++level)
    {
        SCOPED_TRACE(level);
        ASSERT_EQ(mesh->GetLevelList(level)->handles.Count(), 1u);
        EXPECT_EQ(mesh->GetLevelList(level)->handles[0] >> 4, other >> 4);
    }
    const MaterialRemapTable table = mesh->GetMaterialRemapSet();
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table[0].first.GetRow(), demo >> 4);
    EXPECT_EQ(table[0].second.GetRow(), other >> 4);

    // An empty table changes nothing; mapping the replaced material to none removes the pair.
    mesh->SetMaterialRemapSet(MaterialRemapTable());
    EXPECT_EQ(mesh->GetMaterialOverrides().Count(), 1u);
    MaterialRemapTable back;
    back.Set(RsRef<Material>(RsHandle(demo)), RsRef<Material>());
    mesh->SetMaterialRemapSet(back);
    EXPECT_EQ(mesh->GetMaterialOverrides().Count(), 0u);
    EXPECT_EQ(mesh->GetLevelList(0)->handles[0] >> 4, demo >> 4);
}

// A replacement given to a mesh already drawn is loaded at once with its diffuse texture, so the
// next frame still draws the mesh instead of dropping it while the new material loads.
TEST_F(RenderMeshTest, AReplacementOnADrawnMeshLoadsWithItsDiffuseTextureAndStaysDrawn)
{
    CoRenderMesh* mesh = AddMesh(5.0f);
    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* drawn = Build(1.0f);
    ASSERT_EQ(Opaque(*drawn).size(), 1u);
    SceneGraph::DestroyFrame(drawn);
    ASSERT_GE(mesh->GetDrawnLevel(), 0);
    const u32 painted = Handle("Materials/Painted.Mtrl", RsBuiltinType::Material);
    const u32 paint = Handle("Textures/Paint.Txtr", RsBuiltinType::Texture);
    ASSERT_FALSE(RsHandleWord::IsLoaded(painted));

    MaterialRemapTable table;
    table.Set(RsRef<Material>(RsHandle(Handle("Materials/Demo.Mtrl", RsBuiltinType::Material))),
              RsRef<Material>(RsHandle(painted)));
    mesh->SetMaterialRemapSet(table);
    EXPECT_TRUE(RsHandleWord::IsLoaded(painted));
    EXPECT_TRUE(RsHandleWord::IsLoaded(paint));
    SceneFrame* next = Build(2.0f);
    EXPECT_EQ(Opaque(*next).size(), 1u);
    SceneGraph::DestroyFrame(next);
}

// A mesh whose entity hangs below another render mesh's sorts just behind its root, is marked
// attached, and material-ready once one of its materials is loaded; taken off, it stands alone.
TEST_F(RenderMeshTest, AMeshBelowAnotherRenderMeshSortsBehindItsRoot)
{
    CoRenderMesh* root = AddMesh(5.0f);
    CoRenderMesh* held = AddMesh(5.0f);
    CoTransform* heldTransform = held->GetTransformComponent();
    heldTransform->SetParent(root->GetTransformComponent(), nullptr);
    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* frame = Build(1.0f);
    ASSERT_NE(frame, nullptr);
    const DynamicMeshSnapshot* rootShot = nullptr;
    const DynamicMeshSnapshot* heldShot = nullptr;
    for (RenderSnapshot* snapshot : frame->owning[SceneFrame::kDynamicMeshes])
    {
        const auto* mesh = static_cast<const DynamicMeshSnapshot*>(snapshot);
        (mesh->instance == root ? rootShot : heldShot) = mesh;
    }
    ASSERT_NE(rootShot, nullptr);
    ASSERT_NE(heldShot, nullptr);
    EXPECT_EQ(rootShot->attached, 0);
    EXPECT_EQ(heldShot->attached, 1);
    EXPECT_EQ(heldShot->materialReady, 1);
    EXPECT_FLOAT_EQ(heldShot->distance, rootShot->distance + 1.0f / 8192.0f);
    SceneGraph::DestroyFrame(frame);

    heldTransform->SetParent(nullptr, nullptr);
    frame = Build(2.0f);
    ASSERT_NE(frame, nullptr);
    for (RenderSnapshot* snapshot : frame->owning[SceneFrame::kDynamicMeshes])
        EXPECT_EQ(static_cast<const DynamicMeshSnapshot*>(snapshot)->attached, 0);
    SceneGraph::DestroyFrame(frame);
}

// Modifiers read with the mesh apply to frame copies of the material they name, never to the
// loaded material; a blended frame draws copies of its own; the alpha is stored only once the
// mesh has modifiers, and the table reads back.
TEST_F(RenderMeshTest, MaterialModifiersApplyToFrameCopiesOfTheirMaterial)
{
    AttributeModifier::RegisterEnums();
    CoRenderMesh* mesh = AddMesh(5.0f);
    EXPECT_EQ(mesh->GetMaterialModifierAlpha(), 1.0f);
    mesh->SetMaterialModifierAlpha(0.5f); // no modifiers yet: nothing is stored
    EXPECT_EQ(mesh->GetMaterialModifierAlpha(), 1.0f);
    EXPECT_TRUE(mesh->GetMaterialModifiersAttr().IsEmpty());

    TextInputDataStream in("CoRenderMesh{MaterialModifiers={@Materials/Demo.Mtrl=[FloatAttributeModifier{"
                           "AttributeName=DiffuseIntensity;ModifierMode=kAMM_Replace;Value=0.25;}];"
                           "@Materials/Other.Mtrl=[FloatAttributeModifier{AttributeName=DiffuseIntensity;"
                           "Value=3;}];};MaterialModifierAlpha=1;}",
                           0);
    Attribute::ReadTyped(in, mesh, CoRenderMesh::GetAttributes());
    ASSERT_FALSE(in.HasErrors()) << in.GetLastMessage();
    ASSERT_EQ(mesh->GetMaterialModifiersAttr().Count(), 2u);
    ASSERT_NE(mesh->GetModifierState(), nullptr);
    EXPECT_EQ(mesh->GetModifierState()->bound.Count(), 2u);

    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* frame = Build(1.0f);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->passes[SceneFrame::kOpaque].Count(), 1u);
    const auto* snapshot = static_cast<const DynamicMeshSnapshot*>(frame->passes[SceneFrame::kOpaque][0]);
    ASSERT_EQ(snapshot->subsetCount, 1u);
    const Material* loaded = static_cast<const Material*>(
        RenderResource::ResolveLoaded(Handle("Materials/Demo.Mtrl", RsBuiltinType::Material)));
    ASSERT_NE(loaded, nullptr);
    const Material* drawn = snapshot->subsetMaterials[0];
    ASSERT_NE(drawn, loaded);
    ASSERT_EQ(frame->materialCopies.Count(), 1u); // the other material is not drawn
    EXPECT_EQ(frame->materialCopies[0], drawn);
    EXPECT_FLOAT_EQ(drawn->diffuseIntensity, 0.25f);
    EXPECT_EQ(loaded->diffuseIntensity, 1.0f);

    ASSERT_TRUE(m_graph->BeginFrame());
    SceneFrame* blended = m_graph->GetFrameUnderConstruction();
    SceneFrame::Interpolate(*blended, *frame, *frame, 0.0f);
    ASSERT_EQ(blended->passes[SceneFrame::kOpaque].Count(), 1u);
    const auto* copied = static_cast<const DynamicMeshSnapshot*>(blended->passes[SceneFrame::kOpaque][0]);
    ASSERT_EQ(blended->materialCopies.Count(), 1u);
    EXPECT_EQ(copied->subsetMaterials[0], blended->materialCopies[0]);
    EXPECT_NE(copied->subsetMaterials[0], drawn);
    EXPECT_FLOAT_EQ(copied->subsetMaterials[0]->diffuseIntensity, 0.25f);
    SceneGraph::DestroyFrame(TakeBuilt());
    SceneGraph::DestroyFrame(frame);

    mesh->SetMaterialModifierAlpha(0.5f);
    EXPECT_EQ(mesh->GetMaterialModifierAlpha(), 0.5f);
    // An empty table leaves the material as loaded.
    mesh->SetMaterialModifiersAttr(MaterialModifierTable());
    frame = Build(2.0f);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->materialCopies.IsEmpty());
    SceneGraph::DestroyFrame(frame);
}

TEST_F(RenderMeshTest, TheDrawnLevelHoldsOneResidencyCountAndDetachGivesItBack)
{
    CoRenderMesh* mesh = AddMesh(5.0f);
    SceneGraph::DestroyFrame(Build(0.0f));
    SceneGraph::DestroyFrame(Build(1.0f));
    const u32 set = mesh->GetMeshSetHandle();
    EXPECT_EQ(RenderResourceCache::MeshPartsCount(set, 0), 2); // requested and drawn
    mesh->GetOwner()->RemoveComponent(mesh);
    EXPECT_EQ(RenderResourceCache::MeshPartsCount(set, 0), 0);
    delete mesh;
}

// A physics world that is never stepped; the drop shadow only asks whether there is one.
class IdlePhysics final : public IPhysicsWorld
{
public:
    void StepSimulation(float, s32, float) override {}
    void Release() override {}
};

// The ground query fails every time and counts the questions.
class NoGround final : public IRenderServices
{
public:
    bool GetGroundHeight(SimWorld*, const vec3&, float&) override
    {
        ++asked;
        return false;
    }
    u32 asked = 0;
};

TEST_F(RenderMeshTest, DropShadowsAskAgainAfterAFailedQueryAndTheHeightCacheFillsTo8190)
{
    SimWorld world(0, new IdlePhysics); // the world owns its physics
    NoGround services;
    SceneGraph::SetServices(&services);
    CoRenderMesh* mesh = AddMesh(5.0f);
    mesh->GetOwner()->SetWorld(&world);
    mesh->SetShadowCaster(true);
    mesh->DropShadow = true;
    for (u32 i = 0; i < 3; ++i)
        SceneGraph::DestroyFrame(Build(float(i)));
    EXPECT_EQ(services.asked, 3u);
    EXPECT_EQ(mesh->flags & MeshInstance::kGroundHeightValid, 0u);
    EXPECT_EQ(mesh->groundHeight, 0.0f);
    mesh->GetOwner()->SetWorld(nullptr);
    SceneGraph::SetServices(nullptr);

    DropShadowHeightCache::Reset();
    for (s32 i = 0; i < 8189; ++i)
        ASSERT_TRUE(DropShadowHeightCache::Enter(i, 0, 1.0f));
    EXPECT_TRUE(DropShadowHeightCache::Enter(9000, 0, 2.0f)); // the 8190th
    EXPECT_FALSE(DropShadowHeightCache::Enter(9001, 0, 2.0f));
    float height = 0.0f;
    EXPECT_TRUE(DropShadowHeightCache::Find(9000, 0, height));
    EXPECT_EQ(height, 2.0f);
    // Trims until a run is removed (a draw may pick a run of 0 or start past the end).
    for (u32 i = 0; i < 16 && DropShadowHeightCache::Count() == DropShadowHeightCache::kMaxEntries; ++i)
        DropShadowHeightCache::Trim();
    EXPECT_LT(DropShadowHeightCache::Count(), DropShadowHeightCache::kMaxEntries);
    EXPECT_TRUE(DropShadowHeightCache::Enter(9001, 0, 2.0f));
    DropShadowHeightCache::Reset();
}

// A skeleton stand-in: one pose of three bone levels whose palette holds `paletteCount` matrices
// (row r of matrix j filled with j), or none when `refuse` is set.
class FakeSkeletons final : public ISkinningSource, public IRenderServices
{
public:
    bool IsSkeleton(const Component* component) override { return component == skeleton; }
    void* GetRootPose(Entity* entity) override { return entity ? &pose : nullptr; }
    bool IsAttachedSkeleton(Entity*) override { return attached; }
    u32 GetLevelCount(const void*) override { return 3; }
    void SetBoneLevel(void*, u8 level) override { boneLevel = level; }
    SkinningMatricesHeader* RequestSkinningPalette(void*, u32, u32 count, VirtualArena& arena, TaskDispatcher*) override
    {
        asked = count;
        if (refuse)
            return nullptr;
        auto* header =
            static_cast<SkinningMatricesHeader*>(FrameAllocator::Alloc(&arena, sizeof(SkinningMatricesHeader)));
        auto* matrices = static_cast<float*>(FrameAllocator::Alloc(&arena, 48 * paletteCount));
        *header = SkinningMatricesHeader{};
        for (u32 j = 0; j < paletteCount * 12; ++j)
            matrices[j] = float(j / 12);
        header->matrices = matrices;
        header->count = u16(paletteCount);
        return header;
    }

    u32 GetBlendShapeWeights(const void*, const float*& weights) override
    {
        weights = blendWeights.data();
        return u32(blendWeights.size());
    }

    const Component* skeleton = nullptr;
    std::vector<float> blendWeights;
    int pose = 0;
    bool attached = false;
    bool refuse = false;
    u32 paletteCount = 3;
    u32 asked = 0;
    s32 boneLevel = -1;
};

// A skinned mesh with blend shapes joins the frame's deformation list with a copy of the
// skeleton's weights; the render thread blends it before drawing and empties the list.
TEST_F(RenderMeshTest, SkinnedMorphedMeshesAreDeformedThroughTheFramesDeformationList)
{
    FakeSkeletons skeletons;
    skeletons.blendWeights = {0.5f};
    SceneGraph::SetServices(&skeletons);
    SkinningSource::Set(&skeletons);
    CoRenderMesh* mesh = AddMesh(5.0f, "Meshes/SkinMorph.MshSt");
    Component* skeleton = new Component;
    skeletons.skeleton = skeleton;
    mesh->GetOwner()->AddComponent(skeleton);

    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* frame = Build(1.0f);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->deformation[0].Count(), 1u);
    auto* snapshot = static_cast<DynamicMeshSnapshot*>(frame->deformation[0][0]);
    ASSERT_EQ(snapshot->morphWeightCount, 1u);
    EXPECT_NE(snapshot->morphWeights, skeletons.blendWeights.data()); // the frame's own copy
    EXPECT_EQ(snapshot->morphWeights[0], 0.5f);
    skeletons.blendWeights[0] = 0.0f;

    EXPECT_TRUE(m_graph->DrawFrame(*frame));
    EXPECT_TRUE(frame->deformation[0].IsEmpty());
    EXPECT_EQ(snapshot->morphRangeCount, 1u);
    EXPECT_EQ(frame->morphVertexTotal, 4u);
    SceneGraph::DestroyFrame(frame);

    // The buffer holds the quad's vertices (position, normal, tangent) with weight 0's target at
    // half strength; weight 1, which the skeleton does not give, moves nothing.
    VertexBufferDesc* buffer = m_graph->DeformationBuffer();
    ASSERT_NE(buffer, nullptr);
    const auto* blended = static_cast<const float*>(
        RenderDevice::Get().LockVertices(*buffer, VertexBuffer::kLockReadOnly, 0, 4));
    ASSERT_NE(blended, nullptr);
    const float half = 0.5f * 16384.0f / 32767.0f;
    const float expected[4][6] = {{0, 0, 0, 0, 0, 0},
                                  {half, 0, -0.5f * 8192.0f / 32767.0f, 0, 0.5f, 0},
                                  {0, 0, 0, 0, 0, 0},
                                  {1, 0, 0, 0, 0, 0}};
    for (u32 v = 0; v < 4; ++v)
        for (u32 c = 0; c < 6; ++c)
            EXPECT_FLOAT_EQ(blended[v * MeshSubset::kMorphFloats + c], expected[v][c]) << v << " " << c;
    RenderDevice::Get().UnlockVertices(*buffer);
    // The mesh's colour draw read those vertices: stream 0 was the deformation buffer.
    const u32 deformation = buffer->bufferObject->buffer->Id();
    const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Last().draws;
    EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [&](const Gfx::DrawRecord& draw) {
        return draw.pixelLabel == "RenderMesh" && draw.streams[0].object == deformation &&
               draw.streams[0].stride == 36 && draw.streams[0].offset == 0;
    }));

    // With both weights at zero nothing is blended and the quad draws its own vertices.
    skeletons.blendWeights = {0.0f, 0.0f};
    SceneFrame* still = Build(2.0f);
    ASSERT_NE(still, nullptr);
    EXPECT_TRUE(m_graph->DrawFrame(*still));
    EXPECT_EQ(static_cast<DynamicMeshSnapshot*>(still->owning[SceneFrame::kDynamicMeshes][0])->morphRangeCount, 0u);
    SceneGraph::DestroyFrame(still);
    const std::vector<Gfx::DrawRecord>& plain = Gfx::Core::Get().Last().draws;
    EXPECT_TRUE(std::none_of(plain.begin(), plain.end(), [&](const Gfx::DrawRecord& draw) {
        return draw.streams[0].object == deformation;
    }));

    SkinningSource::Set(nullptr);
    SceneGraph::SetServices(nullptr);
    mesh->GetOwner()->RemoveComponent(skeleton);
    delete skeleton;
}

TEST_F(RenderMeshTest, SkinnedMeshesDrawWithTheirSkeletonsPaletteAndSetItsBoneLevel)
{
    FakeSkeletons skeletons;
    SceneGraph::SetServices(&skeletons);
    SkinningSource::Set(&skeletons);
    CoRenderMesh* mesh = AddMesh(5.0f, "Meshes/Skin.MshSt");
    Component* skeleton = new Component;
    skeletons.skeleton = skeleton;
    mesh->GetOwner()->AddComponent(skeleton);
    ASSERT_NE(mesh->flags & MeshInstance::kSkinned, 0u);

    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* frame = Build(1.0f);
    ASSERT_EQ(frame->owning[SceneFrame::kDynamicMeshes].Count(), 1u);
    auto* snapshot = static_cast<DynamicMeshSnapshot*>(frame->owning[SceneFrame::kDynamicMeshes][0]);
    EXPECT_EQ(skeletons.asked, 3u); // the highest joint and one
    ASSERT_NE(snapshot->palette, nullptr);
    EXPECT_EQ(skeletons.boneLevel, 0);

    // A clone owns a copy of the palette in its own frame.
    void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
    SceneFrame* copy = new (block) SceneFrame();
    auto* clone = static_cast<DynamicMeshSnapshot*>(snapshot->Clone(*copy));
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->palette, nullptr);
    EXPECT_NE(clone->palette, snapshot->palette);
    EXPECT_NE(clone->palette->matrices, snapshot->palette->matrices);
    EXPECT_EQ(clone->palette->count, 3u);
    EXPECT_EQ(clone->palette->matrices[2 * 12 + 5], 2.0f);
    clone->~DynamicMeshSnapshot();
    SceneGraph::DestroyFrame(copy);
    EXPECT_GE(DrawAndCount(frame), 1u);

    // A palette smaller than the mesh's joints draws nothing; with none the mesh draws unposed.
    const struct
    {
        u32 paletteCount;
        bool refuse;
        bool drawn;
    } cases[] = {{2, false, false}, {3, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.paletteCount);
        skeletons.paletteCount = c.paletteCount;
        skeletons.refuse = c.refuse;
        EXPECT_EQ(DrawAndCount(Build(2.0f)) > 0, c.drawn);
    }

    // Out of view the skeleton drops to its coarsest level the set can use; an attached one is
    // left alone.
    mesh->GetTransformComponent()->SetLocalPosition(vec3{0.0f, 0.0f, 5.0f});
    skeletons.attached = true;
    skeletons.boneLevel = -1;
    SceneGraph::DestroyFrame(Build(3.0f));
    EXPECT_EQ(skeletons.boneLevel, -1);
    skeletons.attached = false;
    SceneGraph::DestroyFrame(Build(4.0f));
    EXPECT_EQ(skeletons.boneLevel, 1);

    SkinningSource::Set(nullptr);
    SceneGraph::SetServices(nullptr);
}

// A held mesh is culled and sized by its root's bounds: those of this frame, also when the root
// stands several batches after the held mesh, whose batch may already run on a worker.
TEST_F(RenderMeshTest, AHeldMeshInAnEarlierBatchThanItsRootUsesTheRootsBoundsOfThisFrame)
{
    CoRenderMesh* held = AddMesh(5.0f);
    for (u32 i = 0; i < 8 * RenderMeshUpdateTask::kBatch - 1; ++i)
        AddMesh(5.0f);
    CoRenderMesh* root = AddMesh(5.0f);
    held->GetTransformComponent()->SetParent(root->GetTransformComponent(), nullptr);
    const auto listed = [](const SceneFrame& frame, const CoRenderMesh* mesh)
    {
        const auto shots = Opaque(frame);
        return std::any_of(shots.begin(), shots.end(), [mesh](const auto& shot) { return shot.first == mesh; });
    };
    SceneGraph::DestroyFrame(Build(0.0f));
    SceneFrame* seen = Build(1.0f);
    EXPECT_TRUE(listed(*seen, held));
    EXPECT_TRUE(listed(*seen, root));
    SceneGraph::DestroyFrame(seen);
    // Behind the camera, the root and what it holds leave the frame together.
    root->GetTransformComponent()->SetLocalPosition(vec3{0.0f, 0.0f, 5.0f});
    SceneFrame* behind = Build(2.0f);
    EXPECT_FALSE(listed(*behind, root));
    EXPECT_FALSE(listed(*behind, held));
    SceneGraph::DestroyFrame(behind);
    // Moved back in front, then every batch run on the calling thread in turn: the held mesh's
    // batch comes first and still sees where its root stands now.
    ASSERT_TRUE(m_graph->BeginFrame());
    SceneFrame* sequential = m_graph->GetFrameUnderConstruction();
    m_graph->Update(*sequential, &m_camera);
    sequential->Clear();
    root->GetTransformComponent()->SetLocalPosition(vec3{0.0f, 0.0f, -5.0f});
    ASSERT_TRUE(RenderMeshUpdateTask::SubmitAll(*m_graph, 0.0f, *sequential, nullptr));
    sequential->renderClock = 3.0f;
    sequential->FinishBuild();
    EXPECT_TRUE(listed(*sequential, root));
    EXPECT_TRUE(listed(*sequential, held));
    SceneGraph::DestroyFrame(TakeBuilt());
}

TEST_F(RenderMeshTest, BatchesOnTheWorkersGiveTheListsOfTheSequentialUpdate)
{
    for (u32 i = 0; i < 2000; ++i)
        AddMesh(3.0f + float(i % 50));
    SceneGraph::DestroyFrame(Build(0.0f)); // levels become ready
    SceneFrame* parallel = Build(1.0f);
    const auto expected = Opaque(*parallel);
    SceneGraph::DestroyFrame(parallel);
    EXPECT_EQ(expected.size(), 2000u);

    // The same frame again with every batch run on the calling thread.
    ASSERT_TRUE(m_graph->BeginFrame());
    SceneFrame* sequential = m_graph->GetFrameUnderConstruction();
    m_graph->Update(*sequential, &m_camera);
    sequential->Clear();
    ASSERT_TRUE(RenderMeshUpdateTask::SubmitAll(*m_graph, 0.0f, *sequential, nullptr));
    sequential->renderClock = 1.0f;
    sequential->FinishBuild();
    EXPECT_EQ(Opaque(*sequential), expected);
    SceneGraph::DestroyFrame(TakeBuilt());
}

// Placement resources for the static objects: packed records per visual type, counted holds.
struct Placements
{
    static inline StaticPlacementSet set;
    static inline std::vector<u8> mesh[StaticPlacementSet::kVisualTypes];
    static inline std::vector<u8> foliage[StaticPlacementSet::kVisualTypes];
    static inline int held = 0;

    static const StaticPlacementSet* Acquire(u32 handle)
    {
        (void)handle;
        ++held;
        return &set;
    }
    static void Release(u32 handle)
    {
        (void)handle;
        --held;
    }
    static void Reset()
    {
        set = StaticPlacementSet{};
        for (u32 t = 0; t < StaticPlacementSet::kVisualTypes; ++t)
            mesh[t].clear(), foliage[t].clear();
        held = 0;
    }
    static void Put(std::vector<u8>& out, const void* data, size_t size)
    {
        const u8* bytes = static_cast<const u8*>(data);
        out.insert(out.end(), bytes, bytes + size);
    }
    // A mesh placement record at offset (x, 0, 0); foliage adds its wind parameters, the first
    // float `wind`.
    static void Add(u32 type, bool isFoliage, float x, float scale, u32 meshSet, u32 value, u32 flags,
                    float wind = 1.0f)
    {
        std::vector<u8>& out = isFoliage ? foliage[type] : mesh[type];
        const float head[8] = {x, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, scale};
        const u32 words[4] = {value, flags, meshSet, 0};
        Put(out, head, sizeof(head));
        Put(out, words, sizeof(words));
        if (isFoliage)
        {
            const u8 header[StaticFoliagePlacement::kParamsHeader] = {};
            Put(out, header, sizeof(header));
            float params[14] = {wind, 0.3f, 0.4f, 0.9f, 1.0f, 1.5f, 0.5f, 1.0f, -1.0f, 1.0f, -0.2f, 0.0f, 0.1f, 7.0f};
            Put(out, params, sizeof(params));
        }
        Records(type, isFoliage) = {
            out.data(), u32(out.size() / (isFoliage ? StaticFoliagePlacement::kSize : StaticMeshPlacement::kSize))};
    }
    static StaticPlacementSet::Records& Records(u32 type, bool isFoliage)
    {
        return isFoliage ? set.foliage[type] : set.mesh[type];
    }
};

class StaticObjectTest : public RenderMeshTest
{
protected:
    void SetUp() override
    {
        RenderMeshTest::SetUp();
        Placements::Reset();
        StaticObjectCache::SetPlacementSource({&Placements::Acquire, &Placements::Release});
        m_set = Handle("Meshes/Demo.MshSt", RsBuiltinType::MeshSet);
    }
    void TearDown() override
    {
        StaticObjectCache::SetPlacementSource({});
        Timer::SecondsPerTick = m_secondsPerTick;
        RenderMeshTest::TearDown();
    }
    static std::vector<u32> Counts(const StaticObjectCache& object)
    {
        std::vector<u32> out;
        for (const StaticMeshList* list : object.MeshLists())
            out.push_back(list->count);
        for (const StaticFoliageList* list : object.FoliageLists())
            out.push_back(1000 + list->count);
        return out;
    }

    static constexpr u32 kId[2] = {7, 8};
    const double m_secondsPerTick = Timer::SecondsPerTick;
    u32 m_set = 0;
};

TEST_F(StaticObjectTest, PlacementsExpandIntoListsOfAtMost107MeshesAnd85FoliagePerVisualType)
{
    // 250 meshes of type 2, three of them refused (too small a scale, no mesh set); 90 foliage of
    // type 2; 3 meshes of type 5.
    for (u32 i = 0; i < 250; ++i)
    {
        const float scale = i == 10 ? 0.00001f : (i == 11 ? 0.0f : 1.0f);
        Placements::Add(2, false, float(i), scale, i == 12 ? MeshInstance::kNoHandle : m_set, i, 0);
    }
    for (u32 i = 0; i < 90; ++i)
        Placements::Add(2, true, float(i), 2.0f, m_set, 500 + i, StaticMeshPlacement::kCastsShadows, float(i));
    Placements::Add(5, false, 1.0f, 2.0f, m_set, 900, StaticMeshPlacement::kCastsShadows);
    Placements::Add(5, false, 2.0f, 0.5f, m_set, 901, StaticMeshPlacement::kOptional);
    Placements::Add(5, false, -3.0f, 1.0f, m_set, 902, 0);

    StaticObjectCache* object = StaticObjectCache::Create(kId, vec3(100.0f, 10.0f, 0.0f), (3u << 4) | 1u, 4);
    EXPECT_EQ(Placements::held, 1);
    EXPECT_EQ(object->GetBounds().max.x, FLT_MAX); // everything until built
    EXPECT_TRUE(object->IsBuilding());
    // No time passes while the step runs, however loaded the machine: the whole build fits one step.
    Timer::SecondsPerTick = 0.0;
    EXPECT_TRUE(object->BuildStep());
    EXPECT_TRUE(object->IsBuilt());
    EXPECT_FALSE(object->IsBuilding());
    EXPECT_EQ(Placements::held, 0); // let go once built

    // The refused placements leave the first chunk short; the rest are packed densely.
    EXPECT_EQ(Counts(*object), (std::vector<u32>{104, 107, 36, 3, 1085, 1005}));
    const StaticMeshList& first = *object->MeshLists()[0];
    EXPECT_EQ(first.visualType, 2);
    EXPECT_EQ(first.states[10].value, 13u);
    EXPECT_EQ(first.instances[10].worldMatrix.m[3][0], 113.0f);
    const StaticMeshList& small = *object->MeshLists()[3];
    EXPECT_EQ(small.visualType, 5);
    const struct
    {
        u32 value;
        float scale;
        u32 flagsOn, flagsOff;
    } expected[] = {
        {900, 2.0f, MeshInstance::kShadowCaster, MeshInstance::kUnitScale | MeshInstance::kOptional},
        {901, 0.5f, MeshInstance::kOptional, MeshInstance::kUnitScale | MeshInstance::kShadowCaster},
        {902, 1.0f, MeshInstance::kUnitScale, MeshInstance::kShadowCaster | MeshInstance::kOptional},
    };
    for (u32 i = 0; i < 3; ++i)
    {
        const MeshInstance& instance = small.instances[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(small.states[i].value, expected[i].value);
        EXPECT_EQ(small.states[i].flags, 0u);
        EXPECT_EQ(instance.uniformScale, expected[i].scale);
        EXPECT_EQ(instance.reciprocalScale, 1.0f / expected[i].scale);
        EXPECT_EQ(instance.flags & expected[i].flagsOn, expected[i].flagsOn);
        EXPECT_EQ(instance.flags & expected[i].flagsOff, 0u);
        EXPECT_EQ(instance.visualType, 5);
        EXPECT_EQ(instance.worldMatrix.m[0][0], expected[i].scale);
    }
    // The set's box (-1..1) under the scale, at the object's position plus the offset.
    EXPECT_EQ(small.instances[0].worldBox.min, vec3(99.0f, 8.0f, -2.0f));
    EXPECT_EQ(small.bounds.min, vec3(96.0f, 8.0f, -2.0f));
    EXPECT_EQ(small.bounds.max, vec3(103.0f, 12.0f, 2.0f));
    EXPECT_EQ(small.wideBounds.min, vec3(-254.0f, -342.0f, -352.0f));
    // Foliage carries its wind parameters; the object's bounds cover every list.
    const StaticFoliageList& foliage = *object->FoliageLists()[1];
    EXPECT_EQ(foliage.instances[2].params.WindResponseMag, 87.0f);
    EXPECT_EQ(foliage.instances[2].params.LeafWavelength, 7.0f);
    EXPECT_EQ(foliage.states[2].value, 587u);
    EXPECT_EQ(object->GetBounds().min, vec3(96.0f, 8.0f, -2.0f));
    EXPECT_EQ(object->GetBounds().max, vec3(100.0f + 249.0f + 1.0f, 12.0f, 2.0f));
    EXPECT_TRUE(object->BuildStep()); // nothing more to do
    object->Release();
}

TEST_F(StaticObjectTest, AnInterruptedBuildResumesWhereItStoppedAndEndsWithTheSameLists)
{
    for (u32 i = 0; i < 120; ++i)
        Placements::Add(0, false, float(i), 1.0f, m_set, i, 0);
    for (u32 i = 0; i < 90; ++i)
        Placements::Add(0, true, float(i), 1.0f, m_set, 500 + i, 0);
    Placements::Add(13, true, 0.0f, 1.0f, m_set, 999, 0);
    StaticObjectCache* whole = StaticObjectCache::Create(kId, vec3(0.0f, 0.0f, 0.0f), (3u << 4) | 1u, 0);
    Timer::SecondsPerTick = 0.0; // no time passes: the whole build fits one step
    ASSERT_TRUE(whole->BuildStep());

    // Every tick now lasts far beyond the budget: each slice builds one chunk and stops.
    Timer::SecondsPerTick = 1.0;
    StaticObjectCache* sliced = StaticObjectCache::Create(kId, vec3(0.0f, 0.0f, 0.0f), (3u << 4) | 1u, 0);
    const std::vector<std::vector<u32>> steps = {{107}, {107, 13}, {107, 13, 1085}, {107, 13, 1085, 1005}};
    for (const std::vector<u32>& after : steps)
    {
        EXPECT_FALSE(sliced->BuildStep());
        EXPECT_TRUE(sliced->IsBuilding());
        EXPECT_EQ(Counts(*sliced), after);
    }
    EXPECT_TRUE(sliced->BuildStep());
    EXPECT_EQ(Counts(*sliced), Counts(*whole));
    EXPECT_EQ(sliced->GetBounds(), whole->GetBounds());
    EXPECT_EQ(sliced->FoliageLists()[sliced->FoliageLists().Count() - 1]->visualType, 13);
    EXPECT_EQ(sliced->MeshLists()[1]->states[12].value, 119u);
    EXPECT_EQ(Placements::held, 0);
    whole->Release();
    sliced->Release();
}

// A static object of visual type 4 whose instances lie along +x, seen by a camera at the origin
// looking along +x; the type culls by size over (0.01, 0.005) and coarsens at 10 and 25 units.
class StaticListTest : public StaticObjectTest
{
protected:
    void SetUp() override
    {
        StaticObjectTest::SetUp();
        m_previous = VisualTypeDefinitions::Loaded();
        VisualTypeDefinition& type = m_types.VisualTypeDefs[kType];
        type.DiagonalCullingRange = vec2(0.01f, 0.005f);
        type.DistanceCullingRange = vec2(5000.0f, 6000.0f);
        for (u32 i = 0; i < 4; ++i)
            type.DiagonalLODThresholds[i] = 0.0001f;
        const float distances[4] = {10.0f, 25.0f, 10000.0f, 10000.0f};
        std::copy(distances, distances + 4, type.DistanceLODThresholds);
        type.Convert();
        VisualTypeDefinitions::SetLoaded(&m_types);
        m_camera.rotation = quat(0.0f, -0.70710678f, 0.0f, 0.70710678f);
        m_frame = NewFrame();
    }
    void TearDown() override
    {
        SceneGraph::DestroyFrame(m_frame);
        if (m_object)
            m_object->Release();
        // The level's objects go before the material lists their instances hold.
        for (s32 category : {0, 2})
            m_graph->AddStaticMesh(MeshInstance::kNoHandle, category);
        (void)m_graph->ApplySceneChanges(false);
        VisualTypeDefinitions::SetLoaded(m_previous);
        StaticObjectTest::TearDown();
    }
    SceneFrame* NewFrame()
    {
        SceneFrame* frame = new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();
        SceneView::Build(frame->cullView, m_camera, false);
        frame->shadows.shadows = 0;
        return frame;
    }
    // The object of the placements added so far, built.
    StaticMeshList& MeshList()
    {
        m_object = StaticObjectCache::Create(kId, vec3(0.0f, 0.0f, 0.0f), (3u << 4) | 1u, 0);
        Timer::SecondsPerTick = 0.0; // no time passes: the whole build fits one step
        EXPECT_TRUE(m_object->BuildStep());
        return *m_object->MeshLists()[0];
    }
    // The distance along +x at which the demo set's sphere (radius 1.7) has projected size s.
    float DistanceForSize(float s) const
    {
        const float p = m_frame->cullView.projectionScale;
        return 1.7f * std::sqrt(1.0f + (p / s) * (p / s));
    }
    void UpdateTimes(StaticMeshList& list, u32 times)
    {
        for (u32 i = 0; i < times; ++i)
            list.Update(*m_frame, m_frame->cullView);
    }

    static constexpr u32 kType = 4;
    VisualTypeDefinitions m_types;
    const VisualTypeDefinitions* m_previous = nullptr;
    SceneFrame* m_frame = nullptr;
    StaticObjectCache* m_object = nullptr;
};

TEST_F(StaticListTest, InstancesAppearOverThirtyUpdatesAndFadeByTheirProjectedSize)
{
    const float sizes[] = {0.02f, 0.0075f, 0.0049f};
    const float factors[] = {1.0f, 0.5f, 0.0f};
    for (float size : sizes)
        Placements::Add(kType, false, DistanceForSize(size), 1.0f, m_set, 0, 0);
    StaticMeshList& list = MeshList();
    UpdateTimes(list, 29);
    EXPECT_LT(list.instances[0].opacity, 1.0f);
    UpdateTimes(list, 1);
    EXPECT_EQ(list.instances[0].opacity, 1.0f);
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(sizes[i]);
        const bool visible = factors[i] > 0.0f;
        EXPECT_EQ((list.states[i].flags & MeshInstanceState::kVisible) != 0, visible);
        if (visible)
        {
            EXPECT_NEAR(list.states[i].projectedSize, sizes[i], 1e-5f);
            EXPECT_NEAR(list.states[i].opacity, factors[i], 1e-3f);
        }
    }
    EXPECT_EQ(list.visibleCount, 2u);
    // Detail culling off: every instance shows at its appear fade.
    m_frame->options.detailCulling = 0;
    UpdateTimes(list, 1);
    EXPECT_EQ(list.visibleCount, 3u);
    EXPECT_EQ(list.states[2].opacity, 1.0f);
}

TEST_F(StaticListTest, LevelsBoxesOccludersAndShadowsDecideWhatIsListed)
{
    // 0: at 5 units; 1: at 20; 2: at 30, casting shadows; 3: at 50 behind the occluder; 4: at 600,
    // casting shadows beyond the shadow reach.
    for (float x : {5.0f, 20.0f, 30.0f, 50.0f, 600.0f})
    {
        const u32 flags = x == 30.0f || x == 600.0f ? u32(StaticMeshPlacement::kCastsShadows) : 0u;
        Placements::Add(kType, false, x, 1.0f, m_set, 0, flags);
    }
    StaticMeshList& list = MeshList();
    m_frame->options.detailCulling = 0;
    const Plane around[6] = {Plane(1, 0, 0, -52.0f), Plane(-1, 0, 0, 48.0f), Plane(0, 1, 0, -2.0f),
                             Plane(0, -1, 0, -2.0f), Plane(0, 0, 1, -2.0f),  Plane(0, 0, -1, -2.0f)};
    m_frame->occluders[0].Add(OccluderVolume::FromPlanes(around, 6));
    m_frame->shadows.shadows = 1;
    m_frame->weather.sunDirection = vec3(0.0f, -1.0f, 0.0f);
    m_frame->sunShadowFactor = 1.0f;
    UpdateTimes(list, 1);
    list.Complete(*m_frame);
    list.ReleaseHidden(*m_frame);
    m_frame->Clear();

    const struct
    {
        u8 flags;
        u8 lod;
    } expected[] = {
        {MeshInstanceState::kVisible | MeshInstanceState::kInViewDetailed | MeshInstanceState::kShadowReceiver, 0},
        {MeshInstanceState::kVisible | MeshInstanceState::kInViewDetailed | MeshInstanceState::kShadowReceiver, 1},
        {MeshInstanceState::kVisible | MeshInstanceState::kShadow | MeshInstanceState::kInViewDetailed |
             MeshInstanceState::kShadowReceiver,
         2},
        {MeshInstanceState::kInViewDetailed, 2},
        {MeshInstanceState::kVisible | MeshInstanceState::kInViewDetailed, 2},
    };
    for (u32 i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.states[i].flags & 0xF, expected[i].flags & 0xF);
        EXPECT_EQ(list.states[i].lod, expected[i].lod);
    }
    EXPECT_EQ(list.occludedCount, 1u);
    EXPECT_EQ(std::vector<u8>(list.order, list.order + 5), (std::vector<u8>{0, 1, 2, 4, 3}));
    EXPECT_EQ(list.visibleCount, 4u);

    // A forced level pins every instance, past the levels the set has.
    m_frame->switches.SetInt(40, 6);
    UpdateTimes(list, 1);
    EXPECT_EQ(list.states[0].lod, 4u);
    EXPECT_EQ(list.states[4].lod, 4u);
    m_frame->switches.SetInt(40, -1);

    // Outside every visibility box: no level, released after the frame; the others are listed.
    m_frame->occluders[0].Resize(0);
    m_frame->visibilityBoxes.Add(Box3(vec3(-10.0f, -5.0f, -5.0f), vec3(40.0f, 5.0f, 5.0f)));
    UpdateTimes(list, 1);
    EXPECT_EQ(list.states[3].lod, MeshInstanceState::kNoLevel);
    EXPECT_EQ(list.states[4].nearestDistance, 1e9f);
    list.Complete(*m_frame);
    EXPECT_EQ(m_frame->owning[SceneFrame::kStaticMeshes].Count(), 3u);
    EXPECT_EQ(list.instances[3].GetRequestedLevel(), 2);
    list.ReleaseHidden(*m_frame);
    EXPECT_EQ(list.instances[3].GetRequestedLevel(), -1);
    EXPECT_EQ(list.instances[0].GetRequestedLevel(), 0);
}

TEST_F(StaticListTest, AFoliageSnapshotCarriesItsWindParameters)
{
    Placements::Add(kType, true, 8.0f, 1.0f, m_set, 0, 0, 3.0f);
    m_object = StaticObjectCache::Create(kId, vec3(0.0f, 0.0f, 0.0f), (3u << 4) | 1u, 0);
    ASSERT_TRUE(m_object->BuildStep());
    m_object->UpdateForFrame(*m_frame, m_frame->cullView);
    ASSERT_EQ(m_frame->owning[SceneFrame::kStaticMeshes].Count(), 1u);
    const auto* snapshot = static_cast<const StaticMeshSnapshot*>(m_frame->owning[SceneFrame::kStaticMeshes][0]);
    ASSERT_NE(snapshot->foliageInstance, nullptr);
    EXPECT_EQ(snapshot->foliageInstance->params.WindResponseMag, 3.0f);
}

TEST_F(StaticListTest, FramesHoldAReferenceOnEachObjectTheyDraw)
{
    Placements::Add(kType, false, 8.0f, 1.0f, m_set, 0, 0);
    m_graph->AddStaticMesh((3u << 4) | 1u, 0);
    m_graph->AddStaticMesh((3u << 4) | 1u, 2);
    (void)m_graph->ApplySceneChanges(false);
    ASSERT_EQ(m_graph->LevelStaticObjects().Count(), 2u);
    SceneStaticObject* first = m_graph->LevelStaticObjects()[0];
    SceneStaticObject* second = m_graph->LevelStaticObjects()[1];
    const auto refs = [](SceneStaticObject* object)
    { return static_cast<StaticObjectCache*>(object)->GetReferenceCount(); };

    // The world switch off: nothing enters.
    m_frame->switches.bytes[FrameSwitches::kRenderWorld] = 0;
    m_graph->AddStaticObjectsToFrame(*m_frame);
    EXPECT_TRUE(m_frame->staticObjects.IsEmpty());

    // Category 2's layer off: only category 0's object, in both eyes' frames.
    m_frame->switches.bytes[FrameSwitches::kRenderWorld] = 1;
    m_frame->staticCategoryMask = 1u;
    m_frame->secondEye = NewFrame();
    m_frame->secondEye->staticCategoryMask = 1u;
    m_graph->AddStaticObjectsToFrame(*m_frame);
    ASSERT_EQ(m_frame->staticObjects.Count(), 1u);
    EXPECT_EQ(m_frame->staticObjects[0], first);
    EXPECT_EQ(m_frame->secondEye->staticObjects.Count(), 1u);
    EXPECT_EQ(refs(first), 3);
    EXPECT_EQ(refs(second), 1);
    m_frame->Clear();
    m_frame->secondEye->Clear();
    EXPECT_EQ(refs(first), 1);

    // An object the level lets go of while a frame holds it lives until the frame is cleared.
    m_graph->AddStaticObjectsToFrame(*m_frame);
    ASSERT_EQ(m_frame->staticObjects.Count(), 1u);
    const s32 before = StaticObjectCache::LiveCount();
    m_graph->AddStaticMesh(MeshInstance::kNoHandle, 0);
    (void)m_graph->ApplySceneChanges(false);
    EXPECT_EQ(StaticObjectCache::LiveCount(), before);
    m_frame->Clear();
    EXPECT_EQ(StaticObjectCache::LiveCount(), before); // the second eye's frame holds it too
    m_frame->secondEye->Clear();
    EXPECT_EQ(StaticObjectCache::LiveCount(), before - 1);
}

TEST_F(StaticListTest, PlacedMeshesInViewAreDrawnByTheRenderThread)
{
    for (float x : {6.0f, 9.0f, -12.0f}) // the last behind the camera
        Placements::Add(kType, false, x, 1.0f, m_set, 0, 0);
    m_graph->AddStaticMesh((3u << 4) | 1u, 0);
    (void)m_graph->ApplySceneChanges(false);
    // The first frame asks for the levels, which load before the next.
    (void)DrawAndCount(Build(1.0f));
    SceneFrame* frame = Build(2.0f);
    ASSERT_TRUE(m_graph->DrawFrame(*frame));
    EXPECT_EQ(frame->owning[SceneFrame::kStaticMeshes].Count(), 2u);
    const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Last().draws;
    EXPECT_GE(std::count_if(draws.begin(), draws.end(),
                            [](const Gfx::DrawRecord& draw) { return draw.pixelLabel == "RenderMesh"; }),
              2);
    SceneGraph::DestroyFrame(frame);
    // Drawn frames gave back every reference they took.
    EXPECT_EQ(static_cast<StaticObjectCache*>(m_graph->LevelStaticObjects()[0])->GetReferenceCount(), 1);
}

// The stored batched set a static object's placements name, as the program's source hands it out.
struct StoredBatches
{
    static inline BatchedMeshFile file;
    static inline int held = 0;
    static const BatchedMeshFile* Acquire(u32)
    {
        ++held;
        return &file;
    }
    static void Release(u32) { --held; }
};

TEST_F(StaticListTest, AStaticObjectsBatchedSetDrawsEachVisibleBatchOnce)
{
    // Five rocks of six indices at 6 to 10 units ahead, and one batch of two far behind.
    BatchedMeshDescription d;
    d.batches.push_back({"Meshes/Demo_L0.Mesh", 0, 4, 4, RenderSnapshot::kLitDynamic, {"Materials/Demo.Mtrl"}});
    d.batches.push_back({"Meshes/Demo_L0.Mesh", 5, 6, 4, RenderSnapshot::kLitDynamic, {"Materials/Demo.Mtrl"}});
    for (u32 i = 0; i < 7; ++i)
    {
        const float x = i < 5 ? 6.0f + float(i) : -50.0f - float(i);
        d.instances.push_back({{x - 0.2f, -0.2f, -0.2f, x + 0.2f, 0.2f, 0.2f}, u16(i < 5 ? 0 : 1), {0, 1, 2, 2, 1, 3}});
        d.leafMap.push_back(u16(i));
    }
    const std::vector<u8> bytes = BatchedMeshWriter::Write(d);
    ASSERT_TRUE(StoredBatches::file.Read(bytes.data(), bytes.size(), "Rocks.BatchedMesh"));
    StaticObjectCache::SetBatchedSource({&StoredBatches::Acquire, &StoredBatches::Release});
    Placements::set.batchedMeshes = (9u << 4) | 1u;
    m_graph->AddStaticMesh((3u << 4) | 1u, 0);
    (void)m_graph->ApplySceneChanges(false);
    const auto* object = static_cast<const StaticObjectCache*>(m_graph->LevelStaticObjects()[0]);
    EXPECT_EQ(StoredBatches::held, 1);

    // The first frame asks for the mesh; once it has loaded the set is made and gathered.
    (void)DrawAndCount(Build(1.0f));
    Rs_InstanceMgr::Get()->WaitForLoad(&Rs_BuiltinType(RsBuiltinType::Mesh),
                                       Handle("Meshes/Demo_L0.Mesh", RsBuiltinType::Mesh) >> 4);
    // Draws the frame; the draws of its one batch snapshot (0 when it has none).
    const auto drawBatches = [&](SceneFrame& frame) -> long
    {
        EXPECT_TRUE(m_graph->DrawFrame(frame));
        EXPECT_NE(object->GetBatchedSet(), nullptr);
        if (!object->GetBatchedSet())
            return 0;
        const BatchedSet& set = *object->GetBatchedSet();
        EXPECT_EQ(set.Batch(0).writePosition, 32u); // 30 indices in whole groups of eight
        EXPECT_EQ(set.Batch(0).rebuilds, 1u);       // a still camera rebuilds nothing
        EXPECT_EQ(set.Batch(1).visible, 0u);
        EXPECT_EQ(frame.owning[SceneFrame::kBatchedMeshes].Count(), 1u); // none for the hidden batch
        if (frame.owning[SceneFrame::kBatchedMeshes].IsEmpty())
            return 0;
        const auto* batch = static_cast<const BatchedMeshSnapshot*>(frame.owning[SceneFrame::kBatchedMeshes][0]);
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Last().draws;
        return std::count_if(draws.begin(), draws.end(), [&](const Gfx::DrawRecord& draw)
                             { return draw.primitiveCount == 10 && draw.start == batch->firstIndex; });
    };
    for (float clock : {2.0f, 3.0f})
    {
        SCOPED_TRACE(clock);
        SceneFrame* frame = Build(clock);
        const long colourDraws = drawBatches(*frame);
        EXPECT_GE(colourDraws, 1);
        EXPECT_LE(colourDraws, 2); // its colour draw and, in the depth pre-pass, its depth draw
        if (clock == 3.0f)
        {
            // A frame blended from it takes the object when it is drawn and draws the same batch.
            SceneFrame* blended =
                new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();
            SceneFrame::Interpolate(*blended, *frame, *frame, 0.5f);
            EXPECT_EQ(drawBatches(*blended), colourDraws);
            ASSERT_EQ(blended->staticObjects.Count(), 1u);
            EXPECT_EQ(object->GetReferenceCount(), 3); // the level's, the frame's and the blend's
            SceneGraph::DestroyFrame(blended);
            EXPECT_EQ(object->GetReferenceCount(), 2);
        }
        SceneGraph::DestroyFrame(frame);
    }
    m_graph->AddStaticMesh(MeshInstance::kNoHandle, 0);
    (void)m_graph->ApplySceneChanges(false);
    EXPECT_EQ(StoredBatches::held, 0);
    StaticObjectCache::SetBatchedSource({});
    StoredBatches::file.Clear();
}

TEST_F(RenderMeshTest, SortDistancesAreRecomputedForTheViewOnceTheFlagsAreKnown)
{
    const u32 mesh = Handle("Meshes/Demo_L0.Mesh", RsBuiltinType::Mesh);
    (void)RenderResource::ResolveOrRequest(mesh);
    Rs_InstanceMgr::Get()->WaitForLoad(&Rs_BuiltinType(RsBuiltinType::Mesh), mesh >> 4);
    SceneFrame* frame = new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();
    SceneView view;
    view.eye = vec3(0.0f, 0.0f, 0.0f);
    view.forward = vec3(0.0f, 0.0f, -1.0f);
    // A unit box 10 to 12 units ahead: nearest 10, far corner sqrt(1 + 1 + 144).
    const float nearest = 10.0f;
    const float far = std::sqrt(146.0f);
    const float step = 2.0f / 16384.0f;
    const struct
    {
        const char* name;
        u32 flags;
        bool attached;
        float opacity;
        u8 visible;
        float expected;
    } cases[] = {
        {"opaque", 0, false, 1.0f, 1, nearest},
        {"fading", RenderSnapshot::kFading, false, 0.5f, 1, far},
        {"blended volume fog", RenderSnapshot::kBlended | RenderSnapshot::kVolumeFog, false, 1.0f, 1, nearest},
        {"attached", 0, true, 1.0f, 1, nearest + step},
        {"attached and fading", RenderSnapshot::kTranslucent, true, 0.5f, 1, far - step},
        {"out of view", RenderSnapshot::kFading, false, 1.0f, 0, 3.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StaticMeshSnapshot* snapshot = StaticMeshSnapshot::Create(*frame);
        ASSERT_NE(snapshot, nullptr);
        snapshot->lodMesh = mesh;
        snapshot->boundsMin = vec3(-1.0f, -1.0f, -12.0f);
        snapshot->boundsMax = vec3(1.0f, 1.0f, -10.0f);
        snapshot->flags = c.flags;
        snapshot->opacity = c.opacity;
        snapshot->visible = c.visible;
        snapshot->distance = 3.0f;
        snapshot->UpdateSortDistance(view, c.attached);
        EXPECT_FLOAT_EQ(snapshot->distance, c.expected);
        if (c.visible)
        {
            EXPECT_EQ(snapshot->sortKey, s64(double(snapshot->distance) * 16384.0));
        }
        snapshot->~StaticMeshSnapshot();
    }
    SceneGraph::DestroyFrame(frame);
}

// A blended frame of 5,000 moving snapshots copies each of the base's once into its own arena,
// blends each transform toward the other frame's snapshot of the same mesh (listed in another
// order), and frees every copy with its frame (the sanitizer sees any left behind).
TEST_F(RenderMeshTest, ABlendedFrameOfFiveThousandSnapshotsClonesEachOnce)
{
    constexpr u32 kSnapshots = 5000;
    std::vector<u8> standIns(size_t(kSnapshots) * sizeof(CoRenderMesh));
    const auto meshAt = [&](u32 i)
    { return reinterpret_cast<CoRenderMesh*>(standIns.data() + size_t(i) * sizeof(CoRenderMesh)); };
    SceneFrame* frames[3];
    for (SceneFrame*& frame : frames)
        frame = new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();
    for (u32 f = 0; f < 2; ++f)
        for (u32 k = 0; k < kSnapshots; ++k)
        {
            const u32 i = f == 0 ? k : kSnapshots - 1 - k;
            DynamicMeshSnapshot* snapshot = DynamicMeshSnapshot::Create(*frames[f]);
            ASSERT_NE(snapshot, nullptr) << k;
            snapshot->flags = RenderSnapshot::kLitDynamic;
            snapshot->instance = meshAt(i);
            snapshot->transform.m[3][0] = float(i) + (f == 0 ? 0.0f : 4.0f);
            frames[f]->owning[SceneFrame::kDynamicMeshes].Add(snapshot);
            frames[f]->passes[SceneFrame::kOpaque].Add(snapshot);
        }
    SceneFrame::Interpolate(*frames[2], *frames[0], *frames[1], 0.25f);
    const Array<RenderSnapshot*>& blended = frames[2]->owning[SceneFrame::kDynamicMeshes];
    ASSERT_EQ(blended.Count(), kSnapshots);
    EXPECT_EQ(frames[2]->passes[SceneFrame::kOpaque].Count(), kSnapshots);
    for (u32 k = 0; k < kSnapshots; k += 499)
    {
        const auto* copy = static_cast<const DynamicMeshSnapshot*>(blended[k]);
        EXPECT_NE(copy, frames[0]->owning[SceneFrame::kDynamicMeshes][k]);
        EXPECT_EQ(copy->instance, meshAt(k));
        EXPECT_FLOAT_EQ(copy->transform.m[3][0], float(k) + 1.0f);
    }
    for (SceneFrame* frame : frames)
        SceneGraph::DestroyFrame(frame);
}

TEST_F(StaticObjectTest, TheSceneGraphMakesStaticObjectsThroughTheRegisteredFactory)
{
    Placements::Add(1, false, 0.0f, 1.0f, m_set, 1, 0);
    m_graph->AddStaticMesh((3u << 4) | 1u, 6);
    (void)m_graph->ApplySceneChanges(false);
    ASSERT_EQ(m_graph->LevelStaticObjects().Count(), 1u);
    const auto* object = static_cast<const StaticObjectCache*>(m_graph->LevelStaticObjects()[0]);
    EXPECT_TRUE(object->IsBuilt());
    EXPECT_EQ(object->category, 6);
    EXPECT_EQ(object->GetReferenceCount(), 1);
    EXPECT_EQ(Counts(*object), (std::vector<u32>{1}));
    // Replaced by an invalid placement: the level's objects of the category go.
    m_graph->AddStaticMesh(MeshInstance::kNoHandle, 6);
    (void)m_graph->ApplySceneChanges(false);
    EXPECT_EQ(m_graph->LevelStaticObjects().Count(), 0u);
}
} // namespace

namespace
{
// What a snapshot draws in the transparent pass, the opaque pass and the shadow atlas follows
// its flags; the shadow textures it binds follow its receiver mark and the frame's shadows.
TEST_F(RenderMeshTest, SnapshotFlagsChooseItsDrawsAndItsShadowTextures)
{
    AddMesh(5.0f);
    SceneGraph::DestroyFrame(Build(10.0f));
    SceneFrame* frame = Build(20.0f);
    ASSERT_EQ(frame->owning[SceneFrame::kDynamicMeshes].Count(), 1u);
    auto* snapshot = static_cast<DynamicMeshSnapshot*>(frame->owning[SceneFrame::kDynamicMeshes][0]);
    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_TRUE(context.BeginScene());
    context.BindTarget(m_manager->GetBackBufferTexture(), m_manager->GetBackBufferDepth());
    const u32 kept = snapshot->flags & ~u32(RenderSnapshot::kTranslucent | RenderSnapshot::kFading |
                                            RenderSnapshot::kBlended | RenderSnapshot::kDepthDraw);
    struct Case
    {
        const char* name;
        s32 passKind;
        bool shadowAtlas;
        u32 flags;
        u32 draws;
    };
    const Case cases[] = {
        {"transparent pass, neither translucent, fading nor blended", 14, false, 0, 0},
        {"transparent pass, fading: depth with RenderMesh, then colour", 14, false, RenderSnapshot::kFading, 2},
        {"opaque pass", 2049, false, 0, 1},
        {"shadow atlas, drawn in depth", -1, true, RenderSnapshot::kDepthDraw, 1},
        {"shadow atlas, drawn in depth but fading", -1, true, RenderSnapshot::kDepthDraw | RenderSnapshot::kFading, 0},
        {"shadow atlas, not drawn in depth", -1, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        snapshot->flags = kept | c.flags;
        // A fading snapshot's tint draws every pass with the alternate pass mask.
        snapshot->tint[5] = (c.flags & RenderSnapshot::kFading) ? -1.0f : 0.0f;
        context.passKind = c.passKind;
        context.renderingShadows = c.shadowAtlas;
        const size_t before = Gfx::Core::Get().Current().draws.size();
        if (c.shadowAtlas)
            snapshot->DrawDepth(context, *frame);
        else
            snapshot->Draw(context, *frame);
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        EXPECT_EQ(u32(std::count_if(draws.begin() + std::ptrdiff_t(before), draws.end(),
                                    [](const Gfx::DrawRecord& draw) { return draw.pixelLabel == "RenderMesh"; })),
                  c.draws);
    }
    context.passKind = -1;
    context.renderingShadows = false;

    // A receiver binds the atlas while the frame has shadows; otherwise the neutral texture.
    const s32 atlasRow = SceneDrawContext::Row("g_txShadowMapAtlas");
    const s32 overlayRow = SceneDrawContext::Row("g_txShadowOverlay");
    ASSERT_NE(m_graph->ShadowAtlas(), nullptr);
    frame->options.renderMode = 1;
    for (const bool receiver : {true, false})
        for (const bool shadows : {true, false})
        {
            SCOPED_TRACE(std::string(receiver ? "receiver" : "not a receiver") + (shadows ? ", shadows" : ""));
            snapshot->shadowReceiver = receiver ? 1 : 0;
            frame->shadows.shadows = shadows ? 1 : 0;
            frame->shadows.ambientOcclusion = 0;
            snapshot->Draw(context, *frame);
            const bool bound = receiver && shadows;
            EXPECT_EQ(context.GetTexture(atlasRow), bound ? m_graph->ShadowAtlas() : context.WhiteTexture());
            EXPECT_EQ(context.GetTexture(overlayRow),
                      bound ? PostProcess::Get()->ShadowOverlay() : context.WhiteTexture());
        }
    context.EndScene();
    SceneGraph::DestroyFrame(frame);
}
} // namespace

namespace
{
// A decal is placed only with a material that is loaded, and then enters the next frame (its
// opaque list, from which the render side sorts out the decals); one whose material is still
// loading is dropped.
TEST_F(RenderMeshTest, DecalsArePlacedOnlyWithALoadedMaterial)
{
    AddMesh(5.0f);
    SceneGraph::DestroyFrame(Build(10.0f)); // Demo.Mtrl loads for the mesh; Other.Mtrl is never asked for
    const vec3 at{0.0f, 0.0f, -5.0f};
    const vec3 down{0.0f, -1.0f, 0.0f};
    const s32 other = s32(Handle("Materials/Other.Mtrl", RsBuiltinType::Material));
    m_graph->AddDecalProjector(other, at, down, 10.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(m_graph->Decals().Count(), 0u);
    const s32 demo = s32(Handle("Materials/Demo.Mtrl", RsBuiltinType::Material));
    m_graph->AddDecalProjector(demo, at, down, 10.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_EQ(m_graph->Decals().Count(), 1u);
    SceneFrame* frame = Build(10.5f);
    const Array<RenderSnapshot*>& opaque = frame->passes[SceneFrame::kOpaque];
    const auto isDecal = [](const RenderSnapshot* snapshot) { return (snapshot->flags & RenderSnapshot::kDecal) != 0; };
    EXPECT_EQ(std::count_if(opaque.begin(), opaque.end(), isDecal), 1);
    SceneGraph::DestroyFrame(frame);
}
} // namespace

namespace
{
// A cel-shaded mesh (quads of 4 and 5 vertices, the second a decal) and a plain one (6 and 7) in
// each of the five scene passes that draw meshes: the colour and depth lists give the draws the
// mark, the decal, bloom and depth-as-colour passes do not; while the frame draws only cel-shaded
// meshes, a draw without the mark is skipped, so those three passes draw nothing.
TEST_F(RenderMeshTest, OnlyTheColourAndDepthListsGiveTheirDrawsTheCelShadedMark)
{
    CoRenderMesh* cel = AddMesh(5.0f, "Meshes/Cel.MshSt");
    cel->CelShaded = true;
    AddMesh(6.0f, "Meshes/Plain.MshSt");
    SceneGraph::DestroyFrame(Build(10.0f));
    SceneFrame* frame = Build(20.0f); // whole, no longer fading in
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->owning[SceneFrame::kDynamicMeshes].Count(), 2u);
    const Array<RenderSnapshot*> both = frame->owning[SceneFrame::kDynamicMeshes];
    frame->switches.bytes[FrameSwitches::kBloomList] = 1;
    using Pass = std::function<void(SceneDrawContext&, SceneFrame&)>;
    const struct
    {
        const char* name;
        u32 list;
        Pass draw;
        float mark;                              // g_bCelShaded in the cel-shaded mesh's draws
        std::vector<u32> drawn, drawnOnlyCel; // the vertex counts of the subsets drawn
    } passes[] = {
        {"colour", SceneFrame::kOpaque, [](SceneDrawContext& c, SceneFrame& f)
         { Renderer::DrawList(2049, c, f, SceneFrame::kOpaque); }, 1.0f, {4, 6}, {4}},
        {"depth", SceneFrame::kDepthPrePass, [](SceneDrawContext& c, SceneFrame& f)
         {
             c.passKind = 2049;
             Renderer::DrawListDepth(c, f, SceneFrame::kDepthPrePass);
             c.passKind = -1;
         }, 1.0f, {4, 5, 6, 7}, {4, 5}},
        {"decal", SceneFrame::kDecals, [](SceneDrawContext& c, SceneFrame& f) { Renderer::DrawDecals(f, c); }, 0.0f,
         {5, 7}, {}},
        {"bloom", SceneFrame::kBloom, [](SceneDrawContext& c, SceneFrame& f) { Renderer::DrawBloomList(c, f); },
         0.0f, {4, 6}, {}},
        {"depth as colour", SceneFrame::kDepthAsColour, [](SceneDrawContext& c, SceneFrame& f)
         { Renderer::DrawDepthAsColourList(c, f); }, 0.0f, {4, 5, 6, 7}, {}},
    };
    Gfx::Core::Get().SetRecordVertexConstants(true);
    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_TRUE(context.BeginScene());
    context.BindTarget(m_manager->GetBackBufferTexture(), m_manager->GetBackBufferDepth());
    for (const bool onlyCel : {false, true})
        for (const auto& pass : passes)
        {
            SCOPED_TRACE(std::string(pass.name) + (onlyCel ? ", only cel-shaded" : ""));
            frame->post.OnlyDrawCelShaded = onlyCel;
            Array<RenderSnapshot*>& list = frame->passes[pass.list];
            list.Resize(0);
            list.AppendRange(both.Data(), both.Count());
            const size_t first = Gfx::Core::Get().Current().draws.size();
            pass.draw(context, *frame);
            const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
            std::vector<u32> drawn;
            for (size_t i = first; i < draws.size(); ++i)
            {
                const u32 vertices = draws[i].vertexCount;
                drawn.push_back(vertices);
                ASSERT_FALSE(draws[i].vertexConstants.empty());
                EXPECT_EQ(draws[i].vertexConstants[0], vertices < 6 ? pass.mark : 0.0f) << vertices;
            }
            std::sort(drawn.begin(), drawn.end());
            EXPECT_EQ(drawn, onlyCel ? pass.drawnOnlyCel : pass.drawn);
            list.Resize(0);
        }
    context.EndScene();
    Gfx::Core::Get().SetRecordVertexConstants(false);
    SceneGraph::DestroyFrame(frame);
}
} // namespace
