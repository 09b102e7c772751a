#pragma once

#include "world/EffectManager.h"

// The battle effect list: the effects the battle script plays under keys of its own
// (battle.PlayNamedEffect), so that it can stop them by key and the end of the battle can stop
// those still playing. Keys are compared exactly and copied into the list. Process-wide; main
// thread only.
class BattleEffects
{
public:
    // Stores the handle (possibly empty) under the key; an effect the key held before is removed
    // at once unless it is already finishing.
    static void Play(const char* key, const EffectHandle& handle);
    // Forgets the key; its effect is told to finish (finish) or removed at once, and an effect
    // already finishing is left to end. False when the key is not listed.
    static bool Stop(const char* key, bool finish);
    // The handle under the key, or null.
    static const EffectHandle* Find(const char* key);
    // Forgets the entries whose instance no longer exists (each battle update).
    static void PruneFinished();
    // Stops every effect still playing at once and empties the list (the battle's shut-down).
    static void StopAll();
    static u32 Count();
};
