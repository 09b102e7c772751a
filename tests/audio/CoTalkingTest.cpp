/*
 * Drives talking characters and quest contacts through whole conversations against the fake game
 * of VoiceFixture, and checks what was said, which messages were sent and which state was reached.
 * A test adds a voice and a talking component to one villager, starts the interaction through
 * SetInteractor, a trigger or the player's distance, and then advances time by hand in fixed
 * steps. Spoken text is read back from game.bubbles, messages from a listener on the villager, and
 * quest starts from game.started. These records add up until a test clears them, so a test with
 * several talks has to reset them in between.
 */
#include "audio/CoQuestContact.h"
#include "audio/CoTalking.h"
#include "audio/CoVoice.h"
#include "audio/DialogSets.h"
#include "audio/TalkingMessages.h"
#include "input/camera/CameraShake.h"
#include "sim/CoInteraction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/MessageListener.h"
#include "sim/ActionBodyHooks.h"
#include "sim/PlayAnimAction.h"
#include "sim/StateMachine.h"
#include "tests/audio/VoiceFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr float kTalkFrame = 0.05f;
// A line lasts its reading time: 1.5 s, the least, for the one-letter lines here, and a step more.
constexpr int kTalkLineFrames = 31;

// The names of the talking messages an entity receives.
struct MessageLog final : MessageListener
{
    // Kept in order of arrival, so a test can check both which messages came and their sequence.
    // Message types other than the three below leave no entry.
    std::vector<std::string> names;
    void OnListenerNotify(u32, void*) override {}
    void OnMessageReceived(Message& message) override
    {
        const RTTIType* type = message.GetType();
        if (type == AboutToTalkMessage::StaticType())
            names.push_back("AboutToTalk");
        else if (type == DoneTalkingMessage::StaticType())
            names.push_back("DoneTalking");
        else if (type == PailBashEndedMessage::StaticType())
            names.push_back("PailBashEnded");
    }
};

class CoTalkingTest : public VoiceFixture::VoiceScope
{
public:
    // Static because the getSets function in SetUp captures nothing and so cannot reach a member
    // of the fixture object.
    static inline DialogSets* s_sets = nullptr;

