/*
 * Runs an entity's life: its components, its place in a world and domain, its handle and name, the
 * messages it passes on and its text form. AddComponent and RemoveComponent keep three views in
 * step: the owning list, the cached pointers for well-known classes, and a table sorted by class
 * address that GetComponent searches. SetWorld moves the components between the worlds' tick
 * lists, and reading a stream goes through the same SetWorld and AddComponent as code does.
 * Component states are to be ended before components are detached, which RemoveComponent leaves to
 * its callers. The class lookups behind the cached pointers are shared by all entities.
 */
#include "sim/Entity.h"

#include "core/Enum.h"
#include "core/EntityHandleTable.h"
#include "core/String.h"
#include "reflection/Attribute.h"
#include "reflection/DataStream.h"
#include "reflection/WorldType.h"
#include "sim/Component.h"
#include "sim/CoTransform.h"
#include "sim/EntityGlue.h"
#include "sim/EntityNames.h"
#include "sim/GameNotification.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/State.h"
#include "sim/StateMachine.h"

#include <functional>

namespace
{
// The well-known classes, in the order a new component is matched against them, and the cached
// slot each fills. The physics class fills the transform slot as well.
struct KnownClass
{
    const char* name;
    CachedComponent slot;
};

// CachedSlotOf stops at the first match, so order matters: a component that is an instance of two
// listed classes takes the slot of the earlier row. A more specific class therefore has to stand
// above its base.
const KnownClass kKnownClasses[] = {
    {"CoPhysics", CachedComponent::Physics},       {"CoTransform", CachedComponent::Transform},
    {"CoDamageableBase", CachedComponent::Damageable}, {"CoSkeleton", CachedComponent::Skeleton},
    {"CoController", CachedComponent::Controller}, {"CoLocomotion", CachedComponent::Locomotion},
    {"CoNavigation", CachedComponent::Navigation}, {"CoTeam", CachedComponent::Team},
    {"CoRenderMesh", CachedComponent::RenderMesh}, {"CoInventory", CachedComponent::Inventory},
};
constexpr u32 kKnownCount = sizeof(kKnownClasses) / sizeof(kKnownClasses[0]);

const RTTIType* g_knownTypes[kKnownCount] = {};
bool g_knownResolved = false;
const RTTIType* g_rigidBodyType = nullptr;
bool g_rigidBodyResolved = false;

// A class not registered yet when first asked for is asked for again next time, so an entity made
// before (say) the transform's class is entered still caches its transform once it is.
const RTTIType* const* KnownTypes()
{
    // The flag is set only when all ten classes are found. With nine found, each call looks up
    // just the missing one again and keeps the other nine pointers.
    if (!g_knownResolved)
    {
        bool all = true;
        for (u32 i = 0; i < kKnownCount; ++i)
        {
            if (g_knownTypes[i] == nullptr)
                g_knownTypes[i] = RTTIType::FindByName(Name::Intern(kKnownClasses[i].name));
            all = all && g_knownTypes[i] != nullptr;
        }
        g_knownResolved = all;
    }
    return g_knownTypes;
}

s32 IndexOfEntity(const Entity* entity)
{
    return entity->GetHandle();
}

bool TypeBefore(const RTTIType* a, const RTTIType* b)
{
    // The built-in < on pointers to unrelated objects has no guaranteed order; std::less has a
    // total one, which the sorted lookup table needs.
    return std::less<const RTTIType*>()(a, b);
}

// A key of the entity's text form that WriteExtra writes: the block reader finds it in the
// entity's attribute list and hands the value to the entity. It is never written with the
// attributes (WriteExtra writes it after them), holds no value of its own and cannot be set from
// a value holder, a script or a compiled prototype.
class EntityKeyAttribute final : public Attribute
{
public:
    using Reader = void (Entity::*)(InputDataStream& stream);

    EntityKeyAttribute(const char* name, Reader reader) : Attribute(name, true), m_reader(reader)
    {
        // Without this the attribute writer would put out the key as well, next to the one
        // WriteExtra writes.
        ClearFlags(kAttrWritten);
    }

