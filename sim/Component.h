#pragma once

#include "reflection/RTTIObject.h"

class CoTransform;
class Entity;
class RandomGenerator;
class StateMachine;

namespace LW
{
class State;
}

// The base of the classes that own a state machine; no data or operations of its own.
class StateMachineOwner
{
};

// The base of every entity component: belongs to at most one entity, is ticked by that entity's
// world and may own a state machine. Components are deleted only through Destroy and the flush
// of pending destructions, never while a tick list snapshot may hold them. Main thread only.
class Component : public RTTIObject, public StateMachineOwner
{
    QUILL_RTTI(Component)
public:
    Component();
    // Deletes the state machine.
    ~Component() override;

    virtual StateMachine* GetStateMachine() const { return m_stateMachine; }
    // The machine the component owns, without the virtual call (the tick loop).
    StateMachine* GetOwnStateMachine() const { return m_stateMachine; }
    // After the owner is set.
    virtual void OnAttached() {}
    // Before the owner is cleared.
    virtual void OnDetached() {}
    virtual void Tick(float dt) { (void)dt; }
    virtual void OnComponentAdded(Component* other) { (void)other; }
    virtual void OnComponentRemoved(Component* other) { (void)other; }
    virtual void OnEntityReady() {}

    // A new, unattached component of the named class; null unless the class lies below
    // Component and is concrete.
    static Component* CreateByClassName(const Name& className);

    // Queues the component for deletion once.
    static void Destroy(Component* component);
    // Deletes every queued component, including those queued while deleting.
    static void FlushPendingDestroys();
    static u32 PendingDestroyCount();

    // The random generator of the entity's world, or the process-wide one without either.
    static RandomGenerator& GetRandomGenerator(const Component* component);
    // The transform cached in the entity; null without an entity.
    static CoTransform* GetTransform(const Component* component);

    Entity* GetOwner() const { return m_owner; }
    // Set and cleared by the entity on attachment.
    void SetOwner(Entity* owner) { m_owner = owner; }
    u32 GetSerial() const { return m_serial; }
    bool IsDestroyPending() const { return m_destroyPending; }

    // The state machine, made on first use (the owner's machine for states and actions).
    StateMachine* GetOrCreateStateMachine();
    // The "States" attribute: a copy of the machine's states, empty without a machine.
    Array<LW::State*> GetStates() const;
    // Clears the machine's states (ending the current one), then adds each given state.
    void SetStates(const Array<LW::State*>& states);
    // The "CurrentState" attribute; null without a machine.
    LW::State* GetCurrentState() const;

private:
    static void DeclareAttributes(AttributeArray& list);

    Entity* m_owner = nullptr;
    u32 m_serial;
    bool m_destroyPending = false;
    StateMachine* m_stateMachine = nullptr;
};