    void SetUp() override
    {
        VoiceScope::SetUp();
        AddLines({{"TALK_A", "A", "Villager", "Hello"},
                  {"TALK_B", "B", "Villager", "Hello"},
                  {"TALK_BASH", "Ouch", "Villager", "Hello"},
                  {"TALK_HONK", "Honk", "Villager", "Hello"}});
        // The sets name their lines by identifier, and each holds exactly one line. Playing set A
        // therefore adds one bubble with the text A, and playing Bash adds one with Ouch.
        s_sets = new DialogSets();
        for (const auto& [set, line] :
             {std::pair{"A", "TALK_A"}, {"B", "TALK_B"}, {"Bash", "TALK_BASH"}, {"Honk", "TALK_HONK"}})
        {
            DialogSet data;
            data.Lines[data.Lines.AddDefault()].Line = L(line);
            s_sets->Sets.Set(Name::Intern(set), data);
        }
        VoiceDialogSetTable::Source source;
        // The handle is ignored, so each resource reference resolves to the same s_sets, including
        // the row 1 that the components are given.
        source.getSets = [](RsRef<DialogSets>) -> const DialogSets* { return s_sets; };
        // Reference counts are not tracked: the fixture owns s_sets and deletes it in TearDown.
        source.addRef = [](RsHandle, bool, s32) {};
        VoiceDialogSetTable::SetSource(source);

        m_player = MakeSpeaker("Player");
        game.localPlayer = m_player;
        AddVoice(m_player, false);
        m_villager = MakeSpeaker("Villager");
        // The first approach is remembered as an accomplishment under this name, which
        // TheFirstApproachStartsOneConversation looks up.
        m_villager->SetName(Name::Intern("Villager01"));
        m_villager->AddMessageListener(&m_log);
    }
    void TearDown() override
    {
        // The listener comes off before the base teardown, while m_villager can still be used.
        // m_log is a member of the fixture and must not stay registered beyond it.
        m_villager->RemoveMessageListener(&m_log);
        VoiceScope::TearDown();
        // The source goes back to an empty one before the sets are deleted, so that no lookup can
        // return a deleted object.
        VoiceDialogSetTable::SetSource(VoiceDialogSetTable::Source());
        delete s_sets;
        s_sets = nullptr;
        // This record is reached through a static call and outlives a single test, so it is
        // emptied for the next one.
        CoVoice::GetLastStarted().Clear();
    }
    // Puts a talking component on the villager and makes it the one that Step and IsIn work on.
    // With withVoice false the character stays mute, which is how a test checks that a voice is
    // required. The Bash set goes on the voice, while the speaker and chatter sets are chosen by
    // each test on the returned component.
    CoTalking* AddTalking(bool withVoice = true)
    {
        if (withVoice)
        {
            CoVoice* voice = AddVoice(m_villager, false);
            voice->DefaultSetResource = RsRef<DialogSets>(RsHandle::FromRow(1));
            voice->PailBashSet = Name::Intern("Bash");
        }
        m_talking = new CoTalking();
        m_talking->ResponseResource = RsRef<DialogSets>(RsHandle::FromRow(1));
        // Far above the 1.0 passed to CanInteract and the 10 units the player is moved away, so
        // the interaction distance is not what decides these tests.
        m_talking->SetInteractionDistance(100.0f);
        m_villager->AddComponent(m_talking);
        return m_talking;
    }
    // Advances time by frames steps of 0.05 s. In each step the voices run first, then the talking
    // component, then its state machine, which is updated here by hand and may not exist yet.
    // AddTalking has to come first, since m_talking is used without a check.
    void Step(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            VoiceScope::Run(kTalkFrame, 1);
            m_talking->Tick(kTalkFrame);
            if (StateMachine* machine = m_talking->GetOwnStateMachine())
                machine->Update(kTalkFrame);
        }
    }
    // Joins the texts shown since game.bubbles was last cleared, each followed by a semicolon: A
    // and then B gives "A;B;". Entries that only clear a bubble are left out, so the result does
    // not depend on how often that happens.
    std::string Said() const
    {
        std::string said;
        for (const VoiceFixture::Bubble& bubble : game.bubbles)
            if (bubble.text != "<clear>")
                said += bubble.text + ";";
        return said;
    }
    // Compares the exact type of the current state, so a state derived from the given type does
    // not match. The state machine must already exist.
    bool IsIn(const RTTIType* type) const
    {
        return m_talking->GetOwnStateMachine()->GetCurrentState()->GetType() == type;
    }

    Entity* m_player = nullptr;
    Entity* m_villager = nullptr;
    CoTalking* m_talking = nullptr;
    MessageLog m_log;
};

TEST_F(CoTalkingTest, OnlyCharactersWithVoicesTalkAndACooldownFollowsEachStart)
{
    CoTalking* talking = AddTalking(false);
    EXPECT_FALSE(talking->CanInteract(m_player, 1.0f, false));
    // The voice is added after the talking component and is still found, so the check is made at
    // the time of the question and not when the component is attached.
    AddVoice(m_villager, false);
    EXPECT_TRUE(talking->CanInteract(m_player, 1.0f, false));

    talking->bNoTalking = true;
    talking->SetInteractor(m_player);
    EXPECT_FALSE(talking->IsInteracting()) << "no talking: the interaction ends at once";
    // AboutToTalkMessage goes out even though no talk follows, and no DoneTalkingMessage closes
    // it.
    EXPECT_EQ(m_log.names, (std::vector<std::string>{"AboutToTalk"}));
    EXPECT_TRUE(talking->IsCameraFramingForceDisabled() == false) << "cleared again at the end";
    EXPECT_FALSE(talking->CanInteract(m_player, 1.0f, false)) << "0.1 s of cooldown";
    // Three steps make 0.15 s, which outlasts the 0.1 s; two would land right on the limit.
    Step(3);
    EXPECT_TRUE(talking->CanInteract(m_player, 1.0f, false));
    EXPECT_TRUE(Said().empty());
}

