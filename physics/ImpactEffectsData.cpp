/*
 * Declares the attributes through which the reflection system reaches an ImpactEffectsData record.
 * The macro at the end ties them to the type by handing over DeclareImpactAttributes, which fills
 * the list it is given.
 */
#include "physics/ImpactEffectsData.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"

namespace
{
void DeclareImpactAttributes(AttributeArray& list)
{
    // The table and the sound go through accessors because their setters also set changed.
    Attribute* effects = new AccessorAttribute<RsRef<EffectTable>, ImpactEffectsData>(
        "Effects", false, &ImpactEffectsData::GetEffects, &ImpactEffectsData::SetEffects);
    effects->SetDescription("The effect to play when this projectile hits various objects.");
    list.Add(effects);
    Attribute* sound = new AccessorAttribute<SoundCue, ImpactEffectsData>("Sound", false, &ImpactEffectsData::GetSound,
                                                                          &ImpactEffectsData::SetSound);
    sound->SetDescription("The sound to play when this projectile hits an object.");
    list.Add(sound);
    // The two float limits are bound by their position in the record, with no setter, so writing
    // them does not set changed.
    Attribute* speed = new ReferenceAttribute<float>("MinImpactSpeed", false,
                                                     QUILL_MEMBER_POSITION(ImpactEffectsData, MinImpactSpeed));
    speed->SetDescription("The minimum speed to generate an impact event.");
    list.Add(speed);
    Attribute* time = new ReferenceAttribute<float>(
        "MinTimeBetweenImpacts", false, QUILL_MEMBER_POSITION(ImpactEffectsData, MinTimeBetweenImpacts));
    time->SetDescription("The time between impact events.");
    list.Add(time);
}
} // namespace

QUILL_RECORD_DEFINE(ImpactEffectsData, &DeclareImpactAttributes)
