/*
 * Small steps that let the actor commands work with lookups that may have failed. The first three
 * accept a null entity and then do nothing or return null, so a caller can pass on a search result
 * unchecked. QueueActorAction takes over the action it is given, whatever the outcome.
 */
#include "cutscene/commands/ActorCommandSupport.h"

#include "anim/verlet/CoSimulation.h"
#include "cutscene/CutsceneCommand.h"
#include "sim/Action.h"
#include "sim/CoActionQueue.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"

void RaiseActorSettleCounter(Entity* actor, s32 count)
{
    if (CoSimulation* simulation = actor ? actor->GetComponent<CoSimulation>() : nullptr)
        simulation->RaiseSettleCounter(count);
}

Entity* FindLocator(const Entity* actor, const Name& name)
{
    SimWorld* world = actor ? actor->GetWorld() : nullptr;
    // An empty name is not looked up, and an entity waiting to be destroyed counts as not found.
    Entity* locator = world && !name.IsEmpty() ? world->GetNames().Find(name) : nullptr;
    return locator && !locator->IsDestroyPending() ? locator : nullptr;
}

CoTransform* LiveTransform(Entity* entity)
{
    return entity && !entity->IsDestroyPending() ? entity->GetTransform() : nullptr;
}

bool QueueActorAction(CutsceneCommand& command, Entity* actor, Action* action, bool startNow)
{
    CoActionQueue* queue = command.GetOrAddActionQueue(actor);
    StateMachine* machine = queue ? queue->GetStateMachine() : nullptr;
    auto* state = machine ? static_cast<ComponentState*>(machine->GetCurrentState()) : nullptr;
    if (!state)
    {
        // No state can take the action, so it is freed here; the caller must not touch it after a
        // false result.
        delete action;
        return false;
    }
    state->AddAction(action);
    if (startNow)
    {
        queue->Tick(0.0f);
        machine->Update(0.0f);
    }
    return true;
}