TEST_F(CoTalkingTest, AConversationPlaysBothSpeakerSetsOnceEachThenEnds)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* said;
    };
    // When both speakers name the same set it is played once, not twice, which is why the second
    // case expects a single A.
    const Case cases[] = {{"A", "B", "A;B;"}, {"A", "A", "A;"}};
    CoTalking* talking = AddTalking();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.said);
        // Both cases share one character, so whatever the first one recorded has to go before the
        // second is compared.
        game.bubbles.clear();
        m_log.names.clear();
        CoVoice::GetLastStarted().Clear();
        talking->Speaker1SetName = Name::Intern(c.first);
        talking->Speaker2SetName = Name::Intern(c.second);
        talking->SetInteractor(m_player);
        EXPECT_TRUE(talking->IsInteracting());
        EXPECT_TRUE(IsIn(CoTalking::SayStuff::StaticType()));
        // While the conversation runs, ambient bubbles are off and the player is kept from
        // walking. Both are checked again after the end, since a leftover would affect the rest of
        // the game.
        EXPECT_FALSE(CoVoice::GetAmbientBubbles());
        EXPECT_TRUE(game.walkingStopped);
        // 82 steps, or 4.1 s: two lines take 62 of them and the remaining 20 leave time for the
        // change of speaker and the return to Idle.
        Step(2 * kTalkLineFrames + 20);
        EXPECT_EQ(Said(), c.said);
        EXPECT_TRUE(IsIn(CoTalkingBase::Idle::StaticType()));
        EXPECT_FALSE(talking->IsInteracting());
        EXPECT_TRUE(CoVoice::GetAmbientBubbles());
        EXPECT_FALSE(game.walkingStopped);
        EXPECT_EQ(m_log.names, (std::vector<std::string>{"AboutToTalk", "DoneTalking"}));
    }
}

// A rumble handed to a player's pad: who, low and high strength, duration and priority.
struct Rumble
{
    Entity* player;
    float low, high, duration, priority;
};
// Both lists are global because the functions that fill them capture nothing. They are emptied at
// the start of each case.
std::vector<Rumble> s_rumbles;
std::vector<Entity*> s_released;

// Skeletons that record what the actions play: the entity, the layer and the animation's row.
class PlayRecordingBody final : public IActionBody
{
public:
    struct Played
    {
        Entity* entity;
        s32 layer;
        u32 animation;
        // Lets EXPECT_EQ compare whole vectors of Played, so an additional or misplaced animation
        // fails the check as well as a wrong one.
        bool operator==(const Played& other) const
        {
            return entity == other.entity && layer == other.layer && animation == other.animation;
        }
    };
    // Every entity counts as having a skeleton here, so none has to be built. The joint and
    // physics calls below answer with false or zero and change nothing.
    bool HasSkeleton(Entity*) override { return true; }
    bool GetJointWorldTransform(Entity*, const Name&, Transform&) override { return false; }
    bool AttachToJoint(CoTransform*, Entity*, const Name&, const Transform&) override { return false; }
    void* PlayAnimation(Entity* entity, const AnimPlayback& playback, IAnimPlaybackListener*) override
    {
        played.push_back({entity, playback.layer, playback.animation.GetRow()});
        return nullptr; // nothing plays on: the action ends at once
    }
    void FadeOutAnimation(Entity*, void*, float) override {}
    void ReleaseAnimation(void*, bool) override {}
    float GetAnimationLength(RsRef<AnimResource>) override { return 0.0f; }
    bool IsPhysicsCharacter(CoTransform*) override { return false; }
    void ForceCharacterState(CoTransform*, bool) override {}
    float GetCharacterMass(CoTransform*) override { return 0.0f; }
    void AddCharacterVelocity(CoTransform*, const vec3&) override {}
    bool SetPhysicsVelocities(CoTransform*, const vec3&, const vec3&) override { return false; }

