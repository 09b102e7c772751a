/*
 * Connects character interactions, scripted actions and navigation requests to controllers,
 * cameras, sounds, skeletons, physics and navigation. Components are looked up anew at each call,
 * so none is cached between calls. A played animation is the exception: PlayAnimation returns an
 * opaque hook that the fade, release and rate calls cast back, and that hook dies with its blend
 * node. The entity-enabled test and the ability-target hooks are process-wide function pointers
 * that start out null.
 */
#include "game/characters/CharacterHooks.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResource.h"
#include "anim/data/Rig.h"
#include "anim/data/SkeletalAnimation.h"
#include "anim/pose/Skeleton.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/rules/GameRules.h"
#include "audio/Audio.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraTarget.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "nav/CoNavigation.h"
#include "nav/NavigationMessages.h"
#include "physics/CoPhysics.h"
#include "physics/CoPhysicsCharacter.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"
#include "world/Level.h"

#include <cstring>

namespace
{
bool (*s_entityEnabledTest)(const Entity*) = nullptr;
// Each pointer may be null on its own, so the functions below test the one they are about to call.
CharacterHooks::AbilityTargetHooks s_abilityTargets;

CoPhysicsCharacter* CharacterOf(CoTransform* transform)
{
    // A physics character is itself the entity's transform, so a cast finds it and no component
    // lookup is needed.
    return transform != nullptr ? DynamicCast<CoPhysicsCharacter>(transform) : nullptr;
}

const RTTIType* CharacterStateType(const char* name)
{
    // Null when no type of that name is registered; both users test for it.
    return RTTIType::FindByName(Name::Intern(name, Name::LookUp));
}

// Listens to one playback node for an action; lives until the node is deleted.
class PlaybackNodeListener final : public BlendNode::DeleteListener,
                                   public BlendNode::CompleteListener,
                                   public BlendNode_Control::LoopListener
{
public:
    // Owns neither pointer. The listener has to stay alive until it is told of completion or
    // deletion, or until Release detaches it.
    PlaybackNodeListener(BlendNode_Control* node, IAnimPlaybackListener* listener) : m_node(node), m_listener(listener)
    {
    }
    bool OnNodeDeleted(BlendNode*) override
    {
        // After a completion or a release the pointer is already null, so a listener hears of
        // completion or of deletion, not both.
        if (m_listener != nullptr)
            m_listener->OnPlaybackDeleted();
        // The node's deletion ends this object too, so no member may be touched from here on and a
        // hook still held by an action becomes invalid.
        delete this;
        return true;
    }
    void OnNodeComplete(BlendNode*) override
    {
        if (IAnimPlaybackListener* listener = m_listener)
        {
            // Cleared before the call, so a release or deletion set off inside the callback finds
            // no listener. The local copy carries the call, and no member is read after it because
            // this object may be gone by then.
            m_listener = nullptr;
            listener->OnPlaybackCompleted();
        }
    }
    bool OnLoop(BlendNode_Control*, float, bool) override
    {
        // Without a listener the answer is true; otherwise the listener decides.
        return m_listener == nullptr || m_listener->OnPlaybackLooped();
    }
    // Leaves this object on the node, because only the node's deletion frees it. Once detached,
    // the action may be destroyed without a later callback reaching it.
    void Release(bool stopLooping)
    {
        m_listener = nullptr;
        if (stopLooping)
            m_node->loop = 0;
    }
    BlendNode_Control* GetNode() const { return m_node; }

private:
    BlendNode_Control* m_node;
    IAnimPlaybackListener* m_listener;
};
} // namespace

Entity* CharacterInteractionPartners::GetPlayerInteractionTarget(Entity* candidate)
{
    CoControllerQuillPlayer* player = CoControllerQuillPlayer::Find(candidate);
    // Returns the player's interactor and not the candidate. Null covers both an entity without
    // this controller and a player without an interactor.
    return player != nullptr && player->HasInteractor() ? player->GetInteractor() : nullptr;
}

