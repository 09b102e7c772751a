#pragma once

#include "core/Name.h"
#include "sim/ActionBodyHooks.h"
#include "sim/CoInteraction.h"
#include "sim/NavigationRequests.h"

// The simulation's interaction partners answered by the game's controllers, physics characters
// and (once they exist) teams and disablers.
class CharacterInteractionPartners final : public IInteractionPartners
{
public:
    Entity* GetPlayerInteractionTarget(Entity* candidate) override;
    bool HasPlayerController(Entity* entity) override;
    bool AcceptsInteractionFrom(Entity* owner, Entity* candidate) override;
    void SetInteractionTarget(Entity* interactor, Entity* target) override;
    void ClearInteractionTarget(Entity* interactor, Entity* target) override;
    bool IsFalling(Entity* candidate) override;
    // Through the registered test (the world objects' disablers); enabled without one.
    bool IsEntityEnabled(Entity* entity) override;
    // The rules' team table: 0 when either entity has no team component.
    s32 GetTeamRelationship(Entity* candidate, Entity* owner) override;
    bool RouteInputToController(Entity* target, const PlayerInput& input) override;
    // The top camera of the player's set, when it is a game camera.
    void FrameCamera(Entity* interactor, Entity* owner, float fov, bool force, const vec2* offset) override;
    void RestoreCamera(Entity* interactor) override;
    InteractionSound PlaySound(const SoundCue& cue, const vec3& position, bool loop) override;
    bool MoveSound(const InteractionSound& sound, const vec3& position) override;
    void StopSound(const InteractionSound& sound) override;
};

// The component actions' skeletons and physics characters answered by the animation and physics
// layers.
class CharacterActionBody final : public IActionBody
{
public:
    bool HasSkeleton(Entity* entity) override;
    bool GetJointWorldTransform(Entity* entity, const Name& joint, Transform& out) override;
    bool AttachToJoint(CoTransform* child, Entity* parent, const Name& joint, const Transform& offset) override;
    AnimLoad RequestAnimation(RsRef<AnimResource> animation) override;
    void* PlayAnimation(Entity* entity, const AnimPlayback& playback, IAnimPlaybackListener* listener) override;
    void FadeOutAnimation(Entity* entity, void* node, float blendOut) override;
    void ReleaseAnimation(void* node, bool stopLooping) override;
    void SetAnimationRate(void* node, float rate) override;
    void FadeOutLayer(Entity* entity, s32 layer, float time) override;
    float GetAnimationLength(RsRef<AnimResource> animation) override;
    float GetAnimationFrameRate(RsRef<AnimResource> animation) override;
    bool IsPhysicsCharacter(CoTransform* transform) override;
    void ForceCharacterState(CoTransform* character, bool toStatic) override;
    float GetCharacterMass(CoTransform* character) override;
    void AddCharacterVelocity(CoTransform* character, const vec3& velocity) override;
    bool SetPhysicsVelocities(CoTransform* transform, const vec3& linear, const vec3& angular) override;
};

// The movement actions' requests answered by the entities' navigation components.
class CharacterNavigationRequests final : public INavigationRequests
{
public:
    bool HasNavigation(Entity* entity) override;
    // The level's copy of the configuration switch.
    bool IsPathFindingDisabled() override;
    void Stop(Entity* entity) override;
    void MoveToPoint(Entity* entity, const vec3& point, float tolerance, float innerTolerance, bool firstOption,
                     bool secondOption, bool straightLine) override;
    void MoveToEntity(Entity* entity, Entity* target, const vec3& offset, bool secondOption, float tolerance,
                      float innerTolerance, bool firstOption, bool straightLine) override;
    void PathToPoint(Entity* entity, const vec3& point, float tolerance, float innerTolerance) override;
    void PathToEntity(Entity* entity, Entity* target, const vec3& offset, bool secondOption, float tolerance,
                      float innerTolerance, bool firstOption) override;
    void FollowEntity(Entity* entity, Entity* target, const vec3& offset, bool secondOption, float tolerance,
                      float innerTolerance, bool straightLine) override;
    bool ReadNavigationEnd(const Message& message, s32& result) override;
    const RTTIType* GetNavigationClass() override;
    void SetScriptedMove(Entity* entity, bool on) override;
};

namespace CharacterHooks
{
// Whether an entity is enabled, as the entity disablers (a later layer) decide; every entity is
// enabled while none is registered.
void SetEntityEnabledTest(bool (*test)(const Entity* entity));
bool IsEntityEnabled(const Entity* entity);

// The ability targets of the world objects (a later layer) as the player's costume change and
// lure ability reach them; with none registered there are no targets.
struct AbilityTargetHooks
{
    // Every target of the first world shows its targetable effect when the costume matches.
    void (*updateTargetableEffects)(const Name& costumeAlias) = nullptr;
    // The nearest target of the player's world for the costume that lies within its own range and
    // within the distance of the player, or null.
    Entity* (*findTarget)(Entity* player, const Name& costumeAlias, float distance) = nullptr;
    void (*targeted)(Entity* target) = nullptr;
    void (*untargeted)(Entity* target) = nullptr;
};
void SetAbilityTargetHooks(const AbilityTargetHooks& hooks);
void UpdateTargetableEffects(const Name& costumeAlias);
Entity* FindAbilityTarget(Entity* player, const Name& costumeAlias, float distance);
void TargetAbilityTarget(Entity* target);
void UntargetAbilityTarget(Entity* target);
} // namespace CharacterHooks
