/*
 * Runs the actions that align, attach, detach, animate and wait, and checks their effects step by
 * step. A recording body stands in for skeletons, animation and physics characters and is
 * installed through a static hook for each test. Queue puts an action on a new component's state
 * machine, and Run steps that queue with a fixed time step until it is empty or a step limit is
 * reached. The number of steps taken is therefore part of what is tested, along with the order of
 * the recorded calls and the final positions. Failures are read from the status of the root
 * action.
 */
#include "sim/ActionBodyHooks.h"
#include "sim/AlignAction.h"
#include "sim/AttachAction.h"
#include "sim/PlayAnimAction.h"
#include "sim/SleepAction.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "sim/WaitForComponentAction.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Skeletons and physics characters as the actions see them: entities named "Skel*" have a
// skeleton with the joint "Hand" at (0, 2, 0); transforms listed in `characters` are physics
// characters. Every call is recorded.
class FakeBody final : public IActionBody
{
public:
    bool HasSkeleton(Entity* entity) override { return IsSkeletal(entity); }
    bool GetJointWorldTransform(Entity* entity, const Name& joint, Transform& out) override
    {
        if (!IsSkeletal(entity) || joint != Name::Intern("Hand"))
            return false;
        // The joint sits two units above the entity's world position, whatever the entity's
        // rotation.
        out = Transform::Set(entity->GetTransform()->GetWorldPosition() + vec3(0.0f, 2.0f, 0.0f), quat());
        return true;
    }
    bool AttachToJoint(CoTransform* child, Entity* parent, const Name& joint, const Transform& offset) override
    {
        // Refused before anything is recorded, so a failed attempt leaves no entry in the call
        // list.
        if (!IsSkeletal(parent) || joint != Name::Intern("Hand"))
            return false;
        calls.push_back("attach-joint");
        // The offset becomes the child's local transform under the parent's own transform; the
        // joint's height is not added here.
        child->SetParent(parent->GetTransform(), &offset);
        return true;
    }
    void* PlayAnimation(Entity*, const AnimPlayback& playback, IAnimPlaybackListener* l) override
    {
        calls.push_back(playback.looping ? "play-looping" : "play");
        // Only the latest listener is kept. The test calls it directly to act out loops, as no
        // animation really runs.
        listener = l;
        // The address serves purely as a handle that is not null.
        return &node;
    }
    void FadeOutAnimation(Entity*, void*, float) override
    {
        calls.push_back("fade");
        // Once playback is over the listener is forgotten, so a test can't call into an action
        // that has finished.
        listener = nullptr;
    }
    void ReleaseAnimation(void*, bool stopLooping) override
    {
        calls.push_back(stopLooping ? "release-stop" : "release");
        listener = nullptr;
    }
    float GetAnimationLength(RsRef<AnimResource>) override { return 1.0f; }
    bool IsPhysicsCharacter(CoTransform* transform) override
    {
        for (CoTransform* c : characters)
            if (c == transform)
                return true;
        return false;
    }
    void ForceCharacterState(CoTransform*, bool toStatic) override
    {
        calls.push_back(toStatic ? "static" : "falling");
    }
    float GetCharacterMass(CoTransform*) override { return 2.0f; }
    // Pushes are summed, so a test sees the total over all steps and not just the last one.
    void AddCharacterVelocity(CoTransform*, const vec3& velocity) override { pushed += velocity; }
    bool SetPhysicsVelocities(CoTransform*, const vec3&, const vec3&) override { return false; }

    static bool IsSkeletal(Entity* entity)
    {
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        return entity != nullptr && std::string(entity->GetName().Text()).rfind("Skel", 0) == 0;
    }

    std::vector<std::string> calls;
    std::vector<CoTransform*> characters;
    IAnimPlaybackListener* listener = nullptr;
    vec3 pushed;
    int node = 0;
};

// A state that does nothing, so that the machine runs the actions queued on it.
class ActionTestState final : public LW::State
{
    QUILL_RTTI(ActionTestState)
};
QUILL_RTTI_DEFINE(ActionTestState, LW::State, MemoryTag::Entity, RTTICreate<ActionTestState>, nullptr, nullptr)

class ComponentActionsTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        ActionBodyHooks::Set(&m_body);
    }
    void TearDown() override
    {
        // The hook is static and points into the fixture, so it is cleared before the fixture goes
        // away.
        ActionBodyHooks::Set(nullptr);
        SimFixture::TearDown();
    }

    Entity* MakeMover(const char* name, const vec3& position)
    {
        Entity* entity = MakeEntity(name);
        entity->AddComponent(new CoTransform());
        entity->GetTransform()->SetWorldPosition(position);
        return entity;
    }
    // The action runs on a probe component of the entity; answers the root's queue.
    Action& Queue(Entity* entity, Action* action)
    {
        // Each call adds a fresh probe with its own state machine, so queuing twice on one entity
        // gives two separate queues with separate statuses.
        Component* probe = new CoProbe();
        entity->AddComponent(probe);
        StateMachine* machine = probe->GetOrCreateStateMachine();
        LW::State* state = new ActionTestState();
        machine->AddState(state);
        machine->ChangeState(state);
        Action::AddSubAction(&machine->GetRootAction(), action);
        return machine->GetRootAction();
    }
    // Steps the queue until it is empty or the step count runs out; answers the steps taken.
    static int Run(Action& root, int maxSteps, float dt = 1.0f / 30.0f)
    {
        int steps = 0;
        // The limit keeps an action that never ends from hanging the test. A result equal to the
        // limit can mean that the queue is still busy.
        while (root.GetFirstSubAction() != nullptr && steps < maxSteps)
        {
            root.Step(dt);
            ++steps;
        }
        return steps;
    }

    FakeBody m_body;
};

TEST_F(ComponentActionsTest, AlignPlacesByTheWindowAndAZeroWidthWindowIsAStep)
{
    struct Case
    {
        const char* label;
        float time;
        float windowStart;
        float windowEnd;
        int stepsToLook; // the mover's x after this many steps
        float x;
        int totalSteps;
    };
    // One second is thirty steps of 1/30, so 15 steps cover half the way and reach x = 5. The last
    // two rows arrive at once but still use up the whole second, which shows that the window
    // shapes the move and not the length of the action.
    const Case cases[] = {
        {"time 0: placed and done in the first step", 0.0f, 0.0f, 1.0f, 1, 10.0f, 1},
        {"one second: half way after 15 steps", 1.0f, 0.0f, 1.0f, 15, 5.0f, 31},
        {"zero-width window: the whole move at the first step", 1.0f, 0.0f, 0.0f, 1, 10.0f, 31},
        {"negative window (-1, 0) jumps at once", 1.0f, -1.0f, 0.0f, 1, 10.0f, 31},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Entity* mover = MakeMover(nullptr, vec3());
        AlignAction* align = new AlignAction(vec3(10.0f, 0.0f, 0.0f), nullptr, c.time);
        align->SetWindow(c.windowStart, c.windowEnd);
        Action& root = Queue(mover, align);
        const int looked = Run(root, c.stepsToLook);
        EXPECT_EQ(looked, c.stepsToLook);
        EXPECT_NEAR(mover->GetTransform()->GetWorldPosition().x, c.x, 1e-4f);
        // The second Run continues the same queue, so the steps already taken are added to get the
        // total.
        EXPECT_NEAR(looked + Run(root, 100), c.totalSteps, 1); // the sleep may end a step early by rounding
        EXPECT_NEAR(mover->GetTransform()->GetWorldPosition().x, 10.0f, 1e-5f);
    }
}

TEST_F(ComponentActionsTest, AlignFollowsAJointFailsWhenTheTargetGoesAndDrivesCharacters)
{
    Entity* skeleton = MakeMover("SkelTarget", vec3(0.0f, 0.0f, 4.0f));
    Entity* mover = MakeMover(nullptr, vec3());
    Action& root = Queue(mover, new AlignAction(skeleton, Name::Intern("Hand"), 0.0f));
    EXPECT_EQ(Run(root, 5), 1);
    // The skeleton's (0, 0, 4) plus the joint's height of 2. The owner's own position plays no
    // part.
    EXPECT_EQ(mover->GetTransform()->GetWorldPosition(), vec3(0.0f, 2.0f, 4.0f));

    Entity* target = MakeMover(nullptr, vec3(3.0f, 0.0f, 0.0f));
    Entity* follower = MakeMover(nullptr, vec3());
    // An empty joint name follows the target's own transform.
    AlignAction* follow = new AlignAction(target, Name(), 1.0f);
    Action& followRoot = Queue(follower, follow);
    // Ten steps are a third of a second, so the one-second move is still under way when the target
    // goes.
    Run(followRoot, 10);
    const vec3 halfWay = follower->GetTransform()->GetWorldPosition();
    EXPECT_GT(halfWay.x, 0.0f);
    target->Destroy();
    m_world->FlushPendingDestroys();
    followRoot.Step(1.0f / 30.0f);
    EXPECT_EQ(followRoot.GetFirstSubAction(), nullptr); // failed and removed
    // The failing step must not move the follower; it stays where the last good step put it.
    EXPECT_EQ(follower->GetTransform()->GetWorldPosition(), halfWay);

    // A driven physics character is pushed by velocity; anything else is placed.
    Entity* character = MakeMover(nullptr, vec3());
    m_body.characters.push_back(character->GetTransform());
    AlignAction* drive = new AlignAction(vec3(1.0f, 0.0f, 0.0f), nullptr, 0.0f);
    drive->SetDrivePhysicsCharacter(true);
    Run(Queue(character, drive), 3);
    // The position stays put because the action only handed a velocity to the body.
    EXPECT_EQ(character->GetTransform()->GetWorldPosition(), vec3());
    // Placed and snapped: twice the distance times the mass times the steps per second.
    EXPECT_NEAR(m_body.pushed.x, 2.0f * 2.0f / m_world->GetPeriod(), 1e-2f);
}

