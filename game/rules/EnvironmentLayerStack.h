#pragma once

#include "core/Array.h"
#include "core/Types.h"

// Names one pushed layer of an environment stack. A slot whose layer was removed is stale and
// names nothing; an empty slot is {-1, -1}.
struct EnvironmentSlot
{
    s32 index = -1;
    s32 serial = -1;
};

// Climates or audio environments pushed over the level's own, in push order (the last is on top).
// Each layer holds a resource handle word, the weight its owner asked for and the simulation world
// it belongs to; owners keep the slot they were given. Main thread only.
class EnvironmentLayerStack
{
public:
    struct Layer
    {
        u32 resource = 0;
        float weight = 1.0f;
        s32 worldIndex = 0;
    };

    EnvironmentLayerStack();

    // A slot naming a layer of the same resource keeps it unchanged; a slot naming another layer
    // loses it first. The new layer goes on top and the slot names it.
    void Push(EnvironmentSlot& slot, u32 resource, float weight, s32 worldIndex);
    // Removes the layer the slot names (nothing for a stale or empty slot); the slot is emptied.
    void Remove(EnvironmentSlot& slot);
    // Removes every layer: every slot given out goes stale.
    void Clear();

    // The slot's layer, or null when it is empty or stale.
    const Layer* Find(const EnvironmentSlot& slot) const;
    // Nothing for an empty or stale slot.
    void SetWeight(const EnvironmentSlot& slot, float weight);
    u32 Count() const { return m_order.Count(); }
    // In push order.
    const Layer& At(u32 position) const { return m_entries[u32(m_order[position])].layer; }

private:
    // A freed entry's serial has its top bit set until the entry is reused, so no slot matches it.
    static constexpr u32 kFreeBit = 0x80000000u;
    struct Entry
    {
        Layer layer;
        u32 serial = 0;
    };
    void Free(u32 index);

    Array<Entry> m_entries;
    Array<s32> m_order;
};
