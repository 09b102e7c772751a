/*
 * Defines the type records of the playing event classes and gives start-up code one call that
 * touches them all. Each record is defined by the macro below and reached through its class's
 * StaticType.
 */
#include "effects/EventInstanceTypes.h"

#include "effects/DecalEvent.h"
#include "effects/EffectEvent.h"
#include "effects/LightEvent.h"
#include "effects/MaterialEvent.h"
#include "effects/MeshEvent.h"
#include "effects/MetaparticleEvent.h"
#include "effects/ParticleEvent.h"
#include "effects/PostEvent.h"
#include "effects/RigidBodyEvent.h"
#include "effects/SoundEvent.h"

// The playing events are made by their events, never by name: no factories.
#define QUILL_EVENT_INSTANCE(Class) QUILL_RTTI_DEFINE(Class, RTTIObject, MemoryTag::Effect, nullptr, nullptr, nullptr)

// Each record names RTTIObject as its base, not EventInstance, and has neither a factory nor
// declared attributes.
QUILL_EVENT_INSTANCE(EffectEventInstance)
QUILL_EVENT_INSTANCE(CameraShakeEventInstance)
QUILL_EVENT_INSTANCE(DecalEventInstance)
QUILL_EVENT_INSTANCE(LightEventInstance)
QUILL_EVENT_INSTANCE(MaterialEventInstance)
QUILL_EVENT_INSTANCE(MeshEventInstance)
QUILL_EVENT_INSTANCE(MetaparticleEventInstance)
QUILL_EVENT_INSTANCE(ParticleEventInstance)
QUILL_EVENT_INSTANCE(PostEventInstance)
QUILL_EVENT_INSTANCE(ProjectedLightEventInstance)
QUILL_EVENT_INSTANCE(RigidBodyEventInstance)
QUILL_EVENT_INSTANCE(SoundEventInstance)
QUILL_EVENT_INSTANCE(TimeEventInstance)

void RegisterEventInstanceTypes()
{
    // Building this list is what calls StaticType on each class; the loop body only discards the
    // pointers. A new playing event class needs a macro line above and an entry here.
    for (const RTTIType* type :
         {EffectEventInstance::StaticType(), CameraShakeEventInstance::StaticType(), DecalEventInstance::StaticType(),
          LightEventInstance::StaticType(), MaterialEventInstance::StaticType(), MeshEventInstance::StaticType(),
          MetaparticleEventInstance::StaticType(), ParticleEventInstance::StaticType(), PostEventInstance::StaticType(),
          ProjectedLightEventInstance::StaticType(), RigidBodyEventInstance::StaticType(),
          SoundEventInstance::StaticType(), TimeEventInstance::StaticType()})
        (void)type;
}
