#include "render/AmbientWindow.h"

#include "render/AmbMeshSnapshot.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneDrawContext.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/VertexBuffer.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "tests/render/RendererFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

namespace
{
// A tile description as these tests write it: origin, extent and the ambient data handle.
struct Description
{
    vec3 origin;
    vec3 extent;
    u32 handle;
};

// One kind per cell: draw distance 30, fade range 10; the cells lie at heights 5..15.
struct Data
{
    static inline bool loaded = true;
    static inline int held = 0;
    static inline int resolves = 0;
    static inline const int marker = 0;

    static bool Describe(const vec3& position, const u8* description, AmbientTileInfo& out)
    {
        (void)position;
        Description d;
        std::memcpy(&d, description, sizeof(d));
        out.origin = d.origin;
        out.extent = d.extent;
        out.dataHandle = d.handle;
        return true;
    }
    static void Hold(u32 handle, bool on)
    {
        (void)handle;
        held += on ? 1 : -1;
    }
    static const void* Resolve(u32 handle)
    {
        (void)handle;
        ++resolves;
        return loaded ? &marker : nullptr;
    }
    static bool FindCell(const void* data, u32 column, u32 row, AmbientCellInfo& out)
    {
        (void)data, (void)column, (void)row;
        out.entry = &marker;
        out.kindCount = 1;
        out.minY = 5.0f;
        out.maxY = 15.0f;
        return true;
    }
    static AmbientKindInfo Kind(const void* data, const void* entry, u32 k)
    {
        (void)data, (void)entry, (void)k;
        AmbientKindInfo kind;
        kind.enabled = true;
        kind.drawDistance = 30.0f;
        kind.fadeRange = 10.0f;
        return kind;
    }
};

class AmbientWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Data::loaded = true;
        Data::held = Data::resolves = 0;
        AmbientWindow::SetDataHooks(
            {&Data::Describe, &Data::Hold, &Data::Resolve, &Data::FindCell, &Data::Kind});
    }
    void TearDown() override { AmbientWindow::SetDataHooks({}); }

    // A 640-unit tile whose minimum corner is the origin: 20 x 20 cells.
    void AddTile(AmbientWindow& window, u32 id, u32 handle = (9u << 4) | 1u)
    {
        TerrainTileEntry entry;
        entry.id[0] = id;
        const Description d{vec3(320.0f, 0.0f, 320.0f), vec3(640.0f, 100.0f, 640.0f), handle};
        std::memcpy(entry.description, &d, sizeof(d));
        window.AddTile(entry.position, entry.description, &entry);
    }
};

TEST(AmbientRanges, KindFlagsDensityAndTheXZHelpers)
{
    // Draw distance 30 and fade 10: D is raised to 48, in range below 58, near below 43.4.
    const struct
    {
        float nearest, far;
        u8 flags;
        bool fully;
    } ranges[] = {
        {57.0f, 80.0f, AmbientWindow::kInRange | AmbientWindow::kFading, false},
        {58.0f, 80.0f, 0, false},
        {43.0f, 60.0f, AmbientWindow::kInRange | AmbientWindow::kFading | AmbientWindow::kNear, false},
        {0.0f, 47.0f, AmbientWindow::kInRange | AmbientWindow::kNear, true},
    };
    for (const auto& r : ranges)
    {
        bool fully = false;
        EXPECT_EQ(AmbientWindow::KindFlagsFor(r.nearest, r.far, 30.0f, 10.0f, fully), r.flags) << r.nearest;
        EXPECT_EQ(fully, r.fully) << r.nearest;
    }
    // A draw distance past 48 is its own: the whole cell lies within 200.
    bool fully = false;
    EXPECT_EQ(AmbientWindow::KindFlagsFor(100.0f, 150.0f, 200.0f, 10.0f, fully),
              AmbientWindow::kInRange | AmbientWindow::kNear);
    EXPECT_TRUE(fully);

    EXPECT_EQ(AmbientWindow::DrawnInstances(7, 0.5f), 3u);
    EXPECT_EQ(AmbientWindow::DrawnInstances(7, 0.1f), 1u);
    EXPECT_EQ(AmbientWindow::DrawnInstances(7, 0.0f), 1u);
    EXPECT_EQ(AmbientWindow::DrawnInstances(7, 1.0f), 7u);

    const Box3 box(vec3(0.0f, 0.0f, 0.0f), vec3(10.0f, 5.0f, 10.0f));
    EXPECT_FLOAT_EQ(AmbientWindow::DistanceXZ(vec3(13.0f, 50.0f, 14.0f), box), 5.0f);
    EXPECT_FLOAT_EQ(AmbientWindow::DistanceXZ(vec3(5.0f, -9.0f, 5.0f), box), 0.0f);
    const vec3 corner = AmbientWindow::FarCornerXZ(vec3(5.0f, 0.0f, 1.0f), box); // tie in x: the maximum
    EXPECT_EQ(corner.x, 10.0f);
    EXPECT_EQ(corner.z, 10.0f);
}

