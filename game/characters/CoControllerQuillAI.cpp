/*
 * When attached, puts an AIDoNothing state into the controller's machine, provided there is a
 * machine and its idle state name finds nothing.
 */
#include "game/characters/CoControllerQuillAI.h"

#include "sim/StateMachine.h"

QUILL_RTTI_DEFINE(CoControllerQuillAI, CoControllerAI, MemoryTag::Object, RTTICreate<CoControllerQuillAI>, nullptr,
                  nullptr)

void CoControllerQuillAI::OnAttached()
{
    CoControllerAI::OnAttached();
    StateMachine* machine = GetStateMachine();
    if (machine != nullptr && machine->FindState(GetIdleStateName()) == nullptr)
        machine->AddState(new AIDoNothing());
}
