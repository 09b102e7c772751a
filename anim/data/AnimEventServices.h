#pragma once

#include "core/FreeListArray.h"
#include "core/Quat.h"
#include "reflection/RsRef.h"

class Effect;
class Entity;
class Name;
class SoundCue;
struct SoundInstance;

// A playing sound as the sound kit names it: its instance slot and serial. None by default.
using AnimEventSound = FreeListArray<SoundInstance>::Handle;

// A playing effect as the effect manager names it. None by default.
struct AnimEventEffect
{
    void* instance = nullptr;
    s32 index = -1;
    s32 serial = -1;

    bool IsNone() const { return instance == nullptr; }
};

// What the animation event kinds need of the subsystems that come after animation in the build:
// the sound kit, the effect manager and the game's notion of the local player. The program
// installs one; without it the kinds that play sounds or effects do nothing. Main thread.
class IAnimEventServices
{
public:
    virtual ~IAnimEventServices() = default;

    // Starts the cue at a world position in the entity's world and hands the new sound to the
    // sound-start hook with the entity; none when the cue cannot start.
    virtual AnimEventSound PlaySound(const SoundCue& cue, Entity* entity, const vec3& position) = 0;
    virtual bool IsSoundPlaying(const AnimEventSound& sound) = 0;
    virtual void MoveSound(const AnimEventSound& sound, const vec3& position) = 0;
    virtual void StopSound(const AnimEventSound& sound) = 0;
    // The index of the named parameter of the playing sound's event; -1 without one.
    virtual s32 FindSoundParameter(const AnimEventSound& sound, const Name& parameter) = 0;
    virtual void SetSoundParameter(const AnimEventSound& sound, s32 index, float value) = 0;

    // Spawns the effect at once, scale 1, in the entity's world with the entity as the owner of
    // its particles; none when it cannot be made.
    virtual AnimEventEffect SpawnEffect(RsRef<Effect> effect, Entity* entity, const vec3& position,
                                        const quat& rotation) = 0;
    virtual bool IsEffectAlive(const AnimEventEffect& effect) = 0;
    virtual void MoveEffect(const AnimEventEffect& effect, const vec3& position, const quat& rotation) = 0;
    // Stops at once (the instance is released, not left to finish).
    virtual void StopEffect(const AnimEventEffect& effect) = 0;

    // Whether the entity is the local player's character.
    virtual bool IsLocalPlayer(const Entity* entity) = 0;

    // The installed services (borrowed), or null.
    static void Install(IAnimEventServices* services);
    static IAnimEventServices* Get();
};