TEST_F(AmbientWindowTest, TheWindowFillsAroundTheCameraAndScrollsOneColumnFor40Units)
{
    AmbientWindow window;
    window.Update(vec3(336.0f, 10.0f, 336.0f));
    EXPECT_FALSE(window.IsSetUp()); // nothing without tiles
    AddTile(window, 1);
    AddTile(window, 1); // the same ids once
    EXPECT_EQ(window.Tiles().Count(), 1u);
    EXPECT_EQ(Data::held, 1);

    window.Update(vec3(336.0f, 10.0f, 336.0f));
    ASSERT_TRUE(window.IsSetUp());
    EXPECT_EQ(Data::resolves, 121);
    const AmbientWindow::Cell& centre = window.CellAt(5, 5);
    EXPECT_EQ(centre.column, 10u);
    EXPECT_EQ(centre.row, 10u);
    EXPECT_TRUE(centre.resolved);
    EXPECT_TRUE(centre.hasKinds);
    EXPECT_EQ(centre.box, Box3(vec3(320.0f, 5.0f, 320.0f), vec3(352.0f, 15.0f, 352.0f)));
    EXPECT_EQ(window.CellAt(0, 0).column, 5u);

    // Within its cell the camera changes nothing; 40 units on, one new column of 11 is filled.
    window.Update(vec3(350.0f, 10.0f, 340.0f));
    EXPECT_EQ(Data::resolves, 121);
    window.Update(vec3(376.0f, 10.0f, 336.0f));
    EXPECT_EQ(Data::resolves, 132);
    EXPECT_EQ(window.CellAt(5, 5).column, 11u);
    EXPECT_EQ(&window.CellAt(5, 4), &centre); // kept, one place over
    EXPECT_EQ(window.CellAt(5, 10).column, 16u);

    // Ranges: the camera's cell is wholly in range and near, two columns on it fades, three is out.
    window.ComputeRanges(vec3(368.0f, 10.0f, 336.0f), vec3(368.0f, 0.0f, 336.0f));
    const struct
    {
        u32 column;
        u8 flags;
        bool fully, player;
    } cells[] = {
        {5, AmbientWindow::kInRange | AmbientWindow::kNear, true, true},
        {7, AmbientWindow::kInRange | AmbientWindow::kFading, false, false},
        {8, 0, false, false},
    };
    for (const auto& c : cells)
    {
        const AmbientWindow::Cell& cell = window.CellAt(5, c.column);
        EXPECT_EQ(cell.kindFlags[0], c.flags) << c.column;
        EXPECT_EQ(cell.fullyInRange, c.fully) << c.column;
        EXPECT_EQ(cell.anyInRange, c.flags != 0) << c.column;
        EXPECT_EQ(cell.playerInside, c.player) << c.column;
    }

    // The tile leaving lets go of its data and unresolves its cells; a reset starts over.
    const u32 id[2] = {1, 0};
    window.RemoveTile(id);
    EXPECT_EQ(Data::held, 0);
    EXPECT_EQ(window.Tiles().Count(), 0u);
    EXPECT_FALSE(window.CellAt(5, 5).resolved);
    window.Reset();
    EXPECT_FALSE(window.IsSetUp());
    EXPECT_EQ(&window.CellAt(5, 5), &centre);
    EXPECT_FALSE(centre.resolved);
}

