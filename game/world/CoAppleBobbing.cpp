/*
 * Runs a bobbing game: apples rise, float and sink in a bucket's slots while the player moves
 * between the slots and tries to catch them. Scripts supply the apples, scores, time and end
 * flags; nothing here decides who wins. Beginning the interaction sets up the player and enters
 * PlayerBobbing, where Think opens the input, HandleInput starts a move or catch, and Tick runs
 * the clock and completes the catch. Caught and sunken apples both leave through RemoveApple,
 * which tells the listeners. Ending the interaction restores the player and returns to Idle.
 */
#include "game/world/CoAppleBobbing.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptLibraries.h"
#include "core/Matrix.h"
#include "core/Random.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/characters/Stance.h"
#include "game/hud/QuillHUD.h"
#include "game/world/CoBreadcrumb.h"
#include "game/world/CoEntityDisablerListener.h"
#include "game/world/WorldObjectStates.h"
#include "game/world/WorldScriptArgs.h"
#include "input/PlayerInput.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraSettings.h"
#include "input/camera/CoGameCameraController.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIPrototype.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/ActionBodyHooks.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"
#include "sim/Prototype.h"
#include "sim/SimulationManager.h"
#include "sim/SleepAction.h"
#include "sim/StateMachine.h"
#include "ui/FlashManager.h"
#include "ui/UiResources.h"
#include "ui/flash/DUIMovie.h"
#include "world/Domain.h"

#include <lua.hpp>

#include <cmath>
#include <mutex>

QUILL_RTTI_DEFINE(BobbingStartMessage, Message, MemoryTag::Object, RTTICreate<BobbingStartMessage>, nullptr, nullptr)
QUILL_RECORD_DEFINE(AppleBobbingSlotInfo, &AppleBobbingSlotInfo::DeclareAttributes)
QUILL_RTTI_DEFINE(CoBobbingApple, Component, MemoryTag::Object, RTTICreate<CoBobbingApple>,
                  &CoBobbingApple::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoBobbingApple::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoBobbingApple::Idle, CoBobbingApple::BaseState, MemoryTag::Entity, RTTICreate<CoBobbingApple::Idle>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoBobbingApple::Rising, CoBobbingApple::BaseState, MemoryTag::Entity,
                  RTTICreate<CoBobbingApple::Rising>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoBobbingApple::Bobbing, CoBobbingApple::BaseState, MemoryTag::Entity,
                  RTTICreate<CoBobbingApple::Bobbing>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoBobbingApple::Sinking, CoBobbingApple::BaseState, MemoryTag::Entity,
                  RTTICreate<CoBobbingApple::Sinking>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoAppleBobbingBucket, CoInteraction, MemoryTag::Object, RTTICreate<CoAppleBobbingBucket>,
                  &CoAppleBobbingBucket::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoAppleBobbingBucket::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoAppleBobbingBucket::Idle, CoAppleBobbingBucket::BaseState, MemoryTag::Entity,
                  RTTICreate<CoAppleBobbingBucket::Idle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoAppleBobbingBucket::PlayerBobbing, CoAppleBobbingBucket::BaseState, MemoryTag::Entity,
                  RTTICreate<CoAppleBobbingBucket::PlayerBobbing>, nullptr, nullptr)

