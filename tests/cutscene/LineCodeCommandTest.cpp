// The line-code command: an actor's spoken line that may hold the playing cutscene until the local
// player lets go of interact, its preload of the line's voice, the quest condition, the dialog-set
// and silent forms, and its copies.

#include "platform/sound/SoundKit.h"
#include "audio/Audio.h"
#include "audio/CoVoice.h"
#include "audio/DialogSets.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcPlayLineCode.h"
#include "input/control/CoController.h"
#include "reflection/TextInputDataStream.h"
#include "sim/Entity.h"
#include "tests/audio/VoiceFixture.h"
#include "tests/cutscene/CutsceneProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One frame. Run(5) covers about 0.083 s, enough for a line at 0.05 s to start, while a probe at
// 10 s would need some 600 frames.
constexpr float kLineStep = 1.0f / 60.0f;

// The game around the cutscene: the local player, the session's pause, the rules' no-wait flag
// and whether a tutorial card shows.
class LineServices final : public CutsceneServices
{
public:
    Entity* GetLocalPlayer() override { return player; }
    bool IsSessionRunning() override { return true; }
    bool IsSessionPaused() override { return paused; }
    bool IsNoWait() override { return noWait; }
    bool IsTutorialCardShowing() override { return card; }

    Entity* player = nullptr;
    bool paused = false, noWait = false, card = false;
};

class LineCodeCommandTest : public VoiceFixture::VoiceScope
{
public:
    void SetUp() override
    {
        VoiceScope::SetUp();
        Cutscene_RegisterTypes();
        (void)CcProbe::StaticType();
        // Only the address is registered, so the player assigned a few steps further down is seen
        // through it as well.
        CutsceneServices::Set(&services);
        // Replaces the sleep used during preloading with one that returns at once, so that no test
        // spends real time waiting.
        CutsceneTimeline::SetPreloadSleep([](u32) {});
        // The log is shared between tests, and an old "start after" in it would make Logged answer
        // true too early.
        CutsceneProbeLog::Lines().clear();
        AddLines({{"LINE_A", "Over here!", "Mirrow", "Hello"}});
        services.player = MakeSpeaker("Player");
        m_voice = AddVoice(services.player, false);
        m_controller = new CoControllerPlayer();
        services.player->AddComponent(m_controller);
        m_manager = HrCutsceneManager::Create();
    }
    void TearDown() override
    {
        // The manager goes first because the refs it plays were made from the cutscenes in
        // m_resources; the services are removed only after both are gone.
        HrCutsceneManager::DestroyGame();
        m_resources.clear();
        CutsceneServices::Set(nullptr);
        CutsceneTimeline::SetPreloadSleep(nullptr);
        VoiceScope::TearDown();
    }

