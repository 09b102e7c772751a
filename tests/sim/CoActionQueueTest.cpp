/*
 * Follows state machines through their owners: a queue component attached to an entity, and a bare
 * probe component that gets its states by hand. States are created by their reflected names,
 * handed over with SetStates and entered with ChangeState. Actions added to the current state
 * advance with the world's tick. The last test checks the hooks that convert between entities,
 * reflected objects and handles.
 */
#include "reflection/EntityLookup.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoActionQueue.h"
#include "sim/SimRegistration.h"
#include "sim/StateMachine.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

namespace
{
// Succeeds on its second tick. The count of live instances lets a test see that a finished action
// was deleted, without touching the freed pointer.
class CountedAction final : public Action
{
public:
    CountedAction() { ++s_live; }
    ~CountedAction() override { --s_live; }
    s32 Tick(float) override { return ++ticks >= 2 ? kActionSucceeded : kActionInProgress; }
    static inline int s_live = 0;
    int ticks = 0;
};

class CoActionQueueTest : public SimFixture
{
protected:
    void SetUp() override
    {
        // This runs before each test, so Register has to bear repeated calls in one process.
        SimRegistration::Register();
        SimFixture::SetUp();
    }
};

TEST_F(CoActionQueueTest, RunsQueuedActionsInTheWorldsTick)
{
    Entity* entity = MakeEntity();
    CoActionQueue* queue = new CoActionQueue;
    entity->AddComponent(queue);
    // Attaching was enough to create the machine and enter Default; the test makes no ChangeState
    // call.
    StateMachine* machine = queue->GetStateMachine();
    ASSERT_NE(machine, nullptr);
    ASSERT_NE(machine->GetCurrentState(), nullptr);
    EXPECT_EQ(machine->GetCurrentState()->GetType(), CoActionQueue::Default::StaticType());
    EXPECT_STREQ(CoActionQueue::Default::StaticType()->GetNameText(), "CoActionQueue::Default");
    EXPECT_FALSE(queue->HasActions());

    // AddAction is reached through ComponentState, and static_cast checks nothing at run time; the
    // type comparison above is what backs this cast.
    auto* state = static_cast<ComponentState*>(machine->GetCurrentState());
    state->AddAction(new CountedAction);
    EXPECT_TRUE(queue->HasActions());
    for (int i = 0; i < 2; ++i)
    {
        // One full period in the accumulator lets the next Tick run a simulation step. The action
        // needs two, hence two rounds.
        m_world->SetAccumulator(m_world->GetPeriod());
        m_world->Tick();
    }
    EXPECT_FALSE(queue->HasActions());
    // The test never deletes the action, so a count of 0 shows that the machine's side owned it
    // and freed it.
    EXPECT_EQ(CountedAction::s_live, 0);

    // Attaching again keeps the one Default state.
    entity->RemoveComponent(queue);
    // Removal leaves the component alive, so the same pointer can be attached again.
    entity->AddComponent(queue);
    EXPECT_EQ(queue->GetStateMachine()->GetStates().Count(), 1u);
}

TEST_F(CoActionQueueTest, SettingTheSameStatesAgainKeepsThemAlive)
{
    CoProbe probe;
    Array<LW::State*> states;
    states.Add(StateMachine::CreateState(Name::Intern("CoActionQueue::Default")));
    states.Add(StateMachine::CreateState(Name::Intern("CoActionQueue::Default")));
    ASSERT_NE(states[0], nullptr);
    EXPECT_EQ(StateMachine::CreateState(Name::Intern("CoActionQueue::BaseState")), nullptr); // abstract
    EXPECT_EQ(StateMachine::CreateState(Name::Intern("CoTransform")), nullptr);             // not a state
    probe.SetStates(states);
    probe.GetStateMachine()->ChangeState(states[0]);
    EXPECT_EQ(probe.GetCurrentStateValue(), states[0]);

    Array<LW::State*> again = probe.GetStates(); // a script reads the states and sets them back
    again.RemoveAt(1);
    // The machine held two states with the first one current. Setting only the first deletes the
    // second, so states[1] dangles from here on and only states[0] may be used. The kept state is
    // no longer current and needs a new ChangeState to run again.
    probe.SetStates(again); // the left-out state is deleted, the kept one stays valid
    ASSERT_EQ(probe.GetStates().Count(), 1u);
    EXPECT_EQ(probe.GetStates()[0], states[0]);
    EXPECT_EQ(probe.GetCurrentStateValue(), nullptr); // the current state was exited
    EXPECT_EQ(states[0]->GetStateMachine(), probe.GetStateMachine());
}

// "CurrentState" is read through its getter: the machine's current state, null without a machine
// or a state, and never written.
TEST_F(CoActionQueueTest, TheCurrentStateAttributeReadsTheMachine)
{
    CoProbe probe;
    const Attribute* attribute = CoProbe::StaticType()->FindAttribute(Name::Intern("CurrentState"));
    ASSERT_NE(attribute, nullptr);
    EXPECT_NE(attribute->GetFlags() & kAttrReadOnly, 0u);
    EXPECT_EQ(attribute->GetFlags() & kAttrWritten, 0u);
    const auto* typed = dynamic_cast<const TypedAttribute<LW::State*>*>(attribute);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetValue(&probe), nullptr); // no machine
    EXPECT_EQ(probe.GetCurrentStateValue(), nullptr);

    Array<LW::State*> states;
    states.Add(StateMachine::CreateState(Name::Intern("CoActionQueue::Default")));
    // Setting states gives the probe its machine but enters none of them.
    probe.SetStates(states);
    EXPECT_EQ(typed->GetValue(&probe), nullptr); // a machine without a current state
    probe.GetStateMachine()->ChangeState(states[0]);
    EXPECT_EQ(typed->GetValue(&probe), states[0]);
    EXPECT_EQ(probe.GetCurrentStateValue(), states[0]);
}

TEST_F(CoActionQueueTest, ReflectionReachesEntitiesThroughTheInstalledHooks)
{
    Entity* entity = MakeEntity();
    EXPECT_EQ(EntityLookup::AsObject(entity), static_cast<RTTIObject*>(entity));
    EXPECT_EQ(EntityLookup::FromObject(entity), entity);
    CoProbe probe;
    // A component is a reflected object too, but not an entity, so the lookup gives null instead
    // of a wrong cast.
    EXPECT_EQ(EntityLookup::FromObject(&probe), nullptr);
    EntityRef handle;
    EntityRef::FromObject(entity, handle);
    EXPECT_EQ(handle.Index(), entity->GetHandle());
}
} // namespace
