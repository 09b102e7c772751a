/*
 * Builds entities from prototypes along two paths: a compiled record, kept in a table by prototype
 * name, or the text path of the base class, which calls back into the overrides here. CreateEntity
 * tries the record first; otherwise it makes a bare entity and has Instantiate fill it. On the
 * text path BeginApply seeds the component list, Place positions what is in it and FinishApply
 * attaches the new components and finds a world. The switches, hooks, record table and current
 * anonymous prototype are file-wide state without a lock, which is why the main-thread rule
 * matters.
 */
#include "sim/Prototype.h"

#include "core/Log.h"
#include "reflection/AttributeModifier.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/EntityLookup.h"
#include "sim/CoTransform.h"
#include "sim/CompiledPrototype.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/PrototypeScaling.h"

#include <typeinfo>

namespace
{
bool s_compiledEnabled = false;
Prototype::WorldLookup s_worldLookup = nullptr;
void (*s_debugTracker)(Entity*) = nullptr;
// Set only through InstantiatingScope, so nested instantiations put back the outer value when they
// finish.
RTTIPrototype* s_instantiating = nullptr;

// Name to compiled record; a null record marks a prototype that failed to compile.
HashTable<Name, CompiledPrototype*>& CompiledTable()
{
    // Built on the first call, so it does not depend on the order in which static objects are
    // constructed.
    static HashTable<Name, CompiledPrototype*> s_table(MemoryTag::Prototype);
    return s_table;
}

// Records are constructed in a block from Memory::Alloc, so the destructor and the free are two
// separate steps; a plain delete would not match. Null is accepted because failed compiles are
// stored as null.
void FreeRecord(CompiledPrototype* record)
{
    if (record == nullptr)
        return;
    record->~CompiledPrototype();
    Memory::Free(record);
}

// Tests the exact class: an object of a class derived from Entity answers false and so keeps its
// own name and type in BeginApply.
bool IsPlainEntity(const RTTIObject* object)
{
    return object != nullptr && typeid(*object) == typeid(Entity);
}

// Restores the instantiating prototype on every way out.
struct InstantiatingScope
{
    RTTIPrototype* previous;
    explicit InstantiatingScope(RTTIPrototype* current) : previous(s_instantiating) { s_instantiating = current; }
    ~InstantiatingScope() { s_instantiating = previous; }
};
} // namespace

void Prototype::DeclareAttributes(AttributeArray& list)
{
    auto* world = new ReferenceAttribute<WorldType>("World", false, QUILL_MEMBER_POSITION(Prototype, World));
    // The defaults of these four attributes repeat the member initialisers in the header; change
    // both together, or a prototype made in code and one read from data will start out different.
    world->SetDefault(WorldType::WORLD_Game);
    list.Add(world);
    auto* debug = new ReferenceAttribute<bool>("RegisterForDebug", false,
                                               QUILL_MEMBER_POSITION(Prototype, RegisterForDebug));
    debug->SetDefault(false);
    list.Add(debug);
    auto* noOptimize = new ReferenceAttribute<bool>("NoOptimize", false, QUILL_MEMBER_POSITION(Prototype, NoOptimize));
    noOptimize->SetDefault(false);
    list.Add(noOptimize);
    auto* compile = new ReferenceAttribute<bool>("Compile", false, QUILL_MEMBER_POSITION(Prototype, Compile));
    compile->SetDefault(true);
    list.Add(compile);
}
QUILL_RTTI_DEFINE(Prototype, RTTIPrototype, MemoryTag::Object, RTTICreate<Prototype>, &Prototype::DeclareAttributes,
                  nullptr)

void RegisterEntityPrototypes()
{
    // Entity references in data reach entities through these.
    EntityLookup::Hooks hooks;
    hooks.asObject = [](Entity* entity) -> RTTIObject* { return entity; };
    hooks.fromObject = [](RTTIObject* object) { return DynamicCast<Entity>(object); };
    EntityLookup::SetHooks(hooks);
    RegisterWorldTypeEnum();
    RegisterBlendModesEnum();
    AttributeModifier::RegisterEnums();
    RTTIPrototype::SetDefaultClass(Prototype::StaticType());
}

void Prototype::CopyFrom(const RTTIPrototype& other, bool withBody)
{
    RTTIPrototype::CopyFrom(other, withBody);
    // A source of another prototype class has no world or switches, so this object's own four
    // values stay as they are.
    if (const Prototype* entityPrototype = DynamicCast<const Prototype>(&other))
    {
        World = entityPrototype->World;
        RegisterForDebug = entityPrototype->RegisterForDebug;
        NoOptimize = entityPrototype->NoOptimize;
        Compile = entityPrototype->Compile;
    }
}

void Prototype::SetCompiledPrototypesEnabled(bool enabled)
{
    s_compiledEnabled = enabled;
}

