#pragma once

#include "core/CriticalSection.h"
#include "core/Name.h"
#include "core/Types.h"

#include <atomic>

class Entity;

// One slot of the entity handle table. It keeps the handle valid, not the entity: the entity
// may be gone (null) while handles remain. The use count counts the entity itself (from
// allocation until it is deleted) plus every handle that holds the index.
struct EntityHandleSlot
{
    std::atomic<Entity*> entity{nullptr}; // written by the main thread only
    s32 nextFree = -1;                    // in a free slot: the next free index, -1 ends the list
    Name name;                            // the entity's name; the empty name while the slot is free
    std::atomic<u32> useCount{0};
};

// The process-wide table behind EntityRef.
//
// Other threads copy and resolve handles while the main thread creates entities and the table
// grows, so the slots never move: the table is a list of segments, the first one of the initial
// capacity and each further one as large as the whole table before it (growth doubles the
// capacity). A segment, once published, stays where it is until the table is destroyed at
// shut-down. The free list, the high-water index and growth are guarded by one lock; use counts
// change with interlocked operations.
class EntityHandleTable final
{
public:
    static constexpr u32 kDefaultCapacity = 16384;

    // The instance, or null before Create and after Destroy.
    static EntityHandleTable* Get() { return s_instance.load(std::memory_order_acquire); }
    // Sizes the table (rounded up to a power of two) when it does not exist yet.
    static EntityHandleTable* Create(u32 capacity = kDefaultCapacity);
    // Frees every segment. No handle may be used afterwards.
    static void Destroy();

    // The entity's own handle index (-1 when it has none), as its class keeps it; registered by
    // the simulation. Until then every entity counts as having none.
    using IndexOfEntity = s32 (*)(const Entity* entity);
    static void SetIndexOfEntity(IndexOfEntity indexOf) { s_indexOf.store(indexOf, std::memory_order_release); }
    static s32 IndexOf(const Entity* entity)
    {
        IndexOfEntity indexOf = s_indexOf.load(std::memory_order_acquire);
        return indexOf != nullptr ? indexOf(entity) : -1;
    }

    // Takes the free head for the entity (doubling the table when the free list is empty) with one
    // use, the entity's own, and a reference on its name. Main thread.
    s32 Allocate(Entity* entity, const Name& name);
    // The entity is being deleted: the slot keeps its last name, loses the entity and drops the
    // entity's own use (freeing the slot when no handle holds it). Main thread.
    void Release(s32 index, const Name& name);

    // Links the slot in front of the free list; when it was the high-water slot, the high-water
    // index falls past every unused slot below it.
    void FreeSlot(s32 index);
    // Grows to at least `capacity` slots, adding segments; the new slots join the free list in
    // index order. Never shrinks and never moves a slot.
    void Resize(u32 capacity);

    void AddUse(s32 index) { At(index).useCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one use; at zero the dead count drops, the name becomes the empty name and the slot
    // returns to the free list.
    void DropUse(s32 index);

    Entity* GetEntity(s32 index) const { return At(index).entity.load(std::memory_order_acquire); }
    EntityHandleSlot& At(s32 index) const;

    // Queues every live entity that is not pending destruction yet, up to the high-water index,
    // through `destroy` (the simulation's Entity::Destroy). Main thread.
    void DestroyAllEntities(void (*destroy)(Entity* entity));

    u32 Capacity() const { return m_capacity.load(std::memory_order_relaxed); }
    u32 LiveCount() const { return m_live.load(std::memory_order_relaxed); }
    u32 DeadCount() const { return m_dead.load(std::memory_order_relaxed); }
    s32 HighWater() const;
    u32 SegmentCount() const;

    // Usage statistics (debug.TestEntityHandles; also run when the table grows): when the slots in
    // use pass the most seen so far, that count is kept and, while the warning thresholds last,
    // a use that less the free slots below the high-water index passes the threshold logs a
    // warning and raises the threshold by 500, from 2000 up to 5000. The first use above 5000
    // walks the free list once.
    void UpdateUsageStatistics();
    s32 GetWarningThreshold() const { return m_warningThreshold; }
    // The length of the free list, walked under the lock (debug.DumpEntityHandles).
    u32 CountFreeSlots() const;

    static constexpr s32 kFirstWarningThreshold = 2000;
    static constexpr s32 kWarningThresholdStep = 500;
    static constexpr s32 kLastWarningThreshold = 5000;

private:
    static constexpr u32 kMaxSegments = 32;

    explicit EntityHandleTable(u32 capacity);
    ~EntityHandleTable();
    // Adds one segment as large as the table; the caller holds the lock.
    void GrowLocked();
    void UpdateUsageStatisticsLocked();
    u32 CountFreeSlotsLocked() const;

    static inline std::atomic<EntityHandleTable*> s_instance{nullptr};
    static inline std::atomic<IndexOfEntity> s_indexOf{nullptr};

    std::atomic<EntityHandleSlot*> m_segments[kMaxSegments] = {};
    u32 m_firstShift = 0; // log2 of the first segment's size
    std::atomic<u32> m_capacity{0};
    std::atomic<u32> m_live{0};
    std::atomic<u32> m_dead{0};
    s32 m_freeHead = -1;
    s32 m_highWater = -1;
    s32 m_mostInUse = 0;
    s32 m_warningThreshold = kFirstWarningThreshold;
    bool m_freeListWalked = false;
    mutable CriticalSection m_lock;
};
