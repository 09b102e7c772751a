/*
 * Drives ProgramCutsceneServices against real engine objects and checks where each request lands:
 * the player's interaction, the environment clock, the local HUD, the tutorial cards and the
 * scene's frames. The tests share one pattern: create the global tables and managers, install
 * hooks or services that point at objects on the stack, call the service, read the result back
 * from the object it should have reached. The hooks and services are taken out again before those
 * objects die, and the global tables go last, after the entities that use them.
 */
#include "audio/CoVoice.h"
#include "core/EntityHandleTable.h"
#include "core/LineCode.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/commands/CcEnableHighDetailObjects.h"
#include "cutscene/commands/CcSetObjectShadowType.h"
#include "cutscene/commands/CcStartShot.h"
#include "game/hud/QuillHUD.h"
#include "game/hud/TutorialCard.h"
#include "game/hud/TutorialCardManager.h"
#include "game/rules/EnvironmentManager.h"
#include "input/control/CoController.h"
#include "programs/ProgramCutsceneServices.h"
#include "programs/ProgramHud.h"
#include "programs/ProgramRenderServices.h"
#include "render/FrameArenaPool.h"
#include "render/PostProcess.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "sim/CoInteraction.h"
#include "sim/Entity.h"
#include "tests/ui/FakeFlashDevice.h"
#include "tests/ui/UiFixture.h"
#include "ui/FlashManager.h"
#include "world/environment/ClimateRuntime.h"

#include <gtest/gtest.h>

#include <memory>

// A voice that counts how it was stopped.
class CoStoppedVoice final : public CoVoiceBase
{
    QUILL_RTTI(CoStoppedVoice)
public:
    bool SayLine(LineCode, s32, s32, const Name&, const s32*, bool*, bool, const vec2*) override { return true; }
    // Each call adds to exactly one of the two counters, so a test can tell a stop with sound from
    // one without, and a single call from a repeated one.
    void StopSpeaking(bool stopSound) override { (stopSound ? withSound : withoutSound) += 1; }
    bool PlayDialogType(const Name&) override { return false; }
    bool PlayDialogSet(RsRef<DialogSets>, const Name&) override { return false; }
    s32 withSound = 0;
    s32 withoutSound = 0;
};
QUILL_RTTI_DEFINE(CoStoppedVoice, CoVoiceBase, MemoryTag::Object, RTTICreate<CoStoppedVoice>, nullptr, nullptr)

// An interaction that begins as soon as it is asked for.
class CoEagerInteraction final : public CoInteraction
{
    QUILL_RTTI(CoEagerInteraction)
public:
    // Beginning inside the request itself means the interaction is running as soon as the test has
    // set its interactor, with no update in between.
    void OnInteractionRequested() override { BeginInteraction(); }
};
QUILL_RTTI_DEFINE(CoEagerInteraction, CoInteraction, MemoryTag::Object, RTTICreate<CoEagerInteraction>, nullptr,
                  nullptr)