bool Prototype::AreCompiledPrototypesEnabled()
{
    return s_compiledEnabled;
}

void Prototype::SetWorldLookup(WorldLookup lookup)
{
    s_worldLookup = lookup;
}

SimWorld* Prototype::ResolveWorld(s32 index, const Name& prototypeName)
{
    // A lookup that is not installed and a lookup that finds nothing end the same way: one log
    // line and a null, which callers must handle.
    SimWorld* world = s_worldLookup != nullptr ? s_worldLookup(index) : nullptr;
    if (world == nullptr)
        Log::Get().Printf(kLogSim, kLogError, "Prototype '%s': world %d does not exist (yet); entity not placed in it",
                          prototypeName.Text(), index);
    return world;
}

void Prototype::SetDebugTracker(void (*track)(Entity* entity))
{
    s_debugTracker = track;
}

Prototype* Prototype::GetDefault()
{
    // Created once, on the first call. The object class is set again on each call, which changes
    // nothing after the first.
    static Prototype* s_default = static_cast<Prototype*>(RTTICreate<Prototype>(*StaticType()));
    s_default->SetObjectClass(Entity::StaticType());
    return s_default;
}

void Prototype::RegisterBaseEntity()
{
    Prototype* base = GetDefault();
    // Registers only when the name does not already lead to this object, so a repeated call does
    // nothing.
    if (RTTIPrototype::FindByName("BaseEntity") != base)
        RTTIPrototype::Register("BaseEntity", base);
}

RTTIPrototype* Prototype::GetInstantiating()
{
    return s_instantiating;
}

CompiledPrototype* Prototype::GetCompiled(RTTIPrototype* prototype)
{
    // The table is keyed by name, so a prototype without a type of its own never gets a record; it
    // goes through the text path instead.
    if (!s_compiledEnabled || prototype == nullptr || prototype->GetOwnType() == nullptr)
        return nullptr;
    const Name name = prototype->GetPrototypeName();
    HashTable<Name, CompiledPrototype*>& table = CompiledTable();
    // Two different nulls meet here: a null from Find means the name was never tried, while a
    // found entry holding null means an earlier compile failed. The second is returned at once, so
    // a broken prototype costs one attempt and not one for each entity.
    if (CompiledPrototype* const* found = table.Find(name))
        return *found;
    void* block = Memory::Alloc(sizeof(CompiledPrototype), MemoryTag::Prototype);
    CompiledPrototype* record = new (block) CompiledPrototype();
    if (!record->Compile(prototype))
    {
        FreeRecord(record);
        record = nullptr;
    }
    // Stored on failure as well, as the null that marks the name as tried.
    table.Set(name, record);
    return record;
}

// Pointers handed out by GetCompiled dangle after this. The failure marks go too, so the next
// request for any name compiles it afresh.
void Prototype::FreeCompiledPrototypes()
{
    HashTable<Name, CompiledPrototype*>& table = CompiledTable();
    for (auto& entry : table)
        FreeRecord(entry.value);
    table.Clear();
}

bool Prototype::Instantiate(RTTIObject* object, bool place, const vec3& position, const quat& rotation, float scale)
{
    Entity* entity = DynamicCast<Entity>(object);
    if (entity != nullptr)
    {
        if (CompiledPrototype* compiled = GetCompiled(this))
        {
            // Clears the current prototype while the record is applied. Without it, an entity
            // built from a record inside an anonymous prototype's instantiation would see that
            // outer prototype in GetInstantiating.
            InstantiatingScope scope(nullptr);
            compiled->Instantiate(entity, place, position, rotation, scale);
            return true;
        }
    }
    // Only an anonymous prototype is published; a named one publishes null, which also hides an
    // outer anonymous one until this call returns.
    InstantiatingScope scope(GetOwnType() == nullptr ? this : nullptr);
    return RTTIPrototype::Instantiate(object, place, position, rotation, scale);
}

void Prototype::BeginApply(RTTIObject* object, ObjectList& created)
{
    Entity* entity = DynamicCast<Entity>(object);
    if (entity == nullptr)
        return;
    const RTTIPrototype* named = this;
    // Climbs past anonymous prototypes to the first one with its own type. For an anonymous
    // prototype based on another anonymous one based on "Guard", the entity is given the name and
    // type of "Guard". The result is null when the whole chain is anonymous, and the entity then
    // keeps what it had.
    while (named != nullptr && named->GetOwnType() == nullptr)
        named = named->GetBase();
    if (named != nullptr && IsPlainEntity(entity))
    {
        entity->SetPrototypeName(named->GetPrototypeName());
        entity->SetTypeOverride(named->GetOwnType());
    }
    // Listing the components already held lets Place move and scale them along with the new ones;
    // FinishApply later skips them when attaching.
    for (Component* component : entity->GetComponents())
        created.Add(component);
}

