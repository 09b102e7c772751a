#pragma once

#include "core/Name.h"
#include "reflection/RsRef.h"
#include "sim/ActionBodyHooks.h"
#include "sim/Component.h"

class Effect;
class RTTIPrototype;
struct AnimResource;

// The thrown or fired object of a battle action: launched from a joint of the thrower at the
// target, it flies on the root motion of its motion animation, scaled so that the flight ends at
// its aim point on the target; there it shows its impact, removes itself and tells the battle
// script that the action hits. Lives in simulation world 2. Main thread.
class CoBattleProjectile final : public Component, public IAnimPlaybackListener
{
    QUILL_RTTI(CoBattleProjectile)
public:
    // The height a target without a render mesh is aimed at, at least.
    static constexpr float kMinimumAimHeight = 2.5f;

    CoBattleProjectile() = default;
    ~CoBattleProjectile() override;

    // Makes the projectile entity of the prototype in world 2 and launches it from the launcher at
    // the target; false when the entity is not made or has no CoBattleProjectile.
    static bool Spawn(RTTIPrototype* prototype, Entity* launcher, Entity* target);
    // Places and aims the projectile and starts its flight; without a skeleton, a transform or a
    // motion animation (or with one shorter than a frame) it stays where it is and never hits.
    void Launch(Entity* launcher, Entity* target);

    bool OnPlaybackLooped() override { return false; }
    void OnPlaybackCompleted() override;
    void OnPlaybackDeleted() override { m_node = nullptr; }

    static void DeclareAttributes(AttributeArray& list);

private:
    Name InitialJoint;
    RsRef<Effect> TrailEffect;
    RsRef<Effect> ImpactEffect;
    RsRef<AnimResource> MotionAnim;

    void* m_node = nullptr;
};
