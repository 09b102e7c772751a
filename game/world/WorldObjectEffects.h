#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "game/world/CoCandyPickup.h"
#include "reflection/RsRef.h"
#include "render/CoFadeOut.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "world/EffectManager.h"

class Effect;

namespace WorldObjectEffects
{
// Spawns the effect at the transform's world placement, scale 1, for the owner entity and in its
// world, following `follow` when it is set; the empty handle when the effect is unset or there is
// no effect manager or transform.
inline EffectHandle SpawnAt(const RsRef<Effect>& effect, Entity* owner, CoTransform* at, CoTransform* follow = nullptr)
{
    EffectManager* effects = EffectManager::Get();
    if (!effect.IsValid() || effects == nullptr || owner == nullptr || at == nullptr)
        return EffectHandle();
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.position = at->GetWorldPosition();
    spawn.rotation = at->GetWorldRotation();
    spawn.scale = 1.0f;
    spawn.worldIndex = owner->GetWorld() != nullptr ? owner->GetWorld()->GetIndex() : 0;
    spawn.parent = follow;
    spawn.target = owner->GetHandle();
    return effects->SpawnEffect(spawn);
}

// A broken or spent object fades out over half a second after half a second, then goes.
inline void FadeOutAndDestroy(Entity* owner)
{
    owner->AddComponent(new CoFadeOut(0.5f, 0.5f));
}
// Drops one prototype of the list, picked by the component's random generator, at the offset
// from its entity's transform (turned with it); candy it drops is collected from
// `collectDistance`. Nothing without a transform, a name or a prototype of the picked name.
inline void DropOneOf(Component& from, const Array<Name>& names, const vec3& offset, float collectDistance)
{
    Entity* owner = from.GetOwner();
    CoTransform* transform = owner != nullptr ? owner->GetTransform() : nullptr;
    if (transform == nullptr || names.IsEmpty())
        return;
    const vec3 position = transform->GetWorldPosition();
    const quat rotation = transform->GetWorldRotation();
    const u32 pick = Component::GetRandomGenerator(&from).NextUInt32() % names.Count();
    RTTIPrototype* prototype = RTTIPrototype::FindByName(names[pick]);
    if (prototype == nullptr)
        return;
    Entity* dropped = Prototype::CreateEntity(owner->GetWorld(), prototype, owner->GetDomain(), true,
                                              position + quat::Rotate(rotation, offset), rotation, 1.0f);
    if (CoCandyPickup* candy = dropped != nullptr ? dropped->GetComponent<CoCandyPickup>() : nullptr)
        candy->SetCollectDistance(collectDistance);
}
} // namespace WorldObjectEffects
