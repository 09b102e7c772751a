#pragma once

#include "core/CriticalSection.h"
#include "core/Name.h"
#include "core/Types.h"

#include <atomic>

class Entity;

// One entry of the entity handle table. It keeps the handle valid, not the entity: the
// entity may be gone (null) while handles remain.
struct EntityHandleEntry
{
    Entity* entity = nullptr;
    s32 nextFree = -1; // in a free entry: the next free index, -1 at the end of the list
    Name name;
    std::atomic<u32> useCount{0};
};

// Deletes an entry block: the element count lies in the 32-bit word just before the first
// entry, and the block (tag "Entity") starts at that word's 16-byte prefix.
namespace NameArray
{
EntityHandleEntry* New(u32 count);
void Delete(EntityHandleEntry* entries);
} // namespace NameArray

// The process-wide table behind EntityRef. This holds the least the core needs: a block of a
// fixed number of entries, the live count, a free list under one lock, and the high-water
// index (one past the highest index ever handed out). The simulation creates it, fills entries
// for its entities and completes it.
class EntityHandleTable final
{
public:
    // The instance, or null before Create and after Destroy.
    static EntityHandleTable* Get() { return s_instance; }
    static EntityHandleTable* Create(u32 capacity);
    static void Destroy();

    // The entity's own handle index (-1 when it has none), as its class keeps it; set by the
    // simulation at start-up. Until then every entity counts as having none.
    using IndexOfEntity = s32 (*)(const Entity* entity);
    static void SetIndexOfEntity(IndexOfEntity indexOf) { s_indexOf = indexOf; }
    static s32 IndexOf(const Entity* entity) { return s_indexOf != nullptr ? s_indexOf(entity) : -1; }

    // Takes a free entry (from the free list, else the next never-used one) for the entity,
    // with no uses; -1 when the table is full.
    s32 Add(Entity* entity, const Name& name);
    // The entity is gone: handles now resolve to null and are cleared on their next Get.
    void ClearEntity(s32 index) { m_entries[index].entity = nullptr; }

    // Returns an index to the free list under the lock.
    void FreeSlot(s32 index);

    EntityHandleEntry& At(s32 index) { return m_entries[index]; }
    EntityHandleEntry* Entries() { return m_entries; }
    u32 Capacity() const { return m_capacity; }
    u32 LiveCount() const { return m_live.load(std::memory_order_relaxed); }
    s32 HighWater() const { return m_highWater; }

    // Drops one use of the entry; at zero the live count drops, the Name is replaced by the
    // empty Name and the index returns to the free list.
    void DropUse(s32 index);

private:
    explicit EntityHandleTable(u32 capacity);
    ~EntityHandleTable();

    static inline EntityHandleTable* s_instance = nullptr;
    static inline IndexOfEntity s_indexOf = nullptr;

    EntityHandleEntry* m_entries = nullptr;
    u32 m_capacity = 0;
    std::atomic<u32> m_live{0};
    s32 m_freeHead = -1;
    s32 m_highWater = 0;
    CriticalSection m_lock;
};
