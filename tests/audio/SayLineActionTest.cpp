// One spoken line as a component action: how long it lasts, what ends it when it waits for the
// player, what fails it, and the animations it plays on a speaker with a skeleton.

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResolver.h"
#include "audio/CoVoice.h"
#include "audio/SayLineAction.h"
#include "sim/Entity.h"
#include "sim/SleepAction.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/audio/VoiceFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using AnimRef = RsRef<AnimResource>;

constexpr float kLineFrame = 0.05f;
constexpr s32 kBodyLayer = 21;
constexpr s32 kHeadLayer = 10;

AnimResource* s_clip = nullptr;

class SayLineActionTest : public VoiceFixture::VoiceScope
{
public:
    void SetUp() override
    {
        VoiceScope::SetUp();
        AddLines({{"LINE_10", "0123456789", "Villager", "Hello"},
                  {"LINE_40", "0123456789012345678901234567890123456789", "Villager", "Hello"},
                  {"LINE_LOUD", "Hey!", "Villager", "Shout"}});
        m_speaker = MakeSpeaker();
        m_player = MakeSpeaker("Player");
        game.inputPlayer = m_player;
    }
    void TearDown() override
    {
        m_root.reset();
        AnimResolver::Set(nullptr);
        s_clip = nullptr;
        VoiceScope::TearDown();
    }

    SayLineAction* Line(const char* line, bool wait, AnimRef talk = AnimRef(), AnimRef body = AnimRef(),
                        AnimRef head = AnimRef(), bool headLooping = false, bool holdBody = false)
    {
        return new SayLineAction(m_speaker, L(line), kSLP_ScriptDefault, 0, Name(), vec2(), wait, talk, body, head,
                                 headLooping, holdBody, SoundCue(), kBodyLayer, kHeadLayer);
    }
    // Queues the action under a root and takes its first step.
    SayLineAction* Start(SayLineAction* action)
    {
        m_root = std::make_unique<Action>();
        m_root->SetStatus(kActionInProgress);
        Action::AddSubAction(m_root.get(), action);
        m_lastStatus = m_root->Step(kLineFrame);
        return action;
    }
    // Steps until the line's action is done; the seconds it took.
    float SecondsToEnd(int limit = 200)
    {
        float seconds = kLineFrame;
        for (int i = 0; i < limit && m_root->GetFirstSubAction() != nullptr; ++i)
        {
            m_lastStatus = m_root->Step(kLineFrame);
            seconds += kLineFrame;
        }
        return seconds;
    }
    // One input frame of the player: the interact button down or up.
    void Input(bool interactDown)
    {
        m_input.State.Buttons[kBI_Interact] = interactDown ? 1 : 0;
        m_input.Update(kLineFrame);
        for (PlayerInputListener* listener : std::vector<PlayerInputListener*>(game.inputListeners))
            listener->OnPlayerInput(m_input);
    }

    Entity* m_speaker = nullptr;
    Entity* m_player = nullptr;
    std::unique_ptr<Action> m_root;
    s32 m_lastStatus = kActionInactive;
    PlayerInput m_input;
};

