/*
 * Keeps a growing set of counted slots that stand between handles and entities. Allocate takes a
 * slot from the free list with one use, AddUse and DropUse follow the handles, and Release
 * detaches the entity and drops its use; whichever call drops the last use sends the slot back
 * through FreeSlot. An index splits into a segment and an offset, and At finds the segment without
 * the lock, relying on acquire and release ordering.
 */
#include "core/EntityHandleTable.h"

#include "core/Log.h"
#include "core/Memory.h"

#include <bit>
#include <cassert>
#include <new>

namespace
{
// The segment of an index and the first index of that segment. Segment 0 holds the first
// 2^shift slots; segment s > 0 holds [2^(s-1+shift), 2^(s+shift)).
inline u32 SegmentOf(u32 index, u32 shift)
{
    // With a shift of 14, index 16383 shifts to 0 and lands in segment 0, 16384 shifts to 1 and
    // lands in segment 1, and 40000 shifts to 2, whose bit width 2 selects segment 2, starting at
    // 32768.
    return u32(std::bit_width(index >> shift));
}

inline u32 SegmentStart(u32 segment, u32 shift)
{
    return segment == 0 ? 0u : (1u << (segment - 1)) << shift;
}

inline u32 SegmentSize(u32 segment, u32 shift)
{
    return segment == 0 ? (1u << shift) : (1u << (segment - 1)) << shift;
}
} // namespace

EntityHandleTable* EntityHandleTable::Create(u32 capacity)
{
    // An existing table is returned as it is and the capacity is ignored; Resize is what enlarges
    // one.
    EntityHandleTable* table = s_instance.load(std::memory_order_acquire);
    if (table == nullptr)
    {
        table = new EntityHandleTable(capacity);
        s_instance.store(table, std::memory_order_release);
    }
    return table;
}

void EntityHandleTable::Destroy()
{
    EntityHandleTable* table = s_instance.exchange(nullptr, std::memory_order_acq_rel);
    delete table;
}

EntityHandleTable::EntityHandleTable(u32 capacity)
{
    // A capacity of 0 becomes 1 and 5000 becomes 8192, shift 13; the shifts in the segment helpers
    // need a power of two.
    const u32 first = std::bit_ceil(capacity < 1u ? 1u : capacity);
    m_firstShift = u32(std::countr_zero(first));
    ScopedLock lock(m_lock);
    GrowLocked();
}

EntityHandleTable::~EntityHandleTable()
{
    for (u32 s = 0; s < kMaxSegments; ++s)
    {
        // Segments are filled in order, so the first null ends the table.
        EntityHandleSlot* slots = m_segments[s].load(std::memory_order_relaxed);
        if (slots == nullptr)
            break;
        for (u32 i = SegmentSize(s, m_firstShift); i-- > 0;)
            slots[i].~EntityHandleSlot();
        Memory::Free(slots);
    }
}

EntityHandleSlot& EntityHandleTable::At(s32 index) const
{
    assert(index >= 0 && u32(index) < Capacity());
    const u32 segment = SegmentOf(u32(index), m_firstShift);
    EntityHandleSlot* slots = m_segments[segment].load(std::memory_order_acquire);
    return slots[u32(index) - SegmentStart(segment, m_firstShift)];
}

void EntityHandleTable::GrowLocked()
{
    const u32 segment = SegmentCount();
    // A segment starting at 2^30 still fits, since its last index is 2^31 - 1, the largest s32.
    if (segment >= kMaxSegments || SegmentStart(segment, m_firstShift) > 0x40000000u)
        Memory::OutOfMemory(0, MemoryTag::Entity); // 2^31 handles: an index no longer fits
    const u32 size = SegmentSize(segment, m_firstShift);
    const u32 start = SegmentStart(segment, m_firstShift);
    void* block = Memory::Alloc(size_t(size) * sizeof(EntityHandleSlot), MemoryTag::Entity);
    EntityHandleSlot* slots = static_cast<EntityHandleSlot*>(block);
    // The new slots chain in index order; the last one continues with the old free list, which
    // is empty whenever growth comes from Allocate.
    for (u32 i = 0; i < size; ++i)
    {
        new (slots + i) EntityHandleSlot;
        // Growing from 4 to 8 slots links 4 to 5, 6 and 7, and 7 to the previous free head.
        slots[i].nextFree = i + 1 < size ? s32(start + i + 1) : m_freeHead;
    }
    m_freeHead = s32(start);
    // Published only after all its slots are built, because At may read the pointer on another
    // thread without the lock.
    m_segments[segment].store(slots, std::memory_order_release);
    m_capacity.store(start + size, std::memory_order_release);
}

void EntityHandleTable::Resize(u32 capacity)
{
    ScopedLock lock(m_lock);
    while (Capacity() < capacity)
        GrowLocked();
}