namespace
{
// A cutscene ends the player's interaction unless the interaction asks to stay through cutscenes;
// an entity without a player controller has none to end.
TEST(ProgramCutsceneServicesTest, ACutsceneEndsThePlayersInteractionUnlessItStaysThroughCutscenes)
{
    // The table has to exist before the first entity and outlive the last one, hence the inner
    // block: both entities are gone when it is destroyed.
    EntityHandleTable::Create();
    {
        for (const bool kickOut : {true, false})
        {
            SCOPED_TRACE(kickOut ? "kicked out" : "stays");
            Entity player;
            Entity door;
            auto* controller = new CoControllerPlayer;
            player.AddComponent(controller);
            auto* interaction = new CoEagerInteraction;
            door.AddComponent(interaction);
            interaction->SetKickOutDuringCutscene(kickOut);
            // The link is made from both sides: the controller knows the door it uses, the
            // interaction knows the player using it.
            controller->SetInteractor(&door);
            interaction->SetInteractor(&player);
            // Without this check the kicked-out case would pass even if the interaction had never
            // begun.
            ASSERT_TRUE(interaction->IsInteracting());

            ProgramCutsceneServices services;
            services.EndPromptInteraction(&door); // the door has no player controller
            EXPECT_TRUE(interaction->IsInteracting());
            services.EndPromptInteraction(&player);
            // With kickOut true the interaction must have ended, with false it must still run: the
            // expected value is the flag's opposite.
            EXPECT_EQ(interaction->IsInteracting(), !kickOut);
        }
    }
    // The entities' components are flushed while the handle table still exists, so this stands
    // between the block's end and Destroy.
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}

TEST(ProgramCutsceneServicesTest, CutscenesPauseTheEnvironmentClockAndSwitchItsOverrides)
{
    EnvironmentManager* environment = EnvironmentManager::Create();
    ClimateRuntime* runtime = environment->GetClimateRuntime();
    ProgramCutsceneServices services;

    services.SetTimeOfDayPaused(true);
    EXPECT_TRUE(runtime->IsPaused());
    // The clock is set to 8:00:00 while paused, then updated by 1.0: a running clock would have
    // left 8 * 3600 = 28800 seconds, a held one reads exactly that.
    environment->SetClock(8, 0, 0.0f);
    environment->Update(1.0f);
    EXPECT_FLOAT_EQ(environment->GetSecondsOfDay(), 8.0f * 3600.0f) << "a cutscene holds the clock";
    services.SetTimeOfDayPaused(false);
    EXPECT_FALSE(services.GetTimeOfDayPaused());

    services.SetRandomEffectOverride(true);
    EXPECT_TRUE(runtime->GetWeatherEffectOverrides().randomSet);
    services.ClearWeatherEffectOverrides();
    EXPECT_FALSE(runtime->GetWeatherEffectOverrides().randomSet);

    services.SetAmbientMusic(false);
    EXPECT_FALSE(environment->GetAudioEnvironmentStack()->IsAmbientMusicEnabled());
    EXPECT_FALSE(services.GetAmbientMusic());
    services.SetAmbientMusic(true);
    EnvironmentManager::Destroy();
}
} // namespace

namespace
{
// The HUD hook's lambda captures nothing, so it reaches the test's HUD through this pointer, which
// is set before the hooks are.
QuillHUD* s_skipHud = nullptr;

// A skip empties the local player's subtitle at once, whatever time it had left.
TEST(ProgramCutsceneServicesTest, ASkipClearsTheLocalSubtitle)
{
    EntityHandleTable::Create();
    {
        Entity player;
        QuillHUD hud(&player);
        s_skipHud = &hud;
        QuillHUD::Hooks hooks;
        hooks.localPlayerHud = []() { return s_skipHud; };
        hooks.isGameRunning = []() { return true; };
        QuillHUD::SetHooks(&hooks);
        // A valid line, 1 second into its 4: with 3 seconds left, only the skip can have emptied
        // it, not its running out.
        hud.subtitle = LineCode(7);
        hud.subtitleDuration = 4.0f;
        hud.subtitleElapsed = 1.0f;

        ProgramCutsceneServices services;
        services.ClearLocalSubtitle();
        EXPECT_FALSE(hud.subtitle.IsValid());
        EXPECT_EQ(hud.subtitleDuration, 0.0f);
        EXPECT_EQ(hud.subtitleElapsed, 0.0f);
        services.StopAllRumble(); // no pad: nothing to stop, and nothing fails
        // The hooks and the HUD they lead to are locals of this block, so they are withdrawn
        // before it closes.
        QuillHUD::SetHooks(nullptr);
    }
    EntityHandleTable::Destroy();
}
} // namespace