bool CharacterInteractionPartners::HasPlayerController(Entity* entity)
{
    CoController* controller = CoController::Find(entity);
    return controller != nullptr && DynamicCast<CoControllerPlayer>(controller) != nullptr;
}

bool CharacterInteractionPartners::AcceptsInteractionFrom(Entity* owner, Entity* candidate)
{
    CoControllerAgent* agent = owner != nullptr ? owner->GetControllerAgent() : nullptr;
    // An owner without a controller agent has nothing to refuse with, so it accepts every
    // candidate.
    return agent == nullptr || agent->AcceptsInteractionFrom(candidate);
}

void CharacterInteractionPartners::SetInteractionTarget(Entity* interactor, Entity* target)
{
    // The caller passes a valid interactor; one without a controller agent is left as it is.
    if (CoControllerAgent* agent = interactor->GetControllerAgent())
        agent->SetInteractionTarget(target);
}

void CharacterInteractionPartners::ClearInteractionTarget(Entity* interactor, Entity* target)
{
    if (CoControllerAgent* agent = interactor->GetControllerAgent())
        agent->ClearInteractionTarget(target);
}

namespace
{
// The game camera at the top of the player's camera set, with its entity; null without one.
CoGameCameraController* PlayerGameCamera(Entity* player, Entity*& camera)
{
    PlayerCameraSet* set = CameraManager::Get().FindPlayerCameras(player);
    // Written in every case, null included. It can be set while the function returns null, when
    // the top camera has no game camera controller.
    camera = set != nullptr ? set->GetTopCamera() : nullptr;
    return camera != nullptr ? camera->GetComponent<CoGameCameraController>() : nullptr;
}

SoundHandle AsSoundHandle(const InteractionSound& sound)
{
    // PlaySound gives out only the handle's slot, so it is wrapped again before it can be
    // resolved.
    SoundHandle handle;
    handle.slot = sound;
    return handle;
}
} // namespace

void CharacterInteractionPartners::FrameCamera(Entity* interactor, Entity*, float fov, bool force, const vec2* offset)
{
    Entity* camera = nullptr;
    CoGameCameraController* controller = PlayerGameCamera(interactor, camera);
    if (controller == nullptr)
        return;
    // Without force the view is only narrowed: with 60 in the current settings, a request for 45
    // is applied and one for 75 is ignored.
    if (force || controller->GetCurrentSettings().FieldOfView > fov)
        controller->SetFieldOfView(fov);
    // Only the offset needs the camera's transform, so the field of view is already applied if the
    // function returns below.
    CoTransform* view = camera->GetComponent<CoCamera>() != nullptr ? camera->GetTransform() : nullptr;
    if (offset == nullptr || view == nullptr)
        return;
    const quat rotation = view->GetWorldRotation();
    // Turns the offset from camera axes into world axes, with x along the camera's X and y against
    // its Y. For an unrotated camera, (2, 1) becomes (2, -1, 0).
    const vec3 shift = quat::Rotate(rotation, vec3(1.0f, 0.0f, 0.0f)) * offset->x -
                       quat::Rotate(rotation, vec3(0.0f, 1.0f, 0.0f)) * offset->y;
    CameraTarget& target = controller->GetTarget(kTARGET_Primary);
    target.SetOffset(shift);
    // The shift was rotated into world axes above, so it must not be taken as a screen-space
    // offset.
    target.SetScreenSpace(false);
}

void CharacterInteractionPartners::RestoreCamera(Entity* interactor)
{
    CoController* owner = CoController::Find(interactor);
    auto* player = owner != nullptr ? DynamicCast<CoControllerPlayer>(owner) : nullptr;
    // Works on the player's chase camera, whereas FrameCamera takes the one at the top of the
    // camera set.
    Entity* chase = player != nullptr ? player->GetChaseCamera() : nullptr;
    CoGameCameraController* controller = chase != nullptr ? chase->GetComponent<CoGameCameraController>() : nullptr;
    if (controller == nullptr)
        return;
    // FrameCamera saves nothing, so what comes back is what the controller's settings hold now,
    // not the values in force before framing.
    const CameraSettings& active = controller->GetCurrentSettings();
    controller->SetFieldOfView(active.FieldOfView);
    CameraTarget& target = controller->GetTarget(kTARGET_Primary);
    target.SetOffset(active.TargetOffsets[kTARGET_Primary]);
    target.SetScreenSpace(false);
}