    std::vector<Played> played;
};

// A pail bash and a clown's honk as one table: the interactor swings at once, the character reacts
// 0.2 s later with its animation, line (and for the bash the rumble), and lets the interaction go
// once the player's controller has nothing left to run; DoneTalkingMessage never comes.
TEST_F(CoTalkingTest, APailBashOrAHonkReactsAfterAMomentAndReleasesThePlayerOnceItsControllerIsDone)
{
    struct Case
    {
        const char* what;
        bool bash;
        const char* costume;
        bool controllerBusy; // the player's controller still runs an action
        const char* said;
        u32 reaction; // the animation row the character plays
        bool swings, rumbles;
    };
    const Case cases[] = {
        {"pail bash", true, "", false, "Ouch;", 12, true, true},
        {"pail bash, controller busy", true, "", true, "Ouch;", 12, true, true},
        {"clown honk", false, "Costume_Clown", false, "Honk;", 13, false, false},
    };
    RumbleData::SetPlayFunction([](Entity* player, float low, float high, float duration, float priority)
                                {
                                    s_rumbles.push_back({player, low, high, duration, priority});
                                    return true;
                                });
    CoInteraction::SetReleaseHook([](Entity* interactor, CoInteraction*) { s_released.push_back(interactor); });
    PlayRecordingBody body;
    ActionBodyHooks::Set(&body);
    // The three rows differ, so the recorded number alone tells which animation was chosen.
    game.talkAnimations = {{IVoiceGame::TalkAnimation::PailBashSwing, 11},
                           {IVoiceGame::TalkAnimation::PailBashReaction, 12},
                           {IVoiceGame::TalkAnimation::HonkReaction, 13}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        s_rumbles.clear();
        s_released.clear();
        body.played.clear();
        game.bubbles.clear();
        m_log.names.clear();
        // The list holds raw pointers to the swings queued by the previous case, which are deleted
        // here before the list drops them.
        for (Action* action : game.controllerActions)
            delete action;
        game.controllerActions.clear();
        // The log has to leave the old villager before m_villager is replaced, because TearDown
        // takes it off the last one only.
        m_villager->RemoveMessageListener(&m_log);
        m_villager = MakeSpeaker("Villager"); // each case talks to a character of its own
        m_villager->AddMessageListener(&m_log);
        m_villager->AddComponent(new CoTransform()); // where the pail's impact sounds
        CoTalking* talking = AddTalking();
        CoVoice::Find(m_villager)->ClownHonkSet = Name::Intern("Honk");
        game.pailBash = c.bash;
        game.controllerTarget = m_villager;
        game.controllerBusy = c.controllerBusy;
        talking->CostumePowerName = Name::Intern(c.costume);
        talking->SetInteractor(m_player);
        // The swing is queued on the player's controller within SetInteractor, before a single
        // step has run. The honk has no swing.
        ASSERT_EQ(game.controllerActions.size(), c.swings ? 1u : 0u);
        if (c.swings)
        {
            const PlayAnimAction* swing = DynamicCast<PlayAnimAction>(game.controllerActions[0]);
            ASSERT_NE(swing, nullptr);
            EXPECT_EQ(swing->GetPlayback().layer, 21);
            EXPECT_EQ(swing->GetPlayback().animation.GetRow(), 11u);
        }
        Step(3); // 0.15 s
        // The swing does not show up here, as it is only queued and nobody runs the player's
        // controller. What gets recorded later is therefore the character's reaction alone.
        EXPECT_TRUE(body.played.empty());
        EXPECT_TRUE(s_rumbles.empty());
        // Now at 0.25 s, past the 0.2 s delay with a step to spare, so rounding in the summed
        // frame times does not matter.
        Step(2);
        EXPECT_EQ(body.played, (std::vector<PlayRecordingBody::Played>{{m_villager, 7, c.reaction}}));
        ASSERT_EQ(s_rumbles.size(), c.rumbles ? 1u : 0u);
        if (c.rumbles)
        {
            EXPECT_EQ(s_rumbles[0].player, m_player);
            EXPECT_EQ(s_rumbles[0].low, 0.8f);
            EXPECT_EQ(s_rumbles[0].high, 0.2f);
            EXPECT_EQ(s_rumbles[0].duration, 0.2f);
        }
        // Released in the tick of the reaction once the controller runs nothing.
        EXPECT_EQ(s_released, c.controllerBusy ? std::vector<Entity*>{} : std::vector<Entity*>{m_player});
        Step(2);
        EXPECT_EQ(Said(), c.said);
        EXPECT_EQ(CountPlaying("Bucket_Impact"), c.bash ? 1 : 0);
        // Another 71 steps, or 3.55 s. The test never resets controllerBusy, yet the checks below
        // hold for the busy case too: a busy controller puts off the release but does not keep the
        // character from returning to Idle.
        Step(kTalkLineFrames + 40);
        EXPECT_TRUE(IsIn(CoTalkingBase::Idle::StaticType()));
        EXPECT_FALSE(talking->IsInteracting());
        // The power is used up by the response; were the name kept, the next interaction would be
        // taken for another costume response.
        EXPECT_TRUE(talking->CostumePowerName.IsEmpty());
        // The two reactions announce themselves differently: a bash sends only its own ending
        // message, without AboutToTalkMessage, and a honk sends only AboutToTalkMessage.
        EXPECT_EQ(m_log.names,
                  c.bash ? std::vector<std::string>{"PailBashEnded"} : std::vector<std::string>{"AboutToTalk"});
    }
    // The body lives on this test's stack while the hooks are global, so they must let go of it
    // before the test returns.
    ActionBodyHooks::Set(nullptr);
    RumbleData::SetPlayFunction(nullptr);
    CoInteraction::SetReleaseHook(nullptr);
}

