#pragma once

#include "reflection/RTTIObject.h"

#include <cstddef>
#include <new>
#include <type_traits>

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

    // Ticks a run of one tick list: components[0] and those after it with the same run entry,
    // each that still has an owner, then its state machine; answers how many it went through
    // (at least one). The list is a snapshot the run may not change.
    using TickRunFn = u32 (*)(Component* const* components, u32 count, float dt);
    // The run entry of the class. The default, TickEach, calls Tick through the class table. A
    // final class with a hot Tick answers &TickRunOf<Class>: one loop that calls its Tick
    // directly, so a list of such components ticks without an indirect call per component.
    virtual TickRunFn GetTickRun() const { return &TickEach; }
    static u32 TickEach(Component* const* components, u32 count, float dt);
    template <class T>
    static u32 TickRunOf(Component* const* components, u32 count, float dt);
    // The entry of the run id the world filed the component with.
    static TickRunFn GetTickRunById(u16 id) { return s_tickRuns[id]; }
    // Called by the world when it files the component: finds the id of the class's run entry.
    void PrepareTickRun();
    u16 GetTickRunId() const { return m_tickRun; }
    // The component's position in the tick list that holds it; kept by the world.
    u32 GetTickSlot() const { return m_tickSlot; }
    void SetTickSlot(u32 slot) { m_tickSlot = slot; }

    // Components live in ComponentPool: those made together lie together. The deleting
    // destructor passes the dynamic size, which selects the pool's size class. Class factories
    // allocate through it too (kOwnAllocator).
    static constexpr bool kOwnAllocator = true;
    void* operator new(size_t size);
    void* operator new(size_t size, std::align_val_t alignment);
    void* operator new(size_t, void* block) { return block; }
    void operator delete(void* block, size_t size);
    void operator delete(void* block, size_t size, std::align_val_t alignment);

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
    static constexpr u32 kMaxTickRuns = 1024;

    static void DeclareAttributes(AttributeArray& list);
    static void UpdateStateMachine(StateMachine* machine, float dt);
    // The loop of a run; tickOne(component, dt) ticks one component of it. Components made
    // together lie in address order in their pool, so the hardware prefetcher follows the run
    // (measured: software prefetching ahead made it no faster).
    template <class TickOne>
    static u32 TickRun(Component* const* components, u32 count, float dt, TickOne tickOne);

    static TickRunFn s_tickRuns[kMaxTickRuns];

    // The small fields first: they fill the base's tail, so a component takes 48 bytes.
    bool m_destroyPending = false;
    u16 m_tickRun = 0;
    u32 m_serial;
    u32 m_tickSlot = 0;
    Entity* m_owner = nullptr;
    StateMachine* m_stateMachine = nullptr;
};

template <class TickOne>
u32 Component::TickRun(Component* const* components, u32 count, float dt, TickOne tickOne)
{
    const u16 run = components[0]->m_tickRun;
    u32 i = 0;
    for (; i < count; ++i)
    {
        Component* component = components[i];
        if (component->m_tickRun != run)
            break;
        if (component->m_owner == nullptr)
            continue;
        tickOne(component, dt);
        if (component->m_stateMachine != nullptr)
            UpdateStateMachine(component->m_stateMachine, dt);
    }
    return i;
}

template <class T>
u32 Component::TickRunOf(Component* const* components, u32 count, float dt)
{
    // Tick is called without the class table, so no component of the run may be of a class below T.
    static_assert(std::is_final_v<T>, "a tick run entry belongs to a final class");
    return TickRun(components, count, dt,
                   [](Component* component, float step) { static_cast<T*>(component)->T::Tick(step); });
}