    const std::type_info& GetValueType() const override { return typeid(void); }
    void GetValueAsAny(Any& out, const Object*) const override { out = Any(); }
    bool SetFromAny(Object*, const Any&) const override { return false; }
    bool IsDefault(const Object*) const override { return true; }
    void WriteDefault(OutputDataStream& stream) const override { stream.WriteNull(); }
    void WriteValue(const Object*, OutputDataStream& stream) const override { stream.WriteNull(); }
    void ReadDefault(InputDataStream& stream) override { stream.SkipValue(); }
    void ReadValue(Object* object, InputDataStream& stream) const override
    {
        (static_cast<Entity*>(object)->*m_reader)(stream);
    }
    bool CompileValue(CompiledWords&, CompiledBytes&, InputDataStream& stream) const override
    {
        // The value is stepped over even though nothing is compiled from it, so the stream stands
        // at the next key afterwards.
        stream.SkipValue();
        return false;
    }
    void ApplyCompiled(CompiledCursor&, Object*, const uptr*, const u8*) const override {}

private:
    Reader m_reader;
};

void DeclareEntityKeys(AttributeArray& list)
{
    // These names have to match the keys WriteExtra puts out, or a written entity would not find
    // its readers again.
    list.Add(new EntityKeyAttribute("World", &Entity::ReadWorldKey));
    list.Add(new EntityKeyAttribute("Components", &Entity::ReadComponentsKey));
}

void WriteKey(OutputDataStream& stream, const char* key)
{
    stream.WriteText(key);
    stream.WriteDelimiter(kDelimEquals);
}

// The action chain of a state machine that messages reach: the root, then each first sub-action
// while it is in progress.
void DeliverToActions(Action& root, Message& message)
{
    // The root gets the message whatever its status; only the sub-actions are tested. Each next
    // sub-action is fetched after the handler above it has run, so a change made by that handler
    // decides who is reached next.
    root.OnMessageReceived(message);
    for (Action* sub = root.GetFirstSubAction(); sub != nullptr && sub->GetStatus() == kActionInProgress;
         sub = sub->GetFirstSubAction())
        sub->OnMessageReceived(message);
}
} // namespace

QUILL_RTTI_DEFINE(Entity, RTTIObject, MemoryTag::Entity, RTTICreate<Entity>, &DeclareEntityKeys, nullptr)

void Entity::ForgetKnownClasses()
{
    for (const RTTIType*& type : g_knownTypes)
        type = nullptr;
    g_knownResolved = false;
    // The rigid body type itself can stay, because GetRigidBody overwrites it before its next use.
    // Components already attached keep their cached slots; only later lookups see the new answer.
    g_rigidBodyResolved = false;
}

Entity::Entity()
    : m_lookup(m_lookupInline, kInlineLookup, MemoryTag::Entity),
      m_components(m_componentsInline, kInlineComponents, MemoryTag::Entity), m_listeners(MemoryTag::Entity)
{
    // A function-local static runs its initializer once, so the first entity constructed registers
    // the callback and later ones skip it.
    static const bool s_indexRegistered = (EntityHandleTable::SetIndexOfEntity(&IndexOfEntity), true);
    (void)s_indexRegistered;
    // The name is still empty here, and without a table the handle stays -1, which the destructor
    // takes as nothing to release.
    if (EntityHandleTable* table = EntityHandleTable::Get())
        m_handle = table->Allocate(this, m_name);
    m_prototypeName = Name::Intern("Entity", Name::KeepText);
}

Entity::~Entity()
{
    // Every state ends while all components are still attached, so a state's exit code can still
    // reach the sibling components. Ending each one just before its removal would leave the later
    // ones with a shrinking entity.
    for (Component* component : m_components)
        EndComponentState(component);
    while (!m_components.IsEmpty())
    {
        Component* last = m_components.Last();
        // The world pointer is still set here, so the component also leaves the tick lists. Inside
        // a destructor virtual calls stop at this class, so an OnComponentRemoved override in a
        // derived class does not run.
        RemoveComponent(last);
        Component::Destroy(last);
    }
    if (m_domain != nullptr && s_domainHooks.removeEntity != nullptr)
        s_domainHooks.removeEntity(m_domain, this);
    m_domain = nullptr;
    if (m_world != nullptr)
    {
        EntityNames::Unregister(m_world, this);
        m_world = nullptr;
    }
    if (m_handle >= 0)
    {
        if (EntityHandleTable* table = EntityHandleTable::Get())
            table->Release(m_handle, m_name);
        m_handle = -1;
    }
}

Entity* Entity::Create(const Name& prototypeName, SimWorld* world, Domain* domain)
{
    RTTIObject* object = StaticType()->CreateInstance();
    if (object == nullptr)
        return nullptr;
    Entity* entity = static_cast<Entity*>(object);
    entity->m_prototypeName = prototypeName;
    // Must precede SetWorld, which registers the entity's name with the world.
    entity->m_unnamed = true;
    entity->SetWorld(world);
    if (domain != nullptr)
    {
        if (s_domainHooks.addEntity != nullptr)
            s_domainHooks.addEntity(domain, entity);
        else
            entity->m_domain = domain;
    }
    return entity;
}