namespace
{
// ChangeTo asks for a state by its type's name, so this list and the bucket's below must agree
// with the RTTI definitions above.
const char* const kAppleStates[] = {"CoBobbingApple::Idle", "CoBobbingApple::Rising", "CoBobbingApple::Bobbing",
                                    "CoBobbingApple::Sinking"};
const char* const kBucketStates[] = {"CoAppleBobbingBucket::Idle", "CoAppleBobbingBucket::PlayerBobbing"};
const char* const kBobbingHudMovie = "UI/Flash/BobbingHUD/BobbingHUD";
const char* const kTimerLoopSound = "SFX/Scripted/Brackenfold/BobbingTimerLoop";
const char* const kEndNearSound = "SFX/Scripted/Brackenfold/BobbingTimerEndNear";
constexpr u32 kBobbingStartButton = 4; // kBI_UI_Start
// One blend time shared by the apple's float animation, the player's stance and the layer fade at
// the end.
constexpr float kBobbingBlend = 0.1f;
constexpr s32 kBobbingAIAnimLayer = 7; // kAP_AIAnim

// A missing component, machine or current state all give null, so callers have one pointer to
// test. The cast expects the machine's states to be ComponentStates.
ComponentState* BobbingCurrentState(Component* component)
{
    StateMachine* machine = component != nullptr ? component->GetStateMachine() : nullptr;
    return machine != nullptr ? static_cast<ComponentState*>(machine->GetCurrentState()) : nullptr;
}

void StopBobbingSound(SoundHandle& handle)
{
    // Only a handle that still resolves is stopped, so this may be called for a sound that never
    // started or is already over.
    if (SoundInstance* sound = handle.Resolve())
        (void)sound->Stop(true);
}

// The player's idles are switched off and the one playing stops, on kneeling down and on
// getting up again.
void StopIdles(Entity* player)
{
    // The player is not tested here; both callers have done so.
    if (CoLocomotionAnimation* animation = player->GetComponent<CoLocomotionAnimation>())
    {
        animation->SetIdleEnabled(false);
        animation->ResetIdle();
    }
}

Transform BobbingAttachLocal(const vec3& position, const vec3& degrees)
{
    return Transform::Set(position, Euler::ToQuat(Euler(degrees.x, degrees.y, degrees.z)));
}

CoAppleBobbingBucket* BucketArg(lua_State* state)
{
    return WorldScriptArgs::ComponentArg<CoAppleBobbingBucket>(state, 1);
}

// Nil and false are false, anything else true.
bool BobbingTruthArg(lua_State* state, int index)
{
    // Lua counts the number 0 and the empty string as true, so passing 0 to one of the flag
    // setters sets the flag.
    return lua_toboolean(state, index) != 0;
}

int ScriptAddBobbingApple(lua_State* state)
{
    const int count = lua_gettop(state);
    // A wrong argument count, like a bad argument below, returns no value, which a script reads as
    // nil. False comes back only when AddApple itself refuses.
    if (count != 3 && count != 4)
        return 0;
    CoAppleBobbingBucket* bucket = BucketArg(state);
    if (bucket == nullptr)
        return 0;
    RTTIPrototype* prototype = Script::GetPrototypeArg(state, 2);
    Domain* domain = DynamicCast<Domain>(Lua::GetRTTIObjectArg(state, 3, Domain::StaticType(), false));
    if (prototype == nullptr || domain == nullptr)
        return 0;
    // Zero stands for no override, since Rise takes over only a time above zero. A missing or nil
    // argument, or one that lua_tonumber cannot convert, therefore leaves the apple its own
    // FloatingTime.
    float floatingTime = 0.0f;
    if (count == 4 && !lua_isnil(state, 4))
        floatingTime = float(lua_tonumber(state, 4));
    lua_pushboolean(state, bucket->AddApple(prototype, domain, floatingTime) ? 1 : 0);
    return 1;
}

int ScriptSetBobbingAppleScore(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    // The casts cut toward zero, so a score of 7.9 becomes 7.
    if (CoAppleBobbingBucket* bucket = BucketArg(state))
        bucket->SetScores(s32(lua_tonumber(state, 2)), s32(lua_tonumber(state, 3)));
    return 0;
}

int ScriptSetBobbingTime(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    if (CoAppleBobbingBucket* bucket = BucketArg(state))
        bucket->SetTime(float(lua_tonumber(state, 2)));
    return 0;
}

// The setter is a template argument, so each instance is still a plain function that can go into
// the library's table.
template <void (CoAppleBobbingBucket::*kSet)(bool)>
int ScriptSetFlag(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    if (CoAppleBobbingBucket* bucket = BucketArg(state))
        (bucket->*kSet)(BobbingTruthArg(state, 2));
    return 0;
}

// Without a bucket nothing is returned, so a script can tell nil from a flag that is false.
template <bool (CoAppleBobbingBucket::*kGet)() const>
int ScriptGetFlag(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    CoAppleBobbingBucket* bucket = BucketArg(state);
    if (bucket == nullptr)
        return 0;
    lua_pushboolean(state, (bucket->*kGet)() ? 1 : 0);
    return 1;
}
} // namespace

// Only the places and rotation offsets are data; the slot's apple is left out because the bucket
// fills it at run time.
void AppleBobbingSlotInfo::DeclareAttributes(AttributeArray& list)
{
    using PhysicsAttributes::AddMember;
    AddMember<vec3>(list, "AppleSlotPos", QUILL_MEMBER_POSITION(AppleBobbingSlotInfo, AppleSlotPos));
    AddMember<vec3>(list, "AppleSlotRotOffset", QUILL_MEMBER_POSITION(AppleBobbingSlotInfo, AppleSlotRotOffset));
    AddMember<vec3>(list, "PlayerSlotPos", QUILL_MEMBER_POSITION(AppleBobbingSlotInfo, PlayerSlotPos));
    AddMember<vec3>(list, "PlayerSlotRotOffset", QUILL_MEMBER_POSITION(AppleBobbingSlotInfo, PlayerSlotRotOffset));
}

// The apple.

