#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "effects/Effect.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

class CoTransform;
class Domain;
class Entity;
class SimWorld;

// What the event kinds that make entities share: their world, their entity with a placed
// transform, the joint attachment, the deferred destruction and the random draws.
namespace EventSupport
{
// The simulation world of an index; null (logged) when it does not exist.
SimWorld* FindWorld(s32 worldIndex, const Name& prototypeName);
// An unnamed entity of that prototype name in the world and domain, with a transform placed at
// `at` (returned through `placed`); null when the world is missing or the entity cannot be made.
Entity* CreatePlacedEntity(const Name& prototypeName, SimWorld* world, Domain* domain, const EffectTransform& at,
                           CoTransform*& placed);
// The live entity of a handle, or null.
Entity* FindEntity(s32 handle);
// Hangs `transform` on the named joint of the entity's skeleton (the root pose of the chain of
// attached skeletons) with the local transform; false without a skeleton or when the rig lacks
// the joint.
bool AttachToJoint(Entity* skeletonOwner, CoTransform* transform, const Name& joint, const Transform& local);
// Places the transform of the handle's entity, when it lives, at `at`.
void MoveEntity(EntityRef& entity, const EffectTransform& at);
// Queues the handle's entity for destruction once (when it still lives) and releases the handle.
void DestroyEntity(EntityRef& entity);
// The resident resource of a built-in type, asked for at priority 1000 when it is not (waiting
// for it when `wait` is set); null for an empty handle, without a resource system or while it
// is not there.
const void* RequestResource(RsHandle handle, RsBuiltinType type, bool wait);
// Enters a reflected data class as the text resource of its built-in type, with its manager.
template <class T>
void RegisterDataType(RsBuiltinType type, RsObjectManager<T>& manager)
{
    (void)T::StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(type);
    descriptor.manager = &manager;
    descriptor.instanceSize = u32(sizeof(T));
    RsHandleWord::BindHandleTypes<T>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &T::GetAttributes, &RsWriteObject<T>, &RsReadObject<T>);
}
// 2u/2^32 - 1 in [-1, 1) and u/2^32 in [0, 1) from the next output u.
float SignedDraw(RandomGenerator& random);
float UnitDraw(RandomGenerator& random);
// The duration of an event scaled by the owner's duration scale, unless it is -1 (no end).
inline float ScaledDuration(float duration, float durationScale)
{
    return duration == -1.0f ? -1.0f : duration * durationScale;
}
} // namespace EventSupport

// Enters the light, projected-light, decal, material, mesh, metaparticle and rigid-body event
// kinds and their data types with the reflection and resource systems, once.
void RegisterWorldEvents();
