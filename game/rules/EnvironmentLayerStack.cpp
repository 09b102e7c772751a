/*
 * Keeps layers in reusable entries and their stacking order in a separate index list. A slot
 * matches an entry by index and serial, and freeing an entry changes its serial, so old slots stop
 * matching.
 */
#include "game/rules/EnvironmentLayerStack.h"

EnvironmentLayerStack::EnvironmentLayerStack() : m_entries(MemoryTag::Gameplay), m_order(MemoryTag::Gameplay) {}

const EnvironmentLayerStack::Layer* EnvironmentLayerStack::Find(const EnvironmentSlot& slot) const
{
    if (slot.index < 0 || u32(slot.index) >= m_entries.Count())
        return nullptr;
    const Entry& entry = m_entries[u32(slot.index)];
    return (entry.serial & kFreeBit) == 0 && entry.serial == u32(slot.serial) ? &entry.layer : nullptr;
}

void EnvironmentLayerStack::SetWeight(const EnvironmentSlot& slot, float weight)
{
    if (Find(slot) != nullptr)
        m_entries[u32(slot.index)].layer.weight = weight;
}

void EnvironmentLayerStack::Push(EnvironmentSlot& slot, u32 resource, float weight, s32 worldIndex)
{
    if (const Layer* held = Find(slot))
    {
        // The weight passed in is ignored here; SetWeight changes the weight of a held layer.
        if (held->resource == resource)
            return;
        Remove(slot);
    }
    u32 index = m_entries.Count();
    for (u32 i = 0; i < m_entries.Count(); ++i)
        if ((m_entries[i].serial & kFreeBit) != 0)
        {
            index = i;
            break;
        }
    if (index == m_entries.Count())
        m_entries.Add(Entry{});
    Entry& entry = m_entries[index];
    entry.serial &= ~kFreeBit;
    entry.layer = Layer{resource, weight, worldIndex};
    // Order is independent of the entry index: push A and B, remove A, push C, and C reuses entry
    // 0 but stands above B.
    m_order.Add(s32(index));
    slot.index = s32(index);
    slot.serial = s32(entry.serial);
}

void EnvironmentLayerStack::Free(u32 index)
{
    Entry& entry = m_entries[index];
    // Serial 0 becomes 0x80000001 when freed and 1 when reused, so a slot holding serial 0 stays
    // stale. After 0x7FFFFFFF the count wraps to 0.
    entry.serial = ((entry.serial + 1) & ~kFreeBit) | kFreeBit;
    const s32 position = m_order.Find(s32(index));
    if (position >= 0)
        m_order.RemoveAt(u32(position));
}

void EnvironmentLayerStack::Remove(EnvironmentSlot& slot)
{
    if (Find(slot) != nullptr)
        Free(u32(slot.index));
    slot = EnvironmentSlot{};
}

void EnvironmentLayerStack::Clear()
{
    // Entries are freed, not dropped, because a new entry would start at serial 0 and could match
    // an old slot.
    for (u32 i = 0; i < m_entries.Count(); ++i)
        if ((m_entries[i].serial & kFreeBit) == 0)
            Free(i);
}
