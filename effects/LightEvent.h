#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/String.h"
#include "effects/Effect.h"
#include "render/LightParams.h"

// The event that lights the scene with a point light for a while: an entity of its own, faded
// in and out over the duration, moved with the effect or hung on a joint of the target.
class LightEvent final : public fx::Event
{
    QUILL_RTTI(LightEvent)
public:
    LightParams light;
    PointLightParams point;
    float Duration = 0.0f; // -1: until stopped or finished
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
    Name AttachJoint;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class LightEventInstance final : public EventInstance
{
    QUILL_RTTI(LightEventInstance)
public:
    LightEventInstance(const LightEvent& event, const EffectTransform& parent, s32 target, EffectInstance& owner,
                       s32 eventIndex, s32 worldIndex);
    ~LightEventInstance() override;

    void Start() override;
    void Stop() override;
    void Finish() override;
    void SetTransform(const EffectTransform& moved) override;
    s32 Update(float dt) override;
    void SetTint(const vec4& tint) override;
    void SetFade(float fade) override { m_fade = fade; }

    Entity* GetLightEntity() { return m_entity.Get(); }

private:
    LightParams m_light;
    PointLightParams m_point;
    float m_tintAlpha = 1.0f;
    float m_fade = 1.0f;
    float m_duration;
    float m_elapsed = 0.0f;
    float m_fadeIn;
    float m_fadeOut;
    bool m_unlimited;
    EntityRef m_entity;
    s32 m_state = kEventWaiting;
};

// The event that throws a textured cone of light for a while, faded in and out.
class ProjectedLightEvent final : public fx::Event
{
    QUILL_RTTI(ProjectedLightEvent)
public:
    vec3 Color{1.0f, 1.0f, 1.0f};
    float Brightness = 1.0f;
    LightParams light; // only its shadow attenuation and the two blend switches are authored
    ProjectedLightParams projection;
    float FlickerRate = 0.0f;
    float FlickerScale = 0.0f;
    float Duration = 0.0f; // -1: until stopped
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    String GetShaderName() const;
    void SetShaderName(const String& name);
    static void DeclareAttributes(AttributeArray& list);
};

class ProjectedLightEventInstance final : public EventInstance
{
    QUILL_RTTI(ProjectedLightEventInstance)
public:
    ProjectedLightEventInstance(const ProjectedLightEvent& event, const EffectTransform& parent, s32 target,
                                EffectInstance& owner, s32 eventIndex, s32 worldIndex);
    ~ProjectedLightEventInstance() override;

    void Start() override;
    // Ends the light at once, as Finish does.
    void Stop() override;
    void Finish() override { Stop(); }
    void SetTransform(const EffectTransform& moved) override;
    s32 Update(float dt) override;
    void SetFade(float fade) override { m_fade = fade; }

    Entity* GetLightEntity() { return m_entity.Get(); }

private:
    vec3 m_color;
    float m_brightness;
    LightParams m_light;
    ProjectedLightParams m_projection;
    float m_flickerRate;
    float m_flickerScale;
    float m_duration;
    float m_elapsed = 0.0f;
    float m_fadeIn;
    float m_fadeOut;
    float m_fade = 1.0f;
    EntityRef m_entity;
    s32 m_state = kEventWaiting;
};
