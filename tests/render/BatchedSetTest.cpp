/*
 * Exercises a batched set through a scene frame: which instances a view shows, when a batch
 * rewrites its index buffer, how transparent instances are ordered, what one draw covers and which
 * data Init refuses. MakeRow fills the data, Init hands it to the set, and each Gather clears the
 * frame before the set adds its snapshots, so pointers taken from the frame's lists are read
 * before the next Gather. Rebuild counts and write positions carry over from view to view in the
 * set itself.
 */
#include "core/Memory.h"
#include "render/BatchedSet.h"
#include "render/MaterialList.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "tests/render/RendererFixture.h"

#include <string>
#include <vector>

namespace
{
// The view from the origin toward a target, 60 degrees wide, out to 100 units.
Frustum ViewToward(const vec3& target)
{
    // Points are row vectors, so the view stands left of the projection. FromMatrix is given the
    // inverse of the product, not the product itself.
    const mat4 viewProjection = mat4::LookAt(vec3{0.0f, 0.0f, 0.0f}, target, vec3{0.0f, 1.0f, 0.0f}) *
                                mat4::Perspective(60.0f, 1.0f, 0.5f, 100.0f);
    return Frustum::FromMatrix(mat4::InverseOrIdentity(viewProjection));
}

class BatchedSetTest : public RendererFixture
{
protected:
    static constexpr u32 kIndicesPerInstance = 6;

    // The frame is made after the renderer so that it can take an arena. It is built by placement
    // new in 16-byte aligned memory, so it goes back through SceneGraph::DestroyFrame, not delete.
    void SetUp() override
    {
        RendererFixture::SetUp();
        void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
        m_frame = new (block) SceneFrame();
        ASSERT_TRUE(m_frame->HasArena());
        for (u32 i = 0; i < 64; ++i)
            m_indices.push_back(u16(i % 8)); // corners of the unit cube the draw test uses
    }

    void TearDown() override
    {
        m_set.Destroy();
        SceneGraph::DestroyFrame(m_frame);
        RendererFixture::TearDown();
    }

    // `count` unit boxes in one batch, instance i at depth -(10 + 2 i) in front of the origin.
    void MakeRow(u32 count, u32 flags)
    {
        BatchedMeshData::Batch batch;
        // The index is inclusive, so count must be at least 1: 0 - 1 would wrap round in u32.
        batch.lastInstance = count - 1;
        batch.flags = flags;
        m_data.batches.Add(batch);
        for (u32 i = 0; i < count; ++i)
        {
            BatchedMeshData::Instance instance;
            const float z = -10.0f - 2.0f * float(i);
            instance.bounds = Box3(vec3{-0.5f, -0.5f, z - 0.5f}, vec3{0.5f, 0.5f, z + 0.5f});
            instance.indexCount = u16(kIndicesPerInstance);
            // Instances eight apart share the same six indices. The highest start is 6 x 7 = 42,
            // so reads end at 48 of the 64 entries whatever the count. m_indices must not grow
            // after this, as the pointer leads into it.
            instance.indices = m_indices.data() + kIndicesPerInstance * (i % 8);
            m_data.instances.Add(instance);
            m_data.leafMap.Add(u16(i));
        }
    }

    void Gather(const Frustum& frustum)
    {
        m_frame->Clear();
        m_set.Gather(*m_frame, vec3{0.0f, 0.0f, 0.0f}, frustum);
    }

