/*
 * Checks how the four weighted environment cubes of a frame's weather become one cube handle: a
 * cube that is already there, the default environment, or a blend drawn into the scene graph's own
 * cube. The first fixture registers cube targets as resource rows, records the draws made between
 * BeginScene and EndScene, and compares their number, pixel label and viewports. The second runs
 * the blend over demo data, evicts its cubes and follows them until they are loaded again. Both
 * load the same small shader pack once their base fixture is set up, because the blend finds its
 * technique there.
 */
#include "render/MaterialList.h"
#include "render/RenderResourceCache.h"
#include "render/Renderer.h"
#include "render/ScreenPass.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "tests/render/DemoDataRendererFixture.h"
#include "tests/render/RendererFixture.h"

#include <string>
#include <vector>

namespace
{
// Both passes share vertex shader 0 and differ in the pixel shader index. The technique lines pick
// a pass by index, so ImageAddTwo uses the second pass and with it the second pixel shader.
constexpr const char* kCubePack = "vshader V\npshader ImageCubeMapBlend\npshader ImageAddTwo\npass P0 0 0\n"
                                  "pass P0 0 1\ntechnique ImageCubeMapBlend 0\ntechnique ImageAddTwo 1\n";

// The renderer with a resource system whose rows name cube textures the test makes, so that the
// weather's environment handles resolve to loaded cubes.
class SkyEnvironmentTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because m_manager is used below, and the resource rows are
        // started before the loop registers cubes in them.
        RendererFixture::SetUp();
        StartResourceRows();
        LoadPackText(kCubePack, "cubes.fxo");
        for (Texture*& cube : m_cubes)
        {
            cube = m_manager->CreateCubeTarget(1);
            ASSERT_NE(cube, nullptr);
            // Handles are pushed in the order of m_cubes, so m_handles[i] names m_cubes[i].
            m_handles.push_back(RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Texture), cube));
            ASSERT_TRUE(RsHandleWord::IsValid(m_handles.back()));
        }
    }
    void TearDown() override
    {
        // The rows let go of the cubes first, then the draw context, and only then are the
        // textures released. In another order a handle or a binding could still name a released
        // cube.
        for (u32 handle : m_handles)
            RuntimeRows::Detach(handle);
        for (Texture*& cube : m_cubes)
        {
            m_graph->GetContext().Forget(cube);
            m_manager->ReleaseTexture(cube, true);
        }
        StopResourceRows();
        RendererFixture::TearDown();
    }

    // The draws `draw` makes inside a scene.
    template <class DrawFn>
    std::vector<Gfx::DrawRecord> Record(DrawFn draw)
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        EXPECT_EQ(m_manager->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        // The frame's draw list may already hold draws from earlier calls, so the position is
        // noted here and only what follows it is returned.
        const size_t first = Gfx::Core::Get().Current().draws.size();
        draw(context);
        EXPECT_EQ(m_manager->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        // The list is fetched again after the draws, and the result is a copy, so a later
        // recording doesn't change it.
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        return std::vector<Gfx::DrawRecord>(draws.begin() + std::ptrdiff_t(first), draws.end());
    }

    Texture* m_cubes[4] = {};
    std::vector<u32> m_handles;
};

