#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Name.h"

class Entity;
class SimWorld;

// The name table of one simulation world: entity names to handles, and the counter from which
// unnamed entities get generated names. Main thread only.
class EntityNames final
{
public:
    EntityNames() : m_table(MemoryTag::Entity) {}

    // Enters the entity under its name; an unnamed entity first gets a generated unique name
    // ("<prototype>_<counter as four hex digits>").
    static void Register(SimWorld* world, Entity* entity);
    // Removes the entity's name when the table maps it to this entity.
    static void Unregister(SimWorld* world, Entity* entity);

    // The live entity of that name, or null.
    Entity* Find(const Name& name) const;
    u32 Count() const { return m_table.Count(); }
    u32 GetCounter() const { return m_counter; }
    // The live entities of the table, in table order.
    void CollectLive(Array<Entity*>& out) const;
    void Clear();

private:
    HashTable<Name, EntityRef> m_table;
    u32 m_counter = 0;
};