TEST_F(ComponentActionsTest, PlayAnimEndsAfterItsLoopsOrItsDurationAndFailsWithoutASkeleton)
{
    Entity* skeletal = MakeMover("SkelActor", vec3());
    PlayAnimAction* play = new PlayAnimAction(RsRef<AnimResource>(RsHandle::FromRow(4)), 3, 7);
    Action& root = Queue(skeletal, play);
    // The listener exists only after the action has started its playback, so the queue is stepped
    // before the loops are acted out.
    Run(root, 2);
    ASSERT_NE(m_body.listener, nullptr);
    EXPECT_TRUE(m_body.listener->OnPlaybackLooped());
    EXPECT_TRUE(m_body.listener->OnPlaybackLooped());
    EXPECT_FALSE(m_body.listener->OnPlaybackLooped()); // the third loop ends it
    // The refused third loop has finished the action, and one more step takes it off the queue.
    EXPECT_EQ(Run(root, 5), 1);
    const std::vector<std::string> looped = {"play-looping", "release-stop"};
    EXPECT_EQ(m_body.calls, looped);

    m_body.calls.clear();
    // With -1 loops the animation has no end of its own, so the duration decides.
    PlayAnimAction* timed = new PlayAnimAction(RsRef<AnimResource>(RsHandle::FromRow(4)), -1, 7);
    timed->SetDuration(0.09f);
    // Two steps reach 0.067 seconds and the third reaches 0.1, which passes 0.09.
    EXPECT_EQ(Run(Queue(skeletal, timed), 10), 3);
    // Running out of time fades the animation, whereas running out of loops releases it.
    const std::vector<std::string> faded = {"play-looping", "fade"};
    EXPECT_EQ(m_body.calls, faded);

    m_body.calls.clear();
    Entity* plain = MakeMover(nullptr, vec3());
    Action& plainRoot = Queue(plain, new PlayAnimAction(RsRef<AnimResource>(RsHandle::FromRow(4)), 1, 7));
    EXPECT_EQ(Run(plainRoot, 10), 1);
    EXPECT_EQ(plainRoot.GetStatus(), kActionFailed);
    // The missing skeleton is noticed before playback, so the body was never asked to play.
    EXPECT_TRUE(m_body.calls.empty());
}

