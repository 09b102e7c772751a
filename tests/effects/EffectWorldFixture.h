#pragma once

#include "core/EntityHandleTable.h"
#include "effects/EffectInstance.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

class Entity;

// An event kind for the tests: holds for Duration seconds after its start (-1: until stopped)
// and keeps what the effect handed it.
class HoldEvent final : public fx::Event
{
    QUILL_RTTI(HoldEvent)
public:
    float Duration = 0.0f;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class HoldEventInstance final : public EventInstance
{
public:
    HoldEventInstance(float duration, const EffectTransform& parent, s32 target, EffectInstance& owner, s32 eventIndex,
                      s32 worldIndex);

    void Start() override { state = kEventRunning; }
    void Stop() override { state = kEventFinished; }
    void Finish() override { state = kEventFinished; }
    void SetTransform(const EffectTransform& moved) override { transform = moved; }
    s32 Update(float dt) override;
    void SetSourceEntity(s32 entity, const vec3& offset) override
    {
        source = entity;
        (void)offset;
    }
    void SetColor(const vec3& value) override { color = value; }
    void SetSpline(const HermitePath* value) override { spline = value; }
    void SetTint(const vec4& value) override { tint = value; }
    void SetFade(float value) override { fade = value; }
    void SetFadeDistances(const Range<float>& value) override { fadeDistances = value; }
    void SetPhase(float value) override { phase = value; }

    float duration;
    float age = 0.0f;
    s32 state = kEventWaiting;
    s32 source = -1;
    vec3 color{0.0f, 0.0f, 0.0f};
    const HermitePath* spline = nullptr;
    vec4 tint{0.0f, 0.0f, 0.0f, 0.0f};
    float fade = -1.0f;
    Range<float> fadeDistances{0.0f, 0.0f};
    float phase = 0.0f;
};

// One simulation world (no physics) with a handle table, the effect manager with the effect
// layer's factory, and effects read from text into a table of rows that handles resolve in.
class EffectWorldFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The effect read from the text, at the row; the test fails when it does not read.
    RsHandle AddEffect(u32 row, const std::string& text);
    // An effect of the events (taken), at the row.
    RsHandle AddEffectOf(u32 row, std::initializer_list<fx::Event*> events);
    // An object of the class read from its text (the caller's), or null.
    static RTTIObject* ReadObject(const std::string& text, const RTTIType* type);
    // The render camera: a camera entity at the position looking along +z, the top camera of a
    // player's set (the camera manager is shut down after the test).
    Entity* MakeRenderCamera(const vec3& position);
    // An entity of the world at the position, with a transform unless told otherwise.
    Entity* MakeEntity(const vec3& position, bool withTransform = true);
    // The playing instance of a handle (null when gone) and one of its events.
    EffectInstance* InstanceOf(const EffectHandle& handle) const;
    template <class T>
    T* EventOf(const EffectHandle& handle, u32 index = 0) const
    {
        EffectInstance* instance = InstanceOf(handle);
        return instance && index < instance->events.Count() ? dynamic_cast<T*>(instance->events[index]) : nullptr;
    }
    EffectHandle Spawn(RsHandle effect, const vec3& position = vec3{0.0f, 0.0f, 0.0f}, float durationMultiplier = 1.0f);
    // Deletes the queued components and entities.
    void Flush();

    SimWorld* m_world = nullptr;
    std::map<u32, Effect*> m_effects;
};