void CoBobbingApple::DeclareAttributes(AttributeArray& list)
{
#define APPLE_AT(member) QUILL_MEMBER_POSITION(CoBobbingApple, member)
    using PhysicsAttributes::AddMember;
    AddMember<RsRef<AnimResource>>(list, "RiseAnim", APPLE_AT(m_riseAnim));
    AddMember<RsRef<AnimResource>>(list, "FloatAnim", APPLE_AT(m_floatAnim));
    AddMember<RsRef<AnimResource>>(list, "SinkAnim", APPLE_AT(m_sinkAnim));
    AddMember<float>(list, "FloatingTime", APPLE_AT(m_floatingTime));
    AddMember<bool>(list, "IsGoodApple", APPLE_AT(m_isGoodApple));
    AddMember<s32>(list, "Score", APPLE_AT(m_score));
    AddMember<vec3>(list, "AttachPosOffset", APPLE_AT(m_attachPosOffset));
    AddMember<vec3>(list, "AttachOriOffset", APPLE_AT(m_attachOriOffset));
#undef APPLE_AT
}

void CoBobbingApple::OnAttached()
{
    // The machine has to exist before a state can be forced.
    WorldObjectStates::Ensure(*this, kAppleStates);
    ChangeTo(Idle::StaticType());
}

void CoBobbingApple::ChangeTo(const RTTIType* state)
{
    WorldObjectStates::Force(*this, state->GetName());
}

bool CoBobbingApple::IsIdle() const
{
    return WorldObjectStates::IsIn(*this, Idle::StaticType());
}

void CoBobbingApple::Rise(Entity* bucket, float floatingTime)
{
    // Sinking::Think finds its way back to the bucket through this reference, so it is set before
    // the apple starts to rise.
    EntityRef::FromObject(bucket, m_bucket);
    // A time of zero or less keeps the value from the data.
    if (floatingTime > 0.0f)
        m_floatingTime = floatingTime;
    ChangeTo(Rising::StaticType());
}

void CoBobbingApple::BaseState::PlayOnce(const RsRef<AnimResource>& anim)
{
    if (anim.IsValid())
        AddAction(new PlayAnimAction(anim, Apple()->GetOwner(), kAnimLayer));
}

void CoBobbingApple::Rising::OnEnter()
{
    // The apple can be caught from the start of its rise and through the float, until Sinking
    // clears the flag.
    Apple()->m_catchable = true;
    PlayOnce(Apple()->m_riseAnim);
}

void CoBobbingApple::Rising::Think(float dt)
{
    (void)dt;
    // There is no timer here: the state is left at the first call, and the only thing that can
    // draw out the rise is the animation queued in OnEnter.
    Apple()->ChangeTo(Bobbing::StaticType());
}

void CoBobbingApple::Bobbing::OnEnter()
{
    CoBobbingApple* apple = Apple();
    apple->m_catchable = true;
    Entity* owner = apple->GetOwner();
    IActionBody& body = ActionBodyHooks::Get();
    // Played straight on the body and not as an action, because a looping clip has no end at which
    // the queue could move on.
    if (apple->m_floatAnim.IsValid() && body.HasSkeleton(owner))
    {
        AnimPlayback playback;
        playback.animation = apple->m_floatAnim;
        playback.layer = kAnimLayer;
        playback.looping = true;
        playback.blendIn = kBobbingBlend;
        (void)body.PlayAnimation(owner, playback, nullptr);
    }
    // This sleep gives the float its length, as Think goes to Sinking as soon as it runs. It is
    // queued without an animation or skeleton too, so the timing does not depend on them.
    AddAction(new SleepAction(apple->m_floatingTime));
}

void CoBobbingApple::Bobbing::Think(float dt)
{
    (void)dt;
    Apple()->ChangeTo(Sinking::StaticType());
}

void CoBobbingApple::Sinking::OnEnter()
{
    // Cleared before the animation starts, so a press while the apple goes down counts as a miss.
    Apple()->m_catchable = false;
    PlayOnce(Apple()->m_sinkAnim);
}

void CoBobbingApple::Sinking::Think(float dt)
{
    (void)dt;
    CoBobbingApple* apple = Apple();
    Entity* bucket = apple->m_bucket.Get();
    // False reports an apple that sank without being caught. If the bucket is gone, nobody is told
    // and the apple only returns to Idle.
    if (CoAppleBobbingBucket* owner = bucket != nullptr ? bucket->GetComponent<CoAppleBobbingBucket>() : nullptr)
        owner->RemoveApple(apple->GetOwner(), false);
    apple->ChangeTo(Idle::StaticType());
}

// The bucket.

CoAppleBobbingBucket::~CoAppleBobbingBucket()
{
    // The movie and the sounds live outside the component and would carry on if it went away in
    // the middle of a game.
    ReleaseHud();
    StopTimerSounds();
}