    SceneFrame* m_frame = nullptr;
    std::vector<u16> m_indices;
    // Declared before m_set, as m_indices is, so the set is destroyed first, while the data it was
    // initialised from still exists.
    BatchedMeshData m_data;
    BatchedSet m_set;
};

TEST_F(BatchedSetTest, AVisibleBatchReservesWholeGroupsOfEightAndAStillViewRebuildsNothing)
{
    MakeRow(5, RenderSnapshot::kLitDynamic);
    ASSERT_TRUE(m_set.Init(&m_data, vec3{0.0f, 0.0f, 0.0f}));
    const Frustum ahead = ViewToward(vec3{0.0f, 0.0f, -1.0f});
    Gather(ahead);
    const BatchedSet::BatchState& batch = m_set.Batch(0);
    EXPECT_EQ(batch.visibleIndexCount, 30u);
    EXPECT_EQ(batch.writePosition, 32u); // 30 rounded up to 8
    EXPECT_EQ(batch.rebuilds, 1u);
    ASSERT_EQ(m_frame->owning[SceneFrame::kBatchedMeshes].Count(), 1u);
    const auto* snapshot = static_cast<const BatchedMeshSnapshot*>(m_frame->owning[SceneFrame::kBatchedMeshes][0]);
    EXPECT_EQ(snapshot->indexCount, 30u);
    EXPECT_EQ(snapshot->firstIndex, 0u);
    EXPECT_EQ(snapshot->sortKey, s64(9.5 * 16384.0)); // the nearest face of the nearest box
    EXPECT_TRUE(snapshot->shadowReceiver);

    Gather(ahead);
    EXPECT_EQ(batch.rebuilds, 1u);
    EXPECT_EQ(m_frame->owning[SceneFrame::kBatchedMeshes].Count(), 1u);

    // Looking the other way hides every instance under the root in one walk: no snapshot.
    Gather(ViewToward(vec3{0.0f, 0.0f, 1.0f}));
    // Losing every instance counts as a rebuild but takes no room in the buffer: the next rebuild
    // still starts at 32.
    EXPECT_EQ(batch.rebuilds, 2u);
    EXPECT_EQ(batch.visible, 0u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(m_set.Instance(i).visible, 0u) << i;
    EXPECT_TRUE(m_frame->owning[SceneFrame::kBatchedMeshes].IsEmpty());

    // Back in view, the next rebuild writes after the last one.
    Gather(ahead);
    EXPECT_EQ(batch.firstDrawnIndex, 32u);

    // A device reset gives the batch a new, empty buffer: the still view writes it again.
    batch.indices->RecreateDefaultPool();
    Gather(ahead);
    // The count runs 1 for the first view, 2 for the hidden one, 3 back in view and 4 after the
    // reset; a still view alone would have left it at 3.
    EXPECT_EQ(batch.rebuilds, 4u);
    EXPECT_EQ(batch.firstDrawnIndex, 0u);
    EXPECT_EQ(m_frame->owning[SceneFrame::kBatchedMeshes].Count(), 1u);
}

TEST_F(BatchedSetTest, ATransparentBatchListsItsVisibleInstancesFarthestFirst)
{
    // Twenty boxes reach from depth 10 to 48, inside the 100-unit view, so none is culled. They
    // stand 2 units apart, so no two distances are equal and the strict comparison below holds.
    MakeRow(20, RenderSnapshot::kBlended);
    ASSERT_TRUE(m_set.Init(&m_data, vec3{0.0f, 0.0f, 0.0f}));
    Gather(ViewToward(vec3{0.0f, 0.0f, -1.0f}));
    const Array<BatchedSet::InstanceState*>& list = m_set.Batch(0).visibleInstances;
    ASSERT_EQ(list.Count(), 20u);
    for (u32 i = 1; i < list.Count(); ++i)
        EXPECT_GT(list[i - 1]->sortDistance, list[i]->sortDistance) << i;
    EXPECT_EQ(list[0], &m_set.Instance(19));
}

TEST_F(BatchedSetTest, TheSortPutsTheLargestFirstAndSelectionMayReorderEqualKeys)
{
    struct Case
    {
        std::vector<float> keys;
        std::vector<u32> expected; // input positions in output order
    };
    std::vector<float> rising;
    std::vector<u32> falling;
    for (u32 i = 0; i < 20; ++i)
    {
        rising.push_back(float(i + 1));
        falling.push_back(19 - i);
    }
    // With keys 5, 5, 9, swapping the 9 to the front sends the first 5 to the back, giving
    // positions 2, 1, 0; a stable sort would give 2, 0, 1. Input order among equal distances is
    // therefore not kept.
    const Case cases[] = {{{5.0f, 5.0f, 9.0f}, {2, 1, 0}}, {rising, falling}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keys.size());
        std::vector<BatchedSet::InstanceState> states(c.keys.size());
        std::vector<BatchedSet::InstanceState*> items;
        for (size_t i = 0; i < states.size(); ++i)
        {
            states[i].sortDistance = c.keys[i];
            items.push_back(&states[i]);
        }
        BatchedSet::SortBackToFront(items.data(), u32(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i], &states[c.expected[i]]) << i;
    }

    // Past the stack scratch (128 entries): still ordered.
    std::vector<BatchedSet::InstanceState> many(300);
    std::vector<BatchedSet::InstanceState*> items;
    for (size_t i = 0; i < many.size(); ++i)
    {
        // 97 is prime and does not divide 7919, so the keys jump about (0, 62, 27, ...) and repeat
        // only after 97 items. Among 300 items each value turns up three or four times, hence
        // equal neighbours are allowed below.
        many[i].sortDistance = float((i * 7919) % 97);
        items.push_back(&many[i]);
    }
    BatchedSet::SortBackToFront(items.data(), u32(items.size()));
    for (size_t i = 1; i < items.size(); ++i)
        ASSERT_GE(items[i - 1]->sortDistance, items[i]->sortDistance) << i;
}

TEST_F(BatchedSetTest, ABatchSnapshotDrawsTheRangeItsRebuildWroteInOneDraw)
{
    FxPackWriter::Pack pack;
    std::string error;
    ASSERT_TRUE(FxPackWriter::Parse("vshader V\npshader RenderMesh\npass P0 0 0\ntechnique RenderMesh 0\n", pack,
                                    error))
        << error;
    std::vector<u8> bytes;
    FxPackWriter::Build(pack, bytes);
    ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), "mesh.fxo",
                                                                      m_manager->GetD3DDevice()));
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    Material material;
    material.SetShaderName("RenderMesh");
    // The row is registered with the address of a local, so it is detached before the test ends
    // and before Rs_Shutdown.
    const u32 handle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Material), &material);
    MakeRow(3, RenderSnapshot::kLitDynamic);
    m_data.batches[0].mesh = m_manager->GetUnitCube();
    MaterialList* materials = MaterialList::Intern(&handle, 1);
    ASSERT_NE(materials, nullptr);
    m_data.batches[0].materials = materials;
    ASSERT_TRUE(m_set.Init(&m_data, vec3{0.0f, 0.0f, 0.0f}));
    Gather(ViewToward(vec3{0.0f, 0.0f, -1.0f}));
    ASSERT_EQ(m_frame->owning[SceneFrame::kBatchedMeshes].Count(), 1u);
    RenderSnapshot* snapshot = m_frame->owning[SceneFrame::kBatchedMeshes][0];
    // The set's Gather leaves the snapshot in the owning list; the snapshot's own Gather then
    // enters it in the opaque and depth pre-pass lists.
    snapshot->Gather(*m_frame, m_frame->cullView, nullptr, m_frame->arena);
    EXPECT_EQ(m_frame->passes[SceneFrame::kOpaque].Count(), 1u);
    EXPECT_EQ(m_frame->passes[SceneFrame::kDepthPrePass].Count(), 1u);

    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
    context.BindTarget(PostProcess::Get()->SceneColour(), PostProcess::Get()->SceneDepth());
    const size_t first = Gfx::Core::Get().Current().draws.size();
    snapshot->DrawDepth(context, *m_frame);
    // A fading batch casts no shadow.
    snapshot->flags |= RenderSnapshot::kFading;
    context.renderingShadows = true;
    snapshot->DrawDepth(context, *m_frame);
    context.renderingShadows = false;
    EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
    const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
    // One draw from two DrawDepth calls: the second, fading while shadows are rendered, adds none.
    EXPECT_EQ(draws.size(), first + 1);
    if (draws.size() > first)
    {
        EXPECT_EQ(draws[first].start, 0u);
        EXPECT_EQ(draws[first].primitiveCount, 6u); // 18 indices of a triangle list
    }

    // The set's material lists join the frame's texture streaming, each with a reference of its own.
    m_set.RegisterResidency(*m_frame);
    ASSERT_EQ(m_frame->textureStreaming.Count(), 1u);
    EXPECT_EQ(*m_frame->textureStreaming[0], materials);
    m_frame->Clear();
    materials->Release();
    RuntimeRows::Detach(handle);
    Rs_Shutdown();
}

TEST_F(BatchedSetTest, DataThatPointsOutsideItselfIsRefused)
{
    MakeRow(3, 0);
    // Only batch 0 exists. Each wrong value is put back before the next one is set, so every
    // refusal has a single cause.
    m_data.instances[1].batch = 4;
    EXPECT_FALSE(m_set.Init(&m_data, vec3{0.0f, 0.0f, 0.0f}));
    m_data.instances[1].batch = 0;
    m_data.leafMap[2] = 9;
    EXPECT_FALSE(m_set.Init(&m_data, vec3{0.0f, 0.0f, 0.0f}));
    m_data.leafMap[2] = 2;
    m_data.batches[0].lastInstance = 3;
    EXPECT_FALSE(m_set.Init(&m_data, vec3{0.0f, 0.0f, 0.0f}));
    m_data.batches[0].lastInstance = 2;
    // The same set accepts the repaired data, so a refused Init does not spoil it for a later one.
    EXPECT_TRUE(m_set.Init(&m_data, vec3{0.0f, 0.0f, 0.0f}));
}
} // namespace
