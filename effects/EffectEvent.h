#pragma once

#include "core/Array.h"
#include "effects/Effect.h"
#include "input/camera/CameraShake.h"

// The event that plays further effects: all of its list, or one of them chosen at random. The
// children are ordinary instances of the effect manager, spawned with the event's instance and
// started with it; the event only watches their handles.
class EffectEvent final : public fx::Event
{
    QUILL_RTTI(EffectEvent)
public:
    Array<RsRef<Effect>> Effects{MemoryTag::Effect};
    float DurationScale = 1.0f;
    bool ChooseOne = false;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class EffectEventInstance final : public EventInstance
{
    QUILL_RTTI(EffectEventInstance)
public:
    EffectEventInstance(const EffectTransform& parent, s32 target, EffectInstance& owner, s32 eventIndex,
                        s32 worldIndex);
    // Lets the children end gracefully on their own.
    ~EffectEventInstance() override;

    void Start() override;
    void Stop() override;
    void Finish() override;
    void SetTransform(const EffectTransform& moved) override;
    // True while a child handle is held.
    bool IsLive() override { return !children.IsEmpty(); }
    s32 Update(float dt) override;
    s32 UpdateMoved(float dt, const EffectTransform& moved) override;
    void SetSourceEntity(s32 entity, const vec3& offset) override;
    void SetColor(const vec3& color) override;
    void SetSpline(const HermitePath* spline) override;
    void SetTint(const vec4& tint) override;
    void SetFade(float fade) override;
    void SetFadeDistances(const Range<float>& distances) override;
    void SetPhase(float phase) override;

    // Empty handles of children that could not spawn are kept until the next update prunes them.
    Array<EffectHandle> children{MemoryTag::Effect};
    s32 state = kEventWaiting;

private:
    // The live child of a handle, or null.
    static EffectInstance* Child(const EffectHandle& handle);
    // Drops the handles whose instance is gone (the last one moves into the hole) and, when
    // `move` is set, moves the live ones to the event's transform; finished once none is left.
    void Prune(bool move);
    template <class Call>
    void ForEachChild(Call call);
};

// The event that shakes every active camera within the shake's range of the effect, once.
class CameraShakeEvent final : public fx::Event
{
    QUILL_RTTI(CameraShakeEvent)
public:
    CameraShakeData CameraShake;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class CameraShakeEventInstance final : public EventInstance
{
    QUILL_RTTI(CameraShakeEventInstance)
public:
    CameraShakeEventInstance(const CameraShakeData& shake, const EffectTransform& parent, s32 target,
                             EffectInstance& owner, s32 eventIndex, s32 worldIndex);

    // Starts the shake at the effect's position and finishes at once.
    void Start() override;
    void Stop() override {}
    void Finish() override {}
    void SetTransform(const EffectTransform& moved) override { transform = moved; }
    s32 Update(float dt) override
    {
        (void)dt;
        return state;
    }

    CameraShakeData shake;
    s32 state = kEventWaiting;
};

// Enters the effect, camera-shake, post, time and sound event kinds with the reflection system and
// the debug shapes' script functions, and the effect table types, once.
void RegisterNonDrawingEvents();