TEST_F(SkyEnvironmentTest, TheEnvironmentIsMergedFallsBackOrBlendsTheFourCubes)
{
    const s32 defaultEnv = s32(m_manager->GetCommonTextureHandle(GraphicsManager::kCommonDefaultEnv));
    // The test registers no cube at this row, so the handle stands for one that is not loaded.
    const s32 unloaded = s32(RsHandleWord::FromRow(60000));
    const s32 a = s32(m_handles[0]);
    const s32 b = s32(m_handles[1]);
    const s32 c = s32(m_handles[2]);
    const s32 d = s32(m_handles[3]);
    struct Case
    {
        const char* name;
        s32 handles[4];
        float weights[4];
        s32 expected; // 0: the scene graph's environment cube
        size_t draws;
    };
    // The first three rows end in an existing handle and therefore expect no draw. The last has
    // four different cubes of weight 0.25 and expects one draw for each of 6 faces on 5 levels, 30
    // in all.
    const Case cases[] = {
        {"one cube in two slots merges", {a, a, c, d}, {0.5f, 0.5f, 0.0f, 0.0f}, a, 0},
        {"an unloaded cube of weight 0 is ignored", {b, unloaded, c, d}, {1.0f, 0.0f, 0.0f, 0.0f}, b, 0},
        {"an unloaded cube of weight 0.1 forces Default_Env",
         {b, unloaded, c, d},
         {0.9f, 0.1f, 0.0f, 0.0f},
         defaultEnv,
         0},
        {"four cubes blend into every face and level", {a, b, c, d}, {0.25f, 0.25f, 0.25f, 0.25f}, 0, 6 * 5},
    };
    SceneFrame frame;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        WeatherLighting::WeightedTextures& maps = frame.weather.environmentMaps;
        for (u32 i = 0; i < 4; ++i)
            maps.handles[i] = k.handles[i];
        // The weight of slot 0 is held apart from the other three, so weights[1] to weights[3]
        // become x, y and z of the vector.
        maps.weight0 = k.weights[0];
        maps.weights = vec3(k.weights[1], k.weights[2], k.weights[3]);
        s32 result = -16;
        const auto draws =
            Record([&](SceneDrawContext& context) { result = Renderer::BlendSkyEnvironment(frame, context); });
        EXPECT_EQ(result, k.expected ? k.expected : s32(m_graph->EnvironmentCubeHandle()));
        EXPECT_EQ(draws.size(), k.draws);
        for (const Gfx::DrawRecord& draw : draws)
            EXPECT_EQ(draw.pixelLabel, "ImageCubeMapBlend");
    }
    SceneDrawContext& context = m_graph->GetContext();
    // The constants read here are those left by the last case, the only one that draws. The
    // rotation flips x and keeps y, and the fourth cube's weight of 0.25 arrives as its colour.
    const mat4 rotation = context.GetMatrix(SceneDrawContext::Row("g_mSourceACubemapRotation"));
    EXPECT_EQ(rotation.m[0][0], -1.0f);
    EXPECT_EQ(rotation.m[1][1], 1.0f);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vSourceDCubemapColor")).x, 0.25f);
}

TEST_F(SkyEnvironmentTest, ASixLevelBlendRendersEveryFaceThroughTheScratchTargetOfItsLevel)
{
    Texture* target = m_manager->CreateCubeTarget(6);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->mipCount, 6u);
    ScreenPass::CubeSource sources[4];
    // Only the first source is filled in. The other three keep their defaults, and the number of
    // draws doesn't depend on them.
    sources[0].texture = m_cubes[0];
    sources[0].colour = vec3(1.0f, 1.0f, 1.0f);
    const auto draws = Record([&](SceneDrawContext& context) { ScreenPass::BlendCubeMaps(context, sources, *target); });
    ASSERT_EQ(draws.size(), 36u);
    for (size_t i = 0; i < draws.size(); ++i)
    {
        // Six faces share a level, so i / 6 is the level and the size halves with it: draws 0 to 5
        // are 128 wide, draws 6 to 11 are 64, and draws 30 to 35 are 4.
        const s32 size = 128 >> (i / 6);
        EXPECT_EQ(draws[i].viewport[2], size) << i;
        EXPECT_EQ(draws[i].viewport[3], size) << i;
    }
    EXPECT_EQ(m_graph->GetContext().techniqueOverride, nullptr) << "the override ends with the blend";
    m_graph->GetContext().Forget(target);
    m_manager->ReleaseTexture(target, true);
}

