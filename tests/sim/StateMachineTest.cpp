/*
 * Drives a StateMachine through scoring, switching, locking, action queues and message dispatch,
 * and checks the order in which its hooks run. ScoredState and ScriptedAction give scripted
 * answers and write a line per hook call into the shared SimTest log, which tests clear just
 * before the step they compare. The fixture makes a CoProbe owner with its machine for the tests,
 * and its TearDown requires that no ScriptedAction is still alive. Actions are therefore handed to
 * a queue or live on the stack, and a leaked one fails the test that made it.
 */
#include "sim/Action.h"
#include "sim/GameplayMessages.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// States, actions and the listener all write to this one log, so a comparison covers the order
// between objects and not just within one.
void Record(const std::string& line)
{
    SimTest::Log().push_back(line);
}

// A state with a fixed score and exit permission that records its hooks.
class ScoredState final : public ComponentState
{
public:
    ScoredState(const char* name, float score, bool canExit = true) : m_name(name), m_score(score), m_canExit(canExit)
    {
    }
    void OnEnter() override { Record(m_name + ".enter"); }
    void OnExit() override { Record(m_name + ".exit"); }
    void Tick(float) override { Record(m_name + ".tick"); }
    void Think(float) override { Record(m_name + ".think"); }
    float GetScore() override { return m_score; }
    // Read anew on each call, so a test can flip m_canExit on a live state to let a refused switch
    // through later.
    bool CanExit() override { return m_canExit; }
    void OnMessageReceived(Message&) override { Record(m_name + ".message"); }

    std::string m_name;
    float m_score;
    bool m_canExit;
};

// An action that answers a scripted status from Tick and records its life.
class ScriptedAction final : public Action
{
public:
    // An action that keeps running answers in progress from Think as well: it is never done.
    ScriptedAction(const char* name, s32 tickStatus, bool blocking = true, bool propagateFailure = true)
        : m_name(name), m_tickStatus(tickStatus), m_blocking(blocking), m_propagate(propagateFailure)
    {
        // Counts constructions against destructions, which lets tests tell when the machine frees
        // an action, not just when it deactivates it.
        ++s_live;
    }
    ~ScriptedAction() override { --s_live; }
    void OnActivated() override { Record(m_name + ".activated"); }
    void OnDeactivated() override { Record(m_name + ".deactivated"); }
    s32 Tick(float) override
    {
        Record(m_name + ".tick");
        return m_tickStatus;
    }
    s32 Think(float) override
    {
        Record(m_name + ".think");
        // The name "parent" is special: such an action succeeds here even though its Tick answers
        // in progress. The queue table relies on it, since a step that gets as far as the parent's
        // Think then answers kActionSucceeded, while a step held up by a running child answers
        // kActionInProgress.
        return m_tickStatus == kActionInProgress && m_name != "parent" ? kActionInProgress : kActionSucceeded;
    }
    // True passes a child's failure on, so the parent's step fails too; false absorbs it, and
    // m_blocking of the child then decides whether the next one starts in the same step.
    bool OnSubActionFailed(Action*) override { return m_propagate; }
    bool IsBlocking() const override { return m_blocking; }
    void OnMessageReceived(Message&) override { Record(m_name + ".message"); }

    // Shared by the whole test program and never reset, so an action leaked by one test would also
    // upset the counts of later ones.
    static inline int s_live = 0;
    std::string m_name;
    s32 m_tickStatus;
    bool m_blocking;
    bool m_propagate;
};

class StateMachineTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        GameplayMessages::Register();
        m_owner = new CoProbe;
        m_machine = m_owner->GetOrCreateStateMachine();
    }
    void TearDown() override
    {
        // The owner goes before the base fixture is torn down, and the live count is read after
        // both, when nothing should hold an action any more.
        delete m_owner;
        SimFixture::TearDown();
        EXPECT_EQ(ScriptedAction::s_live, 0);
    }

    ScoredState* Add(const char* name, float score, bool canExit = true)
    {
        // The machine takes the state from here; the returned pointer is for comparing and
        // adjusting, and tests do not delete it.
        ScoredState* state = new ScoredState(name, score, canExit);
        m_machine->AddState(state);
        return state;
    }

    CoProbe* m_owner = nullptr;
    StateMachine* m_machine = nullptr;
};

