#pragma once

#include "core/Array.h"
#include "core/Types.h"

// Slots handed out as generation-checked handles. A free slot's value field holds the index of
// the next free slot; bit 31 of its word marks it free and the low 31 bits count its
// generation, which advances on every removal so that stale handles stop resolving.
template <class T>
class FreeListArray
{
public:
    struct Slot
    {
        T* value = nullptr;
        s64 nextFree = -1;
        u32 word = 0;
    };

    struct Handle
    {
        FreeListArray* array = nullptr;
        u32 index = 0;
        s32 generation = -1;
    };

    static constexpr u32 kFreeBit = 0x80000000u;

    explicit FreeListArray(MemoryTag tag = MemoryTag::Container) : m_slots(tag) {}

    u32 LiveCount() const { return m_live; }
    u32 SlotCount() const { return m_slots.Count(); }

    Handle Add(T* value)
    {
        ++m_live;
        if (m_freeHead < 0)
        {
            const u32 index = m_slots.Add(Slot{value, -1, 0});
            return {this, index, 0};
        }
        const u32 index = u32(m_freeHead);
        Slot& slot = m_slots[index];
        m_freeHead = slot.nextFree;
        slot.word &= ~kFreeBit;
        slot.value = value;
        slot.nextFree = -1;
        return {this, index, s32(slot.word)};
    }

    // False when the handle no longer names its item.
    bool Remove(const Handle& handle)
    {
        if (Resolve(handle) == nullptr)
            return false;
        Slot& slot = m_slots[handle.index];
        slot.word = ((slot.word + 1) & ~kFreeBit) | kFreeBit;
        slot.value = nullptr;
        slot.nextFree = m_freeHead;
        m_freeHead = s64(handle.index);
        --m_live;
        return true;
    }

    // The item, or null when the handle is stale or foreign.
    T* Resolve(const Handle& handle) const
    {
        if (handle.array != this || handle.index >= m_slots.Count())
            return nullptr;
        const Slot& slot = m_slots[handle.index];
        if ((slot.word & kFreeBit) != 0 || s32(slot.word) != handle.generation)
            return nullptr;
        return slot.value;
    }

    // The first used slot at or after `index`, or (slot count, generation -1) at the end.
    Handle NextUsed(u32 index)
    {
        for (; index < m_slots.Count(); ++index)
        {
            if ((m_slots[index].word & kFreeBit) == 0)
                return {this, index, s32(m_slots[index].word)};
        }
        return {this, m_slots.Count(), -1};
    }

private:
    Array<Slot> m_slots;
    u32 m_live = 0;
    s64 m_freeHead = -1;
};
