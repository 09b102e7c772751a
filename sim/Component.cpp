#include "sim/Component.h"

#include "core/Memory.h"
#include "core/Random.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/ComponentPool.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/State.h"
#include "sim/StateMachine.h"

namespace
{
// Serial numbers of constructed components; the first component gets 1.
u32 g_nextSerial = 0;

Array<Component*>& PendingDestroys()
{
    static Array<Component*> s_pending(MemoryTag::Entity);
    return s_pending;
}
} // namespace

Component::TickRunFn Component::s_tickRuns[kMaxTickRuns] = {&Component::TickEach};

// Tick lists stream their components through the cache: a field added to the base costs every
// list, so a change of this size is a decision, not an accident.
static_assert(sizeof(Component) == 32);

Component::MachineEntry* Component::s_machineSegments[kMaxMachineSegments] = {};

QUILL_RTTI_DEFINE(Component, RTTIObject, MemoryTag::Object, nullptr, &Component::DeclareAttributes, nullptr)

void Component::DeclareAttributes(AttributeArray& list)
{
    list.Add(new AccessorAttribute<Array<LW::State*>, Component>("States", false, &Component::GetStates,
                                                                 &Component::SetStates));
    list.Add(
        new AccessorAttribute<LW::State*, Component>("CurrentState", true, &Component::GetCurrentStateValue, nullptr));
}

namespace
{
u32 g_machineEntries = 0;   // entries handed out so far, in use or free
u32 g_freeMachine = ~0u;    // head of the free entries
} // namespace

Component::Component() : m_serialOrMachine(++g_nextSerial)
{
}

Component::~Component()
{
    if ((m_tickWord & kTickHasMachine) != 0)
    {
        // The machine goes while the component still reaches it: its states may ask for it.
        const u32 index = m_serialOrMachine;
        delete MachineEntryAt(index).machine;
        MachineEntry& entry = MachineEntryAt(index);
        m_serialOrMachine = entry.serial;
        m_tickWord &= ~kTickHasMachine;
        entry.machine = nullptr;
        entry.serial = g_freeMachine;
        g_freeMachine = index;
    }
}

void* Component::operator new(size_t size)
{
    return ComponentPool::Alloc(size);
}

void* Component::operator new(size_t size, RTTIClassPlacement placement)
{
    return ComponentPool::Alloc(size, placement.classType);
}

void Component::operator delete(void* block, RTTIClassPlacement)
{
    ComponentPool::Free(block, 0);
}

void* Component::operator new(size_t size, std::align_val_t alignment)
{
    // Pool slots give at most 16-byte alignment; a class that needs more takes a heap block.
    void* block = Memory::AllocAligned(size, u32(alignment), MemoryTag::Object);
    if (block == nullptr)
        Memory::OutOfMemory(size, MemoryTag::Object);
    return block;
}

void Component::operator delete(void* block, size_t size)
{
    ComponentPool::Free(block, size);
}

void Component::operator delete(void* block, size_t, std::align_val_t)
{
    Memory::SafeFree(block);
}

u32 Component::TickEach(Component* const* components, u32 count, float dt)
{
    return TickRun(components, count, dt, [](Component* component, float step) { component->Tick(step); });
}

void Component::UpdateStateMachine(StateMachine* machine, float dt)
{
    machine->Update(dt);
}

void Component::PrepareTickRun()
{
    // Run entries are few (one per class with its own, plus the default), so a scan is enough;
    // filing happens on the main thread only.
    const TickRunFn entry = GetTickRun();
    for (u32 id = 0; id < kMaxTickRuns; ++id)
    {
        if (s_tickRuns[id] == entry)
        {
            m_tickWord = (m_tickWord & ~kTickRunMask) | id;
            return;
        }
        if (s_tickRuns[id] == nullptr)
        {
            s_tickRuns[id] = entry;
            m_tickWord = (m_tickWord & ~kTickRunMask) | id;
            return;
        }
    }
    // Table full: the component ticks through the class table like any other.
    m_tickWord &= ~kTickRunMask;
}

Component* Component::CreateByClassName(const Name& className)
{
    const RTTIType* type = RTTIType::FindByName(className);
    if (type == nullptr || type->IsAbstract())
        return nullptr;
    if (RTTIType::FamilyBelow(type, StaticType()) == nullptr)
        return nullptr;
    return static_cast<Component*>(type->CreateInstance());
}

void Component::Destroy(Component* component)
{
    if (component == nullptr || component->IsDestroyPending())
        return;
    component->m_tickWord |= kDestroyPending;
    PendingDestroys().Add(component);
}

void Component::FlushPendingDestroys()
{
    Array<Component*>& pending = PendingDestroys();
    Array<Component*> taken(MemoryTag::Entity);
    while (!pending.IsEmpty())
    {
        taken.Swap(pending);
        for (Component* component : taken)
            delete component;
        taken.Resize(0);
    }
}

u32 Component::PendingDestroyCount()
{
    return PendingDestroys().Count();
}

RandomGenerator& Component::GetRandomGenerator(const Component* component)
{
    if (component != nullptr && component->m_owner != nullptr && component->m_owner->GetWorld() != nullptr)
        return component->m_owner->GetWorld()->GetRandomGenerator();
    return GetGeneralRandomGenerator();
}

CoTransform* Component::GetTransform(const Component* component)
{
    return component != nullptr && component->m_owner != nullptr ? component->m_owner->GetTransform() : nullptr;
}

StateMachine* Component::GetOrCreateStateMachine()
{
    if ((m_tickWord & kTickHasMachine) != 0)
        return MachineEntryAt(m_serialOrMachine).machine;
    u32 index = g_freeMachine;
    if (index != ~0u)
    {
        g_freeMachine = MachineEntryAt(index).serial;
    }
    else
    {
        index = g_machineEntries;
        const u32 segment = index >> kMachineSegmentBits;
        if (segment >= kMaxMachineSegments)
        {
            Memory::OutOfMemory(sizeof(MachineEntry), MemoryTag::Entity);
            return nullptr;
        }
        if (s_machineSegments[segment] == nullptr)
        {
            s_machineSegments[segment] =
                static_cast<MachineEntry*>(Memory::Alloc(kMachineSegmentSize * sizeof(MachineEntry), MemoryTag::Entity));
        }
        ++g_machineEntries;
    }
    StateMachine* machine = new StateMachine(this);
    MachineEntry& entry = MachineEntryAt(index);
    entry.machine = machine;
    entry.serial = m_serialOrMachine;
    m_serialOrMachine = index;
    m_tickWord |= kTickHasMachine;
    return machine;
}

Array<LW::State*> Component::GetStates() const
{
    Array<LW::State*> states(MemoryTag::Entity);
    if (StateMachine* machine = GetStateMachine())
        states.AppendRange(machine->GetStates().Data(), machine->GetStates().Count());
    return states;
}

void Component::SetStates(const Array<LW::State*>& states)
{
    if (StateMachine* machine = GetStateMachine())
    {
        // A state that is given again stays alive: only the states left out are deleted.
        for (LW::State* state : states)
            machine->ForgetState(state);
        machine->ClearStates();
    }
    for (LW::State* state : states)
    {
        if (state != nullptr)
            GetOrCreateStateMachine()->AddState(state);
    }
}

LW::State* Component::GetCurrentStateValue() const
{
    StateMachine* machine = GetStateMachine();
    return machine != nullptr ? machine->GetCurrentState() : nullptr;
}
