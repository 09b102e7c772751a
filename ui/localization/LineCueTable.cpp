/*
 * Maps cue names to small slot numbers through one mutex-guarded array, so a caller can keep a
 * byte and get the cue back later.
 */
#include "ui/localization/LineCueTable.h"

#include <mutex>

namespace
{
struct CueSlots
{
    std::mutex lock;
    SoundCue slots[LineCueTable::kSlotCount];
};

CueSlots& Slots()
{
    static CueSlots s_slots;
    return s_slots;
}
} // namespace

u8 LineCueTable::Claim(const SoundCue& cue)
{
    if (cue.GetName().IsEmpty())
        return 0;
    CueSlots& table = Slots();
    std::lock_guard guard(table.lock);
    // Slots fill from 1 upward and are only emptied together, so the first empty one shows that
    // the name is not further on.
    for (u32 i = 1; i < kSlotCount; ++i)
    {
        if (table.slots[i].GetName() == cue.GetName())
            return u8(i);
        if (table.slots[i].GetName().IsEmpty())
        {
            table.slots[i] = cue;
            return u8(i);
        }
    }
    return 0;
}

SoundCue LineCueTable::Get(u8 slot)
{
    if (slot == 0 || slot >= kSlotCount)
        return SoundCue();
    CueSlots& table = Slots();
    std::lock_guard guard(table.lock);
    return table.slots[slot];
}

void LineCueTable::Reset()
{
    CueSlots& table = Slots();
    std::lock_guard guard(table.lock);
    for (SoundCue& slot : table.slots)
        slot = SoundCue();
}
