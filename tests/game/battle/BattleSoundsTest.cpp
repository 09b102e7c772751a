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
            {"UI/Battle", "GUI_Block_Fail", "length 100", nullptr},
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

// The battle input's cues up, and combatants whose hits and blocks are timed: a hero's attack
// (impact 40, amazing within 2, nice within 5), an enemy's (impact 40, amazing within 2, gameplay
// event 60) and an enemy immune to cards.
class BattleCueTest : public BattleSoundsTest
{
protected:
    static constexpr const char* kTimedPrototypes = R"(
Prototype Timed : Hero { Add CoBattleActor { Anims = { kBATTLEANIM_Attack = "Anims/Swing"; };
    Attack = BattleActionData { ImpactEventFrame = 40; ImpactEventAmazingRange = 2; ImpactEventNiceRange = 5;
    GameplayEventFrame = 45; }; }; };
Prototype Smasher : Goblin { Add CoBattleActor { Anims = { kBATTLEANIM_Attack = "Anims/Smash"; };
    Attack = BattleActionData { ImpactEventFrame = 40; ImpactEventAmazingRange = 2; GameplayEventFrame = 60; }; }; };
Prototype Immune : Ogre { Add CoBattleActor { IsImmuneToCards = true; }; };
)";

    void SetUp() override
    {
        BattleSoundsTest::SetUp();
        LoadBattleUiProject();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kTimedPrototypes)), m_defined, kTimedPrototypes, false,
                                             "timed.proto"));
        m_body.length = 3.0f;
    }

    // The interface cues started since the call log was last cleared, by name, in order.
    std::string CuesStarted()
    {
        m_audio.Run(kStep, 1);
        std::string cues;
        for (const std::string& call : AudioFixture::Scope::CallsContaining("Event::start UI/"))
            cues += (cues.empty() ? "" : " ") + call.substr(call.rfind('/') + 1);
        return cues;
    }

    static PlayerInput Input(s32 pressed, float stickX)
    {
        PlayerInput in;
        in.FrameTime = kStep;
        if (pressed >= 0)
        {
            in.Pressed[pressed] = 1;
            in.Down[pressed] = 1;
            in.HoldTime[pressed] = kStep;
        }
        in.State.Sticks[kSI_Move] = vec2(stickX, 0.0f);
        in.StickHoldTimes[kSI_Move][0] = stickX != 0.0f ? kStep : 0.0f;
        return in;
    }
};

TEST_F(BattleCueTest, TheMenuAndAFailedTargetChoicePlayTheirCues)
{
    Battle::Record& r = Battle::Edit();
    r.currentActor = 0;
    r.inputMode = 2;
    r.menuChoice = 2;
    SoundKit::ClearCallLog();
    ASSERT_TRUE(Battle::HandleInput(m_player, Input(-1, -1.0f)));
    ASSERT_TRUE(Battle::HandleInput(m_player, Input(kBI_TeamMemberAction1, 0.0f)));
    ASSERT_EQ(r.inputMode, 8);
    EXPECT_EQ(CuesStarted(), "GUI_Combat_CursorMove GUI_Combat_CursorSelect");

    Spawn("Immune", 5, vec3(4.0f, 0.0f, 8.0f), nullptr);
    r.inputMode = 5;
    r.enemyTargetCursor = 5;
    SoundKit::ClearCallLog();
    ASSERT_TRUE(Battle::HandleInput(m_player, Input(kBI_TeamMemberAction1, 0.0f)));
    EXPECT_EQ(CuesStarted(), "GUI_ShopPurchaseFail");
    EXPECT_EQ(r.inputMode, 5) << "the card immune enemy is not chosen";
}

TEST_F(BattleCueTest, EachTimingOfAHitOrABlockHasItsCues)
{
    struct Case
    {
        const char* name;
        bool block;    // an enemy attacks the hero; else the hero attacks
        s32 holdFrom;  // the frame the hero's button goes down
        s32 releaseAt; // the frame it comes up (it is held until then)
        bool noAmazing;
        const char* cues; // the interface cues started, in order
    };
    const Case cases[] = {
        {"amazing", false, 40, 41, false, "GUI_Combat_TimingReticle GUI_Combat_TimingReticle_Input"},
        {"nice", false, 35, 36, false, "GUI_Combat_TimingReticle GUI_Combat_TimingReticle_Input"},
        {"fail", false, 20, 21, false, "GUI_Combat_TimingReticle GUI_CombatButtonFail"},
        {"too late", false, 46, 47, false, "GUI_Combat_TimingReticle GUI_CombatButtonFail"},
        {"no amazing", false, 38, 39, true, "GUI_CombatButtonFail"},
        {"last second block", true, 40, 41, false, "GUI_Combat_TimingReticle GUI_Block_Pass"},
        {"charged block", true, 5, 40, false, "GUI_Combat_TimingReticle GUI_Combat_TimingReticle_Input GUI_Block_Pass"},
        {"released off the impact", true, 5, 30, false,
         "GUI_Combat_TimingReticle GUI_Combat_TimingReticle_Input GUI_Block_Fail"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CoBattleActor* actor =
            c.block ? Spawn("Smasher", 5, vec3(4.0f, 0.0f, 8.0f), nullptr) : Spawn("Timed", 0, vec3(), m_companion);
        m_body.skeletal.insert(actor->GetOwner());
        Battle::Record& r = Battle::Edit();
        r.currentActor = c.block ? 5 : 0;
        r.currentTarget = c.block ? 0 : 3;
        r.inputMode = c.block ? 10 : 8;
        r.noAmazing = c.noAmazing;
        r.actionStarted = false;
        r.firstImpactResult = -1;
        r.lastImpactResult = -1;
        r.counterChargeActor = -1;
        r.chargeCounter = -1;
        r.reticleProgress = -1.0f;
        ASSERT_TRUE(actor->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
        actor->Tick(kStep * 0.5f);
        SoundKit::ClearCallLog();
        for (int update = 0; update < 50; ++update)
        {
            const s32 frame = actor->GetCurrentFrame();
            PlayerInput in = Input(frame == c.holdFrom ? kBI_TeamMemberAction1 : -1, 0.0f);
            in.Down[kBI_TeamMemberAction1] = frame >= c.holdFrom && frame < c.releaseAt ? 1 : 0;
            in.Released[kBI_TeamMemberAction1] = frame == c.releaseAt ? 1 : 0;
            ASSERT_TRUE(Battle::HandleInput(m_player, in));
            actor->Tick(kStep);
        }
        EXPECT_EQ(CuesStarted(), c.cues);
    }
}
} // namespace