void CoAppleBobbingBucket::DeclareAttributes(AttributeArray& list)
{
#define BUCKET_AT(member) QUILL_MEMBER_POSITION(CoAppleBobbingBucket, member)
    using PhysicsAttributes::AddMember;
    // The order of the slots matters: the stick lowers the index to the left and raises it to the
    // right, so they must be listed from left to right.
    AddMember<Array<AppleBobbingSlotInfo>>(list, "SlotInfo", BUCKET_AT(m_slotInfo));
    AddMember<RsRef<Stance>>(list, "BobbingStance", BUCKET_AT(m_bobbingStance));
    AddMember<RsRef<AnimResource>>(list, "GotAppleAnim", BUCKET_AT(m_gotAppleAnim));
    AddMember<RsRef<AnimResource>>(list, "GotBadAppleAnim", BUCKET_AT(m_gotBadAppleAnim));
    AddMember<RsRef<AnimResource>>(list, "GotNoAppleAnim", BUCKET_AT(m_gotNoAppleAnim));
    AddMember<RsRef<AnimResource>>(list, "ToLeftAnim", BUCKET_AT(m_toLeftAnim));
    AddMember<RsRef<AnimResource>>(list, "ToRightAnim", BUCKET_AT(m_toRightAnim));
    AddMember<Name>(list, "ExitLocName", BUCKET_AT(m_exitLocName));
    AddMember<RsRef<CameraSettings>>(list, "BobbingCamSettings", BUCKET_AT(m_bobbingCamSettings));
#undef BUCKET_AT
}

void CoAppleBobbingBucket::RegisterScriptFunctions()
{
    // Keeps a second call from appending the same names to the library again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "AddBobbingApple", &ScriptAddBobbingApple);
    AppendScriptFunction(ScriptLibrary::Game, "SetBobbingAppleScore", &ScriptSetBobbingAppleScore);
    AppendScriptFunction(ScriptLibrary::Game, "SetBobbingTime", &ScriptSetBobbingTime);
    AppendScriptFunction(ScriptLibrary::Game, "SetCountdownEnded",
                         &ScriptSetFlag<&CoAppleBobbingBucket::SetCountdownEnded>);
    AppendScriptFunction(ScriptLibrary::Game, "SetBobbingGameWon", &ScriptSetFlag<&CoAppleBobbingBucket::SetGameWon>);
    AppendScriptFunction(ScriptLibrary::Game, "SetBobbingGameCompleted",
                         &ScriptSetFlag<&CoAppleBobbingBucket::SetGameCompleted>);
    AppendScriptFunction(ScriptLibrary::Game, "GetBobbingGameWon", &ScriptGetFlag<&CoAppleBobbingBucket::IsGameWon>);
    AppendScriptFunction(ScriptLibrary::Game, "GetBobbingGameCompleted",
                         &ScriptGetFlag<&CoAppleBobbingBucket::IsGameCompleted>);
}

void CoAppleBobbingBucket::OnAttached()
{
    WorldObjectStates::Ensure(*this, kBucketStates);
    ChangeTo(Idle::StaticType());
}

void CoAppleBobbingBucket::ChangeTo(const RTTIType* state)
{
    WorldObjectStates::Force(*this, state->GetName());
}

bool CoAppleBobbingBucket::IsIdle() const
{
    return WorldObjectStates::IsIn(*this, Idle::StaticType());
}

bool CoAppleBobbingBucket::IsBobbing() const
{
    return WorldObjectStates::IsIn(*this, PlayerBobbing::StaticType());
}

bool CoAppleBobbingBucket::GetPlacement(vec3& position, quat& rotation) const
{
    // On failure both outputs are left untouched.
    CoTransform* transform = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr;
    if (transform == nullptr)
        return false;
    position = transform->GetWorldPosition();
    rotation = transform->GetWorldRotation();
    return true;
}

