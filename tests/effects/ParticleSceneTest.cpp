/*
 * Takes particle systems from the manager's simulation to the device's draw log through the scene
 * graph's own frame cycle. Setup loads a small shader pack, publishes one hand-made set of system
 * data through a static resolver and starts the manager with a pool and a fixed seed. A helper
 * then creates a system and ticks it until it has particles. One test builds, submits, chooses and
 * draws a frame and compares the logged draw with the live particle count; the other restarts the
 * manager without a pool and looks at which workers it uses.
 */
#include "ParticleFixture.h"

#include "core/ThreadPool.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleRenderer.h"
#include "render/SceneView.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Texture.h"
#include "resources/Rs_InstanceMgr.h"
#include "tests/render/RendererFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Holds the quad technique alone, with no ribbon entry, so the data used here has to describe a
// quad system. The pixel shader's name is also the label by which the draw test finds its draws.
constexpr const char* kSceneParticlePack = "vshader RenderParticleAdvanced\npshader RenderParticleAdvanced\n"
                                           "pass P0 0 0\ntechnique RenderParticleAdvanced 0\n";

// The resolver is a plain function and cannot reach the fixture, so the current test's data is
// passed to it through this static.
const ParticleSystemData* s_sceneData = nullptr;
const ParticleSystemData* ResolveSceneData(RsHandle handle)
{
    // Row 1 is the row RunningSystem asks for; any other row resolves to null.
    return handle.GetRow() == 1 ? s_sceneData : nullptr;
}

// The program's particle services: the manager's systems become snapshots of the frame being
// built, and the renderer's particle pass fills and draws them.
class ParticleSceneServices final : public IRenderServices
{
public:
    void DispatchParticleRenderTasks(SceneFrame& frame) override { ParticleRenderer::Get().AddSnapshots(frame); }
    void DrawParticlePass(SceneFrame& frame, SceneDrawContext& context) override
    {
        ParticleRenderer::Get().DrawPass(frame, context);
    }
};

// The scene renderer drawing the particle manager's systems: built frames carry their snapshots
// and the renderer's scene pass draws them from the shared buffers.
class ParticleSceneTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        FxPackWriter::Pack pack;
        std::string error;
        ASSERT_TRUE(FxPackWriter::Parse(kSceneParticlePack, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), "particle.fxo",
                                                                          m_manager->GetD3DDevice()));
        SceneGraph::SetServices(&m_services);
        m_particles.SetUpFixture();
        m_data = Particles::Make();
        m_data->DurationType = kDURATION_Infinite;
        m_data->Duration = 1.0f;
        // At 60 particles a second, the ten ticks of 1/30 s in RunningSystem cover a third of a
        // second, nominally 20 particles. The one-second lifetime is longer than that, so none
        // should expire before the count is read.
        m_data->ParticleRate = ConstantCurve(60.0f);
        m_data->ParticleLifetime = ConstantCurve(1.0f);
        m_data->ScaleX = ConstantCurve(0.2f);
        m_data->ScaleY = ConstantCurve(1.0f);
        m_data->Alpha = ConstantCurve(1.0f);
        // Drawn systems have a resident albedo.
        m_albedo = m_manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
        ASSERT_NE(m_albedo, nullptr);
        const u32 albedo = m_rows.AddRows(1, nullptr, 0);
        // Storing the pointer in the row makes the albedo resident without any loading. A system
        // whose named albedo is not resident is not drawn.
        m_rows.GetRow(albedo)->instance = reinterpret_cast<uptr>(m_albedo);
        m_data->Albedo = RsRef<Texture>(RsHandle::FromRow(albedo));
        // Runs after the curves and the albedo are set and before the resolver can hand the data
        // out; a field changed later would not be seen by this step.
        Particles::Finish(*m_data);
        s_sceneData = m_data.get();
        ParticleManager::SetDataResolver(&ResolveSceneData);
        m_pool = std::make_unique<ThreadPool>(0u, nullptr, nullptr, nullptr, "particles");
        RandomGenerator generator(5);
        ParticleManager::Initialize(m_pool.get(), 0, generator);
        m_camera.position = vec3{0.0f, 0.0f, 0.0f};
        m_camera.fieldOfView = 60.0f;
        m_camera.width = 128.0f;
        m_camera.height = 72.0f;
        m_camera.nearDistance = 0.1f;
        m_camera.farDistance = 1000.0f;
    }
    void TearDown() override
    {
        // The manager goes first because it was given a raw pointer to the pool destroyed next.
        ParticleManager::Shutdown();
        m_pool.reset();
        ParticleManager::SetDataResolver(nullptr);
        ParticleRenderer::Get().ReleaseDeviceBuffers();
        // The row is cleared before the texture is released, so that it never names a released
        // texture.
        m_rows.GetRow(m_data->Albedo.GetRow())->instance = 0;
        if (m_albedo)
            m_manager->ReleaseTexture(m_albedo, true);
        m_particles.TearDownFixture();
        RendererFixture::TearDown();
    }

    // One system in front of the camera, run for a few ticks so that it has particles.
    ParticleSystemInstance* RunningSystem()
    {
        ParticlePlacement placement;
        placement.position = vec3{0.0f, 0.0f, -10.0f};
        ParticleManager& manager = *ParticleManager::Get();
        const ParticleSystemHandle handle = manager.CreateSystem(RsRef<ParticleSystemData>(RsHandle::FromRow(1)), placement);
        ParticleSystemInstance* system = manager.Resolve(handle);
        // A function that returns a value cannot use the ASSERT macros, so a failure is recorded
        // here and null is returned; callers must check the result.
        EXPECT_NE(system, nullptr);
        if (!system)
            return nullptr;
        system->state = kParticleEmitting;
        for (int tick = 0; tick < 10; ++tick)
        {
            SetParticleTransform(*system, system->origin + vec3{0.0f, 0.001f, 0.0f}, system->rotation);
            manager.UpdateSystems(ParticleManager::List::Systems, 1.0f / 30.0f, false, true, vec3{});
            manager.Maintain();
        }
        return system;
    }

    // Lets this fixture borrow another one's helpers: the empty TestBody makes the class
    // instantiable, and the forwarders open its protected setup, teardown and data builders.
    class Particles final : public ParticleTest
    {
    public:
        void TestBody() override {}
        void SetUpFixture() { SetUp(); }
        void TearDownFixture() { TearDown(); }
        static std::unique_ptr<ParticleSystemData> Make() { return MakeData(); }
        static void Finish(ParticleSystemData& data) { Derive(data); }
    } m_particles;
    ParticleSceneServices m_services;
    // Owns what s_sceneData points to; TearDown removes the resolver before this is destroyed.
    std::unique_ptr<ParticleSystemData> m_data;
    std::unique_ptr<ThreadPool> m_pool;
    RenderCamera m_camera;
    Rs_InstanceMgr m_rows;
    Texture* m_albedo = nullptr;
};

