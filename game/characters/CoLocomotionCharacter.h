#pragma once

#include "game/characters/CoLocomotionAnimation.h"

// The locomotion of characters with a physics character: each tick it turns the body toward the
// winning focus and moves it at the current stance's speed times the movement vector, as the
// physics character's root motion when the entity has one, else by placing the transform.
class CoLocomotionCharacter final : public CoLocomotionAnimation
{
    QUILL_RTTI(CoLocomotionCharacter)
public:
    CoLocomotionCharacter();

    void Tick(float dt) override;
    void OnMessageReceived(Message& message) override;
    TickRunFn GetTickRun() const override { return &TickRunOf<CoLocomotionCharacter>; }
    float GetMaxSpeed(float scale) const override;

    // The walking speed: the top-speed override while it is on, else the current stance's forward
    // override when it has one, else WalkSpeed.
    float GetWalkSpeed() const;
    // A speed that replaces the stance's while it is on (scripts hurry or slow a character).
    void EnableTopSpeedOverride(float speed)
    {
        m_topSpeedOverride = speed;
        m_topSpeedOverridden = true;
    }
    void DisableTopSpeedOverride() { m_topSpeedOverridden = false; }

    // The stance sets: the default core stances (no override), the low-health stance or the
    // no-pail stance; each reselects the stance over the blend time.
    void UseDefaultCoreStances(float blendTime) { UseStanceSet(RsRef<Stance>(), blendTime); }
    void UseLowHealthStances(float blendTime) { UseStanceSet(LowHealthStance, blendTime); }
    void UseNoPailStances(float blendTime) { UseStanceSet(NoPailStance, blendTime); }
    // Applies a change of the stance set (the low-health or no-pail stances) by reselecting.
    void ReselectStanceSet(float blendTime) override;
    void SetStanceSetOverride(RsRef<Stance> stance) { m_stanceSetOverride = stance; }
    RsRef<Stance> GetStanceSetOverride() const { return m_stanceSetOverride; }
    // The sound layer of the footsteps, from the outfit worn.
    void SetFootstepLayer(const Name& layer) { m_footstepLayer = layer; }
    const Name& GetFootstepLayer() const { return m_footstepLayer; }

    static void DeclareAttributes(AttributeArray& list);

    RsRef<Stance> LowHealthStance;
    RsRef<Stance> NoPailStance;

private:
    void UseStanceSet(RsRef<Stance> stance, float blendTime)
    {
        m_stanceSetOverride = stance;
        ReselectStanceSet(blendTime);
    }

    float m_walkSpeed = 2.5f;
    float m_topSpeedOverride = 0.0f;
    bool m_topSpeedOverridden = false;
    RsRef<Stance> m_stanceSetOverride;
    Name m_footstepLayer;
};