void CoAppleBobbingBucket::PlacePlayer(Entity* player, bool facing)
{
    CoTransform* transform = player != nullptr ? player->GetTransform() : nullptr;
    vec3 position;
    quat rotation;
    // The slot index needs the test as well: a bucket without slots still has slot 0 as its
    // current one.
    if (transform == nullptr || m_currentSlot >= m_slotInfo.Count() || !GetPlacement(position, rotation))
        return;
    const AppleBobbingSlotInfo& slot = m_slotInfo[m_currentSlot];
    // The slot's place is relative to the bucket and turns with it. For an unrotated bucket at
    // (10, 0, 0), a PlayerSlotPos of (1, 0, 0) puts the player at (11, 0, 0).
    transform->SetWorldPosition(position + quat::Rotate(rotation, slot.PlayerSlotPos));
    // The start of the game sets the facing once; the later calls from Think correct the position
    // alone.
    if (!facing)
        return;
    // The bucket's angles taken as a row vector through the offset's rotation matrix.
    const Euler e = quat::ToEuler(rotation);
    const float angles[3] = {e.x, e.y, e.z};
    const vec3& offset = slot.PlayerSlotRotOffset;
    // A zero offset gives the identity, so bucket angles of (0, 90, 0) come out unchanged. The
    // result is a set of angles and not a composed rotation, so multiplying the two quaternions
    // would not give the same facing.
    const mat4 m = Euler::ToMatrix(Euler(offset.x, offset.y, offset.z));
    float turned[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            turned[k] += angles[i] * m.m[i][k];
    transform->SetWorldRotation(Euler::ToQuat(Euler(turned[0], turned[1], turned[2])));
}

void CoAppleBobbingBucket::PlayOnPlayer(Entity* player, const RsRef<AnimResource>& anim)
{
    // The animation is queued on the state of the player's controller, not on the bucket's. That
    // is the queue PlayerBobbing::Think watches to learn when the player is free again.
    ComponentState* state = BobbingCurrentState(CoControllerQuillPlayer::Find(player));
    if (state != nullptr && anim.IsValid())
        state->AddAction(new PlayAnimAction(anim, player, kPlayerAnimLayer));
}

void CoAppleBobbingBucket::OnInteractionRequested()
{
    BeginInteraction();
}

void CoAppleBobbingBucket::OnInteractionBegun()
{
    Entity* player = GetInteractor();
    // Five slots start at the middle one, index 2 of 0 to 4; with any other count the player
    // starts at index 0. PlacePlayer reads the index, so it must be set first.
    m_currentSlot = m_slotInfo.Count() == 5 ? 2 : 0;
    if (player == nullptr)
        return;
    PlacePlayer(player, true);
    if (CoLocomotionCharacter* legs = player->GetComponent<CoLocomotionCharacter>(); legs && m_bobbingStance.IsValid())
        legs->SetOverrideStance(Stance::Get(m_bobbingStance), kBobbingBlend);
    PlayerCameraSet* cameras = CameraManager::Get().FindPlayerCameras(player);
    Entity* camera = cameras != nullptr && CoControllerQuillPlayer::Find(player) != nullptr
                         ? cameras->cameras[kCAMERA_Chase].Get()
                         : nullptr;
    if (CoGameCameraController* game = camera != nullptr ? camera->GetComponent<CoGameCameraController>() : nullptr)
    {
        // Stays null without an instance manager or a settings row; the override is requested all
        // the same and its result tested.
        const CameraSettings* settings = nullptr;
        if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get(); rows != nullptr && m_bobbingCamSettings.IsValid())
            settings = static_cast<const CameraSettings*>(rows->Request(m_bobbingCamSettings.GetRow(),
                                                                         &Rs_BuiltinType(RsBuiltinType::CameraSettings),
                                                                         1000, false, false, false));
        // A negative result means that there is no override. The index is kept because
        // OnInteractionEnded needs it to remove this one again.
        m_cameraOverride = game->AddSettingsOverride(settings, kCameraSlot, player, false);
        if (m_cameraOverride >= 0)
        {
            // The target is set before the snap, so that the camera jumps to a view that already
            // takes the bucket into account.
            game->SetOverrideTarget(m_cameraOverride, GetOwner(), true);
            game->SnapToIdeal();
        }
    }
    StopIdles(player);
    if (CoInventory* inventory = CoInventory::Find(player))
    {
        // Read before the next call replaces it; OnInteractionEnded puts it back on.
        m_savedCostume = inventory->GetEquippedCostume();
        (void)inventory->EquipCostume(Name(), false);
    }
    // A bucket without slots stays in Idle, so no game starts and its movie is not opened. The
    // set-up above is still undone when the interaction ends.
    if (!m_slotInfo.IsEmpty())
        ChangeTo(PlayerBobbing::StaticType());
}

void CoAppleBobbingBucket::OnInteractionEnded(bool flag)
{
    (void)flag;
    // Done without RemoveApple, so the listeners hear nothing of apples left over at the end. It
    // happens even when there is no player any more.
    DestroyApples();
    if (Entity* player = GetInteractor())
    {
        StopTimerSounds();
        SimulationManager* manager = SimulationManager::Get();
        // With no exit name, or no entity of that name, the player stays at the bucket.
        Entity* exit = manager != nullptr && !m_exitLocName.IsEmpty() ? manager->GetEntityNamed(m_exitLocName) : nullptr;
        CoTransform* exitTransform = exit != nullptr ? exit->GetTransform() : nullptr;
        if (CoTransform* transform = player->GetTransform(); transform != nullptr && exitTransform != nullptr)
            transform->SetWorldTransform(exitTransform->GetWorldPosition(), exitTransform->GetWorldRotation());
        // The player has just jumped to the exit, so the old trail no longer leads to where they
        // stand.
        if (exit != nullptr)
            if (CoBreadcrumb* trail = player->GetComponent<CoBreadcrumb>())
                trail->ResetTrail();
        // A player whose entity is disabled keeps the stance override; one without the listener
        // counts as enabled.
        const CoEntityDisablerListener* disabler = CoEntityDisablerListener::Find(player);
        if (CoLocomotionCharacter* legs = player->GetComponent<CoLocomotionCharacter>();
            legs != nullptr && (disabler == nullptr || disabler->IsEntityEnabled()))
            legs->SetOverrideStance(nullptr, kBobbingBlend);
        ActionBodyHooks::Get().FadeOutLayer(player, kBobbingAIAnimLayer, kBobbingBlend);
        if (m_cameraOverride >= 0)
        {
            PlayerCameraSet* cameras = CameraManager::Get().FindPlayerCameras(player);
            Entity* camera = cameras != nullptr ? cameras->cameras[kCAMERA_Chase].Get() : nullptr;
            if (CoGameCameraController* game = camera != nullptr ? camera->GetComponent<CoGameCameraController>() : nullptr)
            {
                game->RemoveSettingsOverride(m_cameraOverride);
                game->SnapToIdeal();
            }
            // Cleared even if the camera was not found, so an old index is not used at the end of
            // a later game.
            m_cameraOverride = -1;
        }
        StopIdles(player);
        // An empty name means that there is no costume to put back.
        if (!m_savedCostume.IsEmpty())
            if (CoInventory* inventory = CoInventory::Find(player))
                (void)inventory->EquipCostume(m_savedCostume, false);
    }
    // Reached without a player too. Leaving PlayerBobbing this way runs its OnExit, which releases
    // the movie and brings the normal HUD back.
    ChangeTo(Idle::StaticType());
}