TEST_F(CoTalkingTest, AnotherCostumesResponseSaysNothingAndClearsThePower)
{
    CoTalking* talking = AddTalking();
    // A set that could be spoken is given on purpose: the silence below then shows that the
    // costume response takes the place of the conversation.
    talking->Speaker1SetName = Name::Intern("A");
    talking->CostumePowerName = Name::Intern("Costume_Robot");
    talking->SetInteractor(m_player);
    EXPECT_TRUE(IsIn(CoTalkingBase::CostumePowerResponse::StaticType()));
    Step(20);
    EXPECT_TRUE(Said().empty());
    EXPECT_TRUE(talking->CostumePowerName.IsEmpty());
    EXPECT_TRUE(IsIn(CoTalkingBase::Idle::StaticType()));
}

TEST_F(CoTalkingTest, TheFirstApproachStartsOneConversation)
{
    CoTransform* where = new CoTransform();
    m_player->AddComponent(where);
    m_villager->AddComponent(new CoTransform());
    where->SetWorldPosition(vec3{10.0f, 0.0f, 0.0f});
    CoTalking* talking = AddTalking();
    talking->Speaker1SetName = Name::Intern("A");
    // The player stands at 10, outside the radius, and later at 4, inside it. No one calls
    // SetInteractor in this test, so the component's own Tick has to notice the approach.
    talking->AutoInteractRadius = 5.0f;
    Step(2);
    EXPECT_FALSE(talking->IsInteracting());
    where->SetWorldPosition(vec3{4.0f, 0.0f, 0.0f});
    Step(1);
    EXPECT_TRUE(talking->IsInteracting());
    EXPECT_EQ(game.accomplishments.count("Villager01"), 1u);
    Step(kTalkLineFrames + 20);
    where->SetWorldPosition(vec3{10.0f, 0.0f, 0.0f});
    Step(2);
    where->SetWorldPosition(vec3{4.0f, 0.0f, 0.0f});
    Step(2);
    EXPECT_FALSE(talking->IsInteracting()) << "the accomplishment holds off a second one";
    // The bubbles are not cleared in between, so this covers the whole test: one line from the
    // first approach and none from the second.
    EXPECT_EQ(Said(), "A;");
}