TEST_F(StateMachineTest, ComponentsKeepTheirOwnMachinesAndSerialsAsMachinesComeAndGo)
{
    // Machines are kept beside their components and their entries reused: a component's serial
    // and machine must survive other components' machines being made and deleted.
    std::vector<CoProbe*> components;
    std::vector<u32> serials;
    for (int i = 0; i < 4; ++i)
    {
        components.push_back(new CoProbe);
        serials.push_back(components.back()->GetSerial());
    }
    // Serials are handed out in creation order, so two components made back to back differ by
    // exactly one.
    EXPECT_EQ(serials[1], serials[0] + 1);
    for (CoProbe* component : components)
        EXPECT_EQ(component->GetStateMachine(), nullptr);

    StateMachine* first = components[0]->GetOrCreateStateMachine();
    StateMachine* second = components[1]->GetOrCreateStateMachine();
    delete components[0]; // its entry is free again
    StateMachine* third = components[2]->GetOrCreateStateMachine();
    // The first machine is checked only against null: it is deleted by now, and the third may have
    // been given the same address.
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, third);
    EXPECT_EQ(components[1]->GetStateMachine(), second);
    EXPECT_EQ(components[2]->GetStateMachine(), third);
    EXPECT_EQ(components[2]->GetOrCreateStateMachine(), third);
    EXPECT_EQ(third->GetOwner(), components[2]);
    EXPECT_EQ(components[3]->GetStateMachine(), nullptr);
    // Starts at 1 because component 0 is already deleted. Each serial is read before its component
    // is deleted but after the earlier ones are gone, so the later checks also cover those
    // deletions.
    for (int i = 1; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(components[size_t(i)]->GetSerial(), serials[size_t(i)]);
        delete components[size_t(i)];
    }
}

TEST_F(StateMachineTest, SelectionTakesTheFirstHighestScoreAboveMinusOne)
{
    struct Case
    {
        std::vector<float> scores;
        int chosen; // -1: none
    };
    // In {0.5, 2, 2} index 1 wins: 2 beats 0.5, and the equal score after it does not replace it.
    // A score of -0.5 can still win because it is above -1, while -1 itself is never chosen, so
    // {-1, -1} leaves no current state.
    const Case cases[] = {{{0, 0, -1}, 0}, {{-1, -1}, -1}, {{0.5f, 2, 2}, 1}, {{-0.5f}, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.scores));
        // The cases share one machine, so states left from the previous case would compete in this
        // one.
        m_machine->ClearStates();
        std::vector<ScoredState*> states;
        for (float score : c.scores)
            states.push_back(Add("s", score));
        m_machine->SelectState();
        EXPECT_EQ(m_machine->GetCurrentState(), c.chosen < 0 ? nullptr : states[size_t(c.chosen)]);
    }
}

TEST_F(StateMachineTest, ARefusedExitLeavesTheSwitchPending)
{
    ScoredState* stubborn = Add("stubborn", 0.0f, false);
    m_machine->ChangeState(stubborn);
    ScoredState* better = Add("better", 1.0f);
    // The better state wins with 1 against 0, but the current one refuses to exit, so it stays and
    // the switch is only marked as pending.
    m_machine->SelectState();
    EXPECT_EQ(m_machine->GetCurrentState(), stubborn);
    EXPECT_TRUE(m_machine->IsSwitchPending());

    // A timed selection that fails again still clears the flag.
    m_machine->SetTimedReevaluation(true);
    m_machine->SetPeriod(0.5f);
    m_machine->Update(0.1f);
    EXPECT_FALSE(m_machine->IsSwitchPending());
    // One period less the time of this update: 0.5 - 0.1 = 0.4.
    EXPECT_FLOAT_EQ(m_machine->GetTimer(), 0.4f);

    stubborn->m_canExit = true;
    // Makes a selection due in the next update instead of after the remaining 0.4.
    m_machine->SetTimer(0.0f);
    m_machine->Update(0.1f);
    EXPECT_EQ(m_machine->GetCurrentState(), better);
    EXPECT_FLOAT_EQ(m_machine->GetBestScore(), 1.0f);
}