bool CoAppleBobbingBucket::AddApple(RTTIPrototype* prototype, Domain* domain, float floatingTime)
{
    // The free slots are gathered first, so that one random draw always lands on a usable slot.
    Array<u32> free(MemoryTag::Temp1);
    for (u32 i = 0; i < m_slotInfo.Count(); ++i)
        if (m_slotInfo[i].apple.Get() == nullptr)
            free.Add(i);
    vec3 position;
    quat rotation;
    // An empty list must be turned away here, as the remainder below would divide by zero.
    if (free.IsEmpty() || prototype == nullptr || !GetPlacement(position, rotation))
        return false;
    // With slots 1 and 3 of five taken, the list is 0, 2, 4; a random 7 gives 7 % 3 = 1 and so
    // picks slot 2.
    const u32 pick = Component::GetRandomGenerator(this).NextUInt32() % free.Count();
    AppleBobbingSlotInfo& slot = m_slotInfo[free[pick]];
    Entity* apple = Prototype::CreateEntity(GetOwner()->GetWorld(), prototype, domain, true,
                                            position + quat::Rotate(rotation, slot.AppleSlotPos), slot.appleRotation,
                                            1.0f);
    if (apple == nullptr)
        return false;
    // The slot is filled before the apple rises, because RemoveApple finds an apple only through
    // its slot.
    EntityRef::FromObject(apple, slot.apple);
    // An entity without this component still takes the slot, but it does not rise and cannot be
    // caught.
    if (CoBobbingApple* bobbing = apple->GetComponent<CoBobbingApple>())
        bobbing->Rise(GetOwner(), floatingTime);
    return true;
}

void CoAppleBobbingBucket::RemoveApple(Entity* apple, bool bobbed)
{
    if (apple == nullptr)
        return;
    for (AppleBobbingSlotInfo& slot : m_slotInfo)
    {
        // An apple that is in no slot is neither reported nor destroyed.
        if (slot.apple.Get() != apple)
            continue;
        // A listener may take itself out while it is told.
        const Array<AppleBobbedListener*> listeners(m_listeners);
        // The listeners are told before the entity is destroyed, so they can still read the apple,
        // its score for instance.
        for (AppleBobbedListener* listener : listeners)
            listener->OnAppleBobbed(apple, bobbed);
        apple->Destroy();
        // Frees the slot for the next AddApple.
        slot.apple.Release();
        return;
    }
}

void CoAppleBobbingBucket::DestroyApples()
{
    for (AppleBobbingSlotInfo& slot : m_slotInfo)
        if (Entity* apple = slot.apple.Get())
            apple->Destroy();
}

void CoAppleBobbingBucket::StopTimerSounds()
{
    StopBobbingSound(m_timerLoop);
    StopBobbingSound(m_endNear);
}

void CoAppleBobbingBucket::OpenHud()
{
    // UpdateHud comes through here on each tick: an open movie returns at once, and one that
    // failed to open is tried again.
    if (m_hud != nullptr)
        return;
    const RsRef<DUIMovie> handle(RsHandle(UiResources::Lookup(kBobbingHudMovie, "DUIMovie")));
    m_hud = FlashManager::OpenMovie(handle, false, kHudPriority);
    if (m_hud == nullptr)
        return;
    {
        // The lock covers only the settings that make the movie's background clear, and is given
        // up before the movie advances.
        std::lock_guard<std::recursive_mutex> lock(FlashManager::Lock());
        m_hud->transparent = 1;
        if (m_hud->view != nullptr && m_hud->view->view != nullptr)
            m_hud->view->view->SetBackgroundAlpha(0.0f);
    }
    // Runs the movie for one frame at 30 a second before it is hidden, so it has advanced once
    // before any variable is sent.
    m_hud->Advance(1.0f / 30.0f);
    m_hud->visible = 0;
    m_hud->requestedVisible = 0;
}