CoTransform* Entity::GetTransform() const
{
    // AddComponent stores a physics component in this slot too, so the cast relies on that class
    // deriving from CoTransform.
    return static_cast<CoTransform*>(m_cached[u32(CachedComponent::Transform)]);
}

CoPhysicsRigidBody* Entity::GetRigidBody() const
{
    if (!g_rigidBodyResolved)
    {
        g_rigidBodyType = RTTIType::FindByName(Name::Intern("CoPhysicsRigidBody"));
        // Set even when the class was not found, unlike in KnownTypes: a null answer stands until
        // ForgetKnownClasses clears the flag.
        g_rigidBodyResolved = true;
    }
    Component* physics = m_cached[u32(CachedComponent::Physics)];
    if (physics == nullptr || g_rigidBodyType == nullptr || !RTTIType::IsKindOf(physics->GetType(), g_rigidBodyType))
        return nullptr;
    // This cast adjusts no address, so it holds only while the Component part sits at the very
    // start of a CoPhysicsRigidBody.
    return reinterpret_cast<CoPhysicsRigidBody*>(physics);
}

s32 Entity::CachedSlotOf(const Component* component)
{
    // The component's class first: asking for it enters it into the name table, so that the very
    // first component of a known class finds its class there.
    const RTTIType* type = component->GetType();
    const RTTIType* const* known = KnownTypes();
    for (u32 i = 0; i < kKnownCount; ++i)
    {
        if (known[i] != nullptr && RTTIType::IsKindOf(type, known[i]))
            return s32(kKnownClasses[i].slot);
    }
    return -1;
}

bool Entity::CanAddComponent(const RTTIType* type) const
{
    const RTTIType* family = RTTIType::FamilyBelow(type, Component::StaticType());
    return family == nullptr || GetComponent(family) == nullptr;
}

void Entity::OnComponentAdded(Component* component)
{
    if (m_world != nullptr && !m_simulationSuspended)
        m_world->AddComponent(component);
}

void Entity::OnComponentRemoved(Component* component)
{
    // Suspension is not asked about here, since the component may have entered the tick lists
    // before simulation was suspended.
    if (m_world != nullptr)
        m_world->RemoveComponent(component);
}

void Entity::AddComponent(Component* component)
{
    const s32 slot = CachedSlotOf(component);
    if (slot >= 0)
    {
        // A later component of the same known class replaces the earlier one in the slot.
        m_cached[slot] = component;
        if (slot == s32(CachedComponent::Physics))
            m_cached[u32(CachedComponent::Transform)] = component;
    }
    m_components.Add(component);

    const RTTIType* base = Component::StaticType();
    for (const RTTIType* type = component->GetType(); type != nullptr && type != base; type = type->GetParent())
    {
        u32 at = 0;
        // Stops at the first entry not before the type, so an equal type is inserted ahead of the
        // older one and GetComponent returns the component added last. Component itself is never
        // filed, so asking for that base class finds nothing.
        while (at < m_lookup.Count() && TypeBefore(m_lookup[at].type, type))
            ++at;
        m_lookup.InsertAt(at, ClassEntry{type, component});
    }

    // From here on callbacks run, and they already find the new component through the cached
    // pointers, the list and the lookup table.
    component->SetOwner(this);
    component->OnAttached();
    OnComponentAdded(component);
    for (u32 i = 0; i < m_components.Count(); ++i)
    {
        Component* other = m_components[i];
        if (other == component)
            continue;
        other->OnComponentAdded(component);
        component->OnComponentAdded(other);
    }
    // Components already told are told again on every addition, so OnEntityReady has to bear
    // repeats. Adding three one by one makes 1 + 2 + 3 = 6 calls; deferring until all are attached
    // makes 3.
    if (!m_readyDeferred)
    {
        for (u32 i = 0; i < m_components.Count(); ++i)
            m_components[i]->OnEntityReady();
    }
}

