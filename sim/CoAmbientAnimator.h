#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"
#include "sim/State.h"

struct AnimResource;

// Keeps a background character or object alive: an idle animation loops while, at random moments,
// one of the active animations (picked by the world's random generator) plays over it. All of it
// runs through the single Idle state and the actions it queues; derived animators add states of
// their own. Simulation thread, inside the world's tick.
class CoAmbientAnimator : public Component
{
    QUILL_RTTI(CoAmbientAnimator)
public:
    class BaseState : public ComponentState
    {
        QUILL_RTTI(BaseState)
    };

    class Idle final : public BaseState
    {
        QUILL_RTTI(Idle)
    public:
        void OnEnter() override;
        // Queues an active animation and then a pause (or the idle once, when the idle may not be
        // interrupted); runs again when both have ended.
        void Think(float dt) override;
    };

    // Makes the machine and its Idle state when missing and switches to Idle at once.
    void OnEntityReady() override;

    // Enabling starts another idle loop (a second node when one already plays); disabling ends
    // every running action and fades out the idle layer.
    void EnableAmbientAnimator(bool enable);
    // The idle animation looping on layer 1 of the root skeleton of the entity; nothing without a
    // skeleton. The node belongs to the skeleton.
    void PlayIdleAnimation();

    bool IsEnabled() const { return m_enabled; }
    const RsRef<AnimResource>& GetIdleAnimation() const { return m_idleAnimation; }
    const Array<RsRef<AnimResource>>& GetActiveAnimations() const { return m_activeAnimations; }
    const Range<float>& GetSleepRange() const { return m_sleepRange; }
    bool GetAllowIdleInterruption() const { return m_allowIdleInterruption; }

    // The "game" library's EnableAmbientAnimator.
    static void RegisterScriptFunctions();

    static constexpr s32 kIdleLayer = 1;
    static constexpr s32 kActiveLayer = 7;
    static constexpr float kIdleBlendTime = 0.1f;

private:
    static void DeclareAttributes(AttributeArray& list);

    RsRef<AnimResource> m_idleAnimation;
    Array<RsRef<AnimResource>> m_activeAnimations{MemoryTag::Entity};
    Range<float> m_sleepRange{1.0f, 2.0f};
    bool m_allowIdleInterruption = true;
    bool m_enabled = true;
};