void CoAppleBobbingBucket::UpdateHud()
{
    OpenHud();
    if (m_hud == nullptr)
        return;
    m_hud->requestedVisible = 1;
    // The values are sent on each tick whether they changed or not. The names are the link to the
    // movie, so renaming one here means changing the movie too.
    m_hud->SetVariableNumber(Name::Intern("currentScore"), float(m_currentScore));
    m_hud->SetVariableNumber(Name::Intern("targetScore"), float(m_targetScore));
    m_hud->SetVariableNumber(Name::Intern("currentTime"), m_currentTime);
    m_hud->SetVariableNumber(Name::Intern("maxTime"), m_maxTime);
    m_hud->SetVariableBool(Name::Intern("gameCompleted"), m_gameCompleted);
    m_hud->SetVariableBool(Name::Intern("gameWon"), m_gameWon);
}

void CoAppleBobbingBucket::ReleaseHud()
{
    if (m_hud == nullptr)
        return;
    m_hud->requestedVisible = 0;
    if (FlashManager* flash = FlashManager::Get())
        flash->ReleaseMovie(&m_hud, false);
    // Cleared here as well, so the pointer is dropped even without a manager and a second call
    // returns at the top.
    m_hud = nullptr;
}

// The bobbing.

void CoAppleBobbingBucket::PlayerBobbing::OnEnter()
{
    // The state can be entered again for another game, so nothing of the last catch may remain.
    m_started = false;
    m_inputReady = false;
    m_attachPending = false;
    m_releasePending = false;
    m_catchTimer = 0.0f;
    m_releaseTimer = 0.0f;
    CoAppleBobbingBucket* bucket = Bucket();
    // A script must set these flags after the game has been entered, as earlier values are lost
    // here. The time and the scores are not touched and stay as they were set.
    bucket->m_countdownEnded = false;
    bucket->m_gameCompleted = false;
    bucket->m_gameWon = false;
    bucket->m_endNearPlayed = false;
    bucket->OpenHud();
    // OnExit shows it again, so the two calls belong together.
    if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
        hud->Hide();
    if (bucket->m_hud != nullptr)
    {
        bucket->m_hud->requestedVisible = 1;
        bucket->m_hud->SetVariableString(Name::Intern("appleBucketName"), bucket->GetOwner()->GetName().Text());
    }
}

void CoAppleBobbingBucket::PlayerBobbing::Tick(float dt)
{
    CoAppleBobbingBucket* bucket = Bucket();
    // Play waits until a script reports the end of the countdown. The m_started flag lets this
    // pass once a game, so the message and the loop sound are not repeated.
    if (!m_started && bucket->m_countdownEnded)
    {
        m_started = true;
        BobbingStartMessage* message = new BobbingStartMessage();
        message->SetSender(bucket->GetOwner());
        Message::Deliver(message, *bucket->GetOwner());
        bucket->m_timerLoop = Audio::PlaySound(SoundCue(Name::Intern(kTimerLoopSound)), -1, false, nullptr);
    }
    if (m_started)
    {
        // Completing the game freezes the clock at its present value. The stop is repeated on
        // later ticks and then finds nothing to stop.
        if (bucket->m_gameCompleted)
            bucket->StopTimerSounds();
        else
            bucket->m_currentTime -= dt;
        // Held at zero, so the HUD shows no negative time; HandleInput takes zero as the end of
        // play.
        if (bucket->m_currentTime < 0.0f)
            bucket->m_currentTime = 0.0f;
        // Past 329/359 of the time; never with no time at all.
        if (!bucket->m_endNearPlayed && bucket->m_maxTime != 0.0f &&
            double(bucket->m_maxTime - bucket->m_currentTime) / double(bucket->m_maxTime) * 359.0 + 1.0 >= 330.0)
        {
            // With a maximum of 60 this is reached when about 5.01 is left, which is 60 * 30 /
            // 359. The flag makes it sound once a game.
            bucket->m_endNearPlayed = true;
            bucket->m_endNear = Audio::PlaySound(SoundCue(Name::Intern(kEndNearSound)), -1, false, nullptr);
        }
    }
    Entity* player = bucket->GetInteractor();
    // Looked up afresh on each tick, because the apple seen at the press may have left the slot
    // since.
    Entity* apple = bucket->m_currentSlot < bucket->m_slotInfo.Count()
                        ? bucket->m_slotInfo[bucket->m_currentSlot].apple.Get()
                        : nullptr;
    IActionBody& body = ActionBodyHooks::Get();
    if (m_attachPending)
    {
        // The wait after the press gives the player's catch animation time before the apple is
        // fixed to the head. The timer is tested before dt is added, so the apple is attached on
        // the tick after the sum reaches the delay.
        if (m_catchTimer >= kCatchDelay)
        {
            CoBobbingApple* bobbing = apple != nullptr ? apple->GetComponent<CoBobbingApple>() : nullptr;
            if (bobbing != nullptr && player != nullptr && apple->GetTransform() != nullptr && body.HasSkeleton(player))
                (void)body.AttachToJoint(apple->GetTransform(), player, Name::Intern("Head"),
                                         BobbingAttachLocal(bobbing->GetAttachPosOffset(), bobbing->GetAttachOriOffset()));
            // Done even if nothing could be attached, so that the catch still goes on to the
            // release. The block below runs in this same tick and starts counting at once.
            m_attachPending = false;
            m_releasePending = true;
            m_catchTimer = 0.0f;
            m_releaseTimer = 0.0f;
        }
        else
            m_catchTimer += dt;
    }
    if (m_releasePending)
    {
        if (m_releaseTimer >= kReleaseDelay && apple != nullptr)
        {
            // Taken off the player's head before RemoveApple destroys the entity; true tells the
            // listeners that it was caught.
            if (CoTransform* transform = apple->GetTransform())
                transform->SetParent(nullptr, nullptr);
            bucket->RemoveApple(apple, true);
            m_releasePending = false;
            m_releaseTimer = 0.0f;
        }
        else if (m_releaseTimer < kReleaseDelay)
            m_releaseTimer += dt;
    }
    // Comes last, so the HUD shows the time and flags as this tick left them.
    bucket->UpdateHud();
}

