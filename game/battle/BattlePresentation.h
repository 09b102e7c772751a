#pragma once

#include "audio/Audio.h"
#include "core/Array.h"
#include "core/Name.h"
#include "core/String.h"
#include "world/EffectManager.h"

#include <cfloat>

// One buff icon of an actor in the battle HUD; the names stay referenced while listed.
struct BattleBuffEntry
{
    Name icon;
    Name text;
    s32 turns = 0;
};

// What the battle shows besides its actors, beside the battle record: the texts and queues the
// battle script fills for the battle HUD, the current actor's animation sounds and the target
// marker. Lives for the process; the arena's unload empties it. Main thread only.
struct BattlePresentation
{
    static constexpr u32 kStatusTextSize = 128;
    static constexpr double kNoExpiry = DBL_MAX;

    // Multiplied into the time the simulation manager hands on; 1.0 outside battles.
    float simulationSpeedFactor = 1.0f;
    // Cut to 127 characters and always terminated.
    char statusText[kStatusTextSize] = {};
    // Battle seconds; kNoExpiry while the text never expires.
    double statusExpiry = kNoExpiry;
    String tutorialText{MemoryTag::String};
    bool tutorialOnTop = false;
    String spellText{MemoryTag::String};
    // Slots (0 to 5) whose number pops up, in order; the HUD update empties it.
    Array<s32> popupNumbers{MemoryTag::Gameplay};
    Array<BattleBuffEntry> buffs[6] = {Array<BattleBuffEntry>(MemoryTag::Gameplay), Array<BattleBuffEntry>(MemoryTag::Gameplay),
                                       Array<BattleBuffEntry>(MemoryTag::Gameplay), Array<BattleBuffEntry>(MemoryTag::Gameplay),
                                       Array<BattleBuffEntry>(MemoryTag::Gameplay), Array<BattleBuffEntry>(MemoryTag::Gameplay)};
    // The animation sounds of the current actor, which follow the battle's time scale.
    Array<SoundHandle> actorSounds{MemoryTag::Sound};
    EffectHandle markerEffect;
    s32 markerSlot = -1;
    bool uiBorder = true;
};