namespace
{
QuillHUD* s_letterboxHud = nullptr;

// The letterbox goes through the local HUD to the picture's bars, and a silenced player's line stops
// with its sound.
TEST(ProgramCutsceneServicesTest, TheLetterboxReachesThePictureAndSilenceStopsThePlayersLine)
{
    EntityHandleTable::Create();
    {
        PostProcess post(0);
        PostProcess::Publish(&post);
        Entity player;
        QuillHUD hud(&player);
        s_letterboxHud = &hud;
        QuillHUD::Hooks hooks;
        hooks.localPlayerHud = []() { return s_letterboxHud; };
        hooks.isGameRunning = []() { return true; };
        QuillHUD::SetHooks(&hooks);

        ProgramCutsceneServices services;
        services.SetLocalLetterbox(true);
        EXPECT_TRUE(post.GetLetterbox());
        services.SetLocalLetterbox(false);
        EXPECT_FALSE(post.GetLetterbox());

        auto* voice = new CoStoppedVoice;
        player.AddComponent(voice);
        services.SilencePlayer(&player);
        // A null player is accepted and stops nothing: the counters below still show the one call
        // made for the real player.
        services.SilencePlayer(nullptr);
        EXPECT_EQ(voice->withSound, 1);
        EXPECT_EQ(voice->withoutSound, 0);
        QuillHUD::SetHooks(nullptr);
        PostProcess::Publish(nullptr);
    }
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}

// The current rules' card manager, over one card "Jumping" whose movie the Flash kit plays.
class CutsceneCardTest : public UiFixture
{
protected:
    // The device is registered and the movie added before the Flash manager starts; the card set
    // is filled before the card manager gets it.
    void SetUp() override
    {
        UiFixture::SetUp();
        FlashDevice::Register(&m_device);
        AddMovie("TC_Jump", "stage 1280 720\nframes 2\n");
        FlashManager::Create(nullptr)->Init();
        TutorialCardSet::RegisterTypes();
        auto* card = new TutorialCard;
        card->CardName = Name::Intern("Jumping");
        // The template's name is "Jump" while the movie above is added as "TC_Jump"; the card's
        // own name, "Jumping", is what cutscenes ask for.
        card->TutorialCardTemplate = Name::Intern("Jump");
        (void)m_set.TutorialCards.Set(card->CardName, card);
        m_cards = std::make_unique<TutorialCardManager>();
        m_cards->SetCardSet(&m_set);
        s_cards = m_cards.get();
        TutorialCardManager::SetCurrentGetter([] { return s_cards; });
    }
    void TearDown() override
    {
        // The getter goes first, so that nobody can ask for the card manager once it is destroyed;
        // the Flash manager is then destroyed while its device is still registered.
        TutorialCardManager::SetCurrentGetter(nullptr);
        s_cards = nullptr;
        m_cards.reset();
        FlashManager::Destroy();
        FlashDevice::Register(nullptr);
        UiFixture::TearDown();
    }

