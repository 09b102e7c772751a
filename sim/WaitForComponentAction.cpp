/*
 * Polls the other entity on each Think and stays in progress while the root action of the
 * component's state machine has a live sub-action.
 */
#include "sim/WaitForComponentAction.h"

#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

QUILL_RTTI_DEFINE(WaitForComponentAction, Action, MemoryTag::Entity, RTTICreate<WaitForComponentAction>, nullptr,
                  nullptr)

WaitForComponentAction::WaitForComponentAction(Entity* entity, const Name& className) : m_className(className)
{
    EntityRef::FromObject(entity, m_entity);
}

s32 WaitForComponentAction::Think(float dt)
{
    (void)dt;
    Entity* entity = m_entity.Get();
    if (entity == nullptr)
        return kActionFailed;
    // The component is looked up afresh each time, so no pointer to it is held between calls. An
    // empty or unknown class name ends in failure.
    const RTTIType* type = m_className.IsEmpty() ? nullptr : RTTIType::FindByName(m_className);
    Component* component = type != nullptr ? entity->GetComponent(type) : nullptr;
    if (component == nullptr)
        return kActionFailed;
    // Without a state machine there is nothing to wait for, which counts as success.
    StateMachine* machine = component->GetStateMachine();
    return machine != nullptr && machine->GetRootAction().FirstLiveSubAction() != nullptr ? kActionInProgress
                                                                                 : kActionSucceeded;
}
