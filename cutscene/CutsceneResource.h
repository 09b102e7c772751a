#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "cutscene/CutsceneCommand.h"

class Component;
class Entity;
class RTTIType;

// The changes cutscene commands make to actors for the length of their cutscene. Each applies
// its change when built and undoes it when destroyed; the command that recorded it owns it and
// destroys its changes last first. A change holds a counted handle of its entity and undoes
// nothing once the entity is gone.
namespace CutsceneResource
{
// Attaches a new component of a class the entity lacks; removes it again.
class AddComponentToEntity final : public CutsceneObject
{
public:
    AddComponentToEntity(Entity* entity, const RTTIType* componentClass);
    ~AddComponentToEntity() override;

    bool WasAdded() const { return m_added; }

private:
    EntityRef m_entity;
    const RTTIType* m_class;
    bool m_added = false;
};

// Forces a component's state machine into a named state (locking a controller's machine so it
// cannot leave by itself), then back into the saved state.
class SetComponentState final : public CutsceneObject
{
public:
    // Saves the class name of the machine's current state and re-selects on undo.
    SetComponentState(Entity* entity, Component* component, const Name& newState);
    SetComponentState(Entity* entity, Component* component, const Name& newState, const Name& savedState,
                      bool reselectOnUndo);
    ~SetComponentState() override;

    // False when the machine was locked when the change was made: it then restores nothing.
    bool HasTarget() const { return m_class != nullptr; }

private:
    void Apply(const Name& newState);
    Component* FindComponent();

    const RTTIType* m_class;
    EntityRef m_entity;
    Name m_savedState;
    bool m_reselectOnUndo;
};

// Moves the entity's physics component to the collision layer that nothing hits.
class SetCollisionLayer final : public CutsceneObject
{
public:
    static constexpr u32 kGhostLayer = 16;

    // `savedLayer` is the layer the physics component has now.
    SetCollisionLayer(u32 savedLayer, Entity* entity);
    ~SetCollisionLayer() override;

private:
    u32 m_savedLayer;
    EntityRef m_entity;
};

// Makes the entity's physics component kinematic, then dynamic again.
class DeregisterPhysics final : public CutsceneObject
{
public:
    explicit DeregisterPhysics(Entity* entity);
    ~DeregisterPhysics() override;

private:
    EntityRef m_entity;
    bool m_active = true;
};

// Makes the actor keep facing its own forward direction: a focus entry of priority 7 on all three
// channels that overrides the actor's other focus entries until the change is undone.
class RemoveFocus final : public CutsceneObject
{
public:
    static constexpr s32 kPriority = 7;
    static constexpr s32 kAllChannels = 7;

    explicit RemoveFocus(Entity* entity);
    ~RemoveFocus() override;

    s32 GetFocusIndex() const { return m_focus; }

private:
    EntityRef m_entity;
    s32 m_focus = -1;
};

// Forces the state machine of the component into the first state whose class (or a base class)
// has the name: period 0, no timed re-selection, no pending switch; the current state exits and
// the running actions end. Nothing more when the target is current, the machine is locked or
// it has no such state.
void ForceState(Component* component, const Name& stateClassName);
// True when the component is a controller or derives from one.
bool IsController(const Component* component);
} // namespace CutsceneResource
