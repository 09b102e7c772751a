// Scene-frame passes on the Direct3D 11 device: deferred light volumes with their stencil
// pre-pass, drop shadows and tiled lights by technique id, the sun's cascades in the atlas, the
// point-light atlas, the scene pass's shadow inputs and other pass settings, and the screen-depth
// copy and grading table of the post-processing targets.

#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11MeshDraw.h"
#include "render/device_d3d11/Dx11ScenePasses.h"
#include "render/device_d3d11/Dx11ScreenTargets.h"
#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/records/ShaderCache.h"
#include "render/records/VertexFormats.h"
#include "tools/Dx11PackWriter.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace D3D11;
using namespace Dx11ScenePasses;

// The fixture offers two techniques over the same pair of shaders and a mesh of a single triangle.
// The tests never look at pixels from it: they read the log of draws, where each record carries
// the render states in force when it was made.
class Dx11ScenePassTest : public Dx11TestDevice
{
protected:
    Dx11ScenePassTest()
    {
        VertexFormats::Init();
        Dx11PackContents contents;
        Dx11PackContents::Shader vertex;
        vertex.bytecode = "vs_light";
        Dx11PackContents::Shader pixel;
        pixel.bytecode = "ps_light";
        contents.vertexShaders = {vertex};
        contents.pixelShaders = {pixel};
        // Techniques name their permutation by index, 0 and 1 below, so the order here matters.
        contents.permutations.resize(2);
        // The second permutation already compares for equality.
        contents.permutations[1].states.depthStencil.DepthFunc = D3D11_COMPARISON_EQUAL;
        contents.techniques = {{"QuillScenePassLight", 0, {}}, {"QuillScenePassEqual", 1, {}}};
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack = writer.Write(contents);
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "light", Device()));

        static const u16 kIndices[3] = {0, 1, 2};
        Dx11BufferDesc indices;
        indices.data = kIndices;
        indices.count = 3;
        // The vertex buffer gets no data, since only the states and counts of its draws are
        // examined.
        Dx11BufferDesc vertices;
        vertices.count = 3;
        vertices.usage = Dx11VertexBuffer::kDynamic;
        vertices.format = 1;
        m_subset.vertices = m_manager->Buffers().CreateVertexBuffer(vertices, MemoryTag::Mesh);
        m_subset.indices = m_manager->Buffers().CreateIndexBuffer(indices, MemoryTag::Mesh);
        // The mesh keeps the address of the subset, so the subset has to live as long as the mesh;
        // both are members for that reason.
        m_mesh.subsets.Add(&m_subset);
    }
    ~Dx11ScenePassTest() override
    {
        // Runs before the base class takes the device down. Clearing the index buffer only changes
        // the context's record, and BindStreams is what passes the change on to the device.
        m_context->SetIndexBuffer(nullptr, false);
        m_context->BindStreams();
    }
    // The passes take techniques by id, not by name. The name must be one that a pack has
    // registered, as the result is used without a check.
    static u32 Technique(const char* name) { return ShaderCache::Get(name)->id; }
    const std::vector<Gfx::DrawRecord>& Draws() const { return Gfx::Core::Get().Current().draws; }
    // Reads the state stored with the draw, which later changes to the context don't touch.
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
    // The camera counts as inside up to 1.1 times the radius, here 11: at 10.5 it is inside though
    // beyond the radius of 10, and at 11.5 it is outside. Inside, front faces are culled because
    // those lie behind the camera. On reversed depth nearer means larger, so GREATER_EQUAL is the
    // ordinary test and LESS_EQUAL the inverted one.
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
        // A reference into the log, good only until another draw is added, so both records are
        // checked before the next volume is drawn.
        const Gfx::DrawRecord& prepass = Draws()[first];
        // The pre-pass draws front and back faces alike and without blending; culling and blending
        // begin with the second draw.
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
    // The light is still outside at 11.5, where the pre-pass would otherwise test GREATER_EQUAL.
    // The technique's EQUAL survives because setting the depth function leaves that comparison
    // alone.
    size_t first = Draws().size();
    DrawLightVolume(*m_context, light, camera);
    EXPECT_EQ(State(Draws()[first], ID3D11DeviceContext::kLogDepthFunc), u32(D3D11_COMPARISON_EQUAL));

    // Without stencil volumes the camera counts as inside; a negative light subtracts.
    light.stencilVolumes = false;
    light.intensity = -1.0f;
    first = Draws().size();
    DrawLightVolume(*m_context, light, camera);
    // Without the pre-pass there is one draw instead of two, and front faces are culled although
    // 11.5 is past the limit of 11.
    ASSERT_EQ(Draws().size(), first + 1);
    EXPECT_EQ(State(Draws()[first], ID3D11DeviceContext::kLogCullMode), u32(D3D11_CULL_FRONT));
    EXPECT_EQ(m_context->WantedState().blend.RenderTarget[0].BlendOp, u32(D3D11_BLEND_OP_REV_SUBTRACT));

    // Too faint to see; a point light's second intensity counts when it is the larger.
    light.intensity = 0.0005f;
    light.secondIntensity = 0.0008f;
    // Both intensities are below the cut-off, so the light is skipped before anything is drawn.
    EXPECT_FALSE(LightIsVisible(light));
    first = Draws().size();
    DrawLightVolume(*m_context, light, camera);
    EXPECT_EQ(Draws().size(), first);
    light.secondIntensity = -0.002f;
    // The sign doesn't matter for visibility: -0.002 is large enough in size, since a subtracting
    // light can be seen too. Once the light is no point light, only the first intensity of 0.0005
    // counts and it is hidden again.
    EXPECT_TRUE(LightIsVisible(light));
    light.point = false;
    EXPECT_FALSE(LightIsVisible(light));
    light.cameraInsideSpot = true;
    // The camera is 88.5 from the light, far past the limit of 11, so distance isn't what decides
    // here.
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
    // Room for four tiles, as each takes six corners (two triangles).
    desc.count = 24;
    desc.usage = Dx11VertexBuffer::kDynamic;
    desc.format = 13; // an 8-byte vertex: the two floats of a corner
    Dx11VertexBuffer* ring = m_manager->Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    // Four floats a tile, in the order left, top, right, bottom; this is three tiles.
    const float tiles[12] = {-1.0f, 1.0f, -0.5f, 0.5f, -0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.5f};
    EXPECT_TRUE(DrawLightTiles(*m_context, m_manager->Buffers(), *ring, tiles, 3));
    // Three tiles of six corners leave the position at 18. Two more need 12, and 18 + 12 is past
    // 24, so the second batch starts over at 0 and ends at 12.
    EXPECT_EQ(ring->position, 18u);
    EXPECT_TRUE(DrawLightTiles(*m_context, m_manager->Buffers(), *ring, tiles, 2));
    EXPECT_EQ(ring->position, 12u);
    EXPECT_EQ(ring->device.buffer->lastMapType, D3D11_MAP_WRITE_DISCARD);
    // A batch larger than the whole ring is refused outright. The array holds only three tiles, so
    // the refusal has to come before any tile is read.
    EXPECT_FALSE(DrawLightTiles(*m_context, m_manager->Buffers(), *ring, tiles, 5)); // 30 corners
    float corner[2];
    const u32 stride = ring->device.stride;
    std::memcpy(corner, ring->device.buffer->Bytes().data() + 5 * stride, sizeof(corner));
    EXPECT_EQ(corner[0], -0.5f); // the sixth corner of tile 0: its right, bottom
    EXPECT_EQ(corner[1], 0.5f);
    // The calls returned true and still drew nothing: the result tells that the corners fitted
    // into the ring, not that a draw took place.
    EXPECT_EQ(Draws().size(), first);
}

