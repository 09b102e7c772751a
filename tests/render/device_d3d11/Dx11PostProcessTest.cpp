// Post-processing on the Direct3D 11 layer: its targets are texture records of this layer, made
// and released through the device layer the program registered; the Flash movie textures outlive
// the screen targets' rebuilds; the two-source pass and the cube capture's copies into the faces.
// Built alone: the scene-pass
// helpers' texture alias of this folder's other tests would hide the engine's Texture.

#include "app/AppLayers.h"
#include "render/FlashTextureRegistry.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/SceneDrawContext.h"
#include "render/ScreenPass.h"
#include "render/device_d3d11/Dx11BufferRecords.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/ShaderVars.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"
#include "tools/Dx11PackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
using Dx11PostProcessTest = Dx11TestDevice;

TEST_F(Dx11PostProcessTest, TheTargetsAreRecordsOfThisLayer)
{
    RegisterDx11GraphicsLayer();
    {
        PostProcess post(0);
        const Dx11GraphicsManager::Target* scene = Dx11TextureInternal::TargetOf(post.SceneColour());
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->width, 320u);
        EXPECT_EQ(scene->height, 200u);
        EXPECT_NE(scene->colourView, nullptr);
        EXPECT_NE(Dx11TextureInternal::TargetOf(post.SceneDepth())->depthView, nullptr);
        // Every device of this interface takes the half-size half-float target.
        ASSERT_NE(post.HalfFloat(), nullptr);
        EXPECT_EQ(post.HalfFloat()->format, kTEXFMT_R16F);
        EXPECT_EQ(post.HalfFloat()->width, 160u);
        EXPECT_EQ(post.GetOutputTarget(), m_manager->GetBackBufferTexture());
        // The identity grading table is written through a lock: row g, texel r holds (0, g, r).
        const Gfx::PixelStore::Level* grading =
            Dx11TextureInternal::TargetOf(post.IdentityGrading())->texture->Store().Get(0, 0);
        const u8* texel = grading->bytes.data() + size_t(grading->pitch) * 2 + 3 * 4;
        EXPECT_EQ(texel[0], 0u);
        EXPECT_EQ(texel[1], 2u * 17u);
        EXPECT_EQ(texel[2], 3u * 17u);
        EXPECT_EQ(texel[3], 255u);
    }
    // The targets went back with the post-processing.
    EXPECT_EQ(m_manager->LiveTextures().Count(), 2u); // the back buffer's colour and depth records
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}
// The Flash movie textures are made with the first screen targets and kept, with what was drawn
// into them, while full-screen switches, mode changes (one past the list included) and resizes
// make the other targets again; the post-processing's end frees them.
TEST_F(Dx11PostProcessTest, FlashMovieTexturesKeepTheirContentsWhileTheScreenTargetsAreMadeAgain)
{
    RegisterDx11GraphicsLayer();
    {
        PostProcess post(0);
        FlashTextureRegistry* registry = post.FlashTextures();
        ASSERT_NE(registry, nullptr);
        const Dx11GraphicsManager::Target* slot = Dx11TextureInternal::TargetOf(registry->Slot(1).texture);
        ASSERT_NE(slot, nullptr);
        const float drawn[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        Immediate()->ClearRenderTargetView(slot->colourView, drawn);
        const u32 generation = registry->Generation();

        m_manager->ToggleFullScreen();
        post.RebuildTargets();
        post.SetDisplayModeIndex(u32(m_manager->Device().displayModes.Count())); // past the list
        m_manager->ToggleFullScreen();
        post.RebuildTargets();
        EXPECT_EQ(post.FlashTextures(), registry);
        EXPECT_EQ(registry->Generation(), generation);
        const Gfx::PixelStore::Level* texels = slot->texture->Store().Get(0, 0);
        EXPECT_EQ(texels->bytes[1], 255u);
        EXPECT_EQ(texels->bytes[size_t(texels->pitch) * 511 + 511 * 4 + 1], 255u);
        EXPECT_EQ(texels->bytes[0], 0u);
    }
    EXPECT_EQ(m_manager->LiveTextures().Count(), 2u); // the back buffer's colour and depth records
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}

// The cube capture on this layer: each face of each level is seen from the centre along the
// face's axis (the face table) and the bound target copied into subresource level + face x levels
// of the cube.
TEST_F(Dx11PostProcessTest, TheCubeCaptureCopiesEachFaceOfEachLevelIntoItsSubresource)
{
    RegisterDx11GraphicsLayer();
    {
        constexpr u32 kLevels = 2;
        ::Texture* cube = m_manager->CreateCubeTarget(kLevels);
        ASSERT_NE(cube, nullptr);
        ::Texture* scratch[kLevels] = {m_manager->CreateTexture(kTEXFMT_8888, 128, 128, 1, 0x2),
                                       m_manager->CreateTexture(kTEXFMT_8888, 64, 64, 1, 0x2)};
        SceneDrawContext draw;
        draw.BeginFrame();
        ASSERT_TRUE(draw.BeginScene());
        const Dx11RenderContext* context = m_manager->GetCurrentContext();
        ASSERT_NE(context, nullptr);
        const struct
        {
            vec3 direction, up;
        } kFaces[6] = {{vec3(-1, 0, 0), vec3(0, 1, 0)}, {vec3(1, 0, 0), vec3(0, 1, 0)},
                       {vec3(0, 1, 0), vec3(0, 0, -1)}, {vec3(0, -1, 0), vec3(0, 0, 1)},
                       {vec3(0, 0, 1), vec3(0, 1, 0)},  {vec3(0, 0, -1), vec3(0, 1, 0)}};
        u8 drawn[kLevels][6][2] = {};
        for (u32 level = 0; level < kLevels; ++level)
            for (u32 face = 0; face < 6; ++face)
            {
                SCOPED_TRACE(testing::Message() << "level " << level << " face " << face);
                draw.BindTarget(scratch[level], nullptr);
                draw.Clear(true, false, false, vec4{float(face) / 8.0f, float(level) / 2.0f, 0.0f, 1.0f});
                const Gfx::PixelStore::Level* source =
                    Dx11TextureInternal::TargetOf(scratch[level])->texture->Store().Get(0, 0);
                drawn[level][face][0] = source->bytes[2];
                drawn[level][face][1] = source->bytes[1];
                ScreenPass::RenderCubeFace(draw, *cube, level, face);
                const mat4 view = mat4::LookAt(kFaces[face].direction, vec3(0, 0, 0), kFaces[face].up);
                EXPECT_EQ(std::memcmp(&context->ViewProjection().m[0][0], &view.m[0][0], sizeof(view.m)), 0);
            }
        draw.EndScene();
        // Face f of level i holds what the pass drew for it, every other subresource something else.
        const Gfx::PixelStore& store = Dx11TextureInternal::TargetOf(cube)->texture->Store();
        for (u32 level = 0; level < kLevels; ++level)
            for (u32 face = 0; face < 6; ++face)
            {
                const Gfx::PixelStore::Level* texels = store.Get(face, level);
                ASSERT_NE(texels, nullptr);
                EXPECT_EQ(texels->width, 128u >> level);
                EXPECT_EQ(texels->bytes[2], drawn[level][face][0]) << "level " << level << " face " << face;
                EXPECT_EQ(texels->bytes[1], drawn[level][face][1]) << "level " << level << " face " << face;
            }
        draw.Forget(scratch[0]);
        draw.Forget(scratch[1]);
        for (::Texture*& texture : scratch)
            m_manager->ReleaseTexture(texture, true);
        m_manager->ReleaseTexture(cube, true);
    }
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}
// The environment cube's blend on this layer: the cube, the scratch target of each level's size
// and the unit cube all come through the device layer, so every face of every level is drawn with
// the blend technique into the scratch target of its level and copied into the cube.
TEST_F(Dx11PostProcessTest, TheCubeBlendDrawsEveryFaceOfEveryLevelThroughTheScratchTargetOfItsLevel)
{
    VertexFormats::Init(); // the unit cube's stride
    RegisterDx11GraphicsLayer();
    {
        Dx11PackContents contents;
        Dx11PackContents::Shader vertex;
        vertex.bytecode = "vs_cube";
        Dx11PackContents::Shader pixel;
        pixel.bytecode = "ps_cube";
        contents.vertexShaders = {vertex};
        contents.pixelShaders = {pixel};
        contents.permutations.resize(1);
        contents.techniques = {{"ImageCubeMapBlend", 0, {}}};
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack = writer.Write(contents);
        ASSERT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "cube", Device()));

        RenderDevice& device = RenderDevice::Get();
        const Mesh* unitCube = device.GetUnitCube();
        ASSERT_NE(unitCube, nullptr);
        ASSERT_EQ(unitCube->Subsets().Count(), 1u);
        EXPECT_EQ(unitCube->Subsets()[0]->indexBuffer->count, 36u);
        constexpr u32 kLevels = 3;
        ::Texture* cube = device.CreateCubeTarget(kLevels);
        ASSERT_NE(Dx11TextureInternal::TargetOf(cube), nullptr);
        ScreenPass::CubeSource sources[4];
        sources[0].texture = cube; // any cube: what it holds does not matter here
        sources[0].colour = vec3(1.0f, 1.0f, 1.0f);

        SceneDrawContext draw;
        draw.BeginFrame();
        ASSERT_TRUE(draw.BeginScene());
        const size_t before = Gfx::Core::Get().Current().draws.size();
        ScreenPass::BlendCubeMaps(draw, sources, *cube);
        draw.EndScene();
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        ASSERT_EQ(draws.size(), before + 6 * kLevels);
        for (u32 level = 0; level < kLevels; ++level)
        {
            SCOPED_TRACE(testing::Message() << "level " << level);
            const ::Texture* scratch = device.GetScratchTarget(cube, level);
            ASSERT_NE(scratch, nullptr);
            EXPECT_EQ(scratch->width, 128u >> level);
            for (u32 face = 0; face < 6; ++face)
            {
                const Gfx::DrawRecord& record = draws[before + level * 6 + face];
                EXPECT_EQ(record.targets[0], Dx11TextureInternal::TargetOf(scratch)->texture->Id());
                EXPECT_EQ(record.viewport[2], s32(128u >> level));
                // The unit cube's twelve triangles.
                EXPECT_TRUE(record.indexed);
                EXPECT_EQ(record.primitiveCount, 12u);
            }
        }
        EXPECT_EQ(draw.techniqueOverride, nullptr) << "the override ends with the blend";
        draw.Forget(cube);
        device.ReleaseTexture(cube, true);
    }
    // The scratch targets and the unit cube go with the manager: the fixture finds nothing left.
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}
// The two-source pass writes the pixel rectangles of both sources and of its target and draws
// with both bound; without a target it draws into the back buffer of this layer. The whole target
// is covered by the context's full-screen triangle, made through this layer; a destination
// rectangle by the screen quad.
TEST_F(Dx11PostProcessTest, TheTwoSourcePassWritesBothSourcesRectangles)
{
    VertexFormats::Init(); // the full-screen triangle's stride
    RegisterDx11GraphicsLayer();
    {
        Dx11PackContents contents;
        Dx11PackContents::Shader vertex;
        vertex.bytecode = "vs_two";
        Dx11PackContents::Shader pixel;
        pixel.bytecode = "ps_two";
        pixel.samplers = {0, 0};
        pixel.bindings = {"g_txSourceA", "g_txSourceB"};
        D3D11::D3D11_SAMPLER_DESC sampler;
        contents.samplers = {sampler};
        contents.vertexShaders = {vertex};
        contents.pixelShaders = {pixel};
        contents.permutations.resize(1);
        contents.techniques = {{"QuillTwoSourceTest", 0, {}}};
        Dx11PackWriter writer;
        const Dx11PackWriter::Bytes pack = writer.Write(contents);
        ASSERT_TRUE(m_manager->Device().shaderPacks.AddPack(pack.data(), pack.size(), "two", Device()));

        ::Texture* a = m_manager->CreateTexture(kTEXFMT_8888, 64, 32, 1, 0x2);
        ::Texture* b = m_manager->CreateTexture(kTEXFMT_8888, 16, 8, 1, 0x2);
        ::Texture* target = m_manager->CreateTexture(kTEXFMT_8888, 32, 16, 1, 0x2);
        SceneDrawContext draw;
        ScreenPass::CreateGeometry(draw);
        const Dx11VertexBuffer* triangle = Dx11BufferRecords::VerticesOf(draw.ScreenTriangle());
        ASSERT_NE(triangle, nullptr);
        ASSERT_NE(triangle->device.buffer, nullptr);
        draw.BeginFrame();
        ASSERT_TRUE(draw.BeginScene());
        Dx11RenderContext* context = m_manager->GetCurrentContext();
        ASSERT_NE(context, nullptr);
        auto floats = [context](const char* name)
        { return reinterpret_cast<const float*>(context->Vars().Value(u32(ShaderVars::Find(name)))); };
        // The leading floats of a variable.
        auto expectFloats = [&floats](const char* name, std::initializer_list<float> expected)
        {
            SCOPED_TRACE(name);
            const float* v = floats(name);
            u32 i = 0;
            for (float x : expected)
                EXPECT_EQ(v[i++], x);
        };

        const ScreenRect right{0.5f, 0.0f, 1.0f, 0.5f};
        const size_t before = Gfx::Core::Get().Current().draws.size();
        ScreenPass::Draw2(draw, a, b, target, "QuillTwoSourceTest", &right);
        expectFloats("g_vSourceAPixelRect", {32.0f, 0.0f, 32.0f, 16.0f});
        expectFloats("g_vSourceAPixelToTexel", {1.0f / 64.0f, 1.0f / 32.0f});
        expectFloats("g_vSourceBPixelRect", {0.0f, 0.0f, 16.0f, 8.0f});
        expectFloats("g_vSourceBPixelToTexel", {1.0f / 16.0f, 1.0f / 8.0f});
        expectFloats("g_vDestPixelRect", {0.0f, 0.0f, 32.0f, 16.0f});
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        ASSERT_EQ(draws.size(), before + 1);
        EXPECT_EQ(draws.back().targets[0], Dx11TextureInternal::TargetOf(target)->texture->Id());
        EXPECT_EQ(draws.back().textures[0], Dx11TextureInternal::TargetOf(a)->texture->Id());
        EXPECT_EQ(draws.back().textures[1], Dx11TextureInternal::TargetOf(b)->texture->Id());
        // Both sources leave the variables with the pass.
        EXPECT_EQ(context->Vars().TextureAt(u32(ShaderVars::Find("g_txSourceB"))), nullptr);

        ScreenPass::Draw2(draw, a, b, nullptr, "QuillTwoSourceTest");
        EXPECT_EQ(context->ColourTarget(0), m_manager->GetBackBuffer());
        ASSERT_EQ(draws.size(), before + 2);
        const Gfx::DrawRecord& whole = draws.back();
        EXPECT_FALSE(whole.indexed);
        EXPECT_EQ(whole.vertexCount, 3u);
        EXPECT_EQ(whole.primitiveCount, 1u);
        EXPECT_EQ(whole.streams[0].object, triangle->device.buffer->Id());
        EXPECT_EQ(whole.streams[0].stride, 8u);

        // A destination rectangle is covered by the screen quad instead.
        ScreenPass::Draw2(draw, a, b, target, "QuillTwoSourceTest", nullptr, &right);
        ASSERT_EQ(draws.size(), before + 3);
        expectFloats("g_vDestPixelRect", {16.0f, 0.0f, 16.0f, 8.0f});
        EXPECT_NE(draws.back().streams[0].object, triangle->device.buffer->Id());
        draw.EndScene();
        for (::Texture* texture : {a, b, target})
        {
            draw.Forget(texture);
            m_manager->ReleaseTexture(texture, true);
        }
        ScreenPass::ReleaseGeometry(draw);
        EXPECT_EQ(draw.ScreenTriangle(), nullptr);
    }
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}

