/*
 * Sends one dynamic patch and one static block through their per-frame snapshots, then reads back
 * the shader labels, constants and textures that the draws left behind. A small text effect pack
 * stands in for the terrain shaders, and MaterialSource answers material lookups and records
 * prefetches. BuiltPatch prepares a generated tile, gathers it and then rewrites a quadtree node,
 * so a test chooses the layers its snapshot will see. Another test gathers a tile repeatedly while
 * a material is missing and follows the render references it holds. The draws need the pack loaded
 * and a scene begun, which SetUp does.
 */
#include "terrain/QuadTileSnapshots.h"

#include "platform/gfx/GfxCore.h"
#include "render/FrameArenaPool.h"
#include "render/RenderResourceCache.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/Texture.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "resources/RsHandleWord.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadLevelStatic.h"
#include "terrain/QuadTerrainSource.h"
#include "terrain/QuadTileData.h"
#include "terrain/TerrainMaterial.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tests/terrain/PatchEdgeFixture.h"
#include "tools/FxPackWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Four layer materials, found by the handles 1..4 (row k for material k - 1).
class MaterialSource final : public QuadTerrainSource
{
public:
    MaterialSource()
    {
        for (u32 k = 0; k < 4; ++k)
        {
            materials[k].DiffuseColor = vec3(0.1f * float(k + 1), 0.5f, 0.25f);
            materials[k].NormalScale = 2.0f + float(k);
            materials[k].NormalLODScale = 1.0f + 0.5f * float(k);
        }
    }
    QuadCellClump* CreateCellClump(s32, s32, bool) override { return nullptr; }
    bool IsClumpLoaded(const QuadCellClump*) override { return true; }
    void LoadClump(QuadCellClump*) override {}
    void DestroyClump(QuadCellClump*) override {}
    bool AcquireInstances(s32, s32, TerrainTileInstances&) override { return false; }
    void ReleaseInstances(s32, s32) override {}
    void LockTiles() override {}
    void UnlockTiles() override {}
    // Bit 0 marks a usable handle and the row starts at bit 4: 0x31 is row 3, which gives
    // materials[2]. The range test comes before the array access, because row 0 would wrap `row -
    // 1` to a huge index.
    const TerrainMaterial* LoadedMaterial(u32 handle) override
    {
        const u32 row = handle >> 4;
        return (handle & 1u) && row >= 1 && row <= 4 && loaded[row - 1] ? &materials[row - 1] : nullptr;
    }
    void Prefetch(u32 handle, u32 level) override { prefetched.push_back({handle, level}); }
    u32 Count(u32 handle, u32 level) const
    {
        u32 n = 0;
        for (const auto& [h, l] : prefetched)
            n += h == handle && l == level ? 1 : 0;
        return n;
    }

    TerrainMaterial materials[4];
    bool loaded[4] = {true, true, true, true};
    std::vector<std::pair<u32, u32>> prefetched;
};

// The numbers refer to entries by position: pass 4 takes the fifth vertex and pixel shader, and
// the last technique takes pass 4. Moving or inserting a shader line therefore means renumbering
// the passes and techniques.
constexpr const char* kTerrainPack = "vshader RenderQuadTerrainDynamic\npshader RenderQuadTerrainDynamic\n"
                                     "vshader RenderQuadTerrainDynamicDepth\npshader RenderQuadTerrainDynamicDepth\n"
                                     "vshader RenderQuadTerrainStatic\npshader RenderQuadTerrainStatic\n"
                                     "vshader RenderQuadTerrainStaticDepth\npshader RenderQuadTerrainStaticDepth\n"
                                     "vshader RenderQuadTerrainStaticDepthFade\npshader RenderQuadTerrainStaticDepthFade\n"
                                     "pass P0 0 0\npass P0 1 1\npass P0 2 2\npass P0 3 3\npass P0 4 4\n"
                                     "technique RenderQuadTerrainDynamic 0\ntechnique RenderQuadTerrainDynamicDepth 1\n"
                                     "technique RenderQuadTerrainStatic 2\ntechnique RenderQuadTerrainStaticDepth 3\n"
                                     "technique RenderQuadTerrainStaticDepthFade 4\n";

u16 GentleSlope(s64 x, s64 z) { return u16(20000 + 3 * x + 2 * z); }

class QuadTileSnapshotsTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        CreateManager(64, 64);
        // The pool is created before a test body makes its SceneFrame and destroyed after that
        // frame, a local of the body, has gone.
        FrameArenaPool::Create();
        FxPackWriter::Pack pack;
        std::string error;
        ASSERT_TRUE(FxPackWriter::Parse(kTerrainPack, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), "terrain.fxo",
                                                                          m_manager->GetD3DDevice()));
        set.SetSource(&source);
        ASSERT_TRUE(set.Setup(512, 300.0f, 0.0f, 0.0f, 0.0f));
        context.BeginFrame();
        ASSERT_EQ(m_device->BeginScene(), D3D9::D3D_OK);
    }
    // This also runs when an assertion stopped SetUp early, perhaps before BeginScene, so the
    // result of EndScene is dropped. The textures and the tile are let go before the pool and the
    // manager are torn down.
    void TearDown() override
    {
        (void)m_device->EndScene();
        context.ReleaseTextures();
        tile.reset();
        FrameArenaPool::Destroy();
        ManagerTest::TearDown();
    }

    // Patch 0 of a tile at cell (0, 0), built, whose quadtree node names `slots` of three layers
    // with the materials 1..3.
    QuadPatch& BuiltPatch(std::initializer_list<u32> slots)
    {
        generated = std::make_unique<GeneratedTile>(4, 512, 0, 0, GentleSlope, 3);
        RndTileData& data = *generated->render;
        EXPECT_GE(data.BlendCount, 3u);
        // Blend k gets row k + 1, so blend 0 has handle 0x11 and blend 2 has 0x31, which the
        // source turns back into materials[0] and materials[2]. This must come before Gather,
        // which already looks the materials up.
        for (u32 k = 0; k < data.BlendCount; ++k)
            data.Blends[k].Material2 = RsRef<TerrainMaterial>(RsHandle(((k + 1) << 4) | 1u));
        tile = std::make_unique<QuadTileDynamic>(&set, 2, 7, 2);
        tile->SetUpAt(0, 0);
        Array<QuadPatch*> drawn;
        tile->Gather(TerrainTileInstances{&data, generated->samples.data(), 512}, nullptr, drawn);
        EXPECT_FALSE(drawn.IsEmpty());
        QuadPatch& patch = *drawn[0];
        // Word 0 of a node is its slot count and the slots follow from word 1. FindNode answers a
        // const pointer, but the data belongs to `generated` and is not const, so writing through
        // the cast is allowed. The node is changed after the gather and before the caller's
        // snapshot Setup reads the layers.
        auto* node = const_cast<RndTileNode*>(data.FindNode(u32(patch.depth), u32(patch.index)));
        node->words[0] = u32(slots.size());
        u32 i = 1;
        for (u32 slot : slots)
            node->words[i++] = slot;
        return patch;
    }
    std::vector<std::string> DrawnLabels(size_t from) const
    {
        std::vector<std::string> labels;
        const auto& draws = Gfx::Core::Get().Current().draws;
        for (size_t i = from; i < draws.size(); ++i)
            labels.push_back(draws[i].vertexLabel);
        return labels;
    }

    // Declared before the set and the tile, so it is destroyed after them: the set was given its
    // address, and the tile was given the set's.
    MaterialSource source;
    QuadLevelSet set;
    SceneDrawContext context;
    std::unique_ptr<GeneratedTile> generated;
    std::unique_ptr<QuadTileDynamic> tile;
};