InteractionSound CharacterInteractionPartners::PlaySound(const SoundCue& cue, const vec3& position, bool loop)
{
    return Audio::PlaySound3D(cue, -1, position, loop, nullptr).slot;
}

bool CharacterInteractionPartners::MoveSound(const InteractionSound& sound, const vec3& position)
{
    // False tells the caller that the slot no longer resolves to a sound, so there is nothing left
    // to move.
    SoundInstance* instance = AsSoundHandle(sound).Resolve();
    if (instance != nullptr)
        instance->SetPosition(position);
    return instance != nullptr;
}

void CharacterInteractionPartners::StopSound(const InteractionSound& sound)
{
    if (SoundInstance* instance = AsSoundHandle(sound).Resolve())
        instance->Stop(false);
}

// True for the falling state or one derived from it. A missing transform, state machine, state or
// registered type gives false.
bool CharacterInteractionPartners::IsFalling(Entity* candidate)
{
    CoPhysicsCharacter* character = candidate != nullptr ? CharacterOf(candidate->GetTransform()) : nullptr;
    StateMachine* machine = character != nullptr ? character->GetStateMachine() : nullptr;
    LW::State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
    const RTTIType* falling = CharacterStateType("CoPhysicsCharacter::PhysFalling");
    return state != nullptr && falling != nullptr && RTTIType::IsKindOf(state->GetType(), falling);
}

void CharacterHooks::SetEntityEnabledTest(bool (*test)(const Entity*))
{
    s_entityEnabledTest = test;
}

bool CharacterHooks::IsEntityEnabled(const Entity* entity)
{
    // A null entity counts as enabled and never reaches the test, so a test need not handle null.
    return s_entityEnabledTest == nullptr || entity == nullptr || s_entityEnabledTest(entity);
}

void CharacterHooks::SetAbilityTargetHooks(const AbilityTargetHooks& hooks)
{
    // The whole set is replaced, so a pointer left null here also switches off a hook set earlier.
    s_abilityTargets = hooks;
}

void CharacterHooks::UpdateTargetableEffects(const Name& costumeAlias)
{
    if (s_abilityTargets.updateTargetableEffects != nullptr)
        s_abilityTargets.updateTargetableEffects(costumeAlias);
}

Entity* CharacterHooks::FindAbilityTarget(Entity* player, const Name& costumeAlias, float distance)
{
    // Null can mean no hook, no player or no target found; the caller cannot tell them apart.
    return s_abilityTargets.findTarget != nullptr && player != nullptr
               ? s_abilityTargets.findTarget(player, costumeAlias, distance)
               : nullptr;
}

// The hook is not called for a null target, here or in UntargetAbilityTarget.
void CharacterHooks::TargetAbilityTarget(Entity* target)
{
    if (s_abilityTargets.targeted != nullptr && target != nullptr)
        s_abilityTargets.targeted(target);
}

void CharacterHooks::UntargetAbilityTarget(Entity* target)
{
    if (s_abilityTargets.untargeted != nullptr && target != nullptr)
        s_abilityTargets.untargeted(target);
}

bool CharacterInteractionPartners::IsEntityEnabled(Entity* entity)
{
    return CharacterHooks::IsEntityEnabled(entity);
}

s32 CharacterInteractionPartners::GetTeamRelationship(Entity* candidate, Entity* owner)
{
    return s32(GameRules::GetTeamRelationship(candidate, owner));
}

bool CharacterInteractionPartners::RouteInputToController(Entity* target, const PlayerInput& input)
{
    // Checked first so that the result can say whether there was a controller. True means the
    // input was handed over, not that it was used.
    if (CoController::Find(target) == nullptr)
        return false;
    CoController::DeliverInput(target, input);
    return true;
}

