#pragma once

#include "core/Types.h"

// The voices' and quest contacts' trigger volumes: a watcher registered on an entity's trigger
// volume component hears of the entities that entered, whether some left and whether the volume
// is empty now. Registered with the game's voice services at start-up; Clear forgets every watch
// (shut-down). Main thread.
namespace ProgramVoiceVolumes
{
void Register();
void Clear();
// The watches kept, those of destroyed volumes included until the next watch or Clear.
u32 GetWatchCount();
} // namespace ProgramVoiceVolumes
