/*
 * Tests the commands that steer an actor: looking at a target, walking to a point, holding still,
 * and switching sound or simulation. The real navigation layer is replaced by a recorder that
 * writes each stop, move, path and scripted-move request into one string, so a test can compare
 * the requests and their order in a single check. A traversal is stepped by hand: the actor's
 * action queue runs first, then the command, until an end message reports the walk as over.
 * Changes such as focus entries or an added navigation component are checked again after the
 * command is deleted.
 */
#include "cutscene/commands/CcActorBehaviour.h"
#include "sim/Action.h"
#include "sim/CoActionQueue.h"
#include "sim/CoLocomotion.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/NavigationRequests.h"
#include "sim/SleepAction.h"
#include "sim/StateMachine.h"
#include "tests/cutscene/CutsceneWorldFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// A locomotion with a fixed top speed.
class CoCutsceneWalker final : public CoLocomotion
{
    QUILL_RTTI(CoCutsceneWalker)
public:
    CoCutsceneWalker() : CoLocomotion(180.0f) {}
    // Scales linearly, so a scale of 0.5 gives a top speed of 2.
    float GetMaxSpeed(float scale) const override { return 4.0f * scale; }
};
QUILL_RTTI_DEFINE(CoCutsceneWalker, CoLocomotion, MemoryTag::Object, RTTICreate<CoCutsceneWalker>, nullptr, nullptr)

// What a traversal asks of the navigation layer; an entity can navigate once it has one.
class CoCutsceneNavigation final : public Component
{
    QUILL_RTTI(CoCutsceneNavigation)
public:
    bool scriptedMove = false;
};
// The create function in this entry lets the component be made from its class alone, which is what
// the traversal gets from GetNavigationClass.
QUILL_RTTI_DEFINE(CoCutsceneNavigation, Component, MemoryTag::Object, RTTICreate<CoCutsceneNavigation>, nullptr,
                  nullptr)

// Stands for the navigation layer's end message.
class CutsceneNavigationEnd final : public Message
{
    QUILL_RTTI(CutsceneNavigationEnd)
};
QUILL_RTTI_DEFINE(CutsceneNavigationEnd, Message, MemoryTag::Object, RTTICreate<CutsceneNavigationEnd>, nullptr,
                  nullptr)

namespace
{
// Records each request as text; `available` false stands for a game without navigation.
class RecordingNavigation final : public INavigationRequests
{
public:
    // Having the component is the whole test, so an actor starts to count as navigable the moment
    // one is added to it. A null entity answers false.
    bool HasNavigation(Entity* entity) override { return entity && entity->GetComponent<CoCutsceneNavigation>(); }
    bool IsPathFindingDisabled() override { return false; }
    void Stop(Entity*) override { log += "stop; "; }
    void MoveToPoint(Entity*, const vec3&, float, float, bool, bool, bool) override { log += "move; "; }
    void MoveToEntity(Entity*, Entity*, const vec3&, bool, float, float, bool, bool) override { log += "move; "; }
    void PathToPoint(Entity*, const vec3& point, float tolerance, float inner) override
    {
        // %g drops trailing zeros, so 11.0f is logged as 11 and 0.02f as 0.02, the form the
        // expected strings use. A text longer than the buffer would be cut off, not overrun it.
        char text[96];
        std::snprintf(text, sizeof text, "path (%g, %g, %g) %g/%g; ", double(point.x), double(point.y),
                      double(point.z), double(tolerance), double(inner));
        log += text;
    }
    void PathToEntity(Entity*, Entity*, const vec3&, bool, float, float, bool) override { log += "path-entity; "; }
    void FollowEntity(Entity*, Entity*, const vec3&, bool, float, float, bool) override { log += "follow; "; }
    bool ReadNavigationEnd(const Message& message, s32& result) override
    {
        result = 0;
        return DynamicCast<const CutsceneNavigationEnd>(&message) != nullptr;
    }
    // A null class tells the command that there is nothing it could add to an actor without
    // navigation.
    const RTTIType* GetNavigationClass() override { return available ? CoCutsceneNavigation::StaticType() : nullptr; }
    void SetScriptedMove(Entity* entity, bool on) override
    {
        // The request is logged even for an entity without the component, so the log shows what
        // was asked and the flag shows what took effect.
        if (auto* navigation = entity->GetComponent<CoCutsceneNavigation>())
            navigation->scriptedMove = on;
        log += on ? "scripted; " : "unscripted; ";
    }

