// Scene-frame passes on the Direct3D 11 device: deferred light volumes with their stencil
// pre-pass, drop shadows and tiled lights by technique id, and the sun's cascades in the atlas.

#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11MeshDraw.h"
#include "render/device_d3d11/Dx11ScenePasses.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/device_d3d9/ShaderCache.h"
#include "render/device_d3d9/VertexFormats.h"
#include "tests/render/device_d3d11/Dx11PackWriter.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace D3D11;
using namespace Dx11ScenePasses;

class Dx11ScenePassTest : public Dx11TestDevice
{
protected:
    Dx11ScenePassTest()
    {
        VertexFormats::Init();
        Dx11PackSpec spec;
        Dx11PackSpec::Shader vertex;
        vertex.bytecode = "vs_light";
        Dx11PackSpec::Shader pixel;
        pixel.bytecode = "ps_light";
        spec.vertexShaders = {vertex};
        spec.pixelShaders = {pixel};
        spec.permutations.resize(2);
        // The second permutation already compares for equality.
        spec.permutations[1].states.depthStencil.DepthFunc = D3D11_COMPARISON_EQUAL;
        spec.techniques = {{"QuillScenePassLight", 0, {}}, {"QuillScenePassEqual", 1, {}}};
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack = writer.Write(spec);
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "light", Device()));

        static const u16 kIndices[3] = {0, 1, 2};
        Dx11BufferDesc indices;
        indices.data = kIndices;
        indices.count = 3;
        Dx11BufferDesc vertices;
        vertices.count = 3;
        vertices.usage = Dx11VertexBuffer::kDynamic;
        vertices.format = 1;
        m_subset.vertices = m_manager->Buffers().CreateVertexBuffer(vertices, MemoryTag::Mesh);
        m_subset.indices = m_manager->Buffers().CreateIndexBuffer(indices, MemoryTag::Mesh);
        m_mesh.subsets.Add(&m_subset);
    }
    ~Dx11ScenePassTest() override
    {
        m_context->SetIndexBuffer(nullptr, false);
        m_context->BindStreams();
    }
    static u32 Technique(const char* name) { return ShaderCache::Get(name)->id; }
    const std::vector<Gfx::DrawRecord>& Draws() const { return Gfx::Core::Get().Current().draws; }
    u32 State(const Gfx::DrawRecord& draw, u32 which) const { return draw.renderStates[which]; }

    Dx11MeshSubset m_subset;
    Dx11Mesh m_mesh;
};

TEST_F(Dx11ScenePassTest, LightVolumesMarkTheStencilThenLightTheSideFacingAway)
{
    m_context->SetBoundDepthFormat(Dx11RenderContext::kTexFormatD24FS8); // reversed depth
    const vec3 camera(0.0f, 0.0f, 0.0f);
    LightVolume light;
    light.model = &m_mesh;
    light.radius = 10.0f;
    light.intensity = 2.0f;
    light.stencilVolumes = true;
    light.prepassTechnique = Technique("QuillScenePassLight");
    light.lightTechnique = Technique("QuillScenePassLight");
    const struct
    {
        const char* name;
        float distance;
        u32 prepassDepth;
        u32 lightCull;
    } cases[] = {
        {"inside (10.5 < 1.1 x 10)", 10.5f, D3D11_COMPARISON_LESS_EQUAL, D3D11_CULL_FRONT},
        {"outside", 11.5f, D3D11_COMPARISON_GREATER_EQUAL, D3D11_CULL_BACK},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        light.position = vec3(c.distance, 0.0f, 0.0f);
        const size_t first = Draws().size();
        DrawLightVolume(*m_context, light, camera);
        ASSERT_EQ(Draws().size(), first + 2);
        const Gfx::DrawRecord& prepass = Draws()[first];
        EXPECT_EQ(State(prepass, ID3D11DeviceContext::kLogCullMode), u32(D3D11_CULL_NONE));
        EXPECT_EQ(State(prepass, ID3D11DeviceContext::kLogDepthFunc), c.prepassDepth);
        EXPECT_EQ(State(prepass, ID3D11DeviceContext::kLogBlendEnable), 0u);
        const Gfx::DrawRecord& lit = Draws()[first + 1];
        EXPECT_EQ(State(lit, ID3D11DeviceContext::kLogCullMode), c.lightCull);
        EXPECT_EQ(State(lit, ID3D11DeviceContext::kLogBlendEnable), 1u);
    }
    EXPECT_EQ(m_context->WantedState().blend.RenderTarget[0].BlendOp, u32(D3D11_BLEND_OP_ADD));

    // A pre-pass technique that compares for equality keeps it.
    light.prepassTechnique = Technique("QuillScenePassEqual");
    size_t first = Draws().size();
    DrawLightVolume(*m_context, light, camera);
    EXPECT_EQ(State(Draws()[first], ID3D11DeviceContext::kLogDepthFunc), u32(D3D11_COMPARISON_EQUAL));

    // Without stencil volumes the camera counts as inside; a negative light subtracts.
    light.stencilVolumes = false;
    light.intensity = -1.0f;
    first = Draws().size();
    DrawLightVolume(*m_context, light, camera);
    ASSERT_EQ(Draws().size(), first + 1);
    EXPECT_EQ(State(Draws()[first], ID3D11DeviceContext::kLogCullMode), u32(D3D11_CULL_FRONT));
    EXPECT_EQ(m_context->WantedState().blend.RenderTarget[0].BlendOp, u32(D3D11_BLEND_OP_REV_SUBTRACT));

    // Too faint to see; a point light's second intensity counts when it is the larger.
    light.intensity = 0.0005f;
    light.secondIntensity = 0.0008f;
    EXPECT_FALSE(LightIsVisible(light));
    first = Draws().size();
    DrawLightVolume(*m_context, light, camera);
    EXPECT_EQ(Draws().size(), first);
    light.secondIntensity = -0.002f;
    EXPECT_TRUE(LightIsVisible(light));
    light.point = false;
    EXPECT_FALSE(LightIsVisible(light));
    light.cameraInsideSpot = true;
    EXPECT_TRUE(CameraInside(light, vec3(100.0f, 0.0f, 0.0f)));
}

