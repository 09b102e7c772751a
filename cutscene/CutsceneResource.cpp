/*
 * Makes temporary changes to an actor and takes them back: an added component, a forced component
 * state, a collision layer, a kinematic body and a focus entry. A constructor stores an entity
 * handle and makes the change; the matching destructor resolves the handle again, undoes the
 * change if the entity still exists and then releases the handle. Components are looked up again
 * on the entity at undo time, not kept as pointers, so one that was removed in between is simply
 * not found. Both ends of a state change go through ForceState.
 */
#include "cutscene/CutsceneResource.h"

#include "input/control/CoController.h"
#include "physics/CoPhysics.h"
#include "physics/CollisionFilter.h"
#include "sim/CoLocomotion.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/State.h"
#include "sim/StateMachine.h"

namespace
{
Entity* LiveEntity(EntityRef& handle) { return handle.Get(); }

CoPhysics* PhysicsOf(Entity* entity) { return entity ? CoPhysics::FindOnEntity(entity) : nullptr; }
} // namespace

namespace CutsceneResource
{
void ForceState(Component* component, const Name& stateClassName)
{
    StateMachine* machine = component ? component->GetStateMachine() : nullptr;
    if (!machine)
        return;
    machine->SetPeriod(0.0f);
    machine->SetTimedReevaluation(false);
    machine->SetSwitchPending(false);
    LW::State* target = machine->FindStateOfClass(stateClassName);
    if (target)
        machine->ChangeState(target); // nothing when current or locked
}

bool IsController(const Component* component)
{
    return component && RTTIType::IsKindOf(component->GetType(), CoController::StaticType());
}

AddComponentToEntity::AddComponentToEntity(Entity* entity, const RTTIType* componentClass) : m_class(componentClass)
{
    EntityRef::FromObject(entity, m_entity);
    // Each early return leaves m_added false, so the destructor removes only a component that this
    // object attached and never one the entity already had.
    if (!entity || !componentClass || entity->GetComponent(componentClass))
        return;
    RTTIObject* made = componentClass->CreateInstance(); // none for an abstract class
    if (!made)
        return;
    m_added = true;
    entity->AddComponent(static_cast<Component*>(made));
}

AddComponentToEntity::~AddComponentToEntity()
{
    if (Entity* entity = LiveEntity(m_entity); entity && m_added)
        entity->RemoveComponentOfClass(m_class);
    m_entity.Release();
}

SetComponentState::SetComponentState(Entity* entity, Component* component, const Name& newState)
    : m_class(component ? component->GetType() : nullptr), m_reselectOnUndo(true)
{
    EntityRef::FromObject(entity, m_entity);
    // The current state's class name has to be read before Apply replaces that state; the
    // destructor finds the state again by this name.
    StateMachine* machine = component ? component->GetStateMachine() : nullptr;
    if (machine && machine->GetCurrentState())
        m_savedState = machine->GetCurrentState()->GetType()->GetName();
    Apply(newState);
}

SetComponentState::SetComponentState(Entity* entity, Component* component, const Name& newState,
                                     const Name& savedState, bool reselectOnUndo)
    : m_class(component ? component->GetType() : nullptr), m_savedState(savedState), m_reselectOnUndo(reselectOnUndo)
{
    EntityRef::FromObject(entity, m_entity);
    Apply(newState);
}

Component* SetComponentState::FindComponent()
{
    Entity* entity = LiveEntity(m_entity);
    return entity && m_class ? entity->GetComponent(m_class) : nullptr;
}

void SetComponentState::Apply(const Name& newState)
{
    // The lookup uses the stored handle and class, so a constructor must set both before it calls
    // Apply.
    Component* component = FindComponent();
    StateMachine* machine = component ? component->GetStateMachine() : nullptr;
    if (!machine)
        return;
    // Example: two changes on one controller. The first locks the machine; the second finds it
    // locked and drops its handle and class, so its destructor finds no component. Only the first
    // unlocks and restores.
    if (machine->IsLocked())
    {
        // Someone else holds the machine: this change neither applies nor restores anything.
        m_entity.Release();
        m_class = nullptr;
        return;
    }
    // The state changes before the lock is taken, because a locked machine does not change state.
    ForceState(component, newState);
    if (IsController(component))
        machine->SetLocked(true);
}

SetComponentState::~SetComponentState()
{
    Component* component = FindComponent();
    if (StateMachine* machine = component ? component->GetStateMachine() : nullptr)
    {
        // The unlock must come before ForceState, or the saved state could not be entered.
        if (IsController(component))
            machine->SetLocked(false);
        ForceState(component, m_savedState);
        if (m_reselectOnUndo)
        {
            // ForceState has just switched timed re-evaluation off. It is turned on again here;
            // without m_reselectOnUndo the machine stays in the saved state with a period of 0.
            machine->SetPeriod(0.5f);
            machine->SetTimedReevaluation(true);
            machine->SetTimer(0.0f);
        }
    }
    m_entity.Release();
}

// Masking the saved layer keeps the OR in the destructor from setting bits outside the layer
// field.
SetCollisionLayer::SetCollisionLayer(u32 savedLayer, Entity* entity) : m_savedLayer(savedLayer & CollisionWord::kLayerMask)
{
    EntityRef::FromObject(entity, m_entity);
    if (CoPhysics* physics = PhysicsOf(entity))
        physics->SetCollisionWord((physics->GetCollisionWord() & ~CollisionWord::kLayerMask) | kGhostLayer);
}

SetCollisionLayer::~SetCollisionLayer()
{
    // The other bits come from the word as it is now, so changes made to them during the cutscene
    // survive the undo.
    if (CoPhysics* physics = PhysicsOf(LiveEntity(m_entity)))
        physics->SetCollisionWord((physics->GetCollisionWord() & ~CollisionWord::kLayerMask) | m_savedLayer);
    m_entity.Release();
}

DeregisterPhysics::DeregisterPhysics(Entity* entity)
{
    EntityRef::FromObject(entity, m_entity);
    if (CoPhysics* physics = PhysicsOf(entity))
        physics->SetKinematic(true);
}

DeregisterPhysics::~DeregisterPhysics()
{
    if (CoPhysics* physics = m_active ? PhysicsOf(LiveEntity(m_entity)) : nullptr)
        physics->SetKinematic(false);
    m_entity.Release();
}

RemoveFocus::RemoveFocus(Entity* entity)
{
    EntityRef::FromObject(entity, m_entity);
    if (CoLocomotion* locomotion = entity ? entity->GetComponent<CoLocomotion>() : nullptr)
        locomotion->SetFocus(m_focus, nullptr, kAllChannels, kPriority, vec3(0.0f, 0.0f, 0.0f));
}

RemoveFocus::~RemoveFocus()
{
    Entity* entity = LiveEntity(m_entity);
    // An index of -1 means that no focus entry is held, so there is nothing to release.
    if (CoLocomotion* locomotion = entity ? entity->GetComponent<CoLocomotion>() : nullptr; locomotion && m_focus != -1)
        locomotion->ReleaseFocus(m_focus);
    m_focus = -1;
    m_entity.Release();
}
} // namespace CutsceneResource