TEST_F(QuadTileSnapshotsTest, DynamicPatchBindsItsLayersAndDrawsByPass)
{
    QuadPatch& patch = BuiltPatch({0, 1, 7, 2}); // slot 2 names no layer
    SceneFrame frame;
    frame.renderView.eye = vec3(10.0f, 50.0f, 20.0f);
    auto* snapshot = QuadTileDynamicSnapshot::Create(frame);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_TRUE(snapshot->Setup(frame, 0.0f, patch, *generated->render, set));
    snapshot->Gather(frame, frame.cullView, nullptr, frame.arena);
    // The slot without a layer still counts. It keeps its index with a null material, so the
    // layers after it are not moved down.
    EXPECT_EQ(snapshot->layerCount, 4u);
    EXPECT_EQ(snapshot->materials[2], nullptr);
    EXPECT_EQ(snapshot->indexList, set.StitchedPatchIndices(u32(snapshot->level), u32(patch.edgeFlags)));

    const s32 colour2 = SceneDrawContext::Row("g_vDiffuseColor2");
    const vec4 untouched{9.0f, 9.0f, 9.0f, 9.0f};
    // A value that no material has is written first, so a row the draw leaves alone can be told
    // from one it fills with zeros.
    context.SetVector(colour2, untouched);
    const size_t before = Gfx::Core::Get().Current().draws.size();
    snapshot->Draw(context, frame);
    snapshot->DrawDepth(context, frame);
    EXPECT_EQ(DrawnLabels(before),
              (std::vector<std::string>{"RenderQuadTerrainDynamic", "RenderQuadTerrainDynamicDepth"}));

    // Layers 0, 1 and 3 bound from materials 1, 2 and 3; the empty slot keeps its old values.
    const float expectColour[4] = {0.1f, 0.2f, 9.0f, 0.3f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(context.GetVector(SceneDrawContext::Row(("g_vDiffuseColor" + std::to_string(i)).c_str())).x,
                  expectColour[i])
            << i;
    // Slot 0 has the NormalScale of material 1, which is 2, and slot 3 that of material 3, which
    // is 2 + 2 = 4. Unlike the diffuse colour, the scale of the empty slot is written, as a
    // neutral 1. The culling value checked next is 128 times the largest LOD scale: 128 * 2 = 256.
    const vec4 normalScale = context.GetVector(SceneDrawContext::Row("g_vQTNormalScale"));
    EXPECT_EQ(normalScale.x, 2.0f);
    EXPECT_EQ(normalScale.z, 1.0f);
    EXPECT_EQ(normalScale.w, 4.0f);
    // The largest normal LOD scale of the bound layers is 2 (material 3).
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vQTNormalCulling")).x, 256.0f);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_iQTMaterialCount")).x, 4.0f);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vModelScale")).y, 300.0f);

    // No texture is loaded: the bound layers take the white albedo and the flat normal map, the
    // empty slot binds nothing, and the missing macro and occlusion maps are gray and white.
    for (u32 i = 0; i < 4; ++i)
    {
        const std::string n = std::to_string(i);
        EXPECT_EQ(context.GetTexture(SceneDrawContext::Row(("g_txTerrainAlbedo" + n).c_str())),
                  i == 2 ? nullptr : context.WhiteTexture())
            << i;
        EXPECT_EQ(context.GetTexture(SceneDrawContext::Row(("g_txTerrainNormal" + n).c_str())),
                  i == 2 ? nullptr : context.DefaultNormalTexture())
            << i;
    }
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txQTMacro")), context.GrayTexture());
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txQTOcclusion")), context.WhiteTexture());
    // If the two defaults were one texture, the macro and occlusion checks could not tell them
    // apart.
    EXPECT_NE(context.GrayTexture(), context.WhiteTexture());
}

// A gathered tile asks for its maps and its materials; once every material is there it holds one
// render reference on each of their diffuse and normal textures (a texture two materials share
// once) until it unloads. A material still loading is asked for again and leaves the tile to try
// at its next gather.
TEST_F(QuadTileSnapshotsTest, ATileHoldsItsMaterialsTexturesOnceAllHaveLoaded)
{
    const u32 typesBefore = Rs_DescriptorRegistry::GetCount();
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    RenderResourceCache::Reset();
    // Never on the device: only their rows and render references are counted.
    Texture images[3];
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::Texture);
    // The second image serves as the normal map of both materials below, so a count kept per
    // material would reach 2 for it where a count per tile stays at 1.
    const u32 grass = RuntimeRows::Register(type, &images[0]);
    const u32 grassNormal = RuntimeRows::Register(type, &images[1]);
    const u32 rock = RuntimeRows::Register(type, &images[2]);
    ASSERT_TRUE(RsHandleWord::IsValid(grass) && RsHandleWord::IsValid(grassNormal) && RsHandleWord::IsValid(rock));
    source.materials[0].DiffuseTexture = RsRef<Texture>(RsHandle(grass));
    source.materials[0].NormalTexture = RsRef<Texture>(RsHandle(grassNormal));
    source.materials[1].DiffuseTexture = RsRef<Texture>(RsHandle(rock));
    source.materials[1].NormalTexture = RsRef<Texture>(RsHandle(grassNormal));
    // Set before BuiltPatch, whose gather is the first to look for the materials.
    source.loaded[2] = false;
    (void)BuiltPatch({0, 1, 2});
    RndTileData& data = *generated->render;
    data.CombinedBlend = RsHandleWord::FromRow(50);
    data.Macro = RsHandleWord::FromRow(52); // no occlusion map
    const TerrainTileInstances instances{&data, generated->samples.data(), 512};
    const u32 material3 = RsHandleWord::FromRow(3);
    EXPECT_FALSE(tile->MaterialsHeld());
    EXPECT_EQ(source.Count(material3, 1), 1u); // from BuiltPatch's gather
    // References are taken as materials arrive: the textures of the two loaded ones are held
    // already, although the tile as a whole does not yet count as held.
    EXPECT_EQ(RenderResourceCache::TextureCount(grass), 1);
    EXPECT_EQ(RenderResourceCache::TextureCount(grassNormal), 1);
    EXPECT_EQ(RenderResourceCache::TextureCount(rock), 1);

    Array<QuadPatch*> drawn;
    source.prefetched.clear();
    tile->Gather(instances, nullptr, drawn);
    EXPECT_EQ(source.Count(data.CombinedBlend, 1), 1u);
    EXPECT_EQ(source.Count(data.Macro, 1), 1u);
    EXPECT_EQ(source.Count(material3, 1), 1u);
    // Two maps and the missing material make three requests; the two materials found earlier are
    // not asked for again. The texture list also stays at three, so a repeated gather adds no
    // second reference.
    EXPECT_EQ(source.prefetched.size(), 3u);
    EXPECT_FALSE(tile->MaterialsHeld());
    EXPECT_EQ(tile->MaterialTextures().Count(), 3u);

    source.loaded[2] = true; // material 3 names no texture
    tile->Gather(instances, nullptr, drawn);
    EXPECT_TRUE(tile->MaterialsHeld());
    source.prefetched.clear();
    tile->Gather(instances, nullptr, drawn);
    // Once the materials are held their requests stop, while those for the maps go on with each
    // gather.
    EXPECT_EQ(source.prefetched.size(), 2u); // the maps only
    EXPECT_EQ(tile->MaterialTextures().Count(), 3u);
    EXPECT_EQ(RenderResourceCache::TextureCount(grassNormal), 1);

    tile->Unload();
    EXPECT_FALSE(tile->MaterialsHeld());
    EXPECT_EQ(tile->MaterialTextures().Count(), 0u);
    for (u32 texture : {grass, grassNormal, rock})
        EXPECT_EQ(RenderResourceCache::TextureCount(texture), 0) << texture;
    // The tile goes first, then the cache finishes its deferred work while the texture rows are
    // still registered. The rows are detached before `images`, which they point to, leaves scope.
    // Shutdown and the removal of the types registered here come last, so later tests find the
    // registry as it was.
    tile.reset();
    RenderResourceCache::ProcessDeferred();
    for (u32 texture : {grass, grassNormal, rock})
        RuntimeRows::Detach(texture);
    Rs_Shutdown();
    Rs_DescriptorRegistry::ForgetFrom(typesBefore);
}