bool CharacterActionBody::HasSkeleton(Entity* entity)
{
    return entity != nullptr && entity->GetComponent<CoSkeleton>() != nullptr;
}

bool CharacterActionBody::GetJointWorldTransform(Entity* entity, const Name& joint, Transform& out)
{
    CoSkeleton* component = entity != nullptr ? entity->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* skeleton = component != nullptr ? component->GetRootPose() : nullptr;
    if (skeleton == nullptr || skeleton->GetRig() == nullptr)
        return false;
    // The rig finds joints by a hash of their text, so the name's text is hashed here.
    const u8 j = skeleton->GetRig()->FindJointByHash(Name::HashText(joint.Text(), u32(std::strlen(joint.Text()))), 0);
    // One index value is set aside for a missing joint. On this and the earlier failure `out` is
    // left untouched.
    if (j == Rig::kNoJoint)
        return false;
    // Despite the call's name this is relative to the model, so the entity's placement is applied
    // below.
    const JointTransform& model = skeleton->GetPose()->UpdateWorldTransform(j);
    Transform placement;
    if (CoTransform* transform = skeleton->GetEntityTransform())
        placement = transform->GetWorldTransform();
    // The joint's position is turned by the entity's rotation and then moved: an unrotated entity
    // at (10, 0, 0) with a joint at (0, 2, 0) gives (10, 2, 0). Only position and rotation are
    // written.
    out.position = placement.position + quat::Rotate(placement.rotation, model.position.xyz());
    out.rotation = quat::Multiply(placement.rotation, model.rotation);
    return true;
}

bool CharacterActionBody::AttachToJoint(CoTransform* child, Entity* parent, const Name& joint, const Transform& offset)
{
    CoSkeleton* component = parent != nullptr ? parent->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* skeleton = component != nullptr ? component->GetSkeleton() : nullptr;
    return skeleton != nullptr && skeleton->AttachToJointByName(joint, child, &offset);
}

AnimLoad CharacterActionBody::RequestAnimation(RsRef<AnimResource> animation)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !animation.IsValid())
        return AnimLoad::Unavailable;
    // Held over both calls, so a load cannot finish between them and be reported as unavailable
    // for being neither loaded nor queued.
    ScopedLock lock(rows->GetLock());
    if (rows->Request(animation.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimResource), 1000, false, false, false))
        return AnimLoad::Loaded;
    return rows->IsQueued(animation.GetRow()) ? AnimLoad::Loading : AnimLoad::Unavailable;
}

void* CharacterActionBody::PlayAnimation(Entity* entity, const AnimPlayback& playback, IAnimPlaybackListener* listener)
{
    CoSkeleton* component = entity != nullptr ? entity->GetComponent<CoSkeleton>() : nullptr;
    BlendStack* stack = component != nullptr ? component->GetRootBlendStack() : nullptr;
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (stack == nullptr || rows == nullptr || !playback.animation.IsValid())
        return nullptr;
    AnimResource* clip = static_cast<AnimResource*>(rows->Request(
        playback.animation.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimResource), 1000, false, true, false));
    // The clip has to be there at this call. Otherwise nothing is played and the listener hears
    // nothing, so the null result is the only sign.
    if (clip == nullptr)
        return nullptr;
    BlendNode_Control* node =
        new BlendNode_Control(clip, playback.looping, playback.nodeName, playback.rootMotionFlags, false);
    node->playRate = playback.speed;
    node->rootTranslationScale = playback.rootMotionScale;
    node->holdAtEnd = playback.holdAtEnd ? 1 : 0;
    node->SetNormalizedTime(playback.startPhase);
    // One hook serves as all three listeners. It is made after the last early return, since only
    // the node's deletion frees it, and attached before the node joins the stack, so no callback
    // is missed.
    PlaybackNodeListener* hook = new PlaybackNodeListener(node, listener);
    node->deleteListener = hook;
    node->completeListener = hook;
    node->loopListener = hook;
    stack->AddBlendNode(playback.layer, node, playback.blendIn, playback.blendOut, -1.0f);
    // A component with an attached parent is not evaluated here, even when the playback asks for
    // it.
    if (playback.evaluateAtOnce && !component->HasAttachedParent())
        component->EvaluateNow();
    // Goes out as a void pointer to exactly this class, which the calls below rely on when they
    // cast it back. It stays valid until the node is deleted.
    return hook;
}