void Entity::RemoveComponent(Component* component)
{
    // The partners are told first, while the component is still filed and can be looked up from
    // either side.
    for (u32 i = 0; i < m_components.Count(); ++i)
    {
        Component* other = m_components[i];
        if (other == component)
            continue;
        other->OnComponentRemoved(component);
        component->OnComponentRemoved(other);
    }

    const s32 slot = CachedSlotOf(component);
    // The slot may meanwhile belong to a component added later, which must stay cached. The
    // transform slot is compared separately for the same reason: a CoTransform added after the
    // physics component has taken it over.
    if (slot >= 0 && m_cached[slot] == component)
    {
        m_cached[slot] = nullptr;
        if (slot == s32(CachedComponent::Physics) && m_cached[u32(CachedComponent::Transform)] == component)
            m_cached[u32(CachedComponent::Transform)] = nullptr;
    }

    const s32 at = m_components.Find(component);
    if (at >= 0)
        m_components.RemoveAtSwap(u32(at));

    // Compacts in place and keeps the order, which the binary search depends on. Removing x from
    // A:x, B:y, C:x leaves B:y and a count of 1.
    u32 kept = 0;
    for (u32 i = 0; i < m_lookup.Count(); ++i)
    {
        if (m_lookup[i].component != component)
            m_lookup[kept++] = m_lookup[i];
    }
    m_lookup.Resize(kept);

    // The owner is cleared last, so OnDetached and OnComponentRemoved can still reach the entity
    // through the component.
    component->OnDetached();
    OnComponentRemoved(component);
    component->SetOwner(nullptr);
}

Component* Entity::GetComponent(const RTTIType* type) const
{
    // Finds the first entry not before the type. With entries A, B, C and B wanted, middle 1 sets
    // high to 1, middle 0 sets low to 1, and entry 1 is the match. An empty table ends with low
    // equal to the count and gives null.
    u32 low = 0;
    u32 high = m_lookup.Count();
    while (low < high)
    {
        const u32 middle = (low + high) / 2;
        if (TypeBefore(m_lookup[middle].type, type))
            low = middle + 1;
        else
            high = middle;
    }
    return low < m_lookup.Count() && m_lookup[low].type == type ? m_lookup[low].component : nullptr;
}

void Entity::DestroyComponent(Component* component)
{
    if (component == nullptr)
        return;
    EndComponentState(component);
    RemoveComponent(component);
    Component::Destroy(component);
}

bool Entity::RemoveComponentOfClass(const RTTIType* type)
{
    // A null type is accepted because RemoveComponentByName passes on whatever the name lookup
    // returned. Only one component goes per call, even if several are of the class.
    Component* component = type != nullptr ? GetComponent(type) : nullptr;
    if (component == nullptr)
        return false;
    DestroyComponent(component);
    return true;
}

bool Entity::RemoveComponentByName(const Name& className)
{
    return RemoveComponentOfClass(RTTIType::FindByName(className));
}

void Entity::RemoveComponentsExcept(Component* keep)
{
    for (Component* component : m_components)
    {
        if (component != keep)
            EndComponentState(component);
    }
    const s32 at = m_components.Find(keep);
    // With the kept component in front, the loop below can take from the back until one is left:
    // A, B, K, C becomes K, A, B, C, then C, B and A go. If it is not attached to this entity,
    // everything is destroyed.
    if (at > 0)
    {
        m_components.RemoveAt(u32(at));
        m_components.InsertAt(0, keep);
    }
    const u32 stop = at >= 0 ? 1u : 0u;
    while (m_components.Count() > stop)
    {
        Component* last = m_components.Last();
        RemoveComponent(last);
        Component::Destroy(last);
    }
}

void Entity::Destroy()
{
    if (m_destroyPending)
        return;
    if (m_world != nullptr)
        m_world->QueueDestroy(this);
    // Set before the event is raised, so a handler that calls Destroy again returns at once.
    m_destroyPending = true;
    GameNotification::RaiseGameEvent(GameEvent::Killed, this, Name());
}

void Entity::SetName(const Name& name)
{
    if (name.IsEmpty() && m_unnamed)
        return;
    if (m_world == nullptr)
        return;
    // Leaves the registry while the old name is still stored. An empty new name marks the entity
    // unnamed but keeps the old text in m_name for the registration that follows.
    EntityNames::Unregister(m_world, this);
    m_unnamed = name.IsEmpty();
    if (!name.IsEmpty())
        m_name = name;
    EntityNames::Register(m_world, this);
}

void Entity::SetWorld(SimWorld* world)
{
    if (world == m_world)
        return;
    if (m_world != nullptr)
    {
        // Has to run before m_world changes, because the components are taken out of whichever
        // world that pointer names.
        RemoveComponentsFromWorld();
        EntityNames::Unregister(m_world, this);
    }
    m_world = world;
    if (world != nullptr)
    {
        m_entryTick = world->GetTickCounter();
        EntityNames::Register(world, this);
        AddComponentsToWorld();
    }
    else
    {
        m_entryTick = 0;
    }
}

void Entity::AddComponentsToWorld()
{
    if (m_world == nullptr)
        return;
    for (Component* component : m_components)
        m_world->AddComponent(component);
}