    // Static because the getter's lambda captures nothing and cannot reach the fixture's members.
    static inline TutorialCardManager* s_cards = nullptr;
    FakeFlashDevice m_device;
    TutorialCardSet m_set;
    std::unique_ptr<TutorialCardManager> m_cards;
};

TEST_F(CutsceneCardTest, ACutscenesCardIsShownByTheRulesCardManager)
{
    ProgramCutsceneServices services;
    // A name the set does not hold shows no card and does not fail.
    services.ShowTutorialCard("Nonesuch");
    EXPECT_FALSE(m_cards->IsShowing());
    services.ShowTutorialCard("Jumping");
    EXPECT_TRUE(m_cards->IsShowing());
    // An assertion rather than an expectation, since the next line reads the first element.
    ASSERT_EQ(m_cards->GetShownCards().Count(), 1u);
    EXPECT_STREQ(m_cards->GetShownCards()[0].Text(), "Jumping");
    m_cards->Hide();
}

// With the program's HUD registered, the controller's countdown asks the rules' card manager: a
// showing card settles a pending count at 0, a hidden one leaves it.
TEST_F(CutsceneCardTest, TheControllersCountdownSeesTheShowingCard)
{
    RegisterGameHud();
    CoControllerPlayer controller;
    PlayerInput input;
    input.Reset();
    // -1 is the pending count: with no card showing, passing input must leave it so, which gives
    // the baseline for the showing card.
    controller.SetInputCountdown(-1);
    controller.SetInput(input);
    EXPECT_EQ(controller.GetInputCountdown(), -1);
    ProgramCutsceneServices services;
    services.ShowTutorialCard("Jumping");
    ASSERT_TRUE(m_cards->IsShowing());
    controller.SetInput(input);
    EXPECT_EQ(controller.GetInputCountdown(), 0);
    m_cards->Hide();
    // The showing card has settled the count at 0, so it is made pending again; otherwise the last
    // check could not tell a hidden card from a showing one.
    controller.SetInputCountdown(-1);
    controller.SetInput(input);
    EXPECT_EQ(controller.GetInputCountdown(), -1);
    UnregisterGameHud();
}

// A shot's start marks the next frame a cut; the detail and shadow switches reach the frames and
// come back as they were when their commands go, and only when they started.
TEST(ProgramCutsceneServicesTest, CutsceneSwitchesReachTheScenesFrames)
{
    ProgramRenderServices render;
    FrameArenaPool::Create();
    SceneGraph::SetServices(&render);
    ProgramCutsceneServices services;
    CutsceneServices::Set(&services);
    {
        SceneGraph graph;
        // Runs one whole frame per call and answers the options it got. They are copied before
        // SubmitFrame, after which the frame is no longer the one under construction.
        const auto frameOptions = [&graph] {
            EXPECT_TRUE(graph.BeginFrame());
            SceneFrame& frame = *graph.GetFrameUnderConstruction();
            graph.CopySettingsToFrame(0.0f, frame);
            const RenderOptions options = frame.options;
            graph.SubmitFrame();
            return options;
        };
        // The baseline: without a frame before the shot, the 1 below would not prove that the
        // shot's start caused it.
        EXPECT_EQ(frameOptions().cameraCut, 0);
        CcStartShot shot;
        shot.Start();
        EXPECT_EQ(frameOptions().cameraCut, 1);

        graph.Options().maximumDetailMode = 0;
        {
            // Two switches nest: `on` takes the mode from 0 to 1, `off` from 1 to 0. Dropping
            // `off` brings back the 1 it found, dropping `on` the 0 from before both. The last one
            // started goes first, so each finds its own value in place.
            auto on = std::make_unique<CcEnableHighDetailObjects>();
            auto off = std::make_unique<CcEnableHighDetailObjects>();
            auto never = std::make_unique<CcEnableHighDetailObjects>();
            on->EnableHighDetailObjects = true;
            off->EnableHighDetailObjects = false;
            on->Start();
            off->Start();
            EXPECT_EQ(frameOptions().maximumDetailMode, 0);
            off.reset();
            EXPECT_EQ(frameOptions().maximumDetailMode, 1);
            on.reset();
            never.reset();
            EXPECT_EQ(frameOptions().maximumDetailMode, 0) << "the value from before";
        }
        {
            auto drop = std::make_unique<CcSetObjectShadowType>();
            drop->ObjectShadowType_ = kST_DropShadow;
            drop->Start();
            EXPECT_EQ(frameOptions().renderMode, s32(kST_DropShadow));
            // Never started, so its destruction must not undo what `drop` still holds.
            auto never = std::make_unique<CcSetObjectShadowType>();
            never.reset();
            EXPECT_EQ(frameOptions().renderMode, s32(kST_DropShadow)) << "held until its copy goes";
            drop.reset();
            // Nothing in this test sets the shadow map mode: it is what the graph had before
            // `drop` started.
            EXPECT_EQ(frameOptions().renderMode, s32(kST_ShadowMap));
        }
    }
    // The services are locals of the test, so both global pointers are cleared before it returns;
    // the graph has already gone with its block, ahead of the arena pool.
    CutsceneServices::Set(nullptr);
    SceneGraph::SetServices(nullptr);
    FrameArenaPool::Destroy();
}
} // namespace
