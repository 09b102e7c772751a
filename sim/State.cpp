/*
 * Gives states their reflection entry and allocator, and lets a component's state queue work on
 * the root action of the machine it is attached to.
 */
#include "sim/State.h"

#include "sim/Action.h"
#include "sim/StateMachine.h"

namespace LW
{
QUILL_RTTI_DEFINE(State, RTTIObject, MemoryTag::Entity, RTTICreate<State>, nullptr, nullptr)

void* State::operator new(size_t size)
{
    return Action::Allocate(size);
}
} // namespace LW

void ComponentState::AddAction(Action* action)
{
    // The state must already be attached to a machine, and the owner is set before the action
    // joins the queue.
    StateMachine* machine = GetStateMachine();
    action->SetOwner(machine->GetOwner());
    Action::AddSubAction(&machine->GetRootAction(), action);
}

bool ComponentState::HasActions() const
{
    StateMachine* machine = GetStateMachine();
    return machine != nullptr && machine->GetRootAction().FirstLiveSubAction() != nullptr;
}

Action* ComponentState::GetCurrentAction() const
{
    StateMachine* machine = GetStateMachine();
    return machine != nullptr ? machine->GetRootAction().FirstLiveSubAction() : nullptr;
}
