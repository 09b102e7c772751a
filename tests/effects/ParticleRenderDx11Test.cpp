// The particle pass on the Direct3D 11 device layer: the shared rings are that layer's dynamic
// buffers, quads draw as four-vertex strips one instance a record, ribbons as strips, every draw
// reads the region its system filled, and the colour passes draw with the system's blend mode.

#include "ParticleFixture.h"

#include "app/AppLayers.h"
#include "effects/particles/ParticleRenderer.h"
#include "render/FrameArenaPool.h"
#include "render/RenderDevice.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/device_d3d11/Dx11BufferRecords.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "render/records/DeviceResourceLayer.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"
#include "tools/Dx11PackWriter.h"

#include <memory>
#include <vector>

namespace
{
class ParticleRenderDx11Test : public Dx11TestDevice
{
protected:
    ParticleRenderDx11Test()
    {
        m_particles.SetUpFixture();
        VertexFormats::Init();
        FrameArenaPool::Create();
        Dx11PackContents contents;
        for (const char* label : {"RenderParticleAdvanced", "RenderRibbonAdvanced"})
        {
            Dx11PackContents::Shader shader;
            shader.bytecode = label;
            contents.vertexShaders.push_back(shader);
            contents.pixelShaders.push_back(shader);
        }
        contents.permutations.resize(2);
        contents.permutations[1].vertexShader = 1;
        contents.permutations[1].pixelShader = 1;
        contents.techniques = {{"RenderParticleAdvanced", 0, {}}, {"RenderRibbonAdvanced", 1, {}}};
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack = writer.Write(contents);
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "particle", Device()));
        m_previousLayer = AppLayers::Get().graphics;
        RegisterDx11GraphicsLayer();
        m_context = std::make_unique<SceneDrawContext>();
        m_context->BeginFrame();
        EXPECT_TRUE(m_context->BeginScene());
    }
    ~ParticleRenderDx11Test() override
    {
        m_context->EndScene();
        ParticleRenderer::Get().ReleaseDeviceBuffers();
        m_context->ReleaseTextures();
        m_context.reset();
        RenderDevice::Set(nullptr);
        DeviceResourceLayer::Set(nullptr);
        AppLayers::Get().graphics = m_previousLayer;
        FrameArenaPool::Destroy();
        m_particles.TearDownFixture();
    }

    // The scene renderer's particle work for a frame: the snapshots, the pass, the transparent
    // list; answers the draws it made.
    std::vector<Gfx::DrawRecord> DrawFrame(const std::vector<ParticleSystemInstance*>& systems)
    {
        SceneFrame frame;
        for (ParticleSystemInstance* system : systems)
            frame.owning[SceneFrame::kParticles].Add(ParticleSceneSnapshot::Create(frame, system));
        frame.FinishBuild();
        const auto& draws = Gfx::Core::Get().Current().draws;
        const size_t before = draws.size();
        ParticleRenderer::Get().DrawPass(frame, *m_context);
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kTransparent])
            snapshot->Draw(*m_context, frame);
        return std::vector<Gfx::DrawRecord>(draws.begin() + std::ptrdiff_t(before), draws.end());
    }
    const Dx11VertexBuffer& Ring(ParticleDrawTarget::Buffer buffer) const
    {
        return *Dx11BufferRecords::VerticesOf(ParticleRenderer::Get().GetBuffer(buffer));
    }

    class Particles final : public ParticleTest
    {
    public:
        void TestBody() override {}
        void SetUpFixture() { SetUp(); }
        void TearDownFixture() { TearDown(); }
        using ParticleTest::Visible;
        // The settings of the system Visible made last.
        ParticleSystemData& LastData() { return *m_visibleData.back(); }
    } m_particles;
    AppGraphicsLayer* m_previousLayer = nullptr;
    std::unique_ptr<SceneDrawContext> m_context;
};