TEST_F(Dx11ScenePassTest, CascadesStackUpwardsFromTheBottomOfTheAtlas)
{
    // Cascade i of n starts at (n - 1 - i) times its size: (3 - 1 - 0) x 1024 = 2048 for the first
    // and 0 for the last. The scissor holds edges, so its bottom is 2048 + 1024 = 3072.
    const Cascade first = CascadeOf(0, 3, 1024, 4, 100.0f, 2.0f);
    EXPECT_EQ(first.viewport[1], 2048);
    EXPECT_EQ(first.scissor[1], 2048);
    EXPECT_EQ(first.scissor[3], 3072);
    // One bit for each clip plane, from the lowest up: four planes give 0xF, two give 3 and none
    // gives 0.
    EXPECT_EQ(first.clipPlaneMask, 0xFu);
    EXPECT_FLOAT_EQ(first.depthOffset, 0.5f);
    const Cascade last = CascadeOf(2, 3, 1024, 0, 100.0f, 2.0f);
    EXPECT_EQ(last.viewport[1], 0);
    EXPECT_EQ(last.scissor[3], 1024);
    EXPECT_EQ(last.clipPlaneMask, 0u);
    // The offsets in this test fit a value that triples with each cascade, divided by the last
    // argument: 1/2 for cascade 0, 3/4 for cascade 1 and 9/2 for cascade 2.
    EXPECT_FLOAT_EQ(last.depthOffset, 4.5f);

    BeginCascade(*m_context, CascadeOf(1, 3, 256, 2, 100.0f, 4.0f));
    const D3D11_VIEWPORT& viewport = Immediate()->BoundViewport();
    EXPECT_EQ(viewport.TopLeftY, 256.0f);
    EXPECT_EQ(viewport.Width, 256.0f);
    EXPECT_EQ(Immediate()->BoundScissor().top, 256);
    EXPECT_EQ(Immediate()->BoundScissor().bottom, 512);
    EXPECT_EQ(m_context->clipPlaneMask, 3u);
    EXPECT_FLOAT_EQ(m_context->DepthOffset(), 0.75f);
    // Beginning a cascade leaves its depth offset on the context, and it stays there until someone
    // sets it back.
    m_context->SetDepthOffset(0.0f);
}
} // namespace

