#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"
#include "sim/MessageListener.h"

class Component;
class CoControllerAgent;
class CoPhysicsRigidBody;
class CoTransform;
class Domain;
class SimWorld;

// The well-known components an entity keeps direct pointers to, in lookup order.
enum class CachedComponent : u32
{
    Transform,
    Physics,
    Damageable,
    Skeleton,
    Controller,
    Locomotion,
    Navigation,
    Team,
    RenderMesh,
    Inventory,
    Count
};

// One object of a simulated world: a named bag of components living in one world and usually one
// domain. It holds its components, keeps them informed of each other, routes messages to them
// and records where it lives; behaviour comes from the components.
//
// Entities are deleted only by their world's flush of pending destructions (Destroy queues);
// anything that remembers an entity across calls holds an EntityRef. Main thread only.
class Entity : public RTTIObject
{
    QUILL_RTTI(Entity)
public:
    // The entity's slot in the handle table is taken here (none when the table does not exist).
    Entity();
    ~Entity() override;

    // A new entity of the class's factory (null for an abstract class), with its prototype name
    // set, moved into the world and given to the domain.
    static Entity* Create(const Name& prototypeName, SimWorld* world, Domain* domain);

    void OnMessageReceived(Message& message) override;
    // After the attributes: "World" (the world's WorldType name, only with a world), then
    // "Components" (the components' list). The block reader hands both keys back to the entity
    // while it reads the block (the attribute list ends with the block), so ReadExtra itself has
    // nothing left to read.
    void WriteExtra(OutputDataStream& stream) const override;
    void ReadExtra(InputDataStream& stream) override;
    // The entity glue's script object; none while the entity glue is not started.
    void CreateLuaWrapper() override;

    // True when the entity holds no component below the same direct child class of Component as
    // `type` (also true when `type` does not lie below Component).
    virtual bool CanAddComponent(const RTTIType* type) const;
    // Enters the component into the world's tick lists (not while simulation is suspended).
    virtual void OnComponentAdded(Component* component);
    virtual void OnComponentRemoved(Component* component);

    // Attaching fills the first matching cached pointer, files the component under every class of
    // its chain below Component, sets the owner, calls OnAttached, enters the tick lists, tells
    // each pair of components about each other (the others first) and, unless readiness is
    // deferred, calls OnEntityReady on every component. It does not ask CanAddComponent.
    void AddComponent(Component* component);
    // The mirror of AddComponent; neither ends the component's state nor deletes it. The last
    // component moves into the removed one's place.
    void RemoveComponent(Component* component);
    // The component of that class or of a class derived from it, or null.
    Component* GetComponent(const RTTIType* type) const;
    template <class C>
    C* GetComponent() const
    {
        return static_cast<C*>(GetComponent(C::StaticType()));
    }

    // Ends the component's state, detaches it and queues it for deletion; null does nothing.
    void DestroyComponent(Component* component);
    bool RemoveComponentOfClass(const RTTIType* type);
    bool RemoveComponentByName(const Name& className);
    // Keeps one component (moved to the front) and destroys every other.
    void RemoveComponentsExcept(Component* keep);

    // Queues the entity in its world's pending-destroy list once.
    void Destroy();
    void SetName(const Name& name);
    void SetWorld(SimWorld* world);
    void AddComponentsToWorld();
    void RemoveComponentsFromWorld();
    // Clearing the flag after it was set calls OnEntityReady on every component.
    void SetReadyDeferred(bool deferred);
    void AddMessageListener(MessageListener* listener);
    void RemoveMessageListener(MessageListener* listener);

    // The physics component when it is a CoPhysicsRigidBody or derives from one, else null.
    CoPhysicsRigidBody* GetRigidBody() const;
    Component* GetCached(CachedComponent which) const { return m_cached[u32(which)]; }
    CoTransform* GetTransform() const;
    // The entity's controller when it is an acting character's (a player's or an AI's), else
    // null. Defined with the controller classes, which come later in the build.
    CoControllerAgent* GetControllerAgent() const;

    SimWorld* GetWorld() const { return m_world; }
    Domain* GetDomain() const { return m_domain; }
    // Set by the domain when it adopts or lets go of the entity.
    void SetDomain(Domain* domain) { m_domain = domain; }
    s32 GetHandle() const { return m_handle; }
    const Array<Component*>& GetComponents() const { return m_components; }
    u32 GetComponentCount() const { return m_components.Count(); }
    const Name& GetPrototypeName() const { return m_prototypeName; }
    void SetPrototypeName(const Name& name) { m_prototypeName = name; }
    const Name& GetName() const { return m_name; }
    // Sets the stored name without touching any name table (the world's name registry uses it).
    void StoreName(const Name& name) { m_name = name; }
    bool IsUnnamed() const { return m_unnamed; }
    void SetUnnamed(bool unnamed) { m_unnamed = unnamed; }
    bool IsDestroyPending() const { return m_destroyPending; }
    bool IsPersistent() const { return m_persistent; }
    void SetPersistent(bool persistent) { m_persistent = persistent; }
    bool IsSimulationSuspended() const { return m_simulationSuspended; }
    void SetSimulationSuspended(bool suspended) { m_simulationSuspended = suspended; }
    bool IsReadyDeferred() const { return m_readyDeferred; }
    s32 GetEntryTick() const { return m_entryTick; }
    s32 GetLevelObjectId() const { return m_levelObjectId; }
    void SetLevelObjectId(s32 id) { m_levelObjectId = id; }

    // The world layer's domain operations, registered when it starts. Without them the domain is
    // only recorded on the entity.
    struct DomainHooks
    {
        void (*addEntity)(Domain* domain, Entity* entity);
        void (*removeEntity)(Domain* domain, Entity* entity);
    };
    static void SetDomainHooks(const DomainHooks& hooks) { s_domainHooks = hooks; }

    // The class records of the cached components are looked up by name on first use; a subsystem
    // that registers one of those classes later makes the entity look again.
    static void ForgetKnownClasses();

    // The two keys of the text form, as the block reader hands them over. "World" reads a
    // WorldType name and moves the entity into that world of the simulation manager (an unknown
    // name is an error and moves nothing); "Components" reads a list of components and attaches
    // each (null entries and objects that are not components are dropped, the latter with an error).
    void ReadWorldKey(InputDataStream& stream);
    void ReadComponentsKey(InputDataStream& stream);

private:
    struct ClassEntry
    {
        const RTTIType* type;
        Component* component;
    };

    static constexpr u32 kInlineLookup = 28;
    static constexpr u32 kInlineComponents = 16;
    static inline DomainHooks s_domainHooks = {nullptr, nullptr};

    // The cached slot of the first well-known class the component is an instance of, or -1;
    // a physics component also fills the transform slot.
    static s32 CachedSlotOf(const Component* component);

    SimWorld* m_world = nullptr;
    Domain* m_domain = nullptr;
    s32 m_handle = -1;
    Component* m_cached[u32(CachedComponent::Count)] = {};
    ClassEntry m_lookupInline[kInlineLookup];
    Array<ClassEntry> m_lookup;
    Component* m_componentsInline[kInlineComponents];
    Array<Component*> m_components;
    Array<MessageListener*> m_listeners;
    Name m_prototypeName;
    Name m_name;
    bool m_unnamed = true;
    bool m_destroyPending = false;
    bool m_persistent = true;
    bool m_simulationSuspended = false;
    bool m_readyDeferred = false;
    s32 m_entryTick = 0;
    s32 m_levelObjectId = -1;
};

// Ends the component's current state: the state's OnExit, the root action's sub-actions cleared,
// no current state.
void EndComponentState(Component* component);
