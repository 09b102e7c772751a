#include "sim/CoAmbientAnimator.h"

#include "core/Random.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/ActionBodyHooks.h"
#include "sim/Entity.h"
#include "sim/SleepAction.h"
#include "sim/StateMachine.h"
#include "tests/sim/SimScriptFixture.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Entities named "Skel*" have a skeleton. Each playback is recorded as "play L<layer> R<row>"
// with " loop" when looping; the last listener is kept so the test can end the playback.
class RecordingBody final : public IActionBody
{
public:
    bool HasSkeleton(Entity* entity) override
    {
        return entity != nullptr && std::string(entity->GetName().Text()).rfind("Skel", 0) == 0;
    }
    bool GetJointWorldTransform(Entity*, const Name&, Transform&) override { return false; }
    bool AttachToJoint(CoTransform*, Entity*, const Name&, const Transform&) override { return false; }
    void* PlayAnimation(Entity*, const AnimPlayback& playback, IAnimPlaybackListener* l) override
    {
        calls.push_back("play L" + std::to_string(playback.layer) + " R" + std::to_string(playback.animation.GetRow()) +
                        (playback.looping ? " loop" : ""));
        listener = l;
        return &node;
    }
    void FadeOutAnimation(Entity*, void*, float) override { listener = nullptr; }
    void ReleaseAnimation(void*, bool) override { listener = nullptr; }
    void FadeOutLayer(Entity*, s32 layer, float time) override
    {
        calls.push_back("fade L" + std::to_string(layer) + (time == 0.1f ? " 0.1" : " ?"));
    }
    float GetAnimationLength(RsRef<AnimResource>) override { return 1.0f; }
    bool IsPhysicsCharacter(CoTransform*) override { return false; }
    void ForceCharacterState(CoTransform*, bool) override {}
    float GetCharacterMass(CoTransform*) override { return 1.0f; }
    void AddCharacterVelocity(CoTransform*, const vec3&) override {}
    bool SetPhysicsVelocities(CoTransform*, const vec3&, const vec3&) override { return false; }

    // Ends the playback that is listened to, as the skeleton does when a node completes.
    void CompletePlayback()
    {
        ASSERT_NE(listener, nullptr);
        IAnimPlaybackListener* l = listener;
        listener = nullptr;
        l->OnPlaybackCompleted();
    }
    std::string TakeCalls()
    {
        std::string out;
        for (const std::string& call : calls)
            out += (out.empty() ? "" : ", ") + call;
        calls.clear();
        return out;
    }

    std::vector<std::string> calls;
    IAnimPlaybackListener* listener = nullptr;
    int node = 0;
};

RsRef<AnimResource> Anim(u32 row)
{
    return RsRef<AnimResource>(RsHandle::FromRow(row));
}

template <class T>
void SetAttribute(CoAmbientAnimator& animator, const char* name, const T& value)
{
    const Attribute* attribute = CoAmbientAnimator::StaticType()->FindAttribute(Name::Intern(name));
    ASSERT_NE(attribute, nullptr) << name;
    const auto* typed = dynamic_cast<const TypedAttribute<T>*>(attribute);
    ASSERT_NE(typed, nullptr) << name;
    typed->SetValue(&animator, value);
}

class CoAmbientAnimatorTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        CoAmbientAnimator::StaticType();
        CoAmbientAnimator::Idle::StaticType();
        ActionBodyHooks::Set(&m_body);
    }
    void TearDown() override
    {
        ActionBodyHooks::Set(nullptr);
        SimFixture::TearDown();
    }

    // Idle animation row 10; active animations of the given rows.
    CoAmbientAnimator* Attach(const char* entityName, const std::vector<u32>& activeRows, bool allowInterruption,
                              Range<float> sleep = {1.0f, 2.0f})
    {
        CoAmbientAnimator* animator = new CoAmbientAnimator();
        Array<RsRef<AnimResource>> active;
        for (u32 row : activeRows)
            active.Add(Anim(row));
        SetAttribute(*animator, "IdleAnimation", Anim(10));
        SetAttribute(*animator, "ActiveAnimations", active);
        SetAttribute(*animator, "SleepRange", sleep);
        SetAttribute(*animator, "AllowIdleInterruption", allowInterruption);
        MakeEntity(entityName)->AddComponent(animator);
        return animator;
    }
    // Ticks until a playback is recorded; false after 200 ticks without one.
    bool TickUntilPlay()
    {
        for (int i = 0; i < 200; ++i)
        {
            m_world->Tick();
            if (!m_body.calls.empty())
                return true;
        }
        return false;
    }
    static Action* QueuedAction(CoAmbientAnimator* animator, u32 index)
    {
        Action* action = animator->GetStateMachine()->GetRootAction().GetFirstSubAction();
        for (u32 i = 0; i < index && action != nullptr; ++i)
            action = action->GetNext();
        return action;
    }

    RecordingBody m_body;
};