void CharacterActionBody::FadeOutAnimation(Entity* entity, void* node, float blendOut)
{
    PlaybackNodeListener* hook = static_cast<PlaybackNodeListener*>(node);
    // Detached first, so the end of the fading node is not reported to an action that has let it
    // go. This happens even when no blend stack is found.
    hook->Release(false);
    CoSkeleton* component = entity != nullptr ? entity->GetComponent<CoSkeleton>() : nullptr;
    if (BlendStack* stack = component != nullptr ? component->GetRootBlendStack() : nullptr)
        stack->FadeOutBlendNode(hook->GetNode(), blendOut);
}

void CharacterActionBody::FadeOutLayer(Entity* entity, s32 layer, float time)
{
    CoSkeleton* component = entity != nullptr ? entity->GetComponent<CoSkeleton>() : nullptr;
    BlendStack* stack = component != nullptr ? component->GetRootBlendStack() : nullptr;
    // A negative layer is ignored; the cast would otherwise turn -1 into 4294967295.
    if (stack != nullptr && layer >= 0)
        Skeleton::FadeOutLayerAt(*stack, u32(layer), time);
}

void CharacterActionBody::ReleaseAnimation(void* node, bool stopLooping)
{
    // The animation itself plays on; only the reports to the listener stop, and the looping too if
    // asked.
    static_cast<PlaybackNodeListener*>(node)->Release(stopLooping);
}

void CharacterActionBody::SetAnimationRate(void* node, float rate)
{
    BlendNode_Control* control = static_cast<PlaybackNodeListener*>(node)->GetNode();
    // The rate is a magnitude and the node keeps its direction: a clip playing at -1 and given 2
    // goes to -2.
    control->playRate = control->playRate < 0.0f ? -rate : rate;
}

namespace
{
AnimResource* RequestClip(RsRef<AnimResource> animation)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !animation.IsValid())
        return nullptr;
    return static_cast<AnimResource*>(
        rows->Request(animation.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimResource), 1000, false, true, false));
}
} // namespace

float CharacterActionBody::GetAnimationLength(RsRef<AnimResource> animation)
{
    const AnimResource* clip = RequestClip(animation);
    // A length of 0 also stands for a clip that could not be had, so check it before dividing by
    // it.
    return clip != nullptr ? clip->duration : 0.0f;
}

float CharacterActionBody::GetAnimationFrameRate(RsRef<AnimResource> animation)
{
    const AnimResource* clip = RequestClip(animation);
    // Falls back to 30 when the clip or its skeletal data is missing, so callers can still turn
    // frames into time.
    return clip != nullptr && clip->animation != nullptr ? clip->animation->GetFrameRate() : 30.0f;
}

bool CharacterActionBody::IsPhysicsCharacter(CoTransform* transform)
{
    return CharacterOf(transform) != nullptr;
}

void CharacterActionBody::ForceCharacterState(CoTransform* character, bool toStatic)
{
    // Clearing toStatic forces falling. A transform that is no physics character, or an
    // unregistered state type, leaves everything as it was.
    if (CoPhysicsCharacter* physics = CharacterOf(character))
        if (const RTTIType* state =
                CharacterStateType(toStatic ? "CoPhysicsCharacter::PhysStatic" : "CoPhysicsCharacter::PhysFalling"))
            physics->ForceState(state);
}

float CharacterActionBody::GetCharacterMass(CoTransform* character)
{
    CoPhysicsCharacter* physics = CharacterOf(character);
    // The fallback of 1 leaves a calculation that multiplies or divides by the mass unchanged.
    return physics != nullptr ? physics->GetMass() : 1.0f;
}

