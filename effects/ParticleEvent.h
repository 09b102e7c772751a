#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "effects/Effect.h"
#include "effects/particles/ParticleManager.h"

// The effect event that runs one particle system.
class ParticleEvent : public fx::Event
{
    QUILL_RTTI(ParticleEvent)
public:
    RsRef<ParticleSystemData> ParticleSystem;
    Name AttachJoint;
    s32 SortOrder = 0;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;

    static void DeclareAttributes(AttributeArray& list);

protected:
    // The manager's system for an instance of this event at the effect's transform (the event's
    // offset scaled), entered with the simulation-ticked systems when the effect asks for it.
    ParticleSystemHandle CreateSystemFor(ParticleManager& manager, const EffectInstance& owner,
                                         const EffectTransform& parent, float scale, s32 worldIndex,
                                         s32 target) const;
};

// Asks the particle manager for a system when created, keeps the emitter on the effect (or on a
// joint of the target's skeleton) while it plays and passes the effect's settings on. Never frees
// the system: it requests states, and the manager destroys the system once it is dead.
class ParticleEventInstance final : public EventInstance
{
    QUILL_RTTI(ParticleEventInstance)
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
    // The system's goal entity and the goal's base offset.
    void SetSourceEntity(s32 entity, const vec3& offset) override;
    // Unloads the event's settings once no system uses them.
    void UnloadResources() override;
    void SetColor(const vec3& color) override;
    // Spline emitters only: the system spawns along the spline from then on.
    void SetSpline(const HermitePath* spline) override;
    void SetTint(const vec4& tint) override;
    void SetFade(float fade) override;
    // A negative bound keeps the system's current one.
    void SetFadeDistances(const Range<float>& distances) override;
    void SetPhase(float phase) override;
    bool DrivesParticles() const override { return true; }

    // Links the systems of the live particle events of one effect in order, so they sort as one.
    static void ChainSystems(const Array<EventInstance*>& events);

    // Binds the emitter to the named joint of the target's skeleton. A joint that the coarsest
    // level of detail does not evaluate is followed through its nearest evaluated ancestor with
    // the fixed bind-pose offset between them. No target, skeleton or joint: nothing is bound.
    void BindJoint(const Name& joint);
    bool IsJointBound() const { return m_attachJoint != kNoJoint; }

    ParticleSystemHandle system;

private:
    static constexpr u8 kNoJoint = 255;

    ParticleSystemInstance* System() const;
    void ApplyTransform(const EffectTransform& moved);
    // The attach joint's world transform from the target's current pose; false when the target
    // is gone or has no skeleton.
    bool GetJointWorldTransform(EffectTransform& out);

    EntityRef m_target;
    u8 m_attachJoint = kNoJoint;
    u8 m_followedJoint = kNoJoint;
    Transform m_jointOffset{vec3{0.0f, 0.0f, 0.0f}, quat{0.0f, 0.0f, 0.0f, 1.0f}};
};
