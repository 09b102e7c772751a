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

    virtual StateMachine* GetStateMachine() const { return GetOwnStateMachine(); }
    // The machine the component owns, without the virtual call (the tick loop).
    StateMachine* GetOwnStateMachine() const
    {
        return (m_tickWord & kTickHasMachine) != 0 ? MachineEntryAt(m_serialOrMachine).machine : nullptr;
    }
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
    static TickRunFn GetTickRunById(u32 id) { return s_tickRuns[id]; }
    // Called by the world when it files the component: finds the id of the class's run entry.
    void PrepareTickRun();
    u32 GetTickRunId() const { return m_tickWord & kTickRunMask; }
    // The component's position in the tick list that holds it, kept by the world; kNoTickSlot
    // when it is not known (positions from kNoTickSlot on are not kept: the world searches).
    static constexpr u32 kNoTickSlot = ~0u;
    u32 GetTickSlot() const
    {
        const u32 slot = m_tickWord >> kTickSlotShift;
        return slot == kTickSlotUnknown ? kNoTickSlot : slot;
    }
    void SetTickSlot(u32 slot)
    {
        const u32 kept = slot < kTickSlotUnknown ? slot : kTickSlotUnknown;
        m_tickWord = (m_tickWord & kTickFlagsMask) | (kept << kTickSlotShift);
    }

    // Components live in ComponentPool: those made together lie together. Class factories
    // allocate through it too (kOwnAllocator) and name the class, so components of one class made
    // by name (level data, prototypes) share pages and a tick list of them is one dense run;
    // those made in code share the pages of their size.
    static constexpr bool kOwnAllocator = true;
    void* operator new(size_t size);
    void* operator new(size_t size, RTTIClassPlacement placement);
    void* operator new(size_t size, std::align_val_t alignment);
    void* operator new(size_t, void* block) { return block; }
    void operator delete(void* block, size_t size);
    void operator delete(void* block, RTTIClassPlacement placement);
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
    void SetOwner(Entity* owner)
    {
        m_owner = owner;
        m_tickWord = (m_tickWord & ~kTickDetached) | (owner == nullptr ? kTickDetached : 0u);
    }
    u32 GetSerial() const
    {
        return (m_tickWord & kTickHasMachine) != 0 ? MachineEntryAt(m_serialOrMachine).serial : m_serialOrMachine;
    }
    bool IsDestroyPending() const { return (m_tickWord & kDestroyPending) != 0; }

    // The state machine, made on first use (the owner's machine for states and actions).
    StateMachine* GetOrCreateStateMachine();
    // The "States" attribute: a copy of the machine's states, empty without a machine.
    Array<LW::State*> GetStates() const;
    // Clears the machine's states (ending the current one), then adds each given state.
    void SetStates(const Array<LW::State*>& states);
    // The getter of the hidden, read-only "CurrentState" attribute: the machine's current state,
    // null without a machine.
    LW::State* GetCurrentStateValue() const;

private:
    // The tick word: the run id in the low bits; kTickDetached while the component has no owner;
    // kTickHasMachine once it has a state machine (machines live until the component does);
    // kDestroyPending once queued for deletion; the tick slot in the high bits. The tick loop
    // learns from one load whether the run goes on and whether to tick, and after the Tick from
    // the same word whether a machine follows.
    static constexpr u32 kMaxTickRuns = 256;
    static constexpr u32 kTickRunMask = kMaxTickRuns - 1;
    static constexpr u32 kTickDetached = 0x100;
    static constexpr u32 kTickHasMachine = 0x200;
    static constexpr u32 kDestroyPending = 0x400;
    static constexpr u32 kTickHotMask = kTickRunMask | kTickDetached | kTickHasMachine;
    static constexpr u32 kTickFlagsMask = kTickHotMask | kDestroyPending;
    static constexpr u32 kTickSlotShift = 11;
    static constexpr u32 kTickSlotUnknown = ~0u >> kTickSlotShift;

    static void DeclareAttributes(AttributeArray& list);
    static void UpdateStateMachine(StateMachine* machine, float dt);
    // The loop of a run; tickOne(component, dt) ticks one component of it. A run's components
    // mostly lie in address order in their pages, but the stream is long and the cache shared:
    // asking for the component kTickPrefetchAhead places ahead keeps its line on the way while
    // the ones before it tick (measured on a busy machine with 10,000-component lists: 8 places
    // ahead took a fifth off, 16 a further tenth; 24 and 32 did no better than 16).
    static constexpr sptr kTickPrefetchAhead = 16;
    template <class TickOne>
    static u32 TickRun(Component* const* components, u32 count, float dt, TickOne tickOne);

    static TickRunFn s_tickRuns[kMaxTickRuns];

    // The state machines of components, out of line: most components have none, and a tick list
    // streams every component's bytes. An entry keeps the machine and the component's serial;
    // entries live in segments that never move, reused through a free list. Main thread.
    struct MachineEntry
    {
        StateMachine* machine;
        u32 serial; // in a free entry: the next free index
    };
    static constexpr u32 kMachineSegmentBits = 10;
    static constexpr u32 kMachineSegmentSize = 1u << kMachineSegmentBits;
    static constexpr u32 kMaxMachineSegments = 1u << 12;
    static MachineEntry* s_machineSegments[kMaxMachineSegments];
    static MachineEntry& MachineEntryAt(u32 index)
    {
        return s_machineSegments[index >> kMachineSegmentBits][index & (kMachineSegmentSize - 1)];
    }

    // A component takes 32 bytes: the tick word and the serial (or, while the component has a
    // state machine, the index of its machine entry, which keeps the serial) fill the 16 of the
    // base, so that the bytes a tick list streams per component stay few.
    u32 m_tickWord = kTickDetached | (kTickSlotUnknown << kTickSlotShift);
    u32 m_serialOrMachine;
    Entity* m_owner = nullptr;
};

template <class TickOne>
u32 Component::TickRun(Component* const* components, u32 count, float dt, TickOne tickOne)
{
    const u32 run = components[0]->m_tickWord & kTickRunMask;
    Component* const* it = components;
    Component* const* const end = components + count;
    for (; it != end; ++it)
    {
        Component* component = *it;
        if (end - it > kTickPrefetchAhead)
            __builtin_prefetch(it[kTickPrefetchAhead]);
        const u32 word = component->m_tickWord & (kTickRunMask | kTickDetached);
        if (word != run)
        {
            if ((word & kTickRunMask) != run)
                break;
            continue; // detached earlier in this pass
        }
        tickOne(component, dt);
        // The word is read again: the Tick may have made the machine.
        if ((component->m_tickWord & kTickHasMachine) != 0)
            UpdateStateMachine(MachineEntryAt(component->m_serialOrMachine).machine, dt);
    }
    return u32(it - components);
}

template <class T>
u32 Component::TickRunOf(Component* const* components, u32 count, float dt)
{
    // Tick is called without the class table, so no component of the run may be of a class below T.
    static_assert(std::is_final_v<T>, "a tick run entry belongs to a final class");
    return TickRun(components, count, dt,
                   [](Component* component, float step) { static_cast<T*>(component)->T::Tick(step); });
}