TEST_F(SayLineActionTest, ALineLastsItsReadingTime)
{
    AddVoice(m_speaker, false);
    struct Case
    {
        const char* label;
        LineCode line;
        float seconds;
    };
    const Case cases[] = {
        {"10 bytes: the least", L("LINE_10"), 1.5f},
        {"40 bytes", L("LINE_40"), 3.0f},
        {"a line code past the table", LineCode(s32(LineCode::GetCount()) + 7), 3.5f},
        {"no line code: a line sound", LineCode(), 3.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_FLOAT_EQ(SayLineAction::GetReadingTime(c.line), c.seconds);
    }
    // The voice speaks only lines it has a record of; the others are line sounds.
    SayLineAction* sound = new SayLineAction(m_speaker, SoundCue(Name::Intern("Hello")), kSLP_ScriptDefault, 0, Name(),
                                             vec2(), AnimRef(), AnimRef(), AnimRef(), false, false, 0, 0);
    for (SayLineAction* say : {Line("LINE_10", false), Line("LINE_40", false), sound})
    {
        const float seconds = SayLineAction::GetReadingTime(say->GetLine());
        SCOPED_TRACE(seconds);
        Start(say);
        ASSERT_EQ(m_lastStatus, kActionInProgress);
        ASSERT_NE(DynamicCast<SleepAction>(say->GetFirstSubAction()), nullptr);
        EXPECT_NEAR(SecondsToEnd(), seconds, 2.5f * kLineFrame);
        EXPECT_EQ(m_lastStatus, kActionSucceeded);
    }
}

TEST_F(SayLineActionTest, WaitingForInputOnlyANewInteractPressEndsTheLine)
{
    AddVoice(m_speaker, false);
    Input(true); // held from before the line
    SayLineAction* say = Start(Line("LINE_10", true));
    ASSERT_EQ(game.inputListeners.size(), 1u);
    EXPECT_EQ(say->GetFirstSubAction(), nullptr) << "no reading time";
    for (int i = 0; i < 100; ++i)
    {
        Input(true);
        m_root->Step(kLineFrame);
    }
    EXPECT_NE(m_root->GetFirstSubAction(), nullptr) << "the held button does not end it";
    Input(false);
    m_root->Step(kLineFrame);
    EXPECT_NE(m_root->GetFirstSubAction(), nullptr) << "nor does its release";
    Input(true);
    EXPECT_EQ(m_root->Step(kLineFrame), kActionSucceeded);
    EXPECT_TRUE(game.inputListeners.empty()) << "the ended line stops listening";
}

TEST_F(SayLineActionTest, WithoutAPlayerControllerAWaitingLineLastsItsReadingTime)
{
    AddVoice(m_speaker, false);
    game.inputPlayer = nullptr;
    Start(Line("LINE_40", true));
    EXPECT_NEAR(SecondsToEnd(), 3.0f, 2.5f * kLineFrame);
    EXPECT_EQ(m_lastStatus, kActionSucceeded);
}

TEST_F(SayLineActionTest, ARefusedLineOrASpeakerWithoutAVoiceFailsAtTheNextTickAndPlaysNothing)
{
    Rig rig;
    ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(rig));
    AnimResource clip;
    const u8 joints[] = {0, 1, 2};
    ASSERT_TRUE(AnimTestClips::MakeResource(clip, AnimTestClips::Wave(31, 3), joints));
    s_clip = &clip;
    AnimResolver::Set([](AnimRef anim) { return anim.IsValid() ? s_clip : nullptr; });
    auto* skeleton = new CoSkeleton();
    skeleton->SetRig(&rig);
    m_speaker->AddComponent(skeleton);
    const AnimRef anim(RsHandle::FromRow(1));

    // Nothing plays on the speaker: its stack holds no node.
    const auto nodes = [&]
    {
        u32 count = 0;
        BlendStack* stack = skeleton->GetRootBlendStack();
        for (u32 layer = 0; stack != nullptr && layer < stack->GetLayerCount(); ++layer)
            count += stack->GetLayer(layer).active.Count();
        return count;
    };

    // Without a voice (a failed action is gone after its step).
    Start(Line("LINE_10", false, anim, anim, anim));
    EXPECT_EQ(m_lastStatus, kActionFailed);
    EXPECT_EQ(nodes(), 0u);

    // A lower priority than the line the voice is speaking.
    CoVoice* voice = AddVoice(m_speaker, true);
    ASSERT_TRUE(voice->SpeakLine(L("LINE_LOUD"), kSLP_Death, 0, Name(), nullptr, nullptr, SoundCue(), false));
    Start(Line("LINE_10", true, anim, anim, anim));
    EXPECT_EQ(m_lastStatus, kActionFailed);
    EXPECT_EQ(nodes(), 0u);
    EXPECT_TRUE(game.inputListeners.empty());
}

class SayLineAnimationTest : public SayLineActionTest
{
public:
    void SetUp() override
    {
        SayLineActionTest::SetUp();
        ASSERT_TRUE(AnimTestRig::BuildFiveJointRig(m_rig));
        const u8 joints[] = {0, 1, 2};
        ASSERT_TRUE(AnimTestClips::MakeResource(m_clip, AnimTestClips::Wave(31, 3), joints));
        s_clip = &m_clip;
        AnimResolver::Set([](AnimRef anim) { return anim.IsValid() ? s_clip : nullptr; });
        m_skeleton = new CoSkeleton();
        m_skeleton->SetRig(&m_rig);
        m_speaker->AddComponent(m_skeleton);
        AddVoice(m_speaker, false);
    }

    BlendStack& Stack() { return *m_skeleton->GetRootBlendStack(); }
    const BlendSlot* SlotOf(BlendNode* node) { return node != nullptr ? Stack().FindBlendNodeSlot(node) : nullptr; }

    Rig m_rig;
    AnimResource m_clip;
    CoSkeleton* m_skeleton = nullptr;
    const AnimRef m_talk{RsHandle::FromRow(1)};
    const AnimRef m_body{RsHandle::FromRow(2)};
    const AnimRef m_head{RsHandle::FromRow(3)};
};

