// The engine's options target over a started renderer: what an apply writes lands in the scene graph's settings
// and the post-processing targets, and the profanity switch reaches the audio layer.

#include "game/profile/GameOptionsTarget.h"

#include "audio/AudioState.h"
#include "game/profile/GameOptions.h"
#include "game/profile/ProfileSaves.h"
#include "render/records/Texture.h"
#include "tests/render/RendererFixture.h"

namespace
{
class EngineTargetTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        m_saves = new ProfileSaves(); // the engine target, and no file is read or written
        m_saves->DropFrontEnd();
    }
    void TearDown() override
    {
        delete m_saves;
        Audio::State().bleepEnabled = false;
        RendererFixture::TearDown();
    }

    ProfileSaves* m_saves = nullptr;
};

// A switch changed by a script setter reaches the render settings at the next apply, not before.
TEST_F(EngineTargetTest, RenderSwitchesChangeAtTheNextApply)
{
    m_saves->ApplyOptions(false);
    FrameSwitches& switches = m_graph->Switches();
    switches.bytes[FrameSwitches::kBloom] = 1;
    switches.bytes[FrameSwitches::kScreenSpaceReflections] = 1;
    GameOptions& options = m_saves->GetOptions();
    options.Bloom = false;
    options.SSAO = false;
    options.ScreenSpaceReflections = false;
    options.DoF = false;
    options.Shadows = false;
    EXPECT_EQ(switches.bytes[FrameSwitches::kBloom], 1);
    m_saves->ApplyOptions(false);
    EXPECT_EQ(switches.bytes[FrameSwitches::kBloom], 0);
    EXPECT_EQ(switches.bytes[FrameSwitches::kScreenSpaceReflections], 0);
    EXPECT_EQ(switches.bytes[FrameSwitches::kCameraLens], 0);
    EXPECT_EQ(m_graph->Shadows().ambientOcclusion, 0);
    EXPECT_EQ(m_graph->Shadows().shadows, 0);

    options.Brightness = 0.5f;
    m_saves->GetOptionsTarget().SetBrightness(options.Brightness); // as the gamma setter pushes it
    EXPECT_FLOAT_EQ(m_graph->Options().gamma, 0.5f);
}

TEST_F(EngineTargetTest, AntiAliasingSetsFxaaAndTheSupersamplingFactorAndRemakesTheTargets)
{
    struct Case
    {
        s32 quality;
        u8 fxaa;
        u32 factor;
    };
    // A value that is no quality keeps the switch and the factor and still remakes the targets.
    const Case cases[] = {{kAA_SSAA2x, 0, 2}, {kAA_FXAA, 1, 1}, {kAA_SSAA4x, 0, 4}, {7, 0, 4}, {kAA_None, 0, 1}};
    PostProcess& post = *PostProcess::Get();
    m_graph->Switches().bytes[FrameSwitches::kFXAA] = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.quality);
        GameOptionsTarget::Engine().SetAntiAliasing(c.quality);
        EXPECT_EQ(m_graph->Switches().bytes[FrameSwitches::kFXAA], c.fxaa);
        EXPECT_EQ(post.SupersampleCount(), c.factor);
        const u32 wide = c.factor == 1 ? 1 : 2; // 4x doubles both edges
        EXPECT_EQ(post.FullWidth(), u32(m_manager->GetScreenWidth()) * wide);
        ASSERT_NE(post.BloomSource(), nullptr);
        EXPECT_EQ(u32(post.BloomSource()->width), post.FullWidth() / 2) << "the downsample chain follows";
    }
}

TEST_F(EngineTargetTest, ProfanityOffBleepsTheAudio)
{
    Audio::State().bleepEnabled = false;
    m_saves->ApplyOptions(false);
    m_saves->GetOptions().Profanity = false;
    m_saves->ApplyOptions(false);
    EXPECT_TRUE(Audio::State().bleepEnabled);
    m_saves->GetOptions().Profanity = true;
    m_saves->ApplyOptions(false);
    EXPECT_FALSE(Audio::State().bleepEnabled);
}
} // namespace