TEST_F(ParticleSceneTest, TheRendererDrawsTheManagersSystemsFromTheFrame)
{
    ParticleSystemInstance* system = RunningSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_GT(system->count, 0);
    // Taken before the frame is built, as the expected instance count of the draw.
    const u16 live = system->count;

    ASSERT_TRUE(m_graph->BeginFrame());
    SceneFrame* frame = m_graph->GetFrameUnderConstruction();
    m_graph->Update(*frame, &m_camera);
    frame->FinishBuild();
    ASSERT_EQ(frame->owning[SceneFrame::kParticles].Count(), 1u);
    m_graph->SubmitFrame();
    SceneFrame* built = m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f);
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(m_graph->DrawFrame(*built));
    SceneGraph::DestroyFrame(built);

    // The scene pass drew the system once, as instances of the unit quad.
    const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Last().draws;
    std::vector<const Gfx::DrawRecord*> particles;
    for (const Gfx::DrawRecord& draw : draws)
        if (draw.pixelLabel == "RenderParticleAdvanced")
            particles.push_back(&draw);
    ASSERT_EQ(particles.size(), 1u);
    // Direct3D 9 keeps the instance count in the low bits of stream 0's frequency, beside the
    // indexed-data flag.
    EXPECT_EQ(particles[0]->streams[0].frequency, D3D9::D3DSTREAMSOURCE_INDEXEDDATA | live);
    // Regions are rounded up to a multiple of four records: 20 particles take 20, 21 take 24. The
    // exact match also shows that the region was filled only once, as a second fill would advance
    // the cursor again.
    EXPECT_EQ(ParticleRenderer::Get().GetRings().quadCursor, (u32(live) + 3u) & ~3u);
    EXPECT_EQ(ParticleRenderer::Get().GetCameraPosition(), m_camera.position);
}
} // namespace

namespace
{
// Started without a pool of its own, the manager runs its passes on the scene graph's workers.
TEST_F(ParticleSceneTest, WithoutAPoolOfItsOwnTheManagerWorksOnTheSceneGraphsWorkers)
{
    // SetUp has already started the manager with m_pool, so it is stopped and started again with a
    // null pool. m_pool itself stays alive, which makes the pool comparison below meaningful.
    ParticleManager::Shutdown();
    RandomGenerator generator(5);
    ParticleManager::Initialize(nullptr, 0, generator);
    ThreadPool* workers = m_graph->RenderPool();
    ASSERT_NE(workers, nullptr);
    EXPECT_EQ(ParticleManager::Get()->GetPool(), workers);
    ParticleSystemInstance* system = RunningSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_GT(system->count, 0);
    // Particles alone would not show that workers were used; the task counter shows that work was
    // submitted as tasks.
    EXPECT_GT(ParticleManager::Get()->GetTasksSubmitted(), 0u);
}
} // namespace
