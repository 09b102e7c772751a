/*
 * Holds the one pointer through which component actions reach skeletons, animations and physics
 * characters. It starts at a built-in object that answers no or does nothing, so Get can hand out
 * a reference without a check.
 */
#include "sim/ActionBodyHooks.h"

namespace
{
class NoActionBody final : public IActionBody
{
public:
    bool HasSkeleton(Entity*) override { return false; }
    bool GetJointWorldTransform(Entity*, const Name&, Transform&) override { return false; }
    bool AttachToJoint(CoTransform*, Entity*, const Name&, const Transform&) override { return false; }
    void* PlayAnimation(Entity*, const AnimPlayback&, IAnimPlaybackListener*) override { return nullptr; }
    void FadeOutAnimation(Entity*, void*, float) override {}
    void ReleaseAnimation(void*, bool) override {}
    float GetAnimationLength(RsRef<AnimResource>) override { return 0.0f; }
    bool IsPhysicsCharacter(CoTransform*) override { return false; }
    void ForceCharacterState(CoTransform*, bool) override {}
    float GetCharacterMass(CoTransform*) override { return 1.0f; }
    void AddCharacterVelocity(CoTransform*, const vec3&) override {}
    bool SetPhysicsVelocities(CoTransform*, const vec3&, const vec3&) override { return false; }
};

NoActionBody s_noActionBody;
IActionBody* s_actionBody = &s_noActionBody;
} // namespace

IActionBody& ActionBodyHooks::Get()
{
    return *s_actionBody;
}

void ActionBodyHooks::Set(IActionBody* body)
{
    // Null brings the built-in object back. The pointer is not owned: a registered body must
    // outlive its use or be replaced first.
    s_actionBody = body != nullptr ? body : &s_noActionBody;
}
