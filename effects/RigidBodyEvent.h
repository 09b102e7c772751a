#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "effects/CoEffect.h"
#include "effects/Effect.h"
#include "effects/particles/ParticleTypes.h"
#include "physics/CollisionFilter.h"
#include "reflection/AttributeCurve.h"

struct PhysicsRigidBody;
struct MeshSet;

// What a rigid-body event throws and how: the body, mesh and effect of each piece of debris, the
// spawn shape, the launch cone, velocities and spins, the pieces' lifetime and fade, and the rate;
// the "RigidBodyEventData" resource ("RBEvt").
class RigidBodyEventData final : public RTTIObject
{
    QUILL_RTTI(RigidBodyEventData)
public:
    RsRef<PhysicsRigidBody> RigidBody;
    RsRef<MeshSet> MeshSet_;
    RsRef<Effect> Effect_;
    EffectBehavior EffectBehavior_ = kEB_DoNothingOnComplete;
    CollisionLayer CollisionLayer_ = kLAYER_FastDebris;
    EmitterType EmitterType_ = kEMITTER_Point;
    vec3 EmitterSize{0.0f, 0.0f, 0.0f};
    vec2 DirectionCone{0.0f, 0.0f}; // inner and outer angle from +Z, degrees
    vec3 LinearVelocity{0.0f, 0.0f, 0.0f};
    vec3 LinearVelocityVariance{0.0f, 0.0f, 0.0f};
    vec3 AngularVelocity{0.0f, 0.0f, 0.0f};
    vec3 AngularVelocityVariance{0.0f, 0.0f, 0.0f};
    AttributeCurve Lifetime;
    float EventLifetime = 0.0f; // 0: one burst; -1: until the event is finished
    float FadeOutTime = 0.5f;
    float SpawnRate = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
    // The resource type, once.
    static void RegisterTypes();
    // How data handles resolve: the resident data (asked for when it is not) or null.
    using Resolver = const RigidBodyEventData* (*)(RsHandle handle);
    static void SetResolver(Resolver resolver);
    static const RigidBodyEventData* Resolve(RsHandle handle);
};

// The event that throws short-lived debris into the main simulation world.
class RigidBodyEvent final : public fx::Event
{
    QUILL_RTTI(RigidBodyEvent)
public:
    RsRef<RigidBodyEventData> EventData;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

// Spawns the debris in a burst or at a steady rate and finishes when every piece is gone. The
// pieces outlive an instance destroyed early; each ends through its own fade-out component.
class RigidBodyEventInstance final : public EventInstance
{
    QUILL_RTTI(RigidBodyEventInstance)
public:
    RigidBodyEventInstance(const RigidBodyEvent& event, const EffectTransform& parent, s32 target,
                           EffectInstance& owner, s32 eventIndex, s32 worldIndex, float scale);

    void Start() override;
    void Stop() override { m_state = kEventFinishing; }
    void Finish() override { m_state = kEventFinishing; }
    void UnloadResources() override;
    // The effect's own transform: the event's offset is applied per piece.
    void SetTransform(const EffectTransform& moved) override { transform = moved; }
    bool IsLive() override { return m_state != kEventFinished; }
    s32 Update(float dt) override;

    u32 GetBodyCount() const { return m_bodies.Count(); }

private:
    void SpawnBodies(const RigidBodyEventData& data, s32 count);

    RsRef<RigidBodyEventData> m_data;
    Array<EntityRef> m_bodies{MemoryTag::Effect};
    s32 m_state = kEventWaiting;
    vec3 m_localPosition;
    quat m_localOrientation;
    float m_spawnClock = 0.0f;
    float m_spawnTimeLeft = 0.0f;
    bool m_untilFinished = false;
};
