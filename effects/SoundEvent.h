#pragma once

#include "audio/Audio.h"
#include "effects/Effect.h"
#include "reflection/SoundCue.h"

// The event that plays a sound cue at the event, keeps the sound there as the effect moves (or
// at the point of a spline nearest to the listener) and ends with the sound.
class SoundEvent final : public fx::Event
{
    QUILL_RTTI(SoundEvent)
public:
    SoundCue Cue;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class SoundEventInstance final : public EventInstance
{
    QUILL_RTTI(SoundEventInstance)
public:
    SoundEventInstance(const EffectTransform& parent, s32 target, EffectInstance& owner, s32 eventIndex,
                       s32 worldIndex);
    // Stops a live sound.
    ~SoundEventInstance() override;

    void Start() override;
    // Stops the sound; the event then waits in the stopped state (keeping its effect) until it
    // is finished or released.
    void Stop() override;
    void Finish() override;
    void SetTransform(const EffectTransform& moved) override;
    // Whether the cue resolves.
    bool IsLive() override;
    s32 Update(float dt) override;
    void SetSpline(const HermitePath* path) override { spline = path; }

    SoundHandle sound;
    s32 state = kEventWaiting;
    const HermitePath* spline = nullptr;

private:
    bool CueResolves() const;
};