void EntityHandleTable::UpdateUsageStatistics()
{
    ScopedLock lock(m_lock);
    UpdateUsageStatisticsLocked();
}

void EntityHandleTable::UpdateUsageStatisticsLocked()
{
    const s32 inUse = s32(LiveCount() + DeadCount());
    if (inUse <= m_mostInUse)
        return;
    m_mostInUse = inUse;
    // Every slot above the high-water index is free; those at or below it are the table's holes.
    const s32 freeBelowHighWater = m_highWater + 1 - inUse;
    // With 2400 in use and a high-water index of 2499, 100 slots are holes; 2400 - 100 passes
    // 2000, so this warns and the next threshold is 2500.
    if (m_warningThreshold < kLastWarningThreshold && inUse - freeBelowHighWater > m_warningThreshold)
    {
        Log::Get().Printf(kLogDefault, kLogWarning, "Entity handles: %d in use, %d free below the high-water index",
                          inUse, freeBelowHighWater);
        m_warningThreshold += kWarningThresholdStep;
    }
    if (inUse > kLastWarningThreshold && !m_freeListWalked)
    {
        m_freeListWalked = true;
        (void)CountFreeSlotsLocked();
    }
}

u32 EntityHandleTable::CountFreeSlots() const
{
    ScopedLock lock(m_lock);
    return CountFreeSlotsLocked();
}

u32 EntityHandleTable::CountFreeSlotsLocked() const
{
    u32 count = 0;
    for (s32 index = m_freeHead; index >= 0; index = At(index).nextFree)
        ++count;
    return count;
}

s32 EntityHandleTable::Allocate(Entity* entity, const Name& name)
{
    s32 index;
    {
        ScopedLock lock(m_lock);
        if (m_freeHead < 0)
        {
            GrowLocked();
            UpdateUsageStatisticsLocked();
        }
        index = m_freeHead;
        EntityHandleSlot& slot = At(index);
        m_freeHead = slot.nextFree;
        slot.nextFree = -1;
        if (index > m_highWater)
            m_highWater = index;
    }
    EntityHandleSlot& slot = At(index);
    slot.entity.store(entity, std::memory_order_release);
    slot.name = name;
    slot.useCount.store(1, std::memory_order_relaxed);
    m_live.fetch_add(1, std::memory_order_relaxed);
    return index;
}

void EntityHandleTable::Release(s32 index, const Name& name)
{
    EntityHandleSlot& slot = At(index);
    m_live.fetch_sub(1, std::memory_order_relaxed);
    // Counted as dead before DropUse, which may free the slot at once and take it off the dead
    // count again.
    m_dead.fetch_add(1, std::memory_order_relaxed);
    slot.name = name;
    slot.entity.store(nullptr, std::memory_order_release);
    DropUse(index);
}

void EntityHandleTable::FreeSlot(s32 index)
{
    ScopedLock lock(m_lock);
    EntityHandleSlot& slot = At(index);
    slot.entity.store(nullptr, std::memory_order_relaxed);
    slot.nextFree = m_freeHead;
    m_freeHead = index;
    if (index == m_highWater)
    {
        while (m_highWater > 0 && At(m_highWater - 1).useCount.load(std::memory_order_acquire) == 0)
            --m_highWater;
    }
}

void EntityHandleTable::DropUse(s32 index)
{
    EntityHandleSlot& slot = At(index);
    // fetch_sub returns the count before the drop, so 1 marks the last use. The entity's own use
    // is among those counted, so Release has already moved the slot to the dead count by then.
    if (slot.useCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The last use: no one else can reach the slot until it is on the free list again.
    m_dead.fetch_sub(1, std::memory_order_relaxed);
    Name::Empty(slot.name);
    // Comes last, since the slot can be allocated again as soon as it is on the free list.
    FreeSlot(index);
}

void EntityHandleTable::DestroyAllEntities(void (*destroy)(Entity* entity))
{
    // Read once, so slots allocated above this index during the callbacks are not visited; a table
    // never used gives -1 and the loop does not run.
    const s32 highWater = HighWater();
    for (s32 i = 0; i <= highWater; ++i)
    {
        EntityHandleSlot& slot = At(i);
        if (slot.useCount.load(std::memory_order_acquire) == 0)
            continue;
        if (Entity* entity = slot.entity.load(std::memory_order_acquire))
            destroy(entity);
    }
}

s32 EntityHandleTable::HighWater() const
{
    ScopedLock lock(m_lock);
    return m_highWater;
}

u32 EntityHandleTable::SegmentCount() const
{
    u32 count = 0;
    while (count < kMaxSegments && m_segments[count].load(std::memory_order_acquire) != nullptr)
        ++count;
    return count;
}