TEST_F(ParticleRenderDx11Test, QuadsDrawAsInstancesAndRibbonsAsStripsFromTheirRegions)
{
    // A ribbon of one record draws nothing; one of five records (four particles and the emitter)
    // takes 16 vertices and draws a strip of 10; a quad system of five takes 8 records.
    const std::vector<Gfx::DrawRecord> draws =
        DrawFrame({m_particles.Visible(1, true, false, false), m_particles.Visible(4, true, true, false),
                   m_particles.Visible(5, false, false, false), m_particles.Visible(6, false, false, false)});
    EXPECT_EQ(ParticleRenderer::Get().GetRings().ribbonCursor, 8u + 16u);
    EXPECT_EQ(ParticleRenderer::Get().GetRings().quadCursor, 8u + 8u);
    const Dx11VertexBuffer& ribbons = Ring(ParticleDrawTarget::kRibbons);
    const Dx11VertexBuffer& quads = Ring(ParticleDrawTarget::kQuads);
    EXPECT_FALSE(ribbons.device.buffer->mapped);
    EXPECT_FALSE(quads.device.buffer->mapped);

    ASSERT_EQ(draws.size(), 3u);
    const Gfx::DrawRecord& strip = draws[0];
    EXPECT_EQ(strip.vertexLabel, "RenderRibbonAdvanced");
    EXPECT_FALSE(strip.indexed);
    EXPECT_EQ(strip.primitiveType, D3D11::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(strip.vertexCount, 10u);
    EXPECT_EQ(strip.streams[0].offset, 8u * ribbons.device.stride);
    const u32 firstRecords[2] = {0, 8};
    const u32 instances[2] = {5, 6};
    for (u32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const Gfx::DrawRecord& quad = draws[1 + i];
        EXPECT_EQ(quad.vertexLabel, "RenderParticleAdvanced");
        EXPECT_EQ(quad.primitiveType, D3D11::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        EXPECT_EQ(quad.vertexCount, 4u);
        EXPECT_EQ(quad.instances, instances[i]);
        EXPECT_EQ(quad.streams[0].offset, firstRecords[i] * quads.device.stride);
    }
    // Each region holds its system's records: record k of a quad system sits at x = 0.1 k.
    const auto* records = reinterpret_cast<const QuadParticleVertex*>(quads.device.buffer->Bytes().data());
    for (u32 k = 0; k < 6; ++k)
        EXPECT_EQ(records[8 + k].x, float(k) * 0.1f) << k;
}

TEST_F(ParticleRenderDx11Test, AFullRingSkipsOnlyTheSystemsPastItsRoom)
{
    // 32,000 ribbon vertices: the second system of 9,000 records finds no room, the small one
    // after it does.
    const std::vector<Gfx::DrawRecord> draws =
        DrawFrame({m_particles.Visible(9000, true, false, false), m_particles.Visible(9000, true, false, false),
                   m_particles.Visible(5, true, false, false)});
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].vertexCount, 18000u);
    EXPECT_EQ(draws[1].vertexCount, 10u);
    EXPECT_EQ(draws[1].streams[0].offset, 18000u * Ring(ParticleDrawTarget::kRibbons).device.stride);
    // The lock of a frame that starts the ring over discards it.
    const std::vector<Gfx::DrawRecord> next = DrawFrame({m_particles.Visible(9000, true, false, false)});
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].streams[0].offset, 0u);
    EXPECT_EQ(Ring(ParticleDrawTarget::kRibbons).device.buffer->lastMapType, D3D11::D3D11_MAP_WRITE_DISCARD);
}

TEST_F(ParticleRenderDx11Test, ASystemsOwnBlendModeReplacesItsTechniquesInTheColourPassesOnly)
{
    ParticleSystemInstance* quads = m_particles.Visible(5, false, false, false);
    m_particles.LastData().TechniqueProperties.BlendMode = kBLEND_Additive;
    ParticleSystemInstance* ribbon = m_particles.Visible(4, true, true, false);
    m_particles.LastData().TechniqueProperties.BlendMode = kBLEND_Additive;
    const struct
    {
        s32 pass;
        u32 blendEnable;
    } cases[] = {{14, 1}, {256, 0}, {-1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pass);
        m_context->passKind = c.pass;
        const std::vector<Gfx::DrawRecord> draws = DrawFrame({quads, ribbon});
        ASSERT_EQ(draws.size(), 2u);
        for (const Gfx::DrawRecord& draw : draws)
            EXPECT_EQ(draw.renderStates[D3D11::ID3D11DeviceContext::kLogBlendEnable], c.blendEnable);
        // The draws leave no stream bound.
        EXPECT_EQ(m_manager->GetCurrentContext()->vertexStreams[0], nullptr);
    }
    m_context->passKind = -1;
}
} // namespace