TEST_F(SayLineAnimationTest, TheTalkAnimationPlaysOnceThenTheBodyLoopsBesideTheHead)
{
    struct Case
    {
        const char* label;
        bool holdBody;
        bool headLooping;
    };
    const Case cases[] = {{"body let go, head once", false, false}, {"body held, head looping", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Stack().Destroy();
        Stack().ResizeLayers(u32(kBodyLayer) + 1);
        Stack().AddNodeToLayer(u32(kBodyLayer), new BlendNode_Control(&m_clip, true, Name(), 0, false), 0.0f, 1.0f,
                               1.0f);
        BlendNode* before = Stack().GetLayer(kBodyLayer).active[0].node;
        SayLineAction* say = Start(Line("LINE_10", false, m_talk, m_body, m_head, c.headLooping, c.holdBody));

        // The body layer fades out within 0.1 s and the talk node plays once from the root.
        const BlendSlot* old = SlotOf(before);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(old->fadeOutTime, 0.1f);
        EXPECT_TRUE(old->stopRequested != 0 || old->fading != 0);
        auto* talk = static_cast<BlendNode_Control*>(say->GetTalkNode());
        ASSERT_NE(talk, nullptr);
        EXPECT_EQ(talk->loop, 0);
        EXPECT_EQ(talk->priority, kBodyLayer);
        EXPECT_EQ(SlotOf(talk)->fadeOutTime, 0.1f);
        EXPECT_FLOAT_EQ(SlotOf(talk)->rate, 10.0f);
        EXPECT_EQ(say->GetBodyNode(), nullptr) << "the body waits for the talk";
        auto* head = static_cast<BlendNode_Control*>(say->GetHeadNode());
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->priority, kHeadLayer);
        EXPECT_EQ(head->loop != 0, c.headLooping);

        // Its end starts the body, always looping.
        say->OnNodeComplete(talk);
        auto* body = static_cast<BlendNode_Control*>(say->GetBodyNode());
        ASSERT_NE(body, nullptr);
        EXPECT_NE(body->loop, 0);
        EXPECT_EQ(body->priority, kBodyLayer);

        // The end fades the talk and (unless held) the body in 0.5 s and stops the head.
        SecondsToEnd();
        EXPECT_EQ(m_lastStatus, kActionSucceeded);
        EXPECT_EQ(SlotOf(talk)->fadeOutTime, 0.1f) << "a fade already shorter stays";
        const BlendSlot* bodySlot = SlotOf(body);
        ASSERT_NE(bodySlot, nullptr);
        EXPECT_EQ(bodySlot->stopRequested != 0 || bodySlot->fading != 0, !c.holdBody);
        EXPECT_EQ(body->deleteListener, nullptr) << "the ended line lets go of its nodes";
        EXPECT_EQ(head->deleteListener, nullptr);
        const BlendSlot* headSlot = SlotOf(head);
        EXPECT_TRUE(headSlot == nullptr || headSlot->stopRequested != 0 || headSlot->fading != 0);
    }
}

TEST_F(SayLineAnimationTest, WithoutATalkAnimationTheBodyPlaysAtOnceLoopingUnlessHeld)
{
    for (bool hold : {false, true})
    {
        SCOPED_TRACE(hold ? "held" : "looping");
        SayLineAction* say = Start(Line("LINE_10", false, AnimRef(), m_body, AnimRef(), false, hold));
        auto* body = static_cast<BlendNode_Control*>(say->GetBodyNode());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->loop != 0, !hold);
        EXPECT_EQ(say->GetHeadNode(), nullptr);
        // A node the stack deletes under the line is forgotten, and the line ends without it.
        Stack().Destroy();
        EXPECT_EQ(say->GetBodyNode(), nullptr);
        SecondsToEnd();
        EXPECT_EQ(m_lastStatus, kActionSucceeded);
    }
}

TEST_F(SayLineAnimationTest, TheEndClearsTheSpeakersBubbleButNoOtherOne)
{
    for (bool ownBubble : {true, false})
    {
        SCOPED_TRACE(ownBubble ? "the speaker's bubble" : "another speaker's bubble");
        Start(Line("LINE_10", true));
        ASSERT_FALSE(game.bubbles.empty());
        if (!ownBubble)
            game.bubbleEntity = m_player;
        const size_t shown = game.bubbles.size();
        Input(false);
        Input(true);
        EXPECT_EQ(m_root->Step(kLineFrame), kActionSucceeded);
        ASSERT_EQ(game.bubbles.size(), shown + (ownBubble ? 1u : 0u));
        if (ownBubble)
        {
            EXPECT_EQ(game.bubbles.back().text, "<clear>");
        }
        game.bubbles.clear();
        game.bubbleEntity = nullptr;
    }
}
} // namespace