// The wizard chatter plays once on entering the radius under the wizard's glow; the power used
// again inside the radius plays it again, used outside it or another costume's does not.
TEST_F(CoTalkingTest, TheWizardPowerUsedInsideTheRadiusReplaysTheWizardChatter)
{
    CoTransform* where = new CoTransform();
    m_player->AddComponent(where);
    m_villager->AddComponent(new CoTransform());
    where->SetWorldPosition(vec3{4.0f, 0.0f, 0.0f});
    CoTalking* talking = AddTalking();
    talking->AutoWizardChatterSetName = Name::Intern("A");
    talking->AutoChatterSetName = Name::Intern("B");
    talking->AutoInteractRadius = 5.0f;
    game.wizard = true;
    // Delivers the message straight to the villager, wherever the player stands. The radius is
    // therefore checked by the receiver, which the use from 10 units away relies on.
    auto usePower = [&](const char* costume)
    {
        auto* message = new CostumePowerActivatedMessage();
        message->SetSender(m_player);
        message->Costume = Name::Intern(costume);
        Message::Deliver(message, *m_villager);
    };
    // 41 steps: 31 for the line and 10 more in which a wrong repeat would show up.
    Step(kTalkLineFrames + 10);
    EXPECT_EQ(Said(), "A;") << "once on entering, not again while staying";
    usePower("Costume_Clown");
    Step(kTalkLineFrames + 10);
    EXPECT_EQ(Said(), "A;");
    usePower("Costume_Wizard");
    Step(kTalkLineFrames + 10);
    EXPECT_EQ(Said(), "A;A;");
    where->SetWorldPosition(vec3{10.0f, 0.0f, 0.0f});
    Step(2);
    usePower("Costume_Wizard");
    Step(kTalkLineFrames + 10);
    EXPECT_EQ(Said(), "A;A;") << "outside the radius";
    // Without the glow, coming back into the radius could start AutoChatterSetName, which would
    // add a B.
    game.wizard = false;
    where->SetWorldPosition(vec3{4.0f, 0.0f, 0.0f});
    Step(kTalkLineFrames + 10);
    EXPECT_EQ(Said(), "A;A;") << "the ordinary chatter never follows the wizard's";
}
} // namespace

namespace
{
// Reuses the villager, dialog sets and message log of CoTalkingTest, but puts a quest contact in
// place of the plain talking component.
class CoQuestContactTest : public CoTalkingTest
{
public:
    CoQuestContact* AddContact(const char* code)
    {
        CoVoice* voice = AddVoice(m_villager, false);
        voice->DefaultSetResource = RsRef<DialogSets>(RsHandle::FromRow(1));
        m_contact = new CoQuestContact();
        m_contact->ResponseResource = RsRef<DialogSets>(RsHandle::FromRow(1));
        m_contact->SetInteractionDistance(100.0f);
        m_contact->QuestCode = Name::Intern(code);
        m_villager->AddComponent(m_contact);
        // Step and IsIn of the base class go through m_talking and cannot be used with a contact;
        // StepContact takes their place.
        m_talking = nullptr;
        return m_contact;
    }
    // The same order as Step, voices, then component, then state machine, but on m_contact.
    void StepContact(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            VoiceScope::Run(kTalkFrame, 1);
            m_contact->Tick(kTalkFrame);
            if (StateMachine* machine = m_contact->GetOwnStateMachine())
                machine->Update(kTalkFrame);
        }
    }
    // Interacts and lets the speech run; what was said.
    std::string Talk()
    {
        // Cleared so that the result holds this talk alone and the same contact can be talked to
        // repeatedly. game.started is left as it is, so a test resets it itself where that
        // matters.
        game.bubbles.clear();
        CoVoice::GetLastStarted().Clear();
        StepContact(3); // past the cooldown
        m_contact->SetInteractor(m_player);
        StepContact(2 * kTalkLineFrames + 20);
        EXPECT_FALSE(m_contact->IsInteracting());
        return Said();
    }

