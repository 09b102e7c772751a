#pragma once

#include "core/Types.h"

class Entity;
class EntityHandleTable;

// A counted handle of an entity: an index into the process-wide entity handle table, -1 for
// none. Each handle holds one use of its entry; the entry outlives the entity, and a handle
// whose entity is gone clears itself on Get. Copies and releases are safe on any thread.
class EntityRef
{
public:
    EntityRef() = default;
    EntityRef(const EntityRef& other) : m_index(other.m_index) { Assign(m_index, -1, Table()); }
    EntityRef(EntityRef&& other) noexcept : m_index(other.m_index) { other.m_index = -1; }
    ~EntityRef() { Release(); }
    EntityRef& operator=(const EntityRef& other);
    EntityRef& operator=(EntityRef&& other) noexcept;

    s32 Index() const { return m_index; }
    bool operator==(const EntityRef& other) const { return m_index == other.m_index; }

    // The entity, or null. A handle whose entity is gone drops its use and becomes -1.
    Entity* Get();
    bool IsValid() { return m_index != -1 && Get() != nullptr; }

    // Drops the handle's use (freeing the entry at zero uses) and becomes -1. Without a table
    // only the handle is reset.
    void Release();

    // The entity's own handle with one use added; -1 for null or for an entity without one.
    static void FromObject(const Entity* entity, EntityRef& out);

    // Adds a use to newIndex unless it is -1, then drops one from oldIndex unless it is -1 or
    // there is no table.
    static void Assign(s32 newIndex, s32 oldIndex, EntityHandleTable* table);

private:
    static EntityHandleTable* Table();

    s32 m_index = -1;
};