namespace
{
// Reads back what a pass wrote into the context's shader variables, by variable name, so the
// settings can be checked without drawing.
class Dx11PassStepTest : public Dx11TestDevice
{
protected:
    // Points into the context's own storage, so it shows the value as it is at the time of
    // reading. The name must be a known variable, because the result of the lookup goes on as an
    // index unchecked.
    const float* Floats(const char* name) const
    {
        return reinterpret_cast<const float*>(m_context->Vars().Value(u32(ShaderVars::Find(name))));
    }
    // Gives the bound record itself; the tests compare addresses, which is why empty records will
    // do as textures.
    const Dx11RenderContext::Texture* TextureOf(const char* name) const
    {
        return m_context->Vars().TextureAt(u32(ShaderVars::Find(name)));
    }
    u8 Bool(const char* name) const { return m_context->Vars().Value(u32(ShaderVars::Find(name)))[0]; }
};

TEST_F(Dx11PassStepTest, ThePointLightAtlasIsDrawnAndSampledAsDepth)
{
    // Six faces of 512 stacked in one column make the height of 3072.
    Dx11RenderContext::Texture* atlas = MakeTarget(512, 3072, 21);
    const u64 clears = Gfx::Core::Get().Current().counters.clears;
    BeginPointShadowAtlas(*m_context, atlas);
    EXPECT_EQ(m_context->ColourTarget(0), nullptr);
    EXPECT_EQ(m_context->DepthTarget(), atlas);
    EXPECT_EQ(Gfx::Core::Get().Current().counters.clears, clears + 1);
    EXPECT_EQ(atlas->texture->Store().Get(0, 0)->depth[0], 1.0f);
    EXPECT_EQ(Bool("g_bShadowProjected"), 1u);
    BeginPointShadowFace(*m_context, 4, 512);
    // Face 4 starts at 4 x 512 = 2048 and ends at 2560: the faces run down from the top, the other
    // way round from the cascades.
    EXPECT_EQ(Immediate()->BoundViewport().TopLeftY, 2048.0f);
    EXPECT_EQ(Immediate()->BoundScissor().bottom, 2560);
    mat4 faces[6];
    faces[5].m[3][0] = 9.0f;
    EndPointShadowAtlas(*m_context, faces, 512, atlas, nullptr);
    EXPECT_EQ(TextureOf("g_txPointShadowAtlas"), atlas);
    // The matrices lie one after another, 16 floats each, so element [3][0] of the sixth is at 5 x
    // 16 + 3 x 4 = 92.
    EXPECT_EQ(Floats("g_avPointShadowMatrices")[5 * 16 + 12], 9.0f);
    EXPECT_EQ(Floats("g_vPointShadowSizeAndInverse")[1], 1.0f / 512.0f);
    EXPECT_EQ(Bool("g_bShadowCastDepthAsColor"), 0u);
    Dx11RenderContext::Texture fallback;
    // With no atlas the fallback is bound in its place, so the variable never keeps the texture of
    // an earlier frame.
    EndPointShadowAtlas(*m_context, faces, 512, nullptr, &fallback);
    EXPECT_EQ(TextureOf("g_txPointShadowAtlas"), &fallback);

    // A reversed depth target clears to 0.
    atlas->format = Dx11RenderContext::kTexFormatD24FS8;
    // Only the format in the record was changed, not the texture beneath it, so the clear value of
    // 0 is chosen from the record.
    m_context->SetRenderTargets(nullptr, nullptr, true);
    BeginPointShadowAtlas(*m_context, atlas);
    EXPECT_EQ(atlas->texture->Store().Get(0, 0)->depth[0], 0.0f);
}

TEST_F(Dx11PassStepTest, ShadowAndOcclusionInputsOfTheScenePass)
{
    Dx11RenderContext::Texture occlusion, colour, depth, fallback;
    // The colour atlas is preferred and the depth atlas steps in when there is none. If either
    // flag is off, all three variables get the fallback.
    const struct
    {
        bool wanted, frame;
        bool withColour;
        const Dx11RenderContext::Texture* overlay;
        const Dx11RenderContext::Texture* atlas;
    } cases[] = {{true, true, true, &occlusion, &colour},
                 {true, true, false, &occlusion, &depth},
                 {true, false, true, &fallback, &fallback},
                 {false, true, true, &fallback, &fallback}};
    for (const auto& c : cases)
    {
        BindShadowTextures(*m_context, c.wanted, c.frame, &occlusion, c.withColour ? &colour : nullptr, &depth,
                           &fallback);
        // The flag follows the first setting alone: in the third case it is 1 although only
        // fallbacks are bound.
        EXPECT_EQ(Bool("g_bShadowRec"), c.wanted ? 1u : 0u);
        EXPECT_EQ(TextureOf("g_txShadowOverlay"), c.overlay);
        EXPECT_EQ(TextureOf("g_txShadowMapAtlas"), c.atlas);
        EXPECT_EQ(TextureOf("g_txShadowMapAtlasFiltered"), c.atlas);
    }
    const float scales[4] = {1.0f, 0.5f, 0.25f, 2.0f};
    SetExpDepthScale(*m_context, scales);
    // The fourth scale arrives ten times as large, 2 becoming 20.
    EXPECT_EQ(Floats("g_vExpDepthScale")[3], 20.0f);

    // Without ambient occlusion its target holds the default clear colour.
    Dx11RenderContext::Texture* result = MakeTarget(16, 8);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ClearOcclusionResult(*m_context, result, nullptr, grey);
    // 0.5 x 255 = 127.5, which rounds up to 128.
    EXPECT_EQ(result->texture->Store().Get(0, 0)->bytes[0], 128u);
}

TEST_F(Dx11PassStepTest, OutlineWindParticleAndAmbientMeshSettings)
{
    CelOutline outline;
    outline.enabled = true;
    outline.colour[0] = 0.25f;
    outline.normalStrength = 2.0f;
    outline.depthNear = 1.0f;
    outline.depthFar = 5.0f;
    SetCelOutlineConstants(*m_context, outline);
    EXPECT_EQ(Floats("g_vCelOutlineColor")[0], 0.25f);
    // Half a texel of the back buffer, not a whole one.
    EXPECT_EQ(Floats("g_vCelOutlineTexelWidth")[0], 0.5f / 320.0f); // the back buffer is 320 wide
    // The third value is the inverse of the depth range: 1 / (5 - 1) = 0.25.
    EXPECT_EQ(Floats("g_vCelOutlineDepthRange")[2], 0.25f);
    outline.colour[0] = 0.75f;
    outline.normalStrength = 0.0f; // both strengths 0: nothing is written
    SetCelOutlineConstants(*m_context, outline);
    // The colour is still the 0.25 of the first call and not 0.75, so an outline without strength
    // leaves the old constants standing.
    EXPECT_EQ(Floats("g_vCelOutlineColor")[0], 0.25f);

    SetWindMotion(*m_context, 500.0f);
    EXPECT_FLOAT_EQ(Floats("g_fWindMotion")[0], 3.0f);

    Dx11RenderContext::Texture albedo, defaultAlbedo, defaultSecond;
    // The one albedo serves particles and ribbons alike, while the missing second texture is
    // replaced by its default.
    SetParticleTextures(*m_context, &albedo, nullptr, &defaultAlbedo, &defaultSecond);
    EXPECT_EQ(TextureOf("g_txParticleAlbedo"), &albedo);
    EXPECT_EQ(TextureOf("g_txRibbonAlbedo"), &albedo);
    EXPECT_EQ(TextureOf("g_txNormal1"), &defaultSecond);
    // The mark is cleared by hand, so finding it still clear shows that binding the same textures
    // again costs no new upload of bindings.
    m_context->Vars().texturesChanged = false;
    SetParticleTextures(*m_context, &albedo, nullptr, &defaultAlbedo, &defaultSecond);
    EXPECT_FALSE(m_context->Vars().texturesChanged); // the same textures again

    // Ambient meshes are made ready, stencil written outside shadow passes, and not drawn.
    const size_t draws = Gfx::Core::Get().Current().draws.size();
    PrepareAmbientBatch(*m_context, vec3(1.0f, 2.0f, 3.0f), vec3(0.5f, 0.5f, 0.5f), false, false);
    EXPECT_EQ(m_context->WantedState().rasterizer.CullMode, u32(D3D11_CULL_FRONT));
    EXPECT_EQ(m_context->WantedState().depthStencil.StencilEnable, 1);
    EXPECT_EQ(m_context->WantedState().depthStencil.FrontFace.StencilPassOp, u32(D3D11_STENCIL_OP_REPLACE));
    EXPECT_FALSE(m_context->drawingEnabled);
    EXPECT_EQ(Floats("g_vSubsetCenter")[2], 3.0f);
    // The second call turns both flags on and has to undo the first: culling goes from FRONT to
    // NONE and the stencil is switched off again.
    PrepareAmbientBatch(*m_context, vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f), true, true);
    EXPECT_EQ(m_context->WantedState().rasterizer.CullMode, u32(D3D11_CULL_NONE));
    EXPECT_EQ(m_context->WantedState().depthStencil.StencilEnable, 0);
    EXPECT_EQ(Bool("g_bDoubleSided"), 1u);
    // A draw issued while drawing is disabled is dropped without an error, so the count stays the
    // same.
    m_context->DrawIndexedPrimitive(Dx11RenderContext::kTriangleList, 1, 0, 0);
    EXPECT_EQ(Gfx::Core::Get().Current().draws.size(), draws);
    // Drawing is switched back on, and the textures are cleared because the context still points
    // at records that are locals of this test.
    m_context->drawingEnabled = true;
    m_context->ClearAllTextures();
}
} // namespace

