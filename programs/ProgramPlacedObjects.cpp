#include "programs/ProgramPlacedObjects.h"

#include "audio/Audio.h"
#include "effects/CoEffect.h"
#include "sim/Entity.h"
#include "world/LevelServices.h"
#include "world/ObjectData.h"

namespace
{
// The sounds of the game world's simulation world.
constexpr s32 kWorldSoundsOwner = 0;

void AttachPlacedEffect(Entity* entity, const EffectPlacement& placement)
{
    auto* effect = new CoEffect(RsRef<Effect>(placement.effect), kEB_LoopOnComplete, 1.0f);
    if (placement.visualType != -1)
        effect->SetVisualType(VisualType(placement.visualType));
    entity->AddComponent(effect);
}

// A started sound as the scope keeps it: the handle, owned until the scope stops it.
void* PlayPlacedSound(const SoundPlacement& placement, const vec3& position)
{
    if (placement.cue.IsEmpty())
        return nullptr;
    const SoundHandle handle = Audio::PlaySound3D(SoundCue(placement.cue), kWorldSoundsOwner, position, false, nullptr);
    if (handle.IsNone())
        return nullptr;
    return new SoundHandle(handle);
}

void StopPlacedSound(void* sound)
{
    auto* handle = static_cast<SoundHandle*>(sound);
    if (SoundInstance* instance = handle->Resolve())
        (void)instance->Stop(true);
    delete handle;
}
} // namespace

void ProgramPlacedObjects::Register()
{
    LevelServices services;
    services.attachPlacedEffect = &AttachPlacedEffect;
    services.playPlacedSound = &PlayPlacedSound;
    services.stopPlacedSound = &StopPlacedSound;
    LevelServicesRegistry::Register(services);
}
