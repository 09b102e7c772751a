#pragma once

#include "effects/Effect.h"
#include "world/EffectManager.h"

class ClumpRef;
class CoTransform;

// One playing copy of an Effect: one event instance per timeline event, the effect's clock, the
// start of each event when the clock reaches it, and the effect's motion passed on to the events.
class EffectInstance final : public EffectInstanceBase
{
public:
    EffectInstance() = default;
    ~EffectInstance() override;
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    // Creates the event instances of a loaded effect.
    void Init(RsHandle effectHandle, const Effect& played, u32 mask, const vec3& worldPosition,
              const quat& worldRotation, float spawnScale, s32 world, s32 targetEntity, float durationMultiplier);

    void Start() override;
    void Stop() override;
    void Finish() override;
    void Release() override;
    bool Update(float dt) override;

    // Follows `parent` at the local transform through a transform of the instance's own, parented
    // under it; null detaches (the effect stays where it is). A parent that goes first leaves the
    // own transform where it last was.
    void AttachToTransform(CoTransform* parent, const EffectTransform& local);
    void AttachToTransformAt(CoTransform* parent, const vec3& offset);
    void FollowTransform(CoTransform* parent, const vec3& localOffset, const quat& localRotation) override
    {
        AttachToTransform(parent, EffectTransform{localOffset, localRotation});
    }

    void SetSourceEntity(s32 entity, const vec3& offset);
    void SetSpline(const HermitePath* spline);
    void SetTint(const vec4& tint) override;
    void SetFade(float fade);
    void SetFadeDistances(const Range<float>& distances);
    void SetPhase(float phase) override;

    Array<EventInstance*> events{MemoryTag::Effect};
    float time = 0.0f;
    float durationScale = 1.0f;
    float scale = 1.0f;
    s32 target = -1;
    s32 worldIndex = 0;
    s32 finishedPrefix = -1;
    u32 kindMask = ~0u;

private:
    template <class Call>
    void ForEachLiveEvent(Call call);
    // The sum of the change stamps of the attachment and its ancestors.
    u64 AttachmentStamp() const;

    // Queues the own transform for destruction and forgets it.
    void DropAttachment();
    void DropClump();

    // The instance's own transform under the followed one, made at the first attachment.
    CoTransform* m_attachment = nullptr;
    u64 m_attachBias = 0;
    // Keeps the effect's resources loaded while the instance lives.
    ClumpRef* m_clump = nullptr;
};

// The manager's factory of effect instances (no mesh hooks).
EffectInstanceFactory EffectLayerFactory();
// Registers the effect layer with the effect manager and the reflection and resource systems.
void RegisterEffectLayer();
