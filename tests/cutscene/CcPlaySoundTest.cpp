#include "cutscene/commands/CcPlaySound.h"

#include "audio/AudioState.h"
#include "cutscene/CutsceneRegistration.h"
#include "platform/sound/SoundKit.h"
#include "tests/audio/AudioFixture.h"

#include <gtest/gtest.h>

namespace
{
constexpr float kSoundFrame = 1.0f / 30.0f;

void NoRules(SoundProperties&) {}

// The standard project's groups and cues, and "Cutscenes/Boom", a cutscene sound.
const AudioFixture::ProjectRecipe& CutsceneProject()
{
    static const AudioFixture::ProjectRecipe recipe = {
        "P",
        {"Amb", "Amb/Cutscenes"},
        {{"Amb", "Cutscenes/Boom", "length 4000", &NoRules}, {"Amb", "Thud", "length 4000", &NoRules},
         {"Amb", "Song", "length 3000 category music", &NoRules}},
        {},
        "category Master 1.0\ncategory music 1.0\n"};
    return recipe;
}

class CcPlaySoundTest : public AudioFixture::Scope
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        StartAudio(settings, {&CutsceneProject()});
        kit = SoundKit::EventSystem::GetLive();
        ASSERT_NE(kit, nullptr);
    }
    static CcPlaySound* Make(const char* cue, bool stopAtEnd)
    {
        auto* command = new CcPlaySound();
        command->CueName = Name::Intern(cue);
        command->StopAtEnd = stopAtEnd;
        return command;
    }
    void Begin(CcPlaySound& command)
    {
        command.SetStarted(true);
        command.Start();
        Run(kSoundFrame, 1);
    }
    size_t Live() const { return kit->GetLiveEvents().size(); }
    float Gain() const { return kit->GetLiveEvents().empty() ? -1.0f : kit->GetLiveEvents()[0].gain; }

    SoundKit::EventSystem* kit = nullptr;
};

TEST_F(CcPlaySoundTest, ACutsceneSoundStartsPausedInItsLastThreeSecondsAndResumesAtItsStart)
{
    CcPlaySound* command = Make("Cutscenes/Boom", false);
    EXPECT_FALSE(command->Preload(3.5f, false));
    Run(kSoundFrame, 1);
    EXPECT_EQ(Live(), 0u);
    EXPECT_TRUE(command->Preload(2.9f, false)); // loaded at once by the stand-in
    Run(kSoundFrame, 1);
    ASSERT_EQ(Live(), 1u);
    EXPECT_EQ(Gain(), 0.0f); // paused
    const SoundHandle preloaded = command->GetPreloaded();
    ASSERT_NE(preloaded.Resolve(), nullptr);
    EXPECT_NE(preloaded.Resolve()->flags & SoundInstance::kUnloadOnSilence, 0);
    EXPECT_TRUE(command->Preload(1.0f, false)); // the same instance, not a second one
    Begin(*command);
    EXPECT_EQ(Live(), 1u);
    EXPECT_GT(Gain(), 0.0f);
    EXPECT_EQ(command->GetPlaying().Resolve(), preloaded.Resolve());
    delete command; // no StopAtEnd: it plays on
    Run(kSoundFrame, 1);
    EXPECT_EQ(Live(), 1u);
}

TEST_F(CcPlaySoundTest, OtherCuesStartOnlyAtTheStartAndStopAtTheEndWhenAsked)
{
    CcPlaySound* command = Make("Thud", true);
    EXPECT_FALSE(command->Preload(3.0f, false));
    EXPECT_TRUE(command->Preload(2.0f, false));
    EXPECT_TRUE(command->Preload(5.0f, true)); // a blocking preload has nothing to prepare either
    Run(kSoundFrame, 1);
    EXPECT_EQ(Live(), 0u);
    Begin(*command);
    EXPECT_EQ(Live(), 1u);
    EXPECT_EQ(command->GetPlaying().Resolve()->flags & SoundInstance::kUnloadOnSilence, 0);
    delete command;
    Run(kSoundFrame, 2);
    EXPECT_EQ(Live(), 0u);

    CcPlaySound* unknown = Make("NoSuchCue", true);
    EXPECT_TRUE(unknown->Preload(5.0f, false)); // nothing to prepare
    Begin(*unknown);
    EXPECT_EQ(unknown->GetPlaying().Resolve(), nullptr);
    delete unknown;
}

TEST_F(CcPlaySoundTest, ASkippedStartStopsThePreloadedSoundAndPlaysNothing)
{
    CcPlaySound* command = Make("Cutscenes/Boom", false);
    EXPECT_TRUE(command->Preload(10.0f, true)); // blocking overrides the three seconds
    Run(kSoundFrame, 1);
    EXPECT_EQ(Live(), 1u);
    command->SetSkipped(true);
    Begin(*command);
    Run(kSoundFrame, 2);
    EXPECT_EQ(Live(), 0u);
    EXPECT_EQ(command->GetPlaying().Resolve(), nullptr);
    delete command;
}

TEST_F(CcPlaySoundTest, ACategoryVolumeHoldsForItsFramesOrUntilTheCutsceneGoes)
{
    const Name music = Name::Intern("music");
    auto* timed = new CcSetCategoryVolume();
    timed->Category = music;
    timed->Volume = 0.5f;
    timed->Duration = 30.0f; // one second
    timed->SetStarted(true);
    timed->Start();
    Run(kSoundFrame, 30);
    EXPECT_NEAR(Audio::GetCategoryDuck(music), 0.5f, 1e-4f);
    Run(kSoundFrame, 20); // the sustain has run out: back at 2.5 per second
    EXPECT_GT(Audio::GetCategoryDuck(music), 0.9f);
    delete timed;

    auto* held = new CcSetCategoryVolume();
    held->Category = music;
    held->Volume = 0.2f;
    held->SetStarted(true);
    held->Start();
    Run(kSoundFrame, 90);
    EXPECT_NEAR(Audio::GetCategoryDuck(music), 0.2f, 1e-4f);
    delete held; // the end of the cutscene releases it
    Run(kSoundFrame, 20);
    EXPECT_NEAR(Audio::GetCategoryDuck(music), 1.0f, 1e-4f);
}
} // namespace