    CoQuestContact* m_contact = nullptr;
};

TEST_F(CoQuestContactTest, WithoutAQuestCodeNobodyInteracts)
{
    CoQuestContact* contact = AddContact("");
    EXPECT_FALSE(contact->CanInteract(m_player, 1.0f, false));
    // The prerequisites are asked for separately, to show that they are not what blocks the
    // interaction.
    EXPECT_TRUE(contact->ArePrerequisitesMet(m_player)) << "empty lists hold";
}

TEST_F(CoQuestContactTest, IntroductionRefusalAndTheStartOfTheQuest)
{
    CoQuestContact* contact = AddContact("Q");
    EXPECT_EQ(contact->GetQuestMissionName(), Name::Intern("Q/Q"));
    // No introduction: the quest starts at once, nothing is said.
    EXPECT_EQ(Talk(), "");
    EXPECT_EQ(game.started, (std::vector<std::string>{"Q/Q"}));

    game.started.clear();
    // The accomplishment is not held yet, so from here on the contact refuses. The same contact
    // goes from refusal without a set to refusal with one, and then to acceptance once QA_Ready is
    // added.
    contact->AccomplishmentPrerequisites.Add(Name::Intern("QA_Ready"));
    EXPECT_EQ(Talk(), "") << "no refusal set: the interaction just ends";
    contact->NoPrereqsSetName = Name::Intern("B");
    EXPECT_EQ(Talk(), "B;");
    EXPECT_TRUE(game.started.empty());

    game.accomplishments.insert("QA_Ready");
    contact->QuestIntroSetName = Name::Intern("A");
    EXPECT_EQ(Talk(), "A;");
    EXPECT_EQ(game.started, (std::vector<std::string>{"Q/Q"}));
}

TEST_F(CoQuestContactTest, ProgressSetsAndRepeatableQuests)
{
    CoQuestContact* contact = AddContact("Q");
    contact->QuestIntroSetName = Name::Intern("A");
    // Order matters in this list: with both QA_1 and QA_2 held, the first entry wins and B is
    // said, not the Ouch of the second.
    contact->PostStartSetList.Add(QuestProgressSet{Name::Intern("QA_1"), Name::Intern("B")});
    contact->PostStartSetList.Add(QuestProgressSet{Name::Intern("QA_2"), Name::Intern("Bash")});
    game.running.insert("Q/Q");
    EXPECT_EQ(Talk(), "") << "nothing held and no PostStartSetName";
    game.accomplishments = {"QA_1", "QA_2"};
    EXPECT_EQ(Talk(), "B;");

    game.running.clear();
    // A running quest is looked up by its mission name Q/Q, a completed one by the plain code Q.
    game.completed.insert("Q");
    game.accomplishments.clear();
    // The introduction and this set are both A now, so the two talks below sound alike. What tells
    // them apart is game.started, which stays empty until the quest is repeatable.
    contact->PostStartSetName = Name::Intern("A");
    EXPECT_EQ(Talk(), "A;");
    EXPECT_TRUE(game.started.empty());
    contact->bRepeatable = true;
    EXPECT_EQ(Talk(), "A;");
    EXPECT_EQ(game.started, (std::vector<std::string>{"Q/Q"}));
}

