/*
 * Lets animation events start, move and stop sounds and effects through the audio and effect
 * managers. An event keeps only a small record of what it started: a sound's slot, or an effect's
 * instance, index and serial. Later calls turn that record back into a handle and look it up
 * again, so a call for something that has ended finds nothing and does nothing. The service object
 * has no fields; Install hands out its address and Uninstall replaces that with null.
 */
#include "programs/ProgramAnimEventServices.h"

#include "anim/data/AnimEventServices.h"
#include "audio/Audio.h"
#include "effects/EffectInstance.h"
#include "game/rules/GameRules.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "world/EffectManager.h"

namespace
{
SoundHandle ToSoundHandle(const AnimEventSound& sound)
{
    SoundHandle handle;
    handle.slot = sound;
    return handle;
}

// Reverses the packing at the end of SpawnEffect. The cast relies on the record's pointer having
// come from an effect handle's instance.
EffectHandle ToEffectHandle(const AnimEventEffect& effect)
{
    return EffectHandle{static_cast<EffectInstanceBase*>(effect.instance), effect.index, effect.serial};
}

class AnimEventServices final : public IAnimEventServices
{
public:
    AnimEventSound PlaySound(const SoundCue& cue, Entity* entity, const vec3& position) override
    {
        // An entity that is null or in no world gives world -1 here, while SpawnEffect falls back
        // to world 0.
        const s32 world = entity != nullptr && entity->GetWorld() != nullptr ? entity->GetWorld()->GetIndex() : -1;
        const SoundHandle handle = Audio::PlaySound3D(cue, world, position, false, nullptr);
        // The start hook runs only for a sound that resolves, and it may be given a null entity.
        if (handle.Resolve() != nullptr)
            if (Audio::SoundStartHook hook = Audio::GetSoundStartHook())
                hook(handle, entity);
        // The slot is returned even when the sound did not start; later calls then fail to resolve
        // it and do nothing.
        return handle.slot;
    }
    bool IsSoundPlaying(const AnimEventSound& sound) override { return ToSoundHandle(sound).Resolve() != nullptr; }
    void MoveSound(const AnimEventSound& sound, const vec3& position) override
    {
        if (SoundInstance* instance = ToSoundHandle(sound).Resolve())
            instance->SetPosition(position);
    }
    void StopSound(const AnimEventSound& sound) override
    {
        if (SoundInstance* instance = ToSoundHandle(sound).Resolve())
            instance->Stop(false);
    }
    s32 FindSoundParameter(const AnimEventSound& sound, const Name& parameter) override
    {
        SoundInstance* instance = ToSoundHandle(sound).Resolve();
        // A sound that is gone gives -1 instead of a parameter index.
        return instance != nullptr ? instance->FindParameter(parameter.Text()) : -1;
    }
    void SetSoundParameter(const AnimEventSound& sound, s32 index, float value) override
    {
        // The address is that of this call's own copy, so the caller's index cannot change.
        if (SoundInstance* instance = ToSoundHandle(sound).Resolve())
            instance->SetParameter(&index, value);
    }

    AnimEventEffect SpawnEffect(RsRef<Effect> effect, Entity* entity, const vec3& position,
                                const quat& rotation) override
    {
        EffectManager* manager = EffectManager::Get();
        if (manager == nullptr)
            return AnimEventEffect();
        EffectSpawn spawn;
        spawn.effect = effect;
        spawn.position = position;
        spawn.rotation = rotation;
        spawn.worldIndex = entity != nullptr && entity->GetWorld() != nullptr ? entity->GetWorld()->GetIndex() : 0;
        // Without an entity the spawn has target -1, and the source-entity step below is skipped
        // too.
        spawn.target = entity != nullptr ? entity->GetHandle() : -1;
        // The handle may find no instance, or one of another class. The dynamic_cast gives null
        // for both, so only an EffectInstance gets a source entity, yet the record is returned in
        // each case.
        const EffectHandle handle = manager->SpawnEffect(spawn);
        // The particles belong to the animated entity, with no offset from it.
        if (EffectInstance* instance = dynamic_cast<EffectInstance*>(manager->GetInstance(handle)))
            if (entity != nullptr)
                instance->SetSourceEntity(entity->GetHandle(), vec3(0.0f, 0.0f, 0.0f));
        return AnimEventEffect{handle.instance, handle.index, handle.serial};
    }
    bool IsEffectAlive(const AnimEventEffect& effect) override
    {
        EffectManager* manager = EffectManager::Get();
        return manager != nullptr && manager->GetInstance(ToEffectHandle(effect)) != nullptr;
    }
    void MoveEffect(const AnimEventEffect& effect, const vec3& position, const quat& rotation) override
    {
        // A missing manager and an effect that has gone both end as a null instance, so the move
        // is skipped.
        EffectManager* manager = EffectManager::Get();
        if (EffectInstanceBase* instance = manager != nullptr ? manager->GetInstance(ToEffectHandle(effect)) : nullptr)
            EffectManager::MoveInstance(rotation, position, *instance);
    }
    void StopEffect(const AnimEventEffect& effect) override
    {
        if (EffectManager* manager = EffectManager::Get())
            manager->StopEffect(ToEffectHandle(effect), false);
    }

    bool IsLocalPlayer(const Entity* entity) override
    {
        GameRules* rules = GameRules::GetCurrent();
        // The null test on the entity matters: without it, a null entity would equal a null local
        // player and the answer would be true.
        return entity != nullptr && rules != nullptr && rules->GetLocalPlayer() == entity;
    }
};

// Static storage keeps the address given to Install valid while the program runs.
AnimEventServices s_animEventServices;
} // namespace

void ProgramAnimEventServices::Install()
{
    IAnimEventServices::Install(&s_animEventServices);
}

void ProgramAnimEventServices::Uninstall()
{
    IAnimEventServices::Install(nullptr);
}