TEST_F(StateMachineTest, ALockedMachineStillTicks)
{
    ScoredState* idle = Add("idle", 0.0f);
    Add("better", 5.0f);
    m_machine->ChangeState(idle);
    m_machine->SetLocked(true);
    m_machine->SetTimedReevaluation(true);
    static_cast<ComponentState*>(idle)->AddAction(new ScriptedAction("act", kActionInProgress));
    // Drops the "idle.enter" line that ChangeState recorded.
    SimTest::Log().clear();
    m_machine->Update(0.25f);
    EXPECT_EQ(m_machine->GetCurrentState(), idle); // never selects
    // The timer runs on while locked, 0 - 0.25, and no selection refills it with a period.
    EXPECT_FLOAT_EQ(m_machine->GetTimer(), -0.25f);
    // The state ticks before its actions, and a fresh action is activated, ticked and asked to
    // think within a single update.
    const Lines expected = {"idle.tick", "act.activated", "act.tick", "act.think"};
    EXPECT_EQ(SimTest::Log(), expected);
    m_machine->ChangeState(nullptr); // locked: no change
    EXPECT_EQ(m_machine->GetCurrentState(), idle);
}

// Steps of an action queue, as one table: what each step records and answers.
TEST_F(StateMachineTest, ActionQueuesStepAsSpecified)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the builders below can capture nothing and reach the parent
        // only through their argument.
        std::vector<ScriptedAction*> (*build)(Action& parent);
        s32 answer;
        Lines log;
    };
    const Case cases[] = {
        {"chained sub-actions complete within one step, then the parent thinks",
         [](Action& parent) {
             // Success of a frees the queue for b in the same step; with both gone the parent's
             // Think runs and supplies the answer.
             Action::AddSubAction(&parent, new ScriptedAction("a", kActionSucceeded));
             Action::AddSubAction(&parent, new ScriptedAction("b", kActionSucceeded));
             return std::vector<ScriptedAction*>{};
         },
         kActionSucceeded,
         {"a.activated", "a.tick", "a.deactivated", "b.activated", "b.tick", "b.deactivated", "parent.think"}},
        {"a failure propagates by default",
         [](Action& parent) {
             // The parent's step fails at once: b is never activated and the parent does not get
             // to think.
             Action::AddSubAction(&parent, new ScriptedAction("a", kActionFailed));
             Action::AddSubAction(&parent, new ScriptedAction("b", kActionSucceeded));
             return std::vector<ScriptedAction*>{};
         },
         kActionFailed,
         {"a.activated", "a.tick", "a.deactivated"}},
        {"an overridden failure of a blocking sub-action ends the step as done",
         [](Action& parent) {
             // With the failure absorbed the answer is no longer kActionFailed, but a is blocking
             // by default, so b still has to wait for a later step.
             static_cast<ScriptedAction&>(parent).m_propagate = false;
             Action::AddSubAction(&parent, new ScriptedAction("a", kActionFailed));
             Action::AddSubAction(&parent, new ScriptedAction("b", kActionInProgress));
             return std::vector<ScriptedAction*>{};
         },
         kActionSucceeded,
         {"a.activated", "a.tick", "a.deactivated", "parent.think"}},
        {"a non-blocking failure lets the next one start at once",
         [](Action& parent) {
             static_cast<ScriptedAction&>(parent).m_propagate = false;
             // The third argument makes a non-blocking. Its failure does not hold up b, which
             // starts and keeps running, so the parent does not think and the step is in progress.
             Action::AddSubAction(&parent, new ScriptedAction("a", kActionFailed, false));
             Action::AddSubAction(&parent, new ScriptedAction("b", kActionInProgress));
             return std::vector<ScriptedAction*>{};
         },
         kActionInProgress,
         {"a.activated", "a.tick", "a.deactivated", "b.activated", "b.tick", "b.think"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Lives on the stack for one case. Children that never ran, such as b after a failure,
        // must go with it, or the live count in TearDown is off.
        ScriptedAction parent("parent", kActionInProgress);
        c.build(parent);
        SimTest::Log().clear();
        const s32 answer = parent.Step(0.1f);
        EXPECT_EQ(answer, c.answer);
        Lines log;
        for (const std::string& line : SimTest::Log())
        {
            // The parent's own tick is skipped, so its place in the step is not checked here;
            // "parent.think" stays in, as it shows whether the queue ran out.
            if (line != "parent.tick")
                log.push_back(line);
        }
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(StateMachineTest, ChangingStateEndsTheQueuedActions)
{
    ScoredState* first = Add("first", 0.0f);
    ScoredState* second = Add("second", 0.0f);
    m_machine->ChangeState(first);
    ScriptedAction* running = new ScriptedAction("running", kActionInProgress);
    first->AddAction(running);
    first->AddAction(new ScriptedAction("queued1", kActionInProgress));
    first->AddAction(new ScriptedAction("queued2", kActionInProgress));
    EXPECT_EQ(running->GetOwner(), m_owner);
    m_machine->Update(0.1f); // starts the first action
    EXPECT_EQ(ScriptedAction::s_live, 3);

    SimTest::Log().clear();
    m_machine->ChangeState(second);
    // The old state exits before its running action is deactivated, and the new state enters last.
    // The two queued actions record nothing because they were never activated.
    const Lines expected = {"first.exit", "running.deactivated", "second.enter"};
    EXPECT_EQ(SimTest::Log(), expected);
    EXPECT_EQ(ScriptedAction::s_live, 1); // the two waiting ones are gone at once
    // The pointer is still good here because a running action is only marked as destroyed; after
    // the next update it must not be read.
    EXPECT_EQ(running->GetStatus(), kActionDestroyed);
    // The destroyed action that still awaits removal does not count as an action of the new state.
    EXPECT_FALSE(second->HasActions());
    EXPECT_EQ(second->GetCurrentAction(), nullptr);
    m_machine->Update(0.1f); // the next step removes the destroyed one
    EXPECT_EQ(ScriptedAction::s_live, 0);
}

// Messages reach the listeners (a copy), then each component, its current state, the root action
// and the chain of running first sub-actions.
class RecordingListener final : public MessageListener
{
public:
    void OnListenerNotify(u32, void*) override {}
    void OnMessageReceived(Message&) override { Record("listener.message"); }
};

TEST_F(StateMachineTest, MessagesAreDispatchedInOrder)
{
    Entity* entity = MakeEntity();
    RecordingListener listener;
    entity->AddMessageListener(&listener);
    entity->AddMessageListener(&listener); // once only
    CoProbe* probe = new CoProbe;
    entity->AddComponent(probe);
    StateMachine* machine = probe->GetOrCreateStateMachine();
    ScoredState* state = new ScoredState("state", 0.0f);
    machine->AddState(state);
    machine->ChangeState(state);
    ScriptedAction* outer = new ScriptedAction("outer", kActionInProgress);
    state->AddAction(outer);
    Action::AddSubAction(outer, new ScriptedAction("inner", kActionInProgress));
    // Queued behind inner and so never started, which is why it must be missing from the expected
    // lines.
    Action::AddSubAction(outer, new ScriptedAction("waiting", kActionInProgress));
    machine->Update(0.1f); // outer and inner are running now
    entity->AddComponent(new CoSecondProbe);

    SimTest::Log().clear();
    Message* message = static_cast<Message*>(RTTIType::FindByName(Name::Intern("DummyMessage"))->CreateInstance());
    ASSERT_NE(message, nullptr);
    Message::Deliver(message, *entity);
    // The listener appears once although it was added twice, and the message then travels inward
    // from the component to the innermost running action.
    const Lines expected = {"listener.message", "CoProbe.message", "state.message", "outer.message",
                            "inner.message"};
    EXPECT_EQ(SimTest::Log(), expected);
    // The listener is a local of this test, while the entity lives on, so it has to be taken off
    // before it goes out of scope.
    entity->RemoveMessageListener(&listener);
}
} // namespace