TEST_F(CoQuestContactTest, WalkingIntoTheTriggerStartsTheTalkUnlessTheQuestRuns)
{
    CoQuestContact* contact = AddContact("Q");
    // The refusal speech keeps the interaction open long enough to be seen. Without a set to say,
    // it would end at once and IsInteracting would be false even after a correct start.
    contact->NoPrereqsSetName = Name::Intern("B");
    contact->AccomplishmentPrerequisites.Add(Name::Intern("QA_Ready"));
    Array<Entity*> entered;
    entered.Add(m_player);
    game.running.insert("Q/Q");
    contact->OnTriggerVolumeChanged(entered);
    EXPECT_FALSE(contact->IsInteracting());
    game.running.clear();
    contact->OnTriggerVolumeChanged(Array<Entity*>());
    EXPECT_FALSE(contact->IsInteracting()) << "the player did not enter";
    contact->OnTriggerVolumeChanged(entered);
    EXPECT_TRUE(contact->IsInteracting());
}
} // namespace

namespace
{
TEST_F(CoQuestContactTest, TheContactWatchesItsTriggerOnceItExistsAndDropsOneWithoutAVolume)
{
    CoQuestContact* contact = AddContact("Q");
    contact->NoPrereqsSetName = Name::Intern("B");
    Entity* plain = MakeSpeaker("Rock");
    // The trigger is an ordinary entity that the game does not know as a volume; one step is
    // enough for the contact to notice and drop it.
    EntityRef::FromObject(plain, contact->Trigger);
    StepContact(1);
    EXPECT_EQ(contact->Trigger.Get(), nullptr) << "no volume: the trigger is dropped";

    game.triggerVolume = MakeSpeaker("Volume");
    EntityRef::FromObject(game.triggerVolume, contact->Trigger);
    StepContact(4);
    // Exactly one watcher after four steps, so the contact registers once and not again in each
    // step.
    ASSERT_EQ(game.watchers.size(), 1u);
    Array<Entity*> entered;
    entered.Add(m_player);
    game.watchers[0]->OnVolumeChanged(entered, false, false);
    EXPECT_EQ(game.started, (std::vector<std::string>{"Q/Q"})) << "the talk began and started the quest";
    m_villager->DestroyComponent(contact);
    // Destruction is put off until this flush, so the watcher list can only be checked afterwards.
    // From here on contact and m_contact must not be used.
    Component::FlushPendingDestroys();
    EXPECT_TRUE(game.watchers.empty()) << "the contact stops watching when it goes";
}

TEST_F(CoTalkingTest, AChatterVolumeStartsAndStopsTheDefaultSet)
{
    DialogSet chat;
    chat.Lines[chat.Lines.AddDefault()].Line = L("TALK_A");
    // Added after SetUp, but visible to the voice because the source hands out this same s_sets
    // object.
    s_sets->Sets.Set(Name::Intern("Chat"), chat);
    game.triggerVolume = MakeSpeaker("Volume");
    CoVoice* voice = new CoVoice();
    voice->PlayAudioCue = false;
    voice->DefaultSet = Name::Intern("Chat");
    voice->DefaultSetResource = RsRef<DialogSets>(RsHandle::FromRow(1));
    // The volume and the default set are filled in before AddComponent, since the watcher is
    // expected right after it without a step having run.
    EntityRef::FromObject(game.triggerVolume, voice->ChatterTriggerVolume);
    m_villager->AddComponent(voice);
    voices.push_back(voice);
    ASSERT_EQ(game.watchers.size(), 1u);
    Array<Entity*> entered;
    entered.Add(m_player);
    game.watchers[0]->OnVolumeChanged(entered, false, false);
    EXPECT_EQ(voice->GetCurrentSet(), Name::Intern("Chat"));
    EXPECT_FALSE(voice->IsChatterStopped());
    // The two exits differ only in the last argument: with false the chatter goes on, with true it
    // stops and the current set is emptied.
    game.watchers[0]->OnVolumeChanged(Array<Entity*>(), true, false);
    EXPECT_FALSE(voice->IsChatterStopped()) << "somebody is still inside";
    game.watchers[0]->OnVolumeChanged(Array<Entity*>(), true, true);
    EXPECT_TRUE(voice->IsChatterStopped());
    EXPECT_TRUE(voice->GetCurrentSet().IsEmpty());
}
} // namespace