    std::string log;
    bool available = true;
};

class ActorBehaviourTest : public CutsceneWorldTest
{
protected:
    void SetUp() override
    {
        CutsceneWorldTest::SetUp();
        CutsceneHelpers::Set(&m_helpers);
        m_hero = MakeEntity("hero", true);
        m_walker = new CoCutsceneWalker();
        m_hero->AddComponent(m_walker);
        m_target = MakeEntity("target", true);
    }
    void TearDown() override
    {
        CutsceneHelpers::Set(nullptr);
        CutsceneWorldTest::TearDown();
    }
    // Returns the command with its own type, so a test can create, start and store it in one
    // expression. The caller still has to delete it.
    template <class C>
    static C* Started(C* command, bool skipped = false)
    {
        command->SetSkipped(skipped);
        command->Start();
        command->SetStarted(true);
        return command;
    }
    static CcActorLookAt* LookAt(bool currentShotOnly)
    {
        auto* look = new CcActorLookAt();
        look->ActorName = Name::Intern("hero");
        look->LookAtActor = Name::Intern("target");
        look->CurrentShotOnly = currentShotOnly;
        return look;
    }
    // Entries carry an active flag, so the ended ones are passed over; the length of the list
    // would not tell how many look-ats are still at work.
    s32 ActiveFocusEntries() const
    {
        s32 active = 0;
        for (const CoLocomotion::FocusEntry& entry : m_walker->GetFocusEntries())
            active += entry.active ? 1 : 0;
        return active;
    }

    CutsceneHelpers m_helpers;
    Entity* m_hero = nullptr;
    Entity* m_target = nullptr;
    CoCutsceneWalker* m_walker = nullptr;
};

TEST_F(ActorBehaviourTest, TwoLookAtsOfEqualPriorityFollowTheLowerIndexAndEndWithShotOrInstance)
{
    CcActorLookAt* whole = Started(LookAt(false));
    CcActorLookAt* shot = Started(LookAt(true));
    ASSERT_EQ(ActiveFocusEntries(), 2);
    for (const CoLocomotion::FocusEntry& entry : m_walker->GetFocusEntries())
        if (entry.active)
        {
            EXPECT_EQ(entry.priority, CcActorLookAt::kPriority);
            EXPECT_EQ(entry.channels, CcActorLookAt::kLookAtChannel);
        }
    m_walker->SelectFocus();
    // Finds the first active entry; the loop ends as soon as lower is no longer -1. With entries 0
    // and 1 active it gives 0, the one that must win when priorities are equal.
    s32 lower = -1;
    for (u32 i = 0; i < m_walker->GetFocusEntries().Count() && lower < 0; ++i)
        lower = m_walker->GetFocusEntries()[i].active ? s32(i) : -1;
    EXPECT_EQ(m_walker->GetFocusSelection(CcActorLookAt::kLookAtChannel), lower);

    // Both commands hear of the shot's end, but the whole-instance one keeps its entry until it is
    // deleted. The deletion of the other must then leave the remaining entry alone.
    whole->OnShotEnd();
    shot->OnShotEnd();
    EXPECT_EQ(ActiveFocusEntries(), 1); // only the current-shot one ended
    delete shot;
    delete whole;
    EXPECT_EQ(ActiveFocusEntries(), 0);
}

class ActorTraverseTest : public ActorBehaviourTest
{
protected:
    void SetUp() override
    {
        ActorBehaviourTest::SetUp();
        NavigationRequests::Set(&m_navigation);
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp, so the recorder is out of reach before the base
        // fixture takes its world down.
        NavigationRequests::Set(nullptr);
        ActorBehaviourTest::TearDown();
    }
    CcActorTraverse* Traverse(const vec3& position)
    {
        auto* traverse = new CcActorTraverse();
        traverse->ActorName = Name::Intern("hero");
        traverse->Position = position;
        return Started(traverse);
    }
    // One step of the actor's queue as the world runs it, then the command's update.
    void Step(CcActorTraverse* traverse, float dt)
    {
        // The queue may be missing, since the command adds one where the actor has none. It runs
        // before the command so that an action ending in this step is seen by the update of the
        // same step.
        if (auto* queue = m_hero->GetComponent<CoActionQueue>())
        {
            queue->Tick(dt);
            queue->GetStateMachine()->Update(dt);
        }
        traverse->Update(dt);
    }