// With the idle interruptible, the idle loops on layer 1 from the start and each active
// animation (the world generator's next word modulo the count) plays on layer 7, followed by a
// pause drawn from the same generator.
TEST_F(CoAmbientAnimatorTest, ActiveAnimationsFollowTheWorldGeneratorOverTheIdleLoop)
{
    CoAmbientAnimator* animator = Attach("SkelBird", {1, 2, 3}, true, {1.0f, 1.0f});
    ASSERT_NE(animator->GetStateMachine(), nullptr);
    EXPECT_EQ(animator->GetStateMachine()->GetCurrentState()->GetType(), CoAmbientAnimator::Idle::StaticType());
    EXPECT_EQ(m_body.TakeCalls(), "play L1 R10 loop");

    RandomGenerator expected = m_world->GetRandomGenerator();
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(TickUntilPlay());
        const u32 row = 1 + expected.NextUInt32() % 3;
        EXPECT_EQ(m_body.TakeCalls(), "play L7 R" + std::to_string(row));
        const float pause = expected.NextFloatRange(1.0f, 1.0f);
        const SleepAction* sleep = DynamicCast<SleepAction>(QueuedAction(animator, 1));
        ASSERT_NE(sleep, nullptr);
        EXPECT_EQ(sleep->GetTime(), 1.0f);
        EXPECT_EQ(sleep->GetTime(), pause);
        m_body.CompletePlayback();
    }
    EXPECT_EQ(m_world->GetRandomGenerator().GetIndex(), expected.GetIndex());
}

// Without interruption the idle plays once on layer 7 after each active animation.
TEST_F(CoAmbientAnimatorTest, WithoutInterruptionTheIdlePlaysOnceAfterEachActiveAnimation)
{
    Attach("SkelStatue", {4}, false);
    EXPECT_EQ(m_body.TakeCalls(), ""); // no loop on entry
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(TickUntilPlay());
        EXPECT_EQ(m_body.TakeCalls(), "play L7 R4");
        m_body.CompletePlayback();
        ASSERT_TRUE(TickUntilPlay());
        EXPECT_EQ(m_body.TakeCalls(), "play L7 R10");
        m_body.CompletePlayback();
    }
}

// No idle node without a skeleton; with the idle not interruptible and no active animations,
// nothing is ever played.
TEST_F(CoAmbientAnimatorTest, NothingPlaysWithoutASkeletonOrWithNothingToPlay)
{
    CoAmbientAnimator* plain = Attach("Plain", {1, 2}, true);
    Attach("SkelIdleOnly", {}, false);
    EXPECT_EQ(m_body.TakeCalls(), "");
    for (int i = 0; i < 30; ++i)
        m_world->Tick();
    EXPECT_EQ(m_body.TakeCalls(), "");
    // The plain entity's active animation fails at once and its pause runs.
    EXPECT_NE(DynamicCast<SleepAction>(QueuedAction(plain, 0)), nullptr);
}

// Disabling ends the queued actions and fades the idle layer; nothing is queued while disabled;
// enabling restarts the idle loop at once, even where the idle may not be interrupted.
TEST_F(CoAmbientAnimatorTest, DisablingStopsTheQueueAndEnablingRestartsTheIdle)
{
    CoAmbientAnimator* animator = Attach("SkelCat", {5}, false);
    ASSERT_TRUE(TickUntilPlay());
    EXPECT_EQ(m_body.TakeCalls(), "play L7 R5");
    ASSERT_NE(QueuedAction(animator, 0), nullptr);

    animator->EnableAmbientAnimator(false);
    EXPECT_FALSE(animator->IsEnabled());
    EXPECT_EQ(animator->GetStateMachine()->GetRootAction().FirstLiveSubAction(), nullptr);
    EXPECT_EQ(m_body.TakeCalls(), "fade L1 0.1");
    for (int i = 0; i < 30; ++i)
        m_world->Tick();
    EXPECT_EQ(m_body.TakeCalls(), "");
    EXPECT_EQ(QueuedAction(animator, 0), nullptr);

    animator->EnableAmbientAnimator(true);
    EXPECT_EQ(m_body.TakeCalls(), "play L1 R10 loop");
    ASSERT_TRUE(TickUntilPlay());
    EXPECT_EQ(m_body.TakeCalls(), "play L7 R5");
}

// The "game" function takes exactly two arguments; a nil entity is a script error.
TEST_F(CoAmbientAnimatorTest, TheScriptFunctionSwitchesTheAnimator)
{
    CoAmbientAnimator* animator = Attach("SkelScripted", {1}, true);
    Entity* bare = MakeEntity("Bare");
    SimScriptState script;
    script.Open();
    script.SetGlobal("e", animator->GetOwner());
    script.SetGlobal("bare", bare);

    EXPECT_EQ(script.Run("game.EnableAmbientAnimator(e, false, 1)"), "");
    EXPECT_TRUE(animator->IsEnabled());
    EXPECT_EQ(script.Run("game.EnableAmbientAnimator(e, nil)"), "");
    EXPECT_FALSE(animator->IsEnabled());
    EXPECT_EQ(script.Run("game.EnableAmbientAnimator(e, 0)"), ""); // any value but nil and false
    EXPECT_TRUE(animator->IsEnabled());
    EXPECT_EQ(script.Run("game.EnableAmbientAnimator(bare, false)"), "");
    EXPECT_EQ(script.Run("game.EnableAmbientAnimator(nil, false)").rfind("error: ", 0), 0u);
    EXPECT_TRUE(animator->IsEnabled());
    script.Close();
}
} // namespace
