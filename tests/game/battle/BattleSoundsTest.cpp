#include "tests/audio/AudioFixture.h"
#include "tests/game/battle/BattleLibraryFixture.h"

namespace
{
// The audio tests' scope used as a helper: its kit files, clock and shut-down.
struct AudioScope final : AudioFixture::Scope
{
    void TestBody() override {}
};

// The battle with the sound kit's stand-in up on the audio tests' project.
class BattleSoundsTest : public BattleLibraryFixture
{
protected:
    void SetUp() override
    {
        BattleLibraryFixture::SetUp();
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        m_audio.StartAudio(settings, {&AudioFixture::Standard()});
        ASSERT_TRUE(Audio::IsUp());
    }
    void TearDown() override
    {
        m_audio.TearDown();
        BattleLibraryFixture::TearDown();
    }

    static SoundKit::Event* EventOf(const SoundHandle& sound)
    {
        SoundInstance* instance = sound.Resolve();
        return instance != nullptr ? instance->event : nullptr;
    }

    AudioScope m_audio;
};

TEST_F(BattleSoundsTest, CurrentActorsAnimationSoundsFollowThePauseAndGetTheirSpeedBackAtUnload)
{
    const SoundHandle sound = Audio::PlaySound(SoundCue(Name::Intern("Hum")), -1, false, nullptr);
    ASSERT_NE(EventOf(sound), nullptr);
    Battle::OnAnimationSound(sound, m_ogre->GetOwner()); // not the current actor
    Battle::Edit().state = Battle::kStateBeginTurn;
    Battle::OnAnimationSound(sound, m_hero->GetOwner()); // not in states 4 to 6
    EXPECT_EQ(Battle::GetPresentation().actorSounds.Count(), 0u);
    Battle::Edit().state = Battle::kStateRunAction;
    Audio::GetSoundStartHook()(sound, m_hero->GetOwner()); // as the animation event calls it
    ASSERT_EQ(Battle::GetPresentation().actorSounds.Count(), 1u);

    Battle::Edit().timeScale = 0.6f;
    Battle::Edit().targetTimeScale = 0.5f;
    Battle::UpdatePresentation();
    EXPECT_NEAR(EventOf(sound)->GetPitchForTest(), std::log2(0.5f), 1e-6f) << "the pitch follows the time scale";
    EXPECT_FALSE(EventOf(sound)->IsPausedForTest());
    Battle::Edit().paused = true;
    Battle::UpdatePresentation();
    EXPECT_TRUE(EventOf(sound)->IsPausedForTest());

    Battle::UnloadArena();
    EXPECT_NEAR(EventOf(sound)->GetPitchForTest(), 0.0f, 1e-6f);
    EXPECT_FALSE(EventOf(sound)->IsPausedForTest());
    EXPECT_EQ(Battle::GetPresentation().actorSounds.Count(), 0u);
}

TEST_F(BattleSoundsTest, SoundsPlayForTheDefaultOwnerOrAtTheActor)
{
    (void)Eval("PlaySound2D('Chirp')");
    (void)Eval("PlaySound2D('')");
    (void)Eval("PlaySound3D(4, 'Hum')");
    (void)Eval("PlaySound3D(6, 'Hum')");
    m_audio.Run(1.0f / 30.0f, 1);
    EXPECT_EQ(AudioFixture::Scope::CallsContaining("Event::start Amb/Birds/Chirp").size(), 1u);
    const std::vector<std::string> hums = AudioFixture::Scope::CallsContaining("Event::start Amb/Hum");
    ASSERT_EQ(hums.size(), 1u);
    EXPECT_NE(hums[0].find("at 4.00 0.00 0.00"), std::string::npos) << hums[0];
}
} // namespace
