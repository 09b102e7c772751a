#pragma once

#include "core/Name.h"
#include "core/Quat.h"
#include "reflection/RsRef.h"

class CoTransform;
class Entity;
struct AnimResource;

// Told by the animation layer what became of an animation an action plays. After any of the
// three the playback is over unless OnPlaybackLooped answers true.
class IAnimPlaybackListener
{
public:
    virtual ~IAnimPlaybackListener() = default;
    // True keeps looping.
    virtual bool OnPlaybackLooped() = 0;
    virtual void OnPlaybackCompleted() = 0;
    virtual void OnPlaybackDeleted() = 0;
};

// One animation playback as the actions ask for it.
struct AnimPlayback
{
    RsRef<AnimResource> animation;
    Name nodeName;
    s32 layer = 7;
    bool looping = false;
    float speed = 1.0f;
    float blendIn = 0.1f;
    float blendOut = 0.1f;
    float startPhase = 0.0f;
    u32 rootMotionFlags = 3;
    vec3 rootMotionScale{1.0f, 1.0f, 1.0f};
    bool holdAtEnd = false;
    bool evaluateAtOnce = false;
};

// Where an animation's load stands when an action asks for it.
enum class AnimLoad : u8
{
    Loaded,
    Loading,
    Unavailable, // no load is under way and none can be made
};

// What the component actions need of skeletons and physics characters, which come later in the
// build order. The game layer registers an implementation over the animation and physics layers
// at start-up; without one an entity has no skeleton and no transform is a physics character.
// Simulation thread.
class IActionBody
{
public:
    virtual ~IActionBody() = default;

    virtual bool HasSkeleton(Entity* entity) = 0;
    // The world transform of the named joint; false without a skeleton or such a joint.
    virtual bool GetJointWorldTransform(Entity* entity, const Name& joint, Transform& out) = 0;
    // Puts the child under the joint of the parent's skeleton at the local offset; false when the
    // parent has no skeleton or its rig no such joint.
    virtual bool AttachToJoint(CoTransform* child, Entity* parent, const Name& joint, const Transform& offset) = 0;
    // Asks for the animation's load without waiting for it.
    virtual AnimLoad RequestAnimation(RsRef<AnimResource> animation)
    {
        (void)animation;
        return AnimLoad::Loaded;
    }
    // Starts the playback on the entity's skeleton (evaluating its pose at once when the playback
    // asks for it); an opaque node, or null when nothing plays.
    virtual void* PlayAnimation(Entity* entity, const AnimPlayback& playback, IAnimPlaybackListener* listener) = 0;
    // Fades the node out on the entity's skeleton and stops telling the listener about it.
    virtual void FadeOutAnimation(Entity* entity, void* node, float blendOut) = 0;
    // Stops telling the listener about the node, which plays on; with stopLooping it also ends
    // its looping.
    virtual void ReleaseAnimation(void* node, bool stopLooping) = 0;
    // The node plays on at that rate, backward when it played backward.
    virtual void SetAnimationRate(void* node, float rate)
    {
        (void)node;
        (void)rate;
    }
    // Fades out every node of that layer of the entity's root blend stack within the time;
    // nothing when the stack has no such layer.
    virtual void FadeOutLayer(Entity* entity, s32 layer, float time)
    {
        (void)entity;
        (void)layer;
        (void)time;
    }
    // The animation's length in seconds; 0 when it is not loaded.
    virtual float GetAnimationLength(RsRef<AnimResource> animation) = 0;
    // The frames a second the animation was sampled at; 30 when it is not loaded.
    virtual float GetAnimationFrameRate(RsRef<AnimResource> animation)
    {
        (void)animation;
        return 30.0f;
    }

    virtual bool IsPhysicsCharacter(CoTransform* transform) = 0;
    // Forces a physics character into its static state (attach) or its falling state (detach).
    virtual void ForceCharacterState(CoTransform* character, bool toStatic) = 0;
    virtual float GetCharacterMass(CoTransform* character) = 0;
    virtual void AddCharacterVelocity(CoTransform* character, const vec3& velocity) = 0;
    // Linear and angular velocity of a physics transform; false when the transform has no physics.
    virtual bool SetPhysicsVelocities(CoTransform* transform, const vec3& linear, const vec3& angular) = 0;
};

namespace ActionBodyHooks
{
// Never null: answers "no skeleton, no physics" until the game registers its implementation.
IActionBody& Get();
void Set(IActionBody* body);
} // namespace ActionBodyHooks