    RecordingNavigation m_navigation;
};

TEST_F(ActorTraverseTest, AnActorWithoutNavigationIsGivenOneAndWalksOnceEveryQueuedActionEnds)
{
    // The traversal's position is relative to the cutscene's origin: (10, 0, 0) plus (1, 0, 2) is
    // the (11, 0, 2) expected in the path request.
    m_cutscene.SetOriginPosition(vec3(10.0f, 0.0f, 0.0f));
    auto* queue = new CoActionQueue();
    m_hero->AddComponent(queue);
    static_cast<ComponentState*>(queue->GetStateMachine()->GetCurrentState())->AddAction(new SleepAction(0.5f));

    CcActorTraverse* traverse = Traverse(vec3(1.0f, 0.0f, 2.0f));
    ASSERT_NE(m_hero->GetComponent<CoCutsceneNavigation>(), nullptr);
    EXPECT_TRUE(m_hero->GetComponent<CoCutsceneNavigation>()->scriptedMove);
    EXPECT_EQ(m_navigation.log, "scripted; "); // queued only: nothing walks in the start
    EXPECT_FALSE(traverse->IsDone());

    m_navigation.log.clear();
    // 30 steps make 1 s, well past the sleep of 0.5 s. The log was cleared before, so what it
    // holds afterwards was asked for in these steps.
    for (int i = 0; i < 30; ++i) // the earlier sleep runs first, then the walk begins
        Step(traverse, 1.0f / 30.0f);
    EXPECT_EQ(m_navigation.log, "stop; path (11, 0, 2) 0.02/0; ");
    EXPECT_FALSE(traverse->IsDone());

    m_navigation.log.clear();
    // The walk does not end by distance here, because the recorder moves nobody; the end message
    // is what finishes it. A few steps are allowed for that to pass through the queue to the
    // command.
    Message::Deliver(new CutsceneNavigationEnd(), *m_hero);
    for (int i = 0; i < 3 && !traverse->IsDone(); ++i)
        Step(traverse, 1.0f / 30.0f);
    EXPECT_TRUE(traverse->IsDone());
    EXPECT_EQ(m_navigation.log, "stop; unscripted; ");
    EXPECT_FALSE(m_hero->GetComponent<CoCutsceneNavigation>()->scriptedMove);

    delete traverse; // the navigation it added goes; the queue was the actor's own
    // Removed components are destroyed later, in a batch, so the batch is run before the actor is
    // asked again.
    Component::FlushPendingDestroys();
    EXPECT_EQ(m_hero->GetComponent<CoCutsceneNavigation>(), nullptr);
    EXPECT_NE(m_hero->GetComponent<CoActionQueue>(), nullptr);
}

TEST_F(ActorTraverseTest, WithoutAnActorOrAnyNavigationTheTraversalIsDoneAtOnceAndALostActorEndsIt)
{
    auto* nobody = new CcActorTraverse();
    nobody->ActorName = Name::Intern("nobody");
    Started(nobody);
    EXPECT_TRUE(nobody->IsDone());

    m_navigation.available = false;
    CcActorTraverse* traverse = Traverse(vec3(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(traverse->IsDone());
    // The command gives up before it touches the actor: no queue is added and no request is sent.
    EXPECT_EQ(m_hero->GetComponent<CoActionQueue>(), nullptr);
    EXPECT_EQ(m_navigation.log, "");
    delete traverse;
    delete nobody;

    // An actor that goes while it walks ends the walk.
    m_navigation.available = true;
    CcActorTraverse* lost = Traverse(vec3(1.0f, 0.0f, 0.0f));
    ASSERT_FALSE(lost->IsDone());
    m_hero->Destroy();
    // Update is called directly because Step would go through m_hero, which has just been
    // destroyed.
    lost->Update(1.0f / 30.0f);
    EXPECT_TRUE(lost->IsDone());
    delete lost;
}

TEST_F(ActorBehaviourTest, DisablingTheControllerHoldsTheActorStillUnlessItStaysInInteractions)
{
    auto* stay = new CcActorDisableController();
    stay->ActorName = Name::Intern("hero");
    stay->StayInInteractions = true;
    Started(stay);
    // Staying in interactions makes no change to the actor, yet the command remains active just as
    // the holding one does. Its count shows that the single change comes from the hold.
    EXPECT_EQ(stay->GetChangeCount(), 0u);
    EXPECT_FALSE(stay->IsDone());

    auto* hold = new CcActorDisableController();
    hold->ActorName = Name::Intern("hero");
    Started(hold);
    EXPECT_EQ(hold->GetChangeCount(), 1u); // the locomotion's focus removal
    EXPECT_FALSE(hold->IsDone());
    delete hold;
    delete stay;
}

TEST_F(ActorBehaviourTest, ASkippedCutsceneChangesNoSimulationAndStartsNoSound)
{
    auto* weight = new CcActorSetSimulationWeight();
    weight->ActorName = Name::Intern("hero");
    weight->BaseJoint = Name::Intern("Head");
    Started(weight, true);
    auto* sound = new CcActorPlaySound();
    sound->ActorName = Name::Intern("hero");
    sound->CueName = Name::Intern("Demo/Footstep");
    Started(sound, true);
    EXPECT_TRUE(sound->IsDone());
    // Not skipped, unlike the two above: it is done at once because it finds no simulation on the
    // actor. The weight command is likewise started and deleted on an actor without simulation.
    auto* toggle = new CcActorToggleSimulation(); // an actor without simulation: nothing to switch
    toggle->ActorName = Name::Intern("hero");
    Started(toggle);
    EXPECT_TRUE(toggle->IsDone());
    delete toggle;
    delete sound;
    delete weight;
}
} // namespace