    static CcPlayLineCode* Line(float start, bool wait)
    {
        auto* command = new CcPlayLineCode();
        command->StartTime = start;
        command->Line = L("LINE_A");
        // No test binds this role. It resolves to services.player, the entity made under the name
        // "Player".
        command->ActorToSpeak = Name::Intern("PlayerOne");
        command->WaitForButtonPress = wait;
        return command;
    }
    // Plays the commands with a probe "after" at 10 s, which only a skip ahead reaches at once.
    CutsceneRef* Play(std::initializer_list<CutsceneCommand*> commands)
    {
        auto resource = std::make_unique<Cutscene>();
        resource->Timeline = new CutsceneTimeline();
        for (CutsceneCommand* command : commands)
            resource->Timeline->Commands.Add(command);
        resource->Timeline->Commands.Add(MakeProbe("after", 10.0f, 0x3000, 1));
        // Sorting comes after the last add, so callers may pass their commands in any order and
        // the probe still ends up in its proper place.
        resource->Timeline->SortCommands();
        m_resources.push_back(std::move(resource));
        // The ref is made from a resource that m_resources keeps alive until TearDown. Tests read
        // the pause state from ref->instance, not from that resource.
        CutsceneRef* ref = m_manager->CreateCutsceneRefFor(*m_resources.back());
        m_manager->StartCutsceneRef(ref);
        return ref;
    }
    // One frame: the controller's input frame with interact up (released) or not, then the cutscenes.
    void Run(int steps, bool interactReleased = false)
    {
        for (int i = 0; i < steps; ++i)
        {
            // A new input is built for each step and set before the manager updates, so a command
            // sees the release in the same frame. With interactReleased on, every one of the steps
            // reports a release, not just the first.
            PlayerInput input;
            input.Released[kBI_Interact] = interactReleased ? 1 : 0;
            m_controller->SetInput(input);
            m_manager->Update(kLineStep);
        }
    }
    static bool Logged(const char* line)
    {
        const auto& log = CutsceneProbeLog::Lines();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    size_t Clears() const
    {
        // The voice fixture lists a stopped speaker as a bubble with the text "<clear>", next to
        // the spoken ones. A total count of bubbles therefore includes the clears.
        return size_t(std::count_if(game.bubbles.begin(), game.bubbles.end(),
                                    [](const VoiceFixture::Bubble& b) { return b.text == "<clear>"; }));
    }

    LineServices services;
    CutsceneManager* m_manager = nullptr;
    CoVoice* m_voice = nullptr;
    CoControllerPlayer* m_controller = nullptr;
    std::vector<std::unique_ptr<Cutscene>> m_resources;
};

TEST_F(LineCodeCommandTest, AWaitingLineHoldsTheCutsceneUntilTheGameIsFreeAndInteractIsLetGo)
{
    CutsceneRef* ref = Play({Line(0.05f, true)});
    Run(5);
    CutsceneTimeline* timeline = ref->instance->Timeline;
    ASSERT_TRUE(timeline->IsPaused());
    ASSERT_EQ(game.bubbles.size(), 1u);
    EXPECT_EQ(game.bubbles[0].text, "Over here!");
    EXPECT_TRUE(game.bubbles[0].button) << "the bubble prompts for the button";

    // Each of these keeps it held even when interact is let go.
    struct Hold
    {
        const char* label;
        bool paused, card, released;
    };
    // The first two rows do let go of interact, so only the pause or the card can be what holds
    // the cutscene. The last row has nothing in the way except the missing release.
    const Hold holds[] = {
        {"the game is paused", true, false, true},
        {"a tutorial card shows", false, true, true},
        {"interact is not let go", false, false, false},
    };
    for (const Hold& h : holds)
    {
        SCOPED_TRACE(h.label);
        services.paused = h.paused;
        services.card = h.card;
        // The manager has an overlay flag of its own beside the services' answer about the card,
        // so both are set to agree.
        m_manager->SetOverlayShowing(h.card);
        Run(10, h.released);
        EXPECT_TRUE(timeline->IsPaused());
        EXPECT_FALSE(Logged("start after"));
        EXPECT_EQ(Clears(), 0u);
    }
    // The card is gone: the manager's next update notices, and the release follows.
    services.card = false;
    Run(2, true);
    EXPECT_FALSE(m_manager->IsOverlayShowing());
    Run(2);
    // By now 5 + 30 + 4 = 39 frames have run, 0.65 s in all, and most of them paused. The probe at
    // 10 s can only have started through a skip.
    EXPECT_TRUE(Logged("start after")) << "the timeline resumed and skipped ahead to its next command";
    EXPECT_EQ(Clears(), 1u) << "the speaker stopped";
}

TEST_F(LineCodeCommandTest, ALineThatNeedNotWaitNeverHoldsTheCutscene)
{
    struct Case
    {
        const char* label;
        bool waitForButton, noWait;
    };
    const Case cases[] = {{"the rules' no-wait flag", true, true}, {"WaitForButtonPress off", false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Emptied in each pass so that the count below covers this case's line alone.
        game.bubbles.clear();
        services.noWait = c.noWait;
        CutsceneRef* ref = Play({Line(0.05f, c.waitForButton)});
        Run(5);
        EXPECT_FALSE(ref->instance->Timeline->IsPaused());
        EXPECT_EQ(game.bubbles.size(), 1u) << "the line is spoken";
        // 25 frames make about 0.42 s, far short of the probe's 10 s. A release that was wrongly
        // taken as a skip would therefore show up in the log.
        Run(20, true);
        EXPECT_FALSE(Logged("start after")) << "nothing skips ahead";
        m_manager->StopAllCutscenes(false);
        // The stop is followed by one update, so that the manager has dealt with it before the
        // next pass plays another cutscene.
        Run(1);
    }
}

TEST_F(LineCodeCommandTest, AMissingQuestAccomplishmentNeitherSpeaksNorPauses)
{
    // The missing case has to run first: the accomplishment is inserted into the shared game state
    // and is not taken out again within the test.
    for (bool met : {false, true})
    {
        SCOPED_TRACE(met ? "met" : "missing");
        game.bubbles.clear();
        if (met)
            game.accomplishments.insert("Met");
        CcPlayLineCode* line = Line(0.05f, true);
        line->ReqQuestAccomplishment = Name::Intern("Met");
        CutsceneRef* ref = Play({line});
        Run(5);
        // WaitForButtonPress is on in both passes, yet without the accomplishment the line must
        // not hold the cutscene, since no bubble would be there to prompt for the release.
        EXPECT_EQ(ref->instance->Timeline->IsPaused(), met);
        EXPECT_EQ(game.bubbles.size(), met ? 1u : 0u);
        m_manager->StopAllCutscenes(false);
        Run(1);
    }
}

TEST_F(LineCodeCommandTest, WithoutALineCodeTheActorPlaysTheSetOrFallsSilent)
{
    VoiceDialogSetTable::Source source;
    // Static because the getSets lambda below captures nothing and can still reach it.
    static DialogSets s_sets;
    DialogSet set;
    set.Lines[set.Lines.AddDefault()].Line = L("LINE_A");
    s_sets.Sets.Set(Name::Intern("Greeting"), set);
    // Only row 4 gives any sets, so the voice can find "Greeting" only if the command passes its
    // DialogSet handle on.
    source.getSets = [](RsRef<DialogSets> r) -> const DialogSets* { return r.GetRow() == 4 ? &s_sets : nullptr; };
    source.getReactions = [](RsRef<DialogReactionSets>) -> const DialogReactionSets* { return nullptr; };
    source.addRef = [](RsHandle, bool, s32) {};
    VoiceDialogSetTable::SetSource(source);

    CcPlayLineCode fromSet;
    // A default LineCode is not valid, which is what turns the command from speaking a line to the
    // dialog set.
    fromSet.Line = LineCode();
    fromSet.ActorToSpeak = Name::Intern("PlayerOne");
    fromSet.DialogSetName = Name::Intern("Greeting");
    fromSet.DialogSet = RsRef<DialogSets>(RsHandle::FromRow(4));
    fromSet.ScreenPosOverride = vec2{2.0f, 3.0f};
    fromSet.Start();
    EXPECT_EQ(m_voice->GetCurrentSet(), Name::Intern("Greeting"));
    EXPECT_EQ(m_voice->GetNextBubbleOffset().x, 2.0f);
    EXPECT_EQ(m_voice->GetNextBubbleOffset().y, 3.0f);
    // The command is done as soon as it has started the set and does not wait for it; the set is
    // still the voice's current one.
    EXPECT_TRUE(fromSet.IsDone());
    EXPECT_EQ(Clears(), 0u) << "the set is not stopped";

    CcPlayLineCode silent;
    // With neither a line nor a set name, the start takes away the set that the previous command
    // left current.
    silent.Line = LineCode();
    silent.ActorToSpeak = Name::Intern("PlayerOne");
    silent.Start();
    EXPECT_TRUE(m_voice->GetCurrentSet().IsEmpty());
    // The table is global, so its source is put back to an empty one for the tests that follow.
    VoiceDialogSetTable::SetSource(VoiceDialogSetTable::Source());
}

TEST_F(LineCodeCommandTest, EndingTheShotStopsAStartedSpeakerAndAMissingActorIsDoneAtOnce)
{
    CcPlayLineCode spoken;
    spoken.Line = L("LINE_A");
    spoken.ActorToSpeak = Name::Intern("PlayerOne");
    spoken.WaitForButtonPress = false;
    // Set by hand because no timeline runs this command, and the end of a shot concerns commands
    // that have started.
    spoken.SetStarted(true);
    spoken.Start();
    ASSERT_EQ(game.bubbles.size(), 1u);
    spoken.OnShotEnd();
    EXPECT_EQ(Clears(), 1u);
    // A second end finds no speaker left to stop, so the count of clears stays at 1.
    spoken.OnShotEnd();
    EXPECT_EQ(Clears(), 1u) << "the speaker was let go";

    CcPlayLineCode nobody;
    nobody.Line = L("LINE_A");
    nobody.ActorToSpeak = Name::Intern("Nobody");
    nobody.SetStarted(true);
    nobody.Start();
    EXPECT_TRUE(nobody.IsDone());
    // The two entries are the spoken line and its clear from the first command; the missing actor
    // added none.
    EXPECT_EQ(game.bubbles.size(), 2u) << "nothing spoken";
}

TEST_F(LineCodeCommandTest, PreloadWaitsForTheWindowAndOpensTheLinesVoice)
{
    CcPlayLineCode unknown;
    // An index three past the table's end names no line. Preload must report ready for it, or a
    // cutscene would wait for a voice that can never load.
    unknown.Line = LineCode(s32(LineCode::GetCount()) + 3);
    EXPECT_TRUE(unknown.Preload(9.0f, false)) << "no record: nothing to load";

    CcPlayLineCode line;
    line.Line = L("LINE_A");
    // The second argument decides whether loading may begin: at the same 5.0, false opens nothing
    // and true opens the voice. Once it is open, calls with false still report whether it is
    // ready, as the last check shows.
    EXPECT_FALSE(line.Preload(5.0f, false));
    EXPECT_EQ(::Audio::GetVoiceBytesInUse(), 0u);
    // The kit opens the voice in the background: the line is not ready while it opens.
    SoundKit::GetSwitches().pendingSubSound = true;
    EXPECT_FALSE(line.Preload(5.0f, true));
    EXPECT_GT(::Audio::GetVoiceBytesInUse(), 0u) << "the voice cache holds the line";
    SoundKit::GetSwitches().pendingSubSound = false;
    EXPECT_FALSE(line.Preload(4.5f, false)) << "opened at the kit's next update";
    ::Audio::Update(0.05f);
    EXPECT_TRUE(line.Preload(4.0f, false));
}

TEST_F(LineCodeCommandTest, TheTextFormAndTheCloneCarryAllTenAttributes)
{
    // Nine attributes come from the text, and the member Line is called LineCode there. The values
    // differ from the defaults where those are checked below, such as WaitForButtonPress, so a
    // skipped attribute would show.
    const std::string text =
        "CcPlayLineCode { LineCode = LINE_A; ActorToSpeak = Speaker; PlacementHint = kSLPH_RIGHT; AttachJoint = Head; "
        "ScreenOffset = <0.25, -0.5>; ScreenPosOverride = <3, 4>; WaitForButtonPress = 0; "
        "ReqQuestAccomplishment = Met; DialogSetName = Greeting; }";
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, CcPlayLineCode::StaticType()));
    std::unique_ptr<CcPlayLineCode> command(static_cast<CcPlayLineCode*>(read));
    // The tenth attribute is not in the text. It is set before Clone so that the same checks hold
    // for the object and its copy.
    command->DialogSet = RsRef<DialogSets>(RsHandle::FromRow(4));
    std::unique_ptr<CutsceneCommand> copied(command->Clone());
    const auto* copy = static_cast<const CcPlayLineCode*>(copied.get());
    for (const CcPlayLineCode* c : {static_cast<const CcPlayLineCode*>(command.get()), copy})
    {
        EXPECT_EQ(c->Line, L("LINE_A"));
        EXPECT_EQ(c->ActorToSpeak, Name::Intern("Speaker"));
        EXPECT_EQ(c->PlacementHint, kSLPH_RIGHT);
        EXPECT_EQ(c->AttachJoint, Name::Intern("Head"));
        EXPECT_EQ(c->ScreenOffset.x, 0.25f);
        EXPECT_EQ(c->ScreenOffset.y, -0.5f);
        EXPECT_EQ(c->ScreenPosOverride.x, 3.0f);
        EXPECT_EQ(c->ScreenPosOverride.y, 4.0f);
        EXPECT_FALSE(c->WaitForButtonPress);
        EXPECT_EQ(c->ReqQuestAccomplishment, Name::Intern("Met"));
        EXPECT_EQ(c->DialogSetName, Name::Intern("Greeting"));
        EXPECT_EQ(c->DialogSet.GetRow(), 4u);
    }
    CcPlayLineCode defaults;
    EXPECT_TRUE(defaults.WaitForButtonPress);
    EXPECT_FALSE(defaults.Line.IsValid());
    EXPECT_EQ(defaults.GetOrderKey(), 0x9031u);
}
} // namespace
