#include "programs/ProgramPlacedObjects.h"

#include "audio/Audio.h"
#include "effects/CoEffect.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "sim/Entity.h"
#include "world/LevelServices.h"
#include "world/ObjectData.h"

namespace
{
// The sounds of the game world's simulation world.
constexpr s32 kWorldSoundsOwner = 0;

// The effect plays at the record's placed scale.
void AttachPlacedEffect(Entity* entity, const EffectPlacement& placement)
{
    auto* effect = new CoEffect(RsRef<Effect>(placement.effect), kEB_LoopOnComplete, placement.header.scale);
    if (placement.visualType != -1)
        effect->SetVisualType(VisualType(placement.visualType));
    entity->AddComponent(effect);
}

vec3 Vec3Of(const float (&v)[3])
{
    return vec3(v[0], v[1], v[2]);
}

// A placed light record's block as the light component holds it: a record with a texture is a
// projected light, one without a point light. The light follows its entity's transform.
void AttachPlacedLight(Entity* entity, const LightPlacement& placement)
{
    LightParams light;
    light.Position = Vec3Of(placement.position);
    light.Color = Vec3Of(placement.color);
    light.colourMultiplier = Vec3Of(placement.state);
    light.Brightness = placement.brightness;
    light.BeamBrightness = placement.beamBrightness;
    light.FlickerRate = placement.flickerRate;
    light.FlickerScale = placement.flickerScale;
    light.ShadowAttenuation = placement.shadowAttenuation;
    light.LODScale = placement.lodScale;
    light.AllowSubtractiveBlend = placement.allowSubtractiveBlend != 0;
    light.AffectStaticOnly = placement.affectStaticOnly != 0;
    light.ShadowCast = placement.shadowCast != 0;
    if (!placement.texture.IsValid())
    {
        PointLightParams point;
        point.InnerColor = Vec3Of(placement.innerColor);
        point.InnerBrightness = placement.innerBrightness;
        point.InnerRadius = placement.innerRadius;
        point.OuterRadius = placement.outerRadius;
        point.Fresnel = placement.fresnel;
        entity->AddComponent(new CoPointLight(light, point));
        return;
    }
    ProjectedLightParams projected;
    projected.Texture_ = RsRef<Texture>(placement.texture);
    projected.ProjectionVector = Vec3Of(placement.projectionVector);
    projected.UpVector = Vec3Of(placement.upVector);
    projected.Diameter = placement.diameter;
    projected.FarDistance = placement.farDistance;
    projected.NearDistance = placement.nearDistance;
    projected.FadeInDistance = placement.fadeInDistance;
    projected.FieldOfView = placement.fieldOfView;
    entity->AddComponent(new CoProjectedLight(light, projected));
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
    services.attachPlacedLight = &AttachPlacedLight;
    services.playPlacedSound = &PlayPlacedSound;
    services.stopPlacedSound = &StopPlacedSound;
    LevelServicesRegistry::Register(services);
}