// The post-processing's second views are records of their own over the same textures (the albedo
// written through a linear view beside its sRGB one), and the depth the passes sample is a D24S8
// texture of its own that takes a copy of the bound depth target when the depth textures are
// bound; there is no depth-as-colour target.
TEST_F(Dx11PostProcessTest, SecondViewsShareTheirTexturesAndTheScreenDepthIsACopyOfTheBoundDepth)
{
    VertexFormats::Init();
    RegisterDx11GraphicsLayer();
    {
        PostProcess post(0);
        using Target = Dx11GraphicsManager::Target;
        const struct
        {
            ::Texture* base;
            ::Texture* view;
        } pairs[] = {{post.SceneColour(), post.SceneColourView()},
                     {post.Albedo(), post.AlbedoLinear()}};
        for (const auto& pair : pairs)
        {
            ASSERT_NE(pair.view, pair.base);
            const Target* base = Dx11TextureInternal::TargetOf(pair.base);
            const Target* view = Dx11TextureInternal::TargetOf(pair.view);
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->texture, base->texture);
            EXPECT_NE(view->shaderView, base->shaderView);
        }
        EXPECT_EQ(Dx11TextureInternal::TargetOf(post.Albedo())->colourView->Desc().Format,
                  D3D11::DXGI_FORMAT_B8G8R8A8_UNORM_SRGB);
        EXPECT_EQ(Dx11TextureInternal::TargetOf(post.AlbedoLinear())->colourView->Desc().Format,
                  D3D11::DXGI_FORMAT_B8G8R8A8_UNORM);

        EXPECT_EQ(post.LinearDepth(), nullptr);
        ::Texture* screenDepth = post.ScreenDepth();
        ASSERT_NE(screenDepth, nullptr);
        EXPECT_NE(screenDepth, post.SceneDepth());
        EXPECT_EQ(screenDepth->format, kTEXFMT_D24S8);
        EXPECT_EQ(screenDepth->flags, 0x22u);
        EXPECT_EQ(screenDepth->width, post.SceneDepth()->width);
        const Target* copy = Dx11TextureInternal::TargetOf(screenDepth);
        ASSERT_NE(copy->shaderView, nullptr);
        EXPECT_EQ(copy->shaderView->Desc().Format, D3D11::DXGI_FORMAT_R24_UNORM_X8_TYPELESS);

        SceneDrawContext draw;
        draw.BeginFrame();
        ASSERT_TRUE(draw.BeginScene());
        Dx11RenderContext* context = m_manager->GetCurrentContext();
        ASSERT_NE(context, nullptr);
        draw.BindTarget(nullptr, post.SceneDepth());
        const auto depths = [](const ::Texture* texture) -> std::vector<float>&
        { return Dx11TextureInternal::TargetOf(texture)->texture->Store().Get(0, 0)->depth; };
        // What the scene drew so far, at two texels.
        depths(post.SceneDepth())[0] = 0.25f;
        depths(post.SceneDepth())[321] = 0.5f;
        EXPECT_NE(depths(screenDepth), depths(post.SceneDepth()));
        post.BindDepthTextures(draw);
        EXPECT_EQ(depths(screenDepth), depths(post.SceneDepth()));
        EXPECT_EQ(context->Vars().TextureAt(u32(ShaderVars::Find("g_txScreenDepth"))), copy);
        EXPECT_EQ(context->Vars().TextureAt(u32(ShaderVars::Find("g_txScreenDepthColor"))), nullptr);
        draw.EndScene();
        draw.BindTarget(nullptr, nullptr, true);
    }
    EXPECT_EQ(m_manager->LiveTextures().Count(), 2u); // the back buffer's colour and depth records
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}
} // namespace