TEST_F(SkyEnvironmentTest, ATwoSourcePassWithoutATargetDrawsIntoTheBackBuffer)
{
    Texture* a = m_graph->GetContext().WhiteTexture();
    Texture* b = m_graph->GetContext().BlackTexture();
    const auto draws =
        Record([&](SceneDrawContext& context) { ScreenPass::Draw2(context, a, b, nullptr, "ImageAddTwo"); });
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].targets[0], m_manager->GetBackBufferTexture()->TargetSurface()->LogId());
    const auto none =
        Record([&](SceneDrawContext& context) { ScreenPass::Draw2(context, a, nullptr, nullptr, "ImageAddTwo"); });
    EXPECT_TRUE(none.empty()) << "nothing without the second source";
}

// The renderer over the demo data, whose lit day blends the morning and evening sky cubes.
class SkyResidencyTest : public DemoDataRendererFixture
{
protected:
    void SetUp() override
    {
        DemoDataRendererFixture::SetUp();
        LoadPackText(kCubePack, "cubes.fxo");
    }
};

// A cube evicted between two frames (making room for a new texture evicts down to age 0) is asked
// for again by the next blend, which falls back to the default environment only until it is back.
TEST_F(SkyResidencyTest, AnEvictedSkyCubeIsAskedForAgainAndBlendsOnceItIsBack)
{
    const u32 morning = RsHandleWord::FromName("Textures/SkyMorning.Txtr", TextureType());
    const u32 evening = RsHandleWord::FromName("Textures/SkyEvening.Txtr", TextureType());
    ASSERT_TRUE(RsHandleWord::IsValid(morning));
    ASSERT_TRUE(RsHandleWord::IsValid(evening));
    SceneFrame frame;
    WeatherLighting::WeightedTextures& maps = frame.weather.environmentMaps;
    maps.handles[0] = s32(morning);
    maps.handles[1] = s32(evening);
    maps.weight0 = 0.5f;
    maps.weights = vec3(0.5f, 0.0f, 0.0f);
    // Both possible answers are read before the first blend, so the later comparisons are against
    // fixed handles.
    const s32 blended = s32(m_graph->EnvironmentCubeHandle());
    const s32 defaultEnv = s32(m_manager->GetCommonTextureHandle(GraphicsManager::kCommonDefaultEnv));
    const auto blend = [&]
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        EXPECT_EQ(m_manager->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
        const s32 result = Renderer::BlendSkyEnvironment(frame, context);
        EXPECT_EQ(m_manager->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
        return result;
    };

    // Held and loaded as the weather that names them holds and loads them.
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const u32 held[2] = {morning, evening};
    {
        // The reference counts are changed under the instance manager's lock. The inner block
        // gives the lock up again before the requests and blends that follow.
        ScopedLock hold(rows->GetLock());
        rows->AddRefRows(held, 2, 1);
    }
    for (u32 handle : held)
        ASSERT_NE(rows->Request(RsHandleWord::ToRow(handle), TextureType(), 1000, false, true, false), nullptr);
    // The blended cube is expected straight away, so both sky cubes have to be loaded by the time
    // their requests return.
    EXPECT_EQ(blend(), blended);

    // Advancing the frame first puts the blend's use of the cubes in an earlier frame. The
    // references added above do not keep them loaded, as the two assertions show.
    RenderResourceCache::AdvanceFrame();
    RenderResourceCache::Evict(0);
    ASSERT_FALSE(RsHandleWord::IsLoaded(morning));
    ASSERT_FALSE(RsHandleWord::IsLoaded(evening));

    EXPECT_EQ(blend(), defaultEnv);
    for (u32 handle : held)
    {
        // The load may finish before this check runs, so a handle that is queued and one that is
        // loaded already are both accepted.
        ASSERT_TRUE(Queued(handle) || RsHandleWord::IsLoaded(handle)) << "an evicted cube is never asked for again";
        WaitForLoad(handle);
    }
    EXPECT_EQ(blend(), blended);
    ScopedLock hold(rows->GetLock());
    // Takes back the one reference added to both rows at the start, again under the lock.
    rows->AddRefRows(held, 2, -1);
}
} // namespace
