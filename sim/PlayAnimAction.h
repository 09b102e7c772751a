#pragma once

#include "core/EntityRef.h"
#include "sim/Action.h"
#include "sim/ActionBodyHooks.h"

// Plays one animation on a skeleton (the target entity's, or the owner's entity's) and ends after
// its loops, after its duration when one is set, or when the node completes or is deleted. The
// node belongs to the skeleton: the action only listens to it and lets go whenever it ends.
class PlayAnimAction final : public Action, public IAnimPlaybackListener
{
    QUILL_RTTI(PlayAnimAction)
public:
    // Made by class name: no animation, already done.
    PlayAnimAction();
    PlayAnimAction(RsRef<AnimResource> animation, Entity* target, s32 layer);
    PlayAnimAction(RsRef<AnimResource> animation, s32 loopCount, s32 layer);
    ~PlayAnimAction() override;

    void OnActivated() override;
    void OnDeactivated() override;
    s32 Tick(float dt) override;
    // The node's end decides, not the end of the sub-actions (an action without any would end at
    // its first step).
    s32 Think(float dt) override
    {
        (void)dt;
        return m_done ? kActionSucceeded : kActionInProgress;
    }

    bool OnPlaybackLooped() override;
    void OnPlaybackCompleted() override;
    void OnPlaybackDeleted() override;

    void SetDuration(float seconds) { m_duration = seconds; }
    void SetSpeed(float speed) { m_playback.speed = speed; }
    void SetBlendTimes(float blendIn, float blendOut)
    {
        m_playback.blendIn = blendIn;
        m_playback.blendOut = blendOut;
    }
    void SetStartPhase(float phase) { m_playback.startPhase = phase; }
    void SetHoldAtEnd(bool hold) { m_playback.holdAtEnd = hold; }
    void SetEvaluateAtOnce(bool now) { m_playback.evaluateAtOnce = now; }
    s32 GetLoopCount() const { return m_loopCount; }
    const AnimPlayback& GetPlayback() const { return m_playback; }
    bool IsDone() const { return m_done; }
    bool IsPlaying() const { return m_node != nullptr; }
    bool IsAwaitingLoad() const { return m_awaitingLoad; }

    // The "game" function CreatePlayAnimAction.
    static void RegisterScriptFunctions();

private:
    // The animated entity: the target while it lives, else the owner's entity.
    Entity* AnimatedEntity();
    void RequestAnimation();
    // Plays the animation once it is loaded; until then the action waits for it.
    void StartWhenLoaded(IActionBody& body, Entity* entity);
    void LetGo(bool stopLooping);

    AnimPlayback m_playback;
    s32 m_loopCount = 1;
    float m_duration = -1.0f;
    void* m_node = nullptr;
    bool m_done = false;
    bool m_awaitingLoad = false;
    EntityRef m_target;
};