TEST_F(Dx11ScenePassTest, DropShadowsAndTiledLightsNeedTheirTechniqueIds)
{
    // The packs here define no technique of id 37 or 30: nothing is drawn.
    ASSERT_EQ(m_manager->Device().shaderPacks.FindTechnique(kDropShadowTechnique), nullptr);
    ASSERT_EQ(m_manager->Device().shaderPacks.FindTechnique(kTiledLightTechnique), nullptr);
    const size_t first = Draws().size();
    DrawDropShadow(*m_context, m_mesh, mat4());

    // The tile quads still go into the ring, which restarts with a discard when a batch does not
    // fit after its position.
    Dx11BufferDesc desc;
    desc.count = 24;
    desc.usage = Dx11VertexBuffer::kDynamic;
    desc.format = 13; // an 8-byte vertex: the two floats of a corner
    Dx11VertexBuffer* ring = m_manager->Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    const float tiles[12] = {-1.0f, 1.0f, -0.5f, 0.5f, -0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.5f};
    EXPECT_TRUE(DrawLightTiles(*m_context, m_manager->Buffers(), *ring, tiles, 3));
    EXPECT_EQ(ring->position, 18u);
    EXPECT_TRUE(DrawLightTiles(*m_context, m_manager->Buffers(), *ring, tiles, 2));
    EXPECT_EQ(ring->position, 12u);
    EXPECT_EQ(ring->device.buffer->lastMapType, D3D11_MAP_WRITE_DISCARD);
    EXPECT_FALSE(DrawLightTiles(*m_context, m_manager->Buffers(), *ring, tiles, 5)); // 30 corners
    float corner[2];
    const u32 stride = ring->device.stride;
    std::memcpy(corner, ring->device.buffer->Bytes().data() + 5 * stride, sizeof(corner));
    EXPECT_EQ(corner[0], -0.5f); // the sixth corner of tile 0: its right, bottom
    EXPECT_EQ(corner[1], 0.5f);
    EXPECT_EQ(Draws().size(), first);
}

TEST_F(Dx11ScenePassTest, CascadesStackUpwardsFromTheBottomOfTheAtlas)
{
    const Cascade first = CascadeOf(0, 3, 1024, 4, 100.0f, 2.0f);
    EXPECT_EQ(first.viewport[1], 2048);
    EXPECT_EQ(first.scissor[1], 2048);
    EXPECT_EQ(first.scissor[3], 3072);
    EXPECT_EQ(first.clipPlaneMask, 0xFu);
    EXPECT_FLOAT_EQ(first.depthOffset, 0.5f);
    const Cascade last = CascadeOf(2, 3, 1024, 0, 100.0f, 2.0f);
    EXPECT_EQ(last.viewport[1], 0);
    EXPECT_EQ(last.scissor[3], 1024);
    EXPECT_EQ(last.clipPlaneMask, 0u);
    EXPECT_FLOAT_EQ(last.depthOffset, 4.5f);

    BeginCascade(*m_context, CascadeOf(1, 3, 256, 2, 100.0f, 4.0f));
    const D3D11_VIEWPORT& viewport = Immediate()->BoundViewport();
    EXPECT_EQ(viewport.TopLeftY, 256.0f);
    EXPECT_EQ(viewport.Width, 256.0f);
    EXPECT_EQ(Immediate()->BoundScissor().top, 256);
    EXPECT_EQ(Immediate()->BoundScissor().bottom, 512);
    EXPECT_EQ(m_context->clipPlaneMask, 3u);
    EXPECT_FLOAT_EQ(m_context->DepthOffset(), 0.75f);
    m_context->SetDepthOffset(0.0f);
}
} // namespace
