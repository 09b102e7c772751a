#pragma once

#include "world/EffectManager.h"

class Entity;

// The battle effect list: the effects the battle script plays under keys of its own
// (battle.PlayNamedEffect), so that it can stop them by key and the end of the battle can stop
// those still playing. Keys are compared exactly and copied into the list. Beside it, every
// effect the battle attaches to a combatant's transform, which must not outlive the combatant:
// a finishing one keeps its handle until the effect manager deletes it, so that the
// combatant's removal can still release it. Process-wide; main thread only.
class BattleEffects
{
public:
    // An effect that follows the entity's transform.
    static void TrackAttached(const EffectHandle& handle, const Entity* entity);
    // Releases at once every tracked effect that follows the entity (its combatant goes).
    static void ReleaseAttachedTo(const Entity* entity);
    // Lets the effect finish on its own; one already finishing is left alone.
    static void Finish(const EffectHandle& handle);
    // Stores the handle (possibly empty) under the key; an effect the key held before is removed
    // at once unless it is already finishing.
    static void Play(const char* key, const EffectHandle& handle);
    // Forgets the key; its effect is told to finish (finish) or removed at once, and an effect
    // already finishing is left to end. False when the key is not listed.
    static bool Stop(const char* key, bool finish);
    // The handle under the key, or null.
    static const EffectHandle* Find(const char* key);
    // Forgets the entries (and tracked effects) whose instance no longer exists (each update).
    static void PruneFinished();
    // Stops every listed and tracked effect still playing at once and empties both (the battle's
    // shut-down).
    static void StopAll();
    static u32 Count();
};