void CoAppleBobbingBucket::PlayerBobbing::Think(float dt)
{
    (void)dt;
    CoAppleBobbingBucket* bucket = Bucket();
    Entity* player = bucket->GetInteractor();
    CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
    const ComponentState* state = BobbingCurrentState(controller);
    // The input opens only when the controller's state has no action running, that is, when the
    // last move or catch animation is over. Before the start and after completion it is not
    // opened.
    if (controller == nullptr || !m_started || bucket->m_gameCompleted ||
        (state != nullptr && state->GetCurrentAction() != nullptr))
        return;
    // HandleInput changes the slot index as the sideways animation begins; the player is set
    // exactly on the new slot here, once it has ended.
    bucket->PlacePlayer(player, false);
    m_inputReady = true;
}

void CoAppleBobbingBucket::PlayerBobbing::HandleInput(const PlayerInput& input)
{
    // The player's controller opens the pause screen on this button itself.
    if (input.Pressed[kBobbingStartButton] != 0)
        return;
    CoAppleBobbingBucket* bucket = Bucket();
    Entity* player = bucket->GetInteractor();
    // Each accepted input clears m_inputReady and Think sets it again, so one press cannot queue a
    // second animation on top of the first.
    if (bucket->m_currentTime <= 0.0f || !m_inputReady || CoControllerQuillPlayer::Find(player) == nullptr)
        return;
    if (input.Pressed[kBI_UI_A] != 0)
    {
        // The miss is the default: an empty slot or an apple that cannot be caught leaves this
        // animation in place, and the player has to wait it out.
        RsRef<AnimResource> anim = bucket->m_gotNoAppleAnim;
        Entity* apple = bucket->m_currentSlot < bucket->m_slotInfo.Count()
                            ? bucket->m_slotInfo[bucket->m_currentSlot].apple.Get()
                            : nullptr;
        CoBobbingApple* bobbing = apple != nullptr ? apple->GetComponent<CoBobbingApple>() : nullptr;
        if (bobbing != nullptr && bobbing->IsCatchable())
        {
            // Good and bad apples are attached and removed alike; only the animation differs here,
            // and any scoring is left to others.
            anim = bobbing->IsGoodApple() ? bucket->m_gotAppleAnim : bucket->m_gotBadAppleAnim;
            // From here Tick carries on with the catch, counting from zero.
            m_attachPending = true;
            m_catchTimer = 0.0f;
        }
        bucket->PlayOnPlayer(player, anim);
        m_inputReady = false;
        // A press wins over the stick when both come in the same input.
        return;
    }
    const float x = input.State.Sticks[kSI_UI_Left].x;
    // A deflection exactly at the limit is still ignored.
    if (std::fabs(x) <= kStickDeadZone)
        return;
    // At the first slot a push to the left does nothing and leaves the input open, as does a push
    // to the right at the last.
    if (x < 0.0f && bucket->m_currentSlot > 0)
    {
        bucket->PlayOnPlayer(player, bucket->m_toLeftAnim);
        --bucket->m_currentSlot;
        m_inputReady = false;
    }
    else if (x > 0.0f && bucket->m_currentSlot + 1u < bucket->m_slotInfo.Count())
    {
        // With five slots, index 3 may go on to 4 but 4 may not. Adding 1 to the index avoids
        // Count() - 1, which would wrap round for an empty array.
        bucket->PlayOnPlayer(player, bucket->m_toRightAnim);
        ++bucket->m_currentSlot;
        m_inputReady = false;
    }
}

void CoAppleBobbingBucket::PlayerBobbing::OnExit()
{
    // Undoes what OnEnter did to the screen. The timer sounds are not stopped here but in
    // OnInteractionEnded.
    Bucket()->ReleaseHud();
    if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
        hud->Show();
}