TEST_F(AmbientWindowTest, CellsOfDataStillLoadingResolveOnALaterFrameAndCellsOffTheTilesStayEmpty)
{
    AmbientWindow window;
    Data::loaded = false;
    AddTile(window, 1);
    window.Update(vec3(16.0f, 10.0f, 16.0f)); // the tile's corner cell: half the window is off it
    const AmbientWindow::Cell& corner = window.CellAt(5, 5);
    EXPECT_FALSE(corner.resolved);
    EXPECT_FALSE(corner.hasKinds);
    const AmbientWindow::Cell& off = window.CellAt(0, 0);
    EXPECT_FALSE(off.resolved);
    EXPECT_TRUE(off.hasKinds);
    EXPECT_EQ(off.box.min.x, 16.0f - 160.0f - 500.0f);

    window.ComputeRanges(vec3(16.0f, 10.0f, 16.0f), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(corner.anyInRange);
    Data::loaded = true;
    window.ComputeRanges(vec3(16.0f, 10.0f, 16.0f), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(corner.resolved);
    EXPECT_TRUE(corner.anyInRange);
    EXPECT_FALSE(off.anyInRange);
}

// The level scene's window through the scene graph: tile changes reach it by kind, the level's
// end and a vertical-sync change start it over, and only frames of the ambient-and-ocean switch
// carry it.
class AmbientLevelSceneTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        Data::loaded = true;
        Data::held = Data::resolves = 0;
        AmbientWindow::SetDataHooks({&Data::Describe, &Data::Hold, &Data::Resolve, &Data::FindCell, &Data::Kind});
    }
    void TearDown() override
    {
        AmbientWindow::SetDataHooks({});
        RendererFixture::TearDown();
    }
    void AddTile(u32 column)
    {
        const u32 id[2] = {column, 0};
        const Description d{vec3(320.0f + 640.0f * float(column), 0.0f, 320.0f), vec3(640.0f, 100.0f, 640.0f),
                            (9u << 4) | 1u};
        u8 description[TerrainTileEntry::kDescriptionSize] = {};
        std::memcpy(description, &d, sizeof(d));
        m_graph->AddTerrainTile(d.origin, id, description, 0);
    }
    SceneFrame* FrameWithCamera()
    {
        if (!m_graph->BeginFrame())
            return nullptr;
        SceneFrame* frame = m_graph->GetFrameUnderConstruction();
        RenderCamera camera;
        m_graph->Update(*frame, &camera);
        frame->FinishBuild();
        return frame;
    }
};