void Entity::RemoveComponentsFromWorld()
{
    if (m_world == nullptr)
        return;
    for (Component* component : m_components)
        m_world->RemoveComponent(component);
}

void Entity::SetReadyDeferred(bool deferred)
{
    const bool wasDeferred = m_readyDeferred;
    m_readyDeferred = deferred;
    // Only the change from set to clear counts; clearing a flag that was not set calls nobody.
    if (wasDeferred && !deferred)
    {
        for (u32 i = 0; i < m_components.Count(); ++i)
            m_components[i]->OnEntityReady();
    }
}

void Entity::AddMessageListener(MessageListener* listener)
{
    if (m_listeners.Find(listener) < 0)
        m_listeners.Add(listener);
}

void Entity::RemoveMessageListener(MessageListener* listener)
{
    const s32 at = m_listeners.Find(listener);
    if (at >= 0)
        m_listeners.RemoveAtSwap(u32(at));
}

void Entity::OnMessageReceived(Message& message)
{
    MessageListener* copyInline[16];
    Array<MessageListener*> copy(copyInline, 16, MemoryTag::Entity);
    // Listeners may add or remove themselves while being called, so the loop walks a copy. One
    // removed during delivery still gets this message and must stay alive until the loop ends.
    copy.AppendRange(m_listeners.Data(), m_listeners.Count());
    for (MessageListener* listener : copy)
        listener->OnMessageReceived(message);

    for (u32 i = 0; i < m_components.Count(); ++i)
    {
        Component* component = m_components[i];
        component->OnMessageReceived(message);
        StateMachine* machine = component->GetStateMachine();
        // The state is read after the component's own handler, so a state entered by that handler
        // receives the message. Without a current state the actions are skipped too.
        if (machine == nullptr || machine->GetCurrentState() == nullptr)
            continue;
        machine->GetCurrentState()->OnMessageReceived(message);
        DeliverToActions(machine->GetRootAction(), message);
    }
}

void Entity::WriteExtra(OutputDataStream& stream) const
{
    if (m_world != nullptr)
    {
        // Coming before the components, this key puts the entity in its world first, so each
        // component read afterwards enters the tick lists as it is attached.
        WriteKey(stream, "World");
        stream.WriteText(Enum::GetName(typeid(WorldType), m_world->GetIndex()));
    }
    WriteKey(stream, "Components");
    stream.WriteDelimiter(kDelimArrayBegin);
    for (const Component* component : m_components)
    {
        if (component == nullptr)
            stream.WriteNull();
        else
            DataStream::WriteObject(stream, *component);
    }
    stream.WriteDelimiter(kDelimArrayEnd);
}

void Entity::ReadExtra(InputDataStream&)
{
}

void Entity::ReadWorldKey(InputDataStream& stream)
{
    String text(MemoryTag::String);
    stream.ReadString(text);
    s32 index = -1;
    if (!Enum::TryGetValue(typeid(WorldType), text.CStr(), index))
    {
        String message(MemoryTag::String);
        message.Format("'%s' names no world", text.CStr());
        stream.ReportError(message);
        return;
    }
    SimulationManager* manager = SimulationManager::Get();
    // Without a manager this passes null, which takes the entity out of any world it was in.
    SetWorld(manager != nullptr ? manager->GetWorld(u32(index)) : nullptr);
}

void Entity::ReadComponentsKey(InputDataStream& stream)
{
    if (!stream.ExpectDelimiter(kDelimArrayBegin, false))
    {
        stream.SkipValue();
        return;
    }
    int mark = -1;
    while (!stream.ExpectDelimiter(kDelimArrayEnd, true))
    {
        // Ends the list when the stream reports no progress, so malformed input cannot keep the
        // loop running.
        if (stream.LoopStalled(mark))
            break;
        if (stream.ReadNull())
            continue;
        RTTIObject* object = nullptr;
        if (RTTIObject::CreateFromStream(stream, object, Component::StaticType()) && object != nullptr)
            AddComponent(static_cast<Component*>(object));
    }
}

void Entity::CreateLuaWrapper()
{
    // The class glue of entities is the entity glue; without it an entity gets no script object
    // rather than the reflected-object glue's, whose tag scripts would not take for an entity.
    if (EntityGlue::GetRef() != kNoLuaRef)
        RTTIObject::CreateLuaWrapper();
}

void EndComponentState(Component* component)
{
    // A component without a state machine, or with no current state, is left as it is, so calling
    // this twice is harmless once the state has ended.
    StateMachine* machine = component->GetStateMachine();
    if (machine == nullptr || machine->GetCurrentState() == nullptr)
        return;
    machine->EndCurrentState();
}
