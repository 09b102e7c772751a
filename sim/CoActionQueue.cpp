/*
 * Attaching the component gives it a state machine sitting in the Default state, whose root action
 * then holds whatever is queued. HasActions reads that same root action to tell whether work is
 * left.
 */
#include "sim/CoActionQueue.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/StateMachine.h"

QUILL_RTTI_DEFINE(CoActionQueue, Component, MemoryTag::Object, RTTICreate<CoActionQueue>,
                  &CoActionQueue::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoActionQueue::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoActionQueue::Default, CoActionQueue::BaseState, MemoryTag::Entity,
                  RTTICreate<CoActionQueue::Default>, nullptr, nullptr)

void CoActionQueue::DeclareAttributes(AttributeArray& list)
{
    list.Add(new AccessorAttribute<bool, CoActionQueue>("HasActions", true, &CoActionQueue::HasActions, nullptr));
}

void CoActionQueue::OnAttached()
{
    StateMachine* machine = GetOrCreateStateMachine();
    const Name defaultName = Default::StaticType()->GetName();
    // Looking the state up first keeps a repeated attach from adding a second Default.
    LW::State* state = machine->FindState(defaultName);
    if (state == nullptr)
    {
        state = StateMachine::CreateState(defaultName);
        // With no state to enter, the machine keeps its settings and its current state.
        if (state == nullptr)
            return;
        machine->AddState(state);
    }
    machine->SetPeriod(0.0f);
    machine->SetTimedReevaluation(false);
    machine->SetSwitchPending(false);
    machine->ChangeState(state);
}

bool CoActionQueue::HasActions() const
{
    StateMachine* machine = GetStateMachine();
    // A machine that has not entered a state counts as having no actions, whatever its root action
    // holds.
    if (machine == nullptr || machine->GetCurrentState() == nullptr)
        return false;
    // Only the first sub-action decides: if it is destroyed the answer is false, even with others
    // behind it.
    const Action* first = machine->GetRootAction().GetFirstSubAction();
    return first != nullptr && first->GetStatus() != kActionDestroyed;
}
