#include "input/InputIds.h"
#include "input/PlayerInput.h"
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

// The battle input's cues in a project of their own, each event named by its whole path as the
// game's reports name them.
void LoadBattleUiProject()
{
    static const AudioFixture::ProjectRecipe s_recipe = {
        "Ui",
        {"UI", "UI/Battle", "UI/Experience", "UI/Shop"},
        {
            {"UI/Battle", "GUI_Combat_CursorMove", "length 100", nullptr},
            {"UI/Battle", "GUI_Combat_CursorSelect", "length 100", nullptr},
            {"UI/Battle", "GUI_Combat_TimingReticle", "length 100", nullptr},
            {"UI/Battle", "GUI_Combat_TimingReticle_Input", "length 100", nullptr},
            {"UI/Battle", "GUI_Block_Pass", "length 100", nullptr},
            {"UI/Experience", "GUI_CombatButtonFail", "length 100", nullptr},
            {"UI/Shop", "GUI_ShopPurchaseFail", "length 100", nullptr},
        },
        {},
        "category Master 1.0\n"};
    AudioFixture::Scope::s_files["Ui/Ui.fev"] = AudioFixture::ProjectText(s_recipe);
    auto* report = new AudioProgrammerReport();
    AudioFixture::BuildReport(s_recipe, *report);
    for (u32 i = 0; i < report->Events.Count(); ++i)
        report->Events[i].Name_ =
            Name::Intern((std::string(s_recipe.cues[i].group) + "/" + s_recipe.cues[i].name).c_str());
    AudioFixture::Scope::s_reports["Audio/Soundbanks/Ui/Ui_Win"] = report;
    Audio::LoadProject("Ui");
}

TEST_F(BattleSoundsTest, TheTimingInputPlaysItsInterfaceCues)
{
    LoadBattleUiProject();
    static constexpr const char* kTimed = R"(
Prototype Timed : Hero { Add CoBattleActor { Anims = { kBATTLEANIM_Attack = "Anims/Swing"; };
    Attack = BattleActionData { ImpactEventFrame = 40; ImpactEventAmazingRange = 2; ImpactEventNiceRange = 5;
    GameplayEventFrame = 45; }; }; };
Prototype Immune : Ogre { Add CoBattleActor { IsImmuneToCards = true; }; };
)";
    ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kTimed)), m_defined, kTimed, false, "timed.proto"));
    const auto count = [](const char* cue) { return AudioFixture::Scope::CallsContaining(cue).size(); };
    const auto input = [](s32 button, float x)
    {
        PlayerInput in;
        in.FrameTime = kStep;
        if (button >= 0)
        {
            in.Pressed[button] = 1;
            in.Down[button] = 1;
            in.HoldTime[button] = kStep;
        }
        in.State.Sticks[kSI_Move] = vec2(x, 0.0f);
        in.StickHoldTimes[kSI_Move][0] = x != 0.0f ? kStep : 0.0f;
        return in;
    };

    // The menu: a step and the choice of the attack.
    CoBattleActor* timed = Spawn("Timed", 0, vec3(-4.0f, 0.0f, 0.0f), m_companion);
    m_body.length = 3.0f;
    m_body.skeletal.insert(timed->GetOwner());
    Battle::Record& r = Battle::Edit();
    r.currentActor = 0;
    r.inputMode = 2;
    r.menuChoice = 2;
    ASSERT_TRUE(Battle::HandleInput(m_player, input(-1, -1.0f)));
    ASSERT_TRUE(Battle::HandleInput(m_player, input(kBI_TeamMemberAction1, 0.0f)));
    ASSERT_EQ(r.inputMode, 8);
    m_audio.Run(kStep, 1);
    EXPECT_EQ(count("Event::start UI/Battle/GUI_Combat_CursorMove"), 1u);
    EXPECT_EQ(count("Event::start UI/Battle/GUI_Combat_CursorSelect"), 1u);

    // The first hit: the reticle comes up once, a press far from the impact fails, a second
    // press is not heard.
    ASSERT_TRUE(timed->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
    for (int update = 0; update < 50; ++update)
    {
        const s32 frame = timed->GetCurrentFrame();
        ASSERT_TRUE(
            Battle::HandleInput(m_player, input(frame == 20 || frame == 21 ? kBI_TeamMemberAction1 : -1, 0.0f)));
        timed->Tick(kStep);
    }
    m_audio.Run(kStep, 1);
    EXPECT_EQ(r.firstImpactResult, 0);
    EXPECT_EQ(count("Event::start UI/Battle/GUI_Combat_TimingReticle"), 1u) << "the reticle comes up once";
    EXPECT_EQ(count("Event::start UI/Experience/GUI_CombatButtonFail"), 1u);
    EXPECT_EQ(count("Event::start UI/Battle/GUI_Combat_TimingReticle_Input"), 0u);

    // A card immune enemy refuses the card's target.
    Spawn("Immune", 5, vec3(4.0f, 0.0f, 8.0f), nullptr);
    r.inputMode = 5;
    r.enemyTargetCursor = 5;
    ASSERT_TRUE(Battle::HandleInput(m_player, input(kBI_TeamMemberAction1, 0.0f)));
    m_audio.Run(kStep, 1);
    EXPECT_EQ(count("Event::start UI/Shop/GUI_ShopPurchaseFail"), 1u);
    EXPECT_EQ(r.inputMode, 5);
}
} // namespace
