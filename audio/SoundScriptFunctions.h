#pragma once

#include "core/Types.h"

class Entity;

// The "sound" and "music" script libraries; registered once, at start-up.
void RegisterSoundScriptFunctions();

// What the two libraries reach in the layers above audio, which fill it in at their start-up.
// An operation left null does nothing.
struct SoundScriptHooks
{
    // Mutes or unmutes the entity's sound emitter; the entity is never null.
    void (*muteEmitter)(Entity* entity, bool muted) = nullptr;
};
void SetSoundScriptHooks(const SoundScriptHooks& hooks);