void Prototype::OnApplied(RTTIObject* object)
{
    Entity* entity = DynamicCast<Entity>(object);
    if (RegisterForDebug && entity != nullptr && s_debugTracker != nullptr)
        s_debugTracker(entity);
}

void Prototype::DestroyInstance(RTTIObject* object, ObjectList& created)
{
    Entity* entity = DynamicCast<Entity>(object);
    for (RTTIObject* made : created)
    {
        Component* component = DynamicCast<Component>(made);
        // Whatever the entity does not own has no other holder and is deleted directly. This
        // covers components not yet attached, objects that are no components, and the whole list
        // when there is no entity.
        if (component == nullptr || entity == nullptr || component->GetOwner() != entity)
        {
            delete made;
            continue;
        }
        // An attached component ends its state while it still belongs to the entity, is then taken
        // off it, and is destroyed last.
        EndComponentState(component);
        entity->RemoveComponent(component);
        Component::Destroy(component);
    }
    // Emptied because its pointers are now dead or handed over for destruction.
    created.Free();
    if (entity != nullptr)
        entity->Destroy();
    else
        delete object;
}

void Prototype::FinishApply(RTTIObject* object, ObjectList& created)
{
    Entity* entity = DynamicCast<Entity>(object);
    if (entity == nullptr)
    {
        RTTIPrototype::DestroyInstance(nullptr, created); // nothing to attach them to
        return;
    }
    if (entity->GetWorld() == nullptr)
    {
        // Refused without a world to put the entity in: the components are still attached, so
        // nothing is lost, and the entity stays out of every world.
        if (SimWorld* world = ResolveWorld(s32(World), GetPrototypeName()))
            entity->SetWorld(world);
    }
    // A copy of what the entity held before attaching starts, since AddComponent changes the
    // entity's own list. With A held and A, B, C in the created list, only B and C are added.
    Array<Component*> held(MemoryTag::Container);
    held.AppendRange(entity->GetComponents().Data(), entity->GetComponentCount());
    for (RTTIObject* made : created)
    {
        if (made == nullptr)
            continue;
        Component* component = DynamicCast<Component>(made);
        if (component == nullptr)
            delete made; // an added object that is no component belongs to no one
        else if (held.Find(component) < 0)
            entity->AddComponent(component);
    }
    // The components now belong to the entity, so only the list itself is released.
    created.Free();
}

void Prototype::Place(RTTIObject*, ObjectList& created, const vec3& position, const quat& rotation, float scale)
{
    // An exact comparison: 1.0 is the value for unscaled, and it skips both scaling calls.
    const bool scaled = scale != 1.0f;
    for (RTTIObject* made : created)
    {
        Component* component = DynamicCast<Component>(made);
        if (component == nullptr)
            continue;
        // Accepts classes derived from CoTransform too, which is what makes the static cast below
        // valid.
        if (RTTIType::IsKindOf(component->GetType(), CoTransform::StaticType()))
        {
            static_cast<CoTransform*>(component)->SetWorldTransform(position, rotation);
            if (scaled)
                PrototypeScaling::ScaleIfRigidBody(component, scale);
        }
        else if (scaled)
        {
            PrototypeScaling::ScaleIfRenderMesh(component, scale);
        }
    }
}

Entity* Prototype::CreateEntity(SimWorld* world, RTTIPrototype* prototype, Domain* domain, bool place,
                                const vec3& position, const quat& rotation, float scale)
{
    if (prototype == nullptr)
        return nullptr;
    // Comes before the domain and IsConcrete tests, so those two guard the text path only; the
    // record receives the domain as it was given.
    if (CompiledPrototype* compiled = GetCompiled(prototype))
    {
        InstantiatingScope scope(nullptr);
        return compiled->CreateEntity(world, domain, place, position, rotation, scale);
    }
    if (domain == nullptr || !prototype->IsConcrete())
        return nullptr;
    // Without a world the entity gets the one its prototype names once the values applied.
    Entity* entity = Entity::Create(prototype->GetPrototypeName(), world, domain);
    if (entity == nullptr)
        return nullptr;
    // Holds back the ready notification while components are attached one by one, so that none is
    // told the entity is ready before its siblings exist.
    entity->SetReadyDeferred(true);
    const bool applied = prototype->Instantiate(entity, place, position, rotation, scale);
    if (applied && entity->GetWorld() == nullptr)
    {
        // Refused: no world to put it in (logged when the world was looked up). The entity is in
        // no world's lists, so it is deleted at once with its components.
        delete entity;
        return nullptr;
    }
    entity->SetReadyDeferred(false);
    if (!applied)
    {
        // The empty list leaves only the entity for DestroyInstance to queue. An entity that never
        // reached a world is deleted directly instead.
        ObjectList none(MemoryTag::Container);
        if (entity->GetWorld() != nullptr)
            prototype->DestroyInstance(entity, none);
        else
            delete entity;
        return nullptr;
    }
    return entity;
}
