#pragma once

#include "core/Array.h"
#include "effects/Effect.h"
#include "render/SceneGraph.h"

class AttributeModifier;

// The event that blends post-processing and fog modifiers in and out over its duration, weighted
// by the render camera's distance and facing when asked. It owns its modifiers.
class PostEvent final : public fx::Event
{
    QUILL_RTTI(PostEvent)
public:
    PostEvent() = default;
    ~PostEvent() override;
    PostEvent(const PostEvent&) = delete;
    PostEvent& operator=(const PostEvent&) = delete;

    Array<AttributeModifier*> PostModifiers{MemoryTag::Effect};
    Array<AttributeModifier*> FogModifiers{MemoryTag::Effect};
    float Duration = 0.0f; // negative: until stopped or finished
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
    Range<float> Distance{0.0f, 0.0f};       // tested when the minimum is above 0
    Range<float> FacingRange{-1.0f, -1.0f}; // tested when the maximum is above -1

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class PostEventInstance final : public EventInstance
{
    QUILL_RTTI(PostEventInstance)
public:
    PostEventInstance(const PostEvent& event, const EffectTransform& parent, s32 target, EffectInstance& owner,
                      s32 eventIndex, s32 worldIndex);
    // Takes the modifier set out of the scene.
    ~PostEventInstance() override;

    void Start() override;
    void Stop() override;
    void Finish() override;
    void SetTransform(const EffectTransform& moved) override;
    s32 Update(float dt) override;

    float duration;
    float elapsed = 0.0f;
    float fadeIn;
    float fadeOut;
    Range<float> distance;
    Range<float> facing;
    bool unlimited;
    bool distanceTest;
    bool facingTest;
    ModifierSetHandle object;
    s32 state = kEventWaiting;

private:
    void DestroyObject();
};

// The event that slows the simulation down or speeds it up for a while, through the time-scale
// layer of the game worlds, faded in and out and weighted by the render camera's distance.
class TimeEvent final : public fx::Event
{
    QUILL_RTTI(TimeEvent)
public:
    float Duration = 0.0f;
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
    float TimeScale = 1.0f;
    Range<float> Distance{0.0f, 0.0f}; // tested when the minimum is above 0

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class TimeEventInstance final : public EventInstance
{
    QUILL_RTTI(TimeEventInstance)
public:
    TimeEventInstance(const TimeEvent& event, const EffectTransform& parent, s32 target, EffectInstance& owner,
                      s32 eventIndex, s32 worldIndex);
    // Restores the base time scale while it still runs.
    ~TimeEventInstance() override;

    // Applies the scale at once and counts three quarters of the duration as elapsed.
    void Start() override;
    void Stop() override;
    // Jumps to the fade-out.
    void Finish() override { elapsed = duration - fadeOut; }
    void SetTransform(const EffectTransform& moved) override;
    s32 Update(float dt) override;

    float duration;
    float elapsed = 0.0f;
    float fadeIn;
    float fadeOut;
    float timeScale;
    Range<float> distance;
    bool distanceTest;
    s32 state = kEventWaiting;
};