TEST_F(AmbientLevelSceneTest, TileChangesReachTheWindowAndTheLevelsEndAndVerticalSyncStartItOver)
{
    EXPECT_EQ(m_graph->LevelAmbient(), nullptr); // no level scene yet
    m_graph->CreateLevelScene();
    AmbientWindow* window = m_graph->LevelAmbient();
    ASSERT_NE(window, nullptr);

    const u32 first[2] = {0, 0};
    const u32 second[2] = {1, 0};
    const u32 unknown[2] = {7, 0};
    AddTile(0);
    AddTile(1);
    m_graph->AttachTileAmbient(first, 0);
    m_graph->AttachTileAmbient(second, 0);
    m_graph->AttachTileAmbient(unknown, 0); // no tile entry: dropped
    (void)m_graph->ApplySceneChanges(false);
    EXPECT_EQ(window->Tiles().Count(), 2u);
    EXPECT_EQ(Data::held, 2);

    m_graph->DetachTileAmbient(second); // kind 9 lets go of the tile's data
    (void)m_graph->ApplySceneChanges(false);
    EXPECT_EQ(window->Tiles().Count(), 1u);
    EXPECT_EQ(Data::held, 1);
    m_graph->AttachTileAmbient(second, 0);
    m_graph->ClearTerrainTiles(); // kind 6: every tile leaves
    (void)m_graph->ApplySceneChanges(false);
    EXPECT_EQ(window->Tiles().Count(), 0u);
    EXPECT_EQ(Data::held, 0);

    // The render thread starts the window over when it applies a vertical-sync request or a new
    // display mode.
    AddTile(0);
    m_graph->AttachTileAmbient(first, 0);
    (void)m_graph->ApplySceneChanges(false);
    for (const bool verticalSync : {true, false})
    {
        SCOPED_TRACE(verticalSync ? "vertical sync" : "display mode");
        window->Update(vec3(336.0f, 10.0f, 336.0f));
        ASSERT_TRUE(window->IsSetUp());
        m_graph->StartRenderThread();
        if (verticalSync)
            m_graph->RequestVerticalSync(true);
        else
            m_graph->RequestDisplayMode(0);
        for (int i = 0; i < 400 && (m_graph->PendingVerticalSync() >= 0 || m_graph->PendingDisplayMode() >= 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_graph->WaitForRenderIdle();
        m_graph->StopRenderThread();
        EXPECT_FALSE(window->IsSetUp());
    }

    // A frame carries the window only under the ambient-and-ocean switch (they are never drawn).
    SceneFrame* frame = FrameWithCamera();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->ambientWindow, window);
    m_graph->SubmitFrame();
    m_graph->Options().renderLayers[0] = 0;
    frame = FrameWithCamera();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->ambientWindow, nullptr);
    m_graph->SubmitFrame();
    m_graph->Options().renderLayers[0] = 1;

    // The level's end lets go of what its tiles still held and takes the window away.
    window->Update(vec3(336.0f, 10.0f, 336.0f));
    m_graph->ClearTerrainTiles();
    m_graph->DestroyLevelScene();
    EXPECT_EQ(m_graph->LevelAmbient(), nullptr);
    EXPECT_EQ(Data::held, 0);
}

// One cell's kinds as the draws read them: a configurable kind over one mesh handle and an
// instance buffer of the test's.
struct DrawnData
{
    static inline AmbientKindInfo kind;
    static inline const VertexBufferDesc* instances = nullptr;

    static AmbientKindInfo Kind(const void* data, const void* entry, u32 k)
    {
        (void)data, (void)entry, (void)k;
        return kind;
    }
    static const VertexBufferDesc* Instances(const void* data, const void* entry)
    {
        (void)data, (void)entry;
        return instances;
    }
};

class AmbMeshSnapshotTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        LoadPackText("variable g_vInstanceParams float 1\nvshader RenderAmbMesh\npshader RenderAmbMesh\n"
                     "pass P0 0 0\ntechnique RenderAmbMesh 0\n",
                     "ambmesh.fxo");
        m_manager->GetDevice()->GetEffectLibrary()->RegisterTechniques(*m_manager->GetDevice());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_Init();
        Data::loaded = true;
        AmbientWindow::SetDataHooks({&Data::Describe, &Data::Hold, &Data::Resolve, &Data::FindCell, &DrawnData::Kind,
                                     &DrawnData::Instances});

        // A quad mesh whose one subset names the material of the test.
        m_mesh = m_manager->CreateMesh();
        std::vector<u8> vertices(4 * VertexFormats::Get(kVERTTYPE_Mesh_Compact)->Size(), 0);
        VertexBufferDescription vb;
        vb.vertexType = kVERTTYPE_Mesh_Compact;
        vb.count = 4;
        vb.data = vertices.data();
        static const u16 kQuad[6] = {0, 1, 2, 2, 1, 3};
        IndexBufferDescription ib;
        ib.is32 = 0;
        ib.count = 6;
        ib.primitiveType = kPRIM_TriangleList;
        ib.data = kQuad;
        const Box3 box(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f));
        ASSERT_NE(m_mesh->AddSubset(box, Box3::GetBoundingSphere(box), &m_material,
                                    m_manager->CreateVertexBuffer(MemoryTag::Mesh, vb),
                                    m_manager->CreateIndexBuffer(MemoryTag::Mesh, ib)),
                  nullptr);
        m_materialHandle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Material), &m_material);
        m_meshHandle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Mesh), m_mesh);
        m_mesh->materialHandles.Add(m_materialHandle); // as if found by the subset's material name

        m_stride = VertexFormats::Get(kVERTTYPE_AmbMesh_Compact)->Size();
        std::vector<u8> records(16 * m_stride, 0);
        VertexBufferDescription instances;
        instances.vertexType = kVERTTYPE_AmbMesh_Compact;
        instances.count = 16;
        instances.data = records.data();
        m_instances = m_manager->CreateVertexBuffer(MemoryTag::AmbMesh, instances);
        DrawnData::instances = m_instances;

        // Two meshes of 7 and 5 instances drawn out to 30 units and faded over 10.
        AmbientKindInfo& kind = DrawnData::kind;
        kind = AmbientKindInfo{};
        kind.enabled = true;
        kind.drawDistance = 30.0f;
        kind.fadeRange = 10.0f;
        kind.scaleMin = -0.5f;
        kind.scaleMax = 1.2f;
        kind.subMeshCount = 2;
        kind.subMeshes[0] = {m_meshHandle, 7, true, {1.0f, 0.5f}};
        kind.subMeshes[1] = {m_meshHandle, 5, false, {0.0f, 0.0f}};

        void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
        m_frame = new (block) SceneFrame();
        ASSERT_TRUE(m_frame->HasArena());
        RenderCamera camera;
        camera.position = vec3(336.0f, 10.0f, 336.0f);
        SceneView::Build(m_frame->cullView, camera, false);
        SceneView::Build(m_frame->renderView, camera, false);
        m_frame->playerPosition = camera.position;
        m_frame->simulationTime = 100.0f;

        const u32 id[2] = {1, 0};
        TerrainTileEntry entry;
        entry.id[0] = id[0];
        const Description d{vec3(320.0f, 0.0f, 320.0f), vec3(640.0f, 100.0f, 640.0f), (9u << 4) | 1u};
        std::memcpy(entry.description, &d, sizeof(d));
        m_window.AddTile(entry.position, entry.description, &entry);
        m_window.Update(camera.position);
    }
    void TearDown() override
    {
        m_window.Reset();
        SceneGraph::DestroyFrame(m_frame);
        m_manager->DestroyVertexBuffer(m_instances);
        RuntimeRows::Detach(m_meshHandle);
        RuntimeRows::Detach(m_materialHandle);
        m_manager->DestroyMesh(m_mesh);
        Rs_Shutdown();
        AmbientWindow::SetDataHooks({});
        RendererFixture::TearDown();
    }

    // The snapshot of the window's cell at (row, column), gathered into the frame.
    AmbMeshSnapshot* SnapshotOf(u32 row, u32 column)
    {
        for (RenderSnapshot* snapshot : m_frame->passes[SceneFrame::kAmbientPass])
            if (static_cast<AmbMeshSnapshot*>(snapshot)->cell == &m_window.CellAt(row, column))
                return static_cast<AmbMeshSnapshot*>(snapshot);
        return nullptr;
    }
    std::vector<Gfx::DrawRecord> Draw(AmbMeshSnapshot& snapshot, s32 passKind, bool depth)
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        context.BindTarget(PostProcess::Get()->Albedo(), PostProcess::Get()->SceneDepth());
        const size_t first = Gfx::Core::Get().Current().draws.size();
        context.passKind = passKind;
        if (depth)
            snapshot.DrawDepth(context, *m_frame);
        else
            snapshot.Draw(context, *m_frame);
        context.passKind = -1;
        EXPECT_EQ(GraphicsManager::Get()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        return std::vector<Gfx::DrawRecord>(draws.begin() + std::ptrdiff_t(first), draws.end());
    }
    vec4 InstanceParams() { return m_graph->GetContext().GetVector(SceneDrawContext::Row("g_vInstanceParams")); }

    AmbientWindow m_window;
    Material m_material;
    Mesh* m_mesh = nullptr;
    u32 m_meshHandle = 0;
    u32 m_materialHandle = 0;
    VertexBufferDesc* m_instances = nullptr;
    u32 m_stride = 0;
    SceneFrame* m_frame = nullptr;
};

