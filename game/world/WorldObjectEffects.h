#pragma once

#include "reflection/RsRef.h"
#include "render/CoFadeOut.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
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
} // namespace WorldObjectEffects
