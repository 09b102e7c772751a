#pragma once

#include "core/Types.h"
#include "reflection/SoundCue.h"

// The process-wide table of the sound cues that lines name: 64 slots, slot 0 the empty cue.
// A line stores only its slot. A slot, once claimed by a cue name, keeps it for the life of
// the process. Claims take a small lock, since string tables may be read on several threads.
class LineCueTable
{
public:
    static constexpr u32 kSlotCount = 64;

    // The slot of the cue's name: the slot that holds it already, else the first free one
    // (claimed for it); 0 for the empty name and when every slot holds another name.
    static u8 Claim(const SoundCue& cue);
    // A copy of the slot's cue; the empty cue for slot 0 and for slots out of range.
    static SoundCue Get(u8 slot);
    // Empties every slot (start-up; tests).
    static void Reset();
};
