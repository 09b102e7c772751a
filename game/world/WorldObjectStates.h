#pragma once

#include "core/Name.h"
#include "sim/Component.h"
#include "sim/StateMachine.h"

// The state handling the world objects share: their states are made by class name when missing,
// and they move between them only by forced switches.
namespace WorldObjectStates
{
// Makes the machine and adds a state of each named class it does not hold yet, in order.
template <size_t N>
void Ensure(Component& component, const char* const (&names)[N])
{
    StateMachine* machine = component.GetOrCreateStateMachine();
    for (const char* name : names)
    {
        const Name className = Name::Intern(name);
        if (machine->FindState(className) == nullptr)
            if (LW::State* state = StateMachine::CreateState(className))
                machine->AddState(state);
    }
}

// Clears the pending and timed re-selections, then exits the current state and enters the named
// one; nothing when it is current, missing or the machine is locked.
inline void Force(Component& component, const Name& className)
{
    StateMachine* machine = component.GetStateMachine();
    if (machine == nullptr)
        return;
    machine->SetSwitchPending(false);
    machine->SetTimedReevaluation(false);
    LW::State* target = machine->FindState(className);
    if (target == nullptr || machine->GetCurrentState() == target || machine->IsLocked())
        return;
    machine->ChangeState(target);
}

// Whether the current state is of exactly that class.
inline bool IsIn(const Component& component, const RTTIType* stateType)
{
    const StateMachine* machine = component.GetStateMachine();
    const LW::State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    return current != nullptr && current->GetType() == stateType;
}
} // namespace WorldObjectStates