TEST_F(QuadTileSnapshotsTest, StaticBlocksDrawWithTheirFadeTechniques)
{
    const TerrainDataWriter::QuadTile stored = TerrainDataWriter::MakeQuadTile(5, "macro");
    std::vector<u8> header, data;
    TerrainDataWriter::Write(stored, false, header, data);
    class NoNames final : public TerrainRefNames
    {
    public:
        // Bit 0 of this word is clear, so the name resolves to no resource and the block is drawn
        // without its own albedo.
        u32 Resolve(RsBuiltinType, const char*) override { return 0xFFFFFFF0u; }
        const char* NameOf(u32) override { return nullptr; }
    } names;
    std::unique_ptr<File> h(MemFile::CreateView(header.data(), u32(header.size()), "h"));
    std::unique_ptr<File> d(MemFile::CreateView(data.data(), u32(data.size()), "d"));
    const char* why = nullptr;
    QuadTileData* mesh = QuadTileData::Read(h.get(), d.get(), names, why);
    ASSERT_NE(mesh, nullptr) << why;

    QuadTileStatic block;
    block.bounds = Box3(vec3(0.0f, 0.0f, 0.0f), vec3(1024.0f, 0.0f, 1024.0f));
    const size_t before = Gfx::Core::Get().Current().draws.size();
    // Seen from (424, 224) the farthest corner of the block is 600 away in x and 800 in z, so 1000
    // units. With the far plane at 1256 that is exactly 256 before it and the block fades; at 1257
    // it does not. The colour technique is the same in both cases, and just the depth draw
    // differs.
    for (float farDistance : {1256.0f, 1257.0f})
    {
        SceneFrame frame;
        frame.renderView.farDistance = farDistance;
        QuadTileStaticSnapshot* snapshot = QuadTileStaticSnapshot::Create(frame);
        ASSERT_NE(snapshot, nullptr);
        snapshot->Setup(frame, vec3(424.0f, 0.0f, 224.0f), block, *mesh, nullptr);
        snapshot->Draw(context, frame);
        snapshot->DrawDepth(context, frame);
    }
    EXPECT_EQ(DrawnLabels(before),
              (std::vector<std::string>{"RenderQuadTerrainStatic", "RenderQuadTerrainStaticDepthFade",
                                        "RenderQuadTerrainStatic", "RenderQuadTerrainStaticDepth"}));
    const auto& draws = Gfx::Core::Get().Current().draws;
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().primitiveCount, 32u); // 96 indices of a triangle list
    // Its texture not loaded, the block's baked albedo is the gray texture.
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txBakedAlbedo")), context.GrayTexture());

    // Without its prepared tile a block draws nothing and says so.
    SceneFrame frame;
    QuadTileStaticSnapshot* empty = QuadTileStaticSnapshot::Create(frame);
    ASSERT_NE(empty, nullptr);
    // Setup was not called on this snapshot, so it has no mesh, and Render must answer false
    // without drawing.
    EXPECT_FALSE(empty->Render(context, frame, false));
    QuadTileData::Destroy(mesh);
}
} // namespace
