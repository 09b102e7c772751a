#pragma once

#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RsRef.h"
#include "world/EffectManager.h"

class Effect;

// Plays a looping effect on each player who moves inside it: the effect follows the player,
// stops while the player stands still and comes back at the first movement; a player who leaves
// loses it. Simulation thread.
class CoEffectVolume final : public CoPlayerTrigger
{
    QUILL_RTTI(CoEffectVolume)
public:
    CoEffectVolume();
    ~CoEffectVolume() override;

    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;
    void Tick(float dt) override;

    void SetLoopingEffect(const RsRef<Effect>& effect) { m_loopingEffect = effect; }
    // The running effect of a player, or the empty handle.
    EffectHandle GetPlayerEffect(const Name& playerName) const;

    static void DeclareAttributes(AttributeArray& list);

private:
    struct RunningEffect
    {
        EffectHandle handle;
        EntityRef player;
    };
    EffectHandle SpawnOn(Entity* player);

    RsRef<Effect> m_loopingEffect;
    HashTable<Name, RunningEffect> m_running;
    // Passed to every stop: true lets the effect finish by itself.
    bool m_finish = true;
};
