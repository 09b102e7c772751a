#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"

class Entity;

// A named group of entities whose lifetime is managed together: destroying a domain destroys its
// entities (through their worlds' pending lists). Domains form a tree; deleting a parent leaves
// its children alive as roots. An entity is in at most one domain.
class Domain
{
public:
    // Not registered anywhere.
    Domain();
    // Registers the domain under its name unless that name is taken.
    explicit Domain(const Name& name);
    virtual ~Domain();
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
    bool IsPendingDeletion() const { return m_pendingDeletion != 0; }
    bool ContainsPersistentEntities() const { return m_containsPersistentEntities; }
    void SetContainsPersistentEntities(bool persistent) { m_containsPersistentEntities = persistent; }

private:
    void RemoveChild(Domain* child);

    Name m_name;
    Array<EntityRef> m_entities{MemoryTag::Entity};
    Domain* m_parent = nullptr;
    Array<Domain*> m_children{MemoryTag::Entity};
    u8 m_pendingDeletion = 0;
    bool m_containsPersistentEntities = true;
};
