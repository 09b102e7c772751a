#pragma once

#include "anim/ik/LegSetup.h"
#include "audio/SoundCueTable.h"
#include "effects/EffectTables.h"
#include "game/characters/CoLocomotionAnimation.h"

class BlendNode_FootIK;

// The locomotion of characters with a physics character: each tick it turns the body toward the
// winning focus and moves it at the current stance's speed times the movement vector, as the
// physics character's root motion when the entity has one, else by placing the transform. With leg
// setups it keeps a foot placement node on the skeleton and takes its footsteps from the feet it
// plants, and plays a step effect for the ground under each.
class CoLocomotionCharacter final : public CoLocomotionAnimation
{
    QUILL_RTTI(CoLocomotionCharacter)
public:
    // What the foot placement node reported for one leg in the last step.
    struct Foot
    {
        bool planted = false;
        bool justPlanted = false;
        vec3 plantedPosition;
    };

    CoLocomotionCharacter();
    ~CoLocomotionCharacter() override;
    bool OnNodeDeleted(BlendNode* node) override;

    void Tick(float dt) override;
    void OnMessageReceived(Message& message) override;
    TickRunFn GetTickRun() const override { return &TickRunOf<CoLocomotionCharacter>; }
    float GetMaxSpeed(float scale) const override;
    // At the foot, for the material the step lands on: the StepEffects entry when playEffect is
    // set, the StepSounds cue when playSound is.
    void OnFootstep(const vec3& position, bool playEffect, bool playSound) override;
    // The material a step at the position lands on: the physics component's when it is not
    // kPMT_Num, else the physics character's ground material, else (kPMT_None or no physics
    // character) the world's material at the position.
    u32 GetStepMaterial(const vec3& position) const;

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

    // The foot placement node, or null (no leg setups, DisableFootIK, or no skeleton yet).
    BlendNode_FootIK* GetFootIK() const { return m_footIK; }
    u32 GetFootCount() const { return m_feet.Count(); }
    const Foot& GetFoot(u32 leg) const { return m_feet[leg]; }
    Array<LegSetup>& GetLegIKs() { return m_legIKs; }
    void SetDisableFootIK(bool disable) { m_disableFootIK = disable; }

    static void DeclareAttributes(AttributeArray& list);

    RsRef<Stance> LowHealthStance;
    RsRef<Stance> NoPailStance;
    RsRef<EffectTable> StepEffects;
    RsRef<SoundCueTable> StepSounds;

private:
    void UseStanceSet(RsRef<Stance> stance, float blendTime)
    {
        m_stanceSetOverride = stance;
        ReselectStanceSet(blendTime);
    }

    // Places or stops the foot placement node as the settings ask, then reads the legs.
    void UpdateFootIK();
    void StopFootIK();
    void ReadFeet();

    float m_walkSpeed = 2.5f;
    float m_topSpeedOverride = 0.0f;
    bool m_topSpeedOverridden = false;
    RsRef<Stance> m_stanceSetOverride;
    Name m_footstepLayer;
    u32 m_loggedStepMaterial = kPMT_Num; // the material of the last step effect logged
    Array<LegSetup> m_legIKs{MemoryTag::Gameplay};
    bool m_useCheapFootIK = false;
    bool m_footIKFootStepsOnly = false;
    bool m_alignAnkles = false;
    bool m_disableFootIK = false;
    BlendNode_FootIK* m_footIK = nullptr; // the skeleton's layers own it
    Array<Foot> m_feet{MemoryTag::Gameplay};
};