namespace
{
using Dx11ScreenTargetTest = Dx11PassStepTest;

TEST_F(Dx11ScreenTargetTest, TheScreenDepthIsACopyTakenWhenItIsBound)
{
    Dx11RenderContext::Texture* depth = MakeTarget(64, 32, 21);
    Dx11RenderContext::Texture* screenDepth = MakeTarget(64, 32, 21);
    Dx11RenderContext::Texture depthColour;
    const Dx11RenderContext::Texture* const none[4] = {};
    m_context->SetRenderTargets(none, depth, true);
    Immediate()->ClearDepthStencilView(depth->depthView, D3D11_CLEAR_DEPTH, 0.25f, 0);
    // The bound depth target is copied into the second texture, and the copy is what gets bound:
    // Direct3D 11 doesn't let a texture be read by a shader while it is being written as a depth
    // target.
    Dx11ScreenTargets::BindScreenDepth(*m_context, screenDepth, &depthColour);
    EXPECT_EQ(TextureOf("g_txScreenDepth"), screenDepth);
    EXPECT_EQ(TextureOf("g_txScreenDepthColor"), &depthColour);
    // Drawing on into the depth target leaves the copy as it was.
    Immediate()->ClearDepthStencilView(depth->depthView, D3D11_CLEAR_DEPTH, 0.75f, 0);
    EXPECT_EQ(screenDepth->texture->Store().Get(0, 0)->depth[100], 0.25f);
    // Each bind takes a fresh copy, so a pass that needs the newer depth has to bind again.
    Dx11ScreenTargets::BindScreenDepth(*m_context, screenDepth, &depthColour);
    EXPECT_EQ(screenDepth->texture->Store().Get(0, 0)->depth[100], 0.75f);
    // Without a depth target nothing is copied, and nothing refused.
    m_context->SetRenderTargets(none, nullptr, true);
    Dx11ScreenTargets::BindScreenDepth(*m_context, screenDepth, &depthColour);
    EXPECT_TRUE(Gfx::Core::Get().Errors().empty());

    // The identity grading table, row by row at a pitch wider than its texels.
    const u32 pitch = 1024 + 64;
    std::vector<u8> table(pitch * Dx11ScreenTargets::kGradingHeight, 0);
    Dx11ScreenTargets::FillColourGradingTable(table.data(), pitch);
    // The table is 16 squares side by side, each 16 texels wide: i picks the square, j the column
    // in it and y the row. Each step is worth 255 / 15 = 17, so i 3 gives 51, y 5 gives 85 and j 7
    // gives 119.
    const u8* texel = table.data() + 5 * pitch + (3 * 16 + 7) * 4; // y 5, i 3, j 7
    EXPECT_EQ(texel[0], 51u);
    EXPECT_EQ(texel[1], 85u);
    EXPECT_EQ(texel[2], 119u);
    EXPECT_EQ(texel[3], 255u);
    EXPECT_EQ(table[5 * pitch + 1024], 0u); // the padding past each row is left alone
    // The last texel, with i, j and y all at 15, reaches the full 15 x 17 = 255.
    EXPECT_EQ(table[15 * pitch + 255 * 4], 255u);
}
} // namespace
