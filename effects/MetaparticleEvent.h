#pragma once

#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "effects/ParticleEvent.h"

class RTTIPrototype;

// A particle event whose particles carry things: an entity made from a prototype and a child
// effect on every live particle, moved and turned with it and faded with the system's Alpha
// curve; when a particle dies its entity goes, its child effect finishes and a death effect plays
// where the child was. The particles themselves are never drawn.
class MetaparticleEvent final : public ParticleEvent
{
    QUILL_RTTI(MetaparticleEvent)
public:
    MetaparticleEvent() = default;
    ~MetaparticleEvent() override;
    MetaparticleEvent(const MetaparticleEvent&) = delete;
    MetaparticleEvent& operator=(const MetaparticleEvent&) = delete;

    RsRef<Effect> ChildEffect;
    RsRef<Effect> DeathEffect;
    RTTIPrototype* Prototype_ = nullptr; // one counted reference

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class MetaparticleEventInstance final : public EventInstance
{
    QUILL_RTTI(MetaparticleEventInstance)
public:
    MetaparticleEventInstance(const MetaparticleEvent& event, const EffectTransform& parent, s32 target,
                              EffectInstance& owner, s32 eventIndex, s32 worldIndex);
    // Destroys the carried entities, finishes the child effects and asks for the system's release.
    ~MetaparticleEventInstance() override;

    void Start() override;
    void Stop() override;
    void Finish() override;
    void UnloadResources() override;
    void SetTransform(const EffectTransform& moved) override;
    bool IsLive() override { return System() != nullptr; }
    s32 Update(float dt) override;
    s32 UpdateMoved(float dt, const EffectTransform& moved) override;
    void SetSourceEntity(s32 entity, const vec3& offset) override;
    void SetColor(const vec3& color) override;
    void SetSpline(const HermitePath* spline) override;
    void SetTint(const vec4& tint) override;
    void SetFadeDistances(const Range<float>& distances) override;
    // The effect's fade and phase do not reach the carried things: their alpha is the curve's.

    ParticleSystemInstance* System() const;
    u32 CarriedEntityCount() const { return m_entities.Count(); }
    u32 ChildEffectCount() const { return m_childEffects.Count(); }

    ParticleSystemHandle system;

private:
    static constexpr u8 kNoJoint = 255;

    // Keeps the two tables in step with the live particles.
    void TrackParticles(ParticleSystemInstance& s);
    // Ends what the tables hold for particles that are gone.
    void SettleDead();
    // Stops or finishes every child effect and destroys every entity; empties both tables.
    void EndCarried(bool graceful);
    // Once per particle: a particle whose death effect played keeps no second one.
    void SpawnDeathEffect(s32 id, const vec3& position, const quat& rotation);
    EffectHandle SpawnAt(RsHandle spawnedEffect, const vec3& position, const quat& rotation);

    RsRef<Effect> m_childEffect;
    RsRef<Effect> m_deathEffect;
    EntityRef m_sourceEntity;
    vec3 m_sourceOffset{0.0f, 0.0f, 0.0f};
    RTTIPrototype* m_prototype = nullptr;
    u8 m_attachJoint = kNoJoint;
    HashTable<s32, EffectHandle> m_childEffects{MemoryTag::Effect};
    HashTable<s32, EntityRef> m_entities{MemoryTag::Effect};
    // The particles whose death effect played while their child effect was finishing.
    HashTable<s32, u8> m_deathsPlayed{MemoryTag::Effect};
};