TEST_F(AmbMeshSnapshotTest, CellsInRangeGatherAndDrawEachMeshsThinnedRunInstanced)
{
    m_window.Gather(m_graph->GetContext(), *m_frame);
    EXPECT_FLOAT_EQ(m_graph->GetContext().GetVector(SceneDrawContext::Row("g_fWindMotion")).x, 0.6f);
    EXPECT_EQ(m_frame->passes[SceneFrame::kAmbientPass].Count(), m_frame->owning[SceneFrame::kDecalAndAmbient].Count());
    AmbMeshSnapshot* here = SnapshotOf(5, 5);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->fullyInRange, 1);
    EXPECT_EQ(here->playerInside, 1);
    EXPECT_EQ(here->sortKey, 0);
    EXPECT_EQ(here->flags & 0x8000000u, 0u); // no local lights
    EXPECT_EQ(here->origin, vec3(320.0f, 0.0f, 320.0f));
    EXPECT_EQ(here->size, vec3(32.0f, 10.0f, 32.0f));
    AmbMeshSnapshot* fading = SnapshotOf(3, 5); // 48 to 80 units ahead: in range, fading
    ASSERT_NE(fading, nullptr);
    EXPECT_EQ(fading->fullyInRange, 0);
    EXPECT_EQ(SnapshotOf(2, 5), nullptr); // 80 units ahead: out of range

    // Half the density: runs of 7 and 5 draw their first 3 and 2, the second run after the first.
    m_frame->options.scaleSet1[3] = 0.5f;
    m_frame->switches.bytes[48] = m_frame->switches.bytes[66] = 0; // the kind's own range
    std::vector<Gfx::DrawRecord> draws = Draw(*here, 2049, false);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].vertexLabel, "RenderAmbMesh");
    EXPECT_EQ(draws[0].streams[0].frequency, D3D9::D3DSTREAMSOURCE_INDEXEDDATA | 3u);
    EXPECT_EQ(draws[0].streams[1].offset, 0u);
    EXPECT_EQ(draws[1].streams[0].frequency, D3D9::D3DSTREAMSOURCE_INDEXEDDATA | 2u);
    EXPECT_EQ(draws[1].streams[1].offset, 7 * m_stride);
    EXPECT_EQ(InstanceParams(), (vec4{30.0f, 0.1f, 0.0f, 1.2f}));
    // A tenth, or none at all, still draws one of each run.
    m_frame->perf.AmbMeshDensityScale = 0.0f;
    draws = Draw(*here, 2049, false);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].streams[0].frequency, D3D9::D3DSTREAMSOURCE_INDEXEDDATA | 1u);
    m_frame->perf.AmbMeshDensityScale = 1.0f;

    // The fading cell draws in the fading pass kind only, and never in depth; the whole cell in
    // range draws in depth too.
    EXPECT_TRUE(Draw(*fading, 2049, false).empty());
    EXPECT_EQ(Draw(*fading, 8, false).size(), 2u);
    EXPECT_TRUE(Draw(*fading, -1, true).empty());
    EXPECT_EQ(Draw(*here, -1, true).size(), 2u);

    // Unlimited range: the range parameter stops at 176 and the fade is over 10 units; covering
    // the cell raises a short draw distance to 1.5 x its larger extent.
    const struct
    {
        u8 unlimited, coverCell;
        float drawDistance, range, inverseFade;
    } switches[] = {{1, 0, 30.0f, 176.0f, 0.1f}, {0, 1, 30.0f, 48.0f, 0.1f}, {0, 0, 500.0f, 176.0f, 0.1f}};
    for (const auto& c : switches)
    {
        SCOPED_TRACE(c.drawDistance + c.unlimited * 1000 + c.coverCell * 10000);
        m_frame->switches.bytes[48] = c.unlimited;
        m_frame->switches.bytes[66] = c.coverCell;
        DrawnData::kind.drawDistance = c.drawDistance;
        (void)Draw(*here, 2049, false);
        EXPECT_FLOAT_EQ(InstanceParams().x, c.range);
        EXPECT_FLOAT_EQ(InstanceParams().y, c.inverseFade);
    }

    // A mesh that is not loaded is skipped.
    DrawnData::kind.subMeshes[0].mesh = 0xFFFFFFF0u;
    EXPECT_EQ(Draw(*here, 2049, false).size(), 1u);
}
} // namespace

