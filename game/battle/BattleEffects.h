#pragma once

#include "world/EffectManager.h"

// The effects the battle library plays during a battle, so that the end of the battle can stop
// those still playing. Main thread only.
class BattleEffects
{
public:
    static void Add(const EffectHandle& handle);
    // Forgets the entries whose instance no longer exists (each battle update).
    static void PruneFinished();
    // Stops every effect still playing at once and empties the list (the battle's shut-down).
    static void StopAll();
    static u32 Count();
};