TEST_F(ComponentActionsTest, AttachWaitsItsDelayAndDetachKeepsTheWorldPlacement)
{
    Entity* parent = MakeMover("SkelParent", vec3(5.0f, 0.0f, 0.0f));
    Entity* child = MakeMover(nullptr, vec3());
    m_body.characters.push_back(child->GetTransform());
    AttachAction* attach = new AttachAction(parent, Name::Intern("Hand"), vec3(0.0f, 0.0f, 1.0f), Euler());
    attach->SetFrameDelay(2);
    Action& root = Queue(child, attach);
    Run(root, 2);
    // The two steps of delay are used up without any change; the third step attaches.
    EXPECT_EQ(child->GetTransform()->GetParent(), nullptr);
    Run(root, 1);
    EXPECT_EQ(child->GetTransform()->GetParent(), parent->GetTransform());
    // The physics character is made static before it gets a parent.
    const std::vector<std::string> attached = {"static", "attach-joint"};
    EXPECT_EQ(m_body.calls, attached);

    // An unknown joint puts it under the parent's transform.
    Entity* other = MakeMover(nullptr, vec3());
    Run(Queue(other, new AttachAction(parent, Name::Intern("Tail"), vec3(), Euler())), 3);
    EXPECT_EQ(other->GetTransform()->GetParent(), parent->GetTransform());
    // The offset is zero, so the child lands exactly on the parent, without the joint's height.
    EXPECT_EQ(other->GetTransform()->GetWorldPosition(), vec3(5.0f, 0.0f, 0.0f));

    // Detaching a plain transform only re-parents it, keeping position and rotation.
    const quat tilted = quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), 30.0f);
    other->GetTransform()->SetWorldRotation(tilted);
    Run(Queue(other, new DetachAction(Name())), 3);
    EXPECT_EQ(other->GetTransform()->GetParent(), nullptr);
    EXPECT_EQ(other->GetTransform()->GetWorldPosition(), vec3(5.0f, 0.0f, 0.0f));
    // The tilt was set as a world rotation while attached, and leaving the parent must not alter
    // it.
    EXPECT_NEAR(quat::Dot(other->GetTransform()->GetWorldRotation(), tilted), 1.0f, 1e-5f);

    // A character falls and stands upright with its heading.
    m_body.calls.clear();
    // The tilt is applied first and the heading after it, so before the detach the Z axis points
    // along x by about 0.87 and down by 0.5.
    child->GetTransform()->SetWorldRotation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f) * tilted);
    Run(Queue(child, new DetachAction(Name())), 3);
    EXPECT_EQ(m_body.calls, std::vector<std::string>{"falling"});
    // Standing upright removes the downward part and leaves the heading of 90 degrees, which is
    // +X.
    EXPECT_NEAR(child->GetTransform()->GetWorldZAxis().x, 1.0f, 1e-4f);
    EXPECT_NEAR(child->GetTransform()->GetWorldZAxis().y, 0.0f, 1e-4f);

    // Without a transform the component actions fail at once.
    Entity* bare = MakeEntity();
    Action& bareRoot = Queue(bare, new AttachAction(parent, Name(), vec3(), Euler()));
    EXPECT_EQ(Run(bareRoot, 5), 1);
    EXPECT_EQ(bareRoot.GetStatus(), kActionFailed);
    // Nor is anything put under a parent without one: the owner stays where it is.
    Entity* placed = MakeMover(nullptr, vec3(3.0f, 0.0f, 0.0f));
    // The offset of one unit would show in the position if the owner were placed in spite of the
    // failure.
    Action& placedRoot = Queue(placed, new AttachAction(bare, Name(), vec3(0.0f, 1.0f, 0.0f), Euler()));
    EXPECT_EQ(Run(placedRoot, 5), 1);
    EXPECT_EQ(placedRoot.GetStatus(), kActionFailed);
    EXPECT_EQ(placed->GetTransform()->GetWorldPosition(), vec3(3.0f, 0.0f, 0.0f));
}

TEST_F(ComponentActionsTest, WaitForComponentFollowsTheOtherQueue)
{
    Entity* busy = MakeMover(nullptr, vec3());
    Action& busyRoot = Queue(busy, new SleepAction(0.09f));
    Entity* waiter = MakeMover(nullptr, vec3());
    // The component is found by its class name; it is the probe that Queue added to the busy
    // entity.
    Action& waitRoot = Queue(waiter, new WaitForComponentAction(busy, Name::Intern("CoProbe")));
    int steps = 0;
    while (waitRoot.GetFirstSubAction() != nullptr && steps < 10)
    {
        // The busy queue steps first, so the waiter sees it empty within the same pass. In the
        // other order it would notice one pass later.
        busyRoot.Step(1.0f / 30.0f);
        waitRoot.Step(1.0f / 30.0f);
        ++steps;
    }
    // The sleep of 0.09 seconds ends in the third step, at 0.1 seconds, and the wait ends with it.
    EXPECT_EQ(steps, 3);
    EXPECT_NE(waitRoot.GetStatus(), kActionFailed);

    // A class name that matches nothing makes the wait fail instead of holding up the queue for
    // good.
    Action& noClass = Queue(waiter, new WaitForComponentAction(busy, Name::Intern("CoNothing")));
    Run(noClass, 2);
    EXPECT_EQ(noClass.GetStatus(), kActionFailed);
}
} // namespace
