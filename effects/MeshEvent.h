#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "effects/Effect.h"
#include "reflection/AttributeCurve.h"

struct MeshSet;

// Four curves at one time each, side by side: lane k is curve k's value at t plus m[k] times its
// variance there.
vec4 EvaluateCurves4(const AttributeCurve* const curves[4], float t, const vec4& m);

// The mesh a mesh event shows and the curves that animate its offset, turn, scale, tint, opacity
// and eight shader values over one Lifetime; the "MeshEventData" resource ("MshEv").
class MeshEventData final : public RTTIObject
{
    QUILL_RTTI(MeshEventData)
public:
    MeshEventData();

    RsRef<MeshSet> Mesh;
    AttributeCurve OffsetX, OffsetY, OffsetZ;
    AttributeCurve RotateX, RotateY, RotateZ;
    AttributeCurve Scale;
    AttributeCurve ColorR, ColorG, ColorB;
    AttributeCurve Transparency;
    AttributeCurve CustomScalar[8];
    float Lifetime = 0.0f;
    float EventLifetime = 0.0f; // 0: one Lifetime; -1: until the event is finished
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
    // The resource type, once.
    static void RegisterTypes();
    // How data handles resolve: the resident data (asked for when it is not) or null. Tests
    // point it at their own table.
    using Resolver = const MeshEventData* (*)(RsHandle handle);
    static void SetResolver(Resolver resolver);
    static const MeshEventData* Resolve(RsHandle handle);
};

// The event that shows a mesh for a while, animated by its data's curves.
class MeshEvent final : public fx::Event
{
    QUILL_RTTI(MeshEvent)
public:
    Name AttachJoint;
    RsRef<MeshEventData> EventData;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class MeshEventInstance final : public EventInstance
{
    QUILL_RTTI(MeshEventInstance)
public:
    MeshEventInstance(const MeshEvent& event, const EffectTransform& parent, s32 target, EffectInstance& owner,
                      s32 eventIndex, s32 worldIndex, float scale);
    ~MeshEventInstance() override;

    void Start() override;
    // Queues the mesh entity for destruction; the instance still ends at its end time.
    void Stop() override;
    void Finish() override;
    void UnloadResources() override;
    void SetTransform(const EffectTransform& moved) override;
    bool IsLive() override { return m_data.IsValid(); }
    s32 Update(float dt) override;
    void SetColor(const vec3& color) override { m_scale = color; }
    void SetTint(const vec4& tint) override { m_tint = tint; }
    void SetFade(float fade) override { m_fade = fade; }

    Entity* GetMeshEntity() { return m_meshEntity.Get(); }
    float GetAge() const { return m_age; }
    float GetEndTime() const { return m_endTime; }
    // Groups of curves that are all constant: offset, rotation, colour, low and high customs.
    bool IsGroupFlat(u32 group) const { return m_flat[group]; }

private:
    void QueueMeshDestruction();

    s32 m_state = kEventWaiting;
    EntityRef m_meshEntity;
    bool m_flat[5] = {false, false, false, false, false};
    float m_age = 0.0f;
    float m_endTime = 0.0f;
    vec3 m_scale;
    vec4 m_tint{1.0f, 1.0f, 1.0f, 1.0f};
    float m_fade = 1.0f;
    RsRef<MeshEventData> m_data;
    // The effect's transform as last given, so the event's offset is combined with it once.
    EffectTransform m_effectTransform;
};