void CharacterActionBody::AddCharacterVelocity(CoTransform* character, const vec3& velocity)
{
    // Adds to the present velocity: (1, 0, 0) with (0, 5, 0) added becomes (1, 5, 0).
    if (CoPhysicsCharacter* physics = CharacterOf(character))
        physics->SetVelocity(physics->GetVelocity() + velocity);
}

bool CharacterActionBody::SetPhysicsVelocities(CoTransform* transform, const vec3& linear, const vec3& angular)
{
    CoPhysics* physics = transform != nullptr ? DynamicCast<CoPhysics>(transform) : nullptr;
    // False means that neither velocity was set.
    if (physics == nullptr)
        return false;
    physics->SetBodyVelocity(linear);
    physics->SetBodyAngularVelocity(angular);
    return true;
}

bool CharacterNavigationRequests::HasNavigation(Entity* entity)
{
    return CoNavigation::Find(entity) != nullptr;
}

bool CharacterNavigationRequests::IsPathFindingDisabled()
{
    return Level::IsPathFindingDisabled();
}

void CharacterNavigationRequests::Stop(Entity* entity)
{
    // An entity without navigation is passed over silently, here and in the requests below;
    // HasNavigation tells beforehand.
    if (CoNavigation* navigation = CoNavigation::Find(entity))
        navigation->Stop();
}

void CharacterNavigationRequests::MoveToPoint(Entity* entity, const vec3& point, float tolerance, float innerTolerance,
                                              bool firstOption, bool secondOption, bool straightLine)
{
    if (CoNavigation* navigation = CoNavigation::Find(entity))
        navigation->MoveToPoint(point, tolerance, innerTolerance, firstOption, secondOption, straightLine);
}

// The order differs from MoveToPoint: secondOption comes before the tolerances and firstOption
// after them. Bools and floats convert to each other silently, so a swapped argument would still
// compile.
void CharacterNavigationRequests::MoveToEntity(Entity* entity, Entity* target, const vec3& offset, bool secondOption,
                                               float tolerance, float innerTolerance, bool firstOption,
                                               bool straightLine)
{
    if (CoNavigation* navigation = CoNavigation::Find(entity))
        navigation->MoveToEntity(target, offset, secondOption, tolerance, innerTolerance, firstOption, straightLine);
}

void CharacterNavigationRequests::PathToPoint(Entity* entity, const vec3& point, float tolerance, float innerTolerance)
{
    if (CoNavigation* navigation = CoNavigation::Find(entity))
        navigation->PathToPoint(point, tolerance, innerTolerance);
}

void CharacterNavigationRequests::PathToEntity(Entity* entity, Entity* target, const vec3& offset, bool secondOption,
                                               float tolerance, float innerTolerance, bool firstOption)
{
    if (CoNavigation* navigation = CoNavigation::Find(entity))
        navigation->PathToEntity(target, offset, secondOption, tolerance, innerTolerance, firstOption);
}

// The last flag is straightLine, where PathToEntity has firstOption in the same place, so the two
// calls are not interchangeable.
void CharacterNavigationRequests::FollowEntity(Entity* entity, Entity* target, const vec3& offset, bool secondOption,
                                               float tolerance, float innerTolerance, bool straightLine)
{
    if (CoNavigation* navigation = CoNavigation::Find(entity))
        navigation->FollowEntity(target, offset, secondOption, tolerance, innerTolerance, straightLine);
}

bool CharacterNavigationRequests::ReadNavigationEnd(const Message& message, s32& result)
{
    // Any other message returns false and leaves `result` unchanged, so a handler can offer each
    // message it receives.
    const NavigationEndMessage* end = DynamicCast<const NavigationEndMessage>(&message);
    if (end == nullptr)
        return false;
    result = end->Result;
    return true;
}

const RTTIType* CharacterNavigationRequests::GetNavigationClass()
{
    // Lets callers compare against the navigation component's type without including its header.
    return CoNavigation::StaticType();
}

void CharacterNavigationRequests::SetScriptedMove(Entity* entity, bool on)
{
    if (CoNavigation* navigation = CoNavigation::Find(entity))
        navigation->SetScriptedMove(on);
}
