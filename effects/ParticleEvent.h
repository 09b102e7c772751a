#pragma once

#include "core/Name.h"
#include "effects/Effect.h"
#include "effects/particles/ParticleManager.h"

// The effect event that runs one particle system.
class ParticleEvent final : public fx::Event
{
    QUILL_RTTI(ParticleEvent)
public:
    RsRef<ParticleSystemData> ParticleSystem;
    Name AttachJoint;
    s32 SortOrder = 0;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;

    static void DeclareAttributes(AttributeArray& list);
};

// Asks the particle manager for a system when created, keeps the emitter on the effect while it
// plays and passes the effect's settings on. Never frees the system: it requests states, and the
// manager destroys the system once it is dead.
class ParticleEventInstance final : public EventInstance
{
public:
    ParticleEventInstance(const EffectTransform& parent, s32 target, EffectInstance& owner, s32 eventIndex,
                          s32 worldIndex);
    ~ParticleEventInstance() override;

    void Start() override;
    void Stop() override;
    void Finish() override;
    void SetTransform(const EffectTransform& moved) override;
    bool IsLive() override;
    s32 Update(float dt) override;
    s32 UpdateMoved(float dt, const EffectTransform& moved) override;
    void SetTint(const vec4& tint) override;
    void SetFade(float fade) override;
    void SetPhase(float phase) override;
    bool DrivesParticles() const override { return true; }

    // Links the systems of the live particle events of one effect in order, so they sort as one.
    static void ChainSystems(const Array<EventInstance*>& events);

    ParticleSystemHandle system;

private:
    ParticleSystemInstance* System() const;
    void ApplyTransform(const EffectTransform& moved);
};
