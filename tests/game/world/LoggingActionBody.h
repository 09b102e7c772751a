/*
 * Stands in for the animation and physics side of an action body with fixed answers and no real
 * playback. PlayAnimation writes to a text log and keeps the listener, Take hands that text over
 * and empties it, and Complete plays the part of an animation reaching its end.
 */
#pragma once

#include "sim/ActionBodyHooks.h"

#include <gtest/gtest.h>

#include <string>

// Every entity has a skeleton; each playback is logged as "L<layer>" with " loop" when looping,
// and the last one's listener is kept so the test can end it.
class LoggingActionBody final : public IActionBody
{
public:
    bool HasSkeleton(Entity*) override { return true; }
    bool GetJointWorldTransform(Entity*, const Name&, Transform&) override { return false; }
    bool AttachToJoint(CoTransform*, Entity*, const Name&, const Transform&) override { return false; }
    void* PlayAnimation(Entity*, const AnimPlayback& playback, IAnimPlaybackListener* l) override
    {
        // Layer 2 looping adds "L2 loop;" and layer 0 played once adds "L0;", so several playbacks
        // read as one string in order.
        log += "L" + std::to_string(playback.layer) + (playback.looping ? " loop;" : ";");
        listener = l;
        // Every playback gets the same non-null address, so handles cannot tell playbacks apart.
        return &node;
    }
    void FadeOutAnimation(Entity*, void*, float) override { listener = nullptr; }
    void ReleaseAnimation(void*, bool) override { listener = nullptr; }
    float GetAnimationLength(RsRef<AnimResource>) override { return 1.0f; }
    bool IsPhysicsCharacter(CoTransform*) override { return false; }
    void ForceCharacterState(CoTransform*, bool) override {}
    float GetCharacterMass(CoTransform*) override { return 1.0f; }
    void AddCharacterVelocity(CoTransform*, const vec3&) override {}
    bool SetPhysicsVelocities(CoTransform*, const vec3&, const vec3&) override { return false; }

    void Complete()
    {
        ASSERT_NE(listener, nullptr);
        // The member is cleared before the call, because the callback may start another animation,
        // whose new listener would be lost if the clearing came afterwards.
        IAnimPlaybackListener* l = listener;
        listener = nullptr;
        l->OnPlaybackCompleted();
    }
    std::string Take()
    {
        std::string out;
        out.swap(log);
        return out;
    }

    std::string log;
    IAnimPlaybackListener* listener = nullptr;
    int node = 0;
};
