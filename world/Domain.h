#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"

class Entity;
class ObjectScope;

// A named group of entities whose lifetime is managed together: destroying a domain destroys its
// entities (through their worlds' pending lists). Domains form a tree; deleting a parent leaves
// its children alive as roots. An entity is in at most one domain. Reflected as "Domain" with its
// name and persistence; scripts end a domain with its method "Destroy".
class Domain : public RTTIObject
{
    QUILL_RTTI(Domain)
public:
    // Not registered anywhere.
    Domain();
    // Registers the domain under its name unless that name is taken.
    explicit Domain(const Name& name);
    ~Domain() override;
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;

    // Moves the entity here from the domain it was in and gives it this domain's persistence.
    // Null changes nothing.
    void AddEntity(Entity* entity);
    // Forgets the entity (the last element takes its place); its domain pointer is the caller's.
    void RemoveEntity(Entity* entity);
    // While the domain manager runs: every live entity is queued for destruction and forgotten.
    void KillAllEntities();
    void SetParent(Domain* parent);

    // Marks the domain for deletion and unregisters it; the domain manager deletes it at its next
    // safe point. A second call does nothing.
    void Destroy();

    const Name& GetName() const { return m_name; }
    Domain* GetParent() const { return m_parent; }
    const Array<Domain*>& GetChildren() const { return m_children; }
    u32 GetEntityCount() const { return m_entities.Count(); }
    EntityRef& GetEntityRef(u32 i) { return m_entities[i]; }
    // Handles of entities gone since reset themselves to -1 when read.
    Array<EntityRef>& GetEntities() { return m_entities; }
    bool IsPendingDeletion() const { return m_pendingDeletion != 0; }
    bool ContainsPersistentEntities() const { return m_containsPersistentEntities; }
    void SetContainsPersistentEntities(bool persistent) { m_containsPersistentEntities = persistent; }

    // The object scope that made the domain: told when the domain ends (marked for deletion or
    // deleted), so that it forgets it. Null forgets the scope.
    void SetScope(ObjectScope* scope) { m_scope = scope; }
    ObjectScope* GetScope() const { return m_scope; }

    // What a deleted domain asks of the cutscenes: drop those that belong to it. The cutscene
    // layer registers it; null forgets it.
    static void SetCutsceneRelease(void (*release)(Domain* domain));

    static void DeclareAttributes(AttributeArray& list);
    static void LuaMethods(Array<LuaMethod>& methods);

private:
    void RemoveChild(Domain* child);
    void ReleaseScope();

    Name m_name;
    Array<EntityRef> m_entities{MemoryTag::Entity};
    Domain* m_parent = nullptr;
    Array<Domain*> m_children{MemoryTag::Entity};
    u8 m_pendingDeletion = 0;
    bool m_containsPersistentEntities = true;
    ObjectScope* m_scope = nullptr;
};
