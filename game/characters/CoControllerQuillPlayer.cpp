/*
 * Routes the player's input through a three-state machine and keeps the per-tick upkeep apart from
 * it. Moving steers the body and starts interactions or the costume power; SetInteractor locks the
 * machine in Interacting, and ClearInteractor unlocks it and returns to Moving. Tick refreshes the
 * HUD prompt, the camera input and any postponed release of the power. The power lives across
 * calls: TryActivateCostumePower starts it, the callbacks of its animation node finish it, and
 * EndCostumePower undoes its stance and lure, so the node pointer and the flags must change
 * together.
 */
#include "game/characters/CoControllerQuillPlayer.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "app/AppLayers.h"
#include "audio/CoTalking.h"
#include "game/characters/CharacterHooks.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/hud/QuillHUD.h"
#include "game/rules/QuillRules.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraController.h"
#include "input/camera/CoGameCameraController.h"
#include "physics/PhysicsWorld.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoInteraction.h"
#include "sim/CoLocomotion.h"
#include "sim/GameplayMessages.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "world/Level.h"
#include "world/LevelTileManager.h"

#include <algorithm>

QUILL_RTTI_DEFINE(CoControllerQuillPlayer, CoControllerPlayer, MemoryTag::Object, RTTICreate<CoControllerQuillPlayer>,
                  &CoControllerQuillPlayer::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoControllerQuillPlayer::Moving, CoController::BaseState, MemoryTag::Entity,
                  RTTICreate<CoControllerQuillPlayer::Moving>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoControllerQuillPlayer::Interacting, CoController::BaseState, MemoryTag::Entity,
                  RTTICreate<CoControllerQuillPlayer::Interacting>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoControllerQuillPlayer::DoNothing, CoController::BaseState, MemoryTag::Entity,
                  RTTICreate<CoControllerQuillPlayer::DoNothing>, nullptr, nullptr)

namespace
{
// The buttons of the player's moving and interacting states (kBI_Interact, kBI_PailBash,
// kBI_UI_Start).
constexpr u32 kStartButton = 4;
constexpr u32 kInteractButton = 24;
constexpr u32 kPailBashButton = 25;
constexpr u32 kCostumePowerButton = 26;
// How fast the legs go into and out of a costume's power stance.
constexpr float kPowerStanceBlend = 0.2f;
constexpr float kShortestTeleportFade = 0.05f;
// How far from the player the lure power looks for a target.
constexpr float kLureReach = 50.0f;

// Both hooks are shared by all players and stay null until set; every call tests for that, so the
// controller also runs without a battle layer or streamed scopes.
bool (*s_battleInputHook)(Entity*, const PlayerInput&) = nullptr;
CoControllerQuillPlayer::TeleportHooks s_teleportHooks;

// The cast is unchecked, so these states may only be added to the machine of a
// CoControllerQuillPlayer.
CoControllerQuillPlayer* OwnerControllerOf(const LW::State* state)
{
    return static_cast<CoControllerQuillPlayer*>(state->GetOwnerComponent());
}
} // namespace

CoControllerQuillPlayer::CoControllerQuillPlayer() : m_listeners(MemoryTag::Input)
{
    // The entity the game's focus follows (a respawn moves it to the new player entity).
    SetFocusTracker(new FocusTracker);
}

CoControllerQuillPlayer::~CoControllerQuillPlayer()
{
    // The node belongs to the skeleton; it must not call back into a deleted controller.
    if (m_powerNode != nullptr)
    {
        m_powerNode->deleteListener = nullptr;
        m_powerNode->completeListener = nullptr;
    }
    // OnDetached sets the pointer to null after its own delete, so a controller that was detached
    // first does not delete the HUD twice.
    delete m_hud;
}

void CoControllerQuillPlayer::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<CameraSettings>(
        "DefaultCameraSettings", false, QUILL_MEMBER_POSITION(CoControllerQuillPlayer, DefaultCameraSettings)));
    list.Add(new ReferenceAttribute<bool>("ComboAttacksEnabled", false,
                                          QUILL_MEMBER_POSITION(CoControllerQuillPlayer, m_comboAttacksEnabled)));
    list.Add(new ReferenceAttribute<bool>("DefensiveCountersEnabled", false,
                                          QUILL_MEMBER_POSITION(CoControllerQuillPlayer, m_defensiveCountersEnabled)));
}

// An entity run by another kind of controller gives null as well, which lets OnPlayerSpawned use
// this as its test for a player.
CoControllerQuillPlayer* CoControllerQuillPlayer::Find(const Entity* entity)
{
    CoController* controller = CoController::Find(entity);
    return controller != nullptr ? DynamicCast<CoControllerQuillPlayer>(controller) : nullptr;
}

void CoControllerQuillPlayer::SetTeleportHooks(const TeleportHooks& hooks)
{
    s_teleportHooks = hooks;
}

void CoControllerQuillPlayer::SetBattleInputHook(bool (*hook)(Entity*, const PlayerInput&))
{
    s_battleInputHook = hook;
}

bool CoControllerQuillPlayer::BattleTakesInput(Entity* player, const PlayerInput& input)
{
    return s_battleInputHook != nullptr && s_battleInputHook(player, input);
}

void CoControllerQuillPlayer::OnAttached()
{
    if (m_hud == nullptr)
        m_hud = CreateHUD();
    StateMachine* machine = GetOrCreateStateMachine();
    // A machine that already has states is left as it is, so attaching again neither doubles them
    // nor throws the player out of the current one.
    if (machine->GetStates().Count() != 0)
        return;
    machine->AddState(new Moving());
    machine->AddState(new Interacting());
    machine->AddState(new DoNothing());
    EnterState(Moving::StaticType(), false);
}

void CoControllerQuillPlayer::OnDetached()
{
    // The target is let go while the owner is still attached; after this the lure reference is
    // empty.
    ReleaseLureTarget();
    delete m_hud;
    m_hud = nullptr;
    CoControllerPlayer::OnDetached();
}

// Makes the state of exactly this type current and leaves the machine locked or not, as asked. The
// lock is lifted first because the machine may still be held in Interacting. A state that is
// already current is not entered again, so its OnEnter and OnExit do not run; a type with no state
// in the machine changes only the lock.
void CoControllerQuillPlayer::EnterState(const RTTIType* type, bool locked)
{
    StateMachine* machine = GetOrCreateStateMachine();
    machine->SetLocked(false);
    for (LW::State* state : machine->GetStates())
    {
        if (state->GetType() == type)
        {
            if (machine->GetCurrentState() != state)
                machine->ChangeState(state);
            break;
        }
    }
    machine->SetLocked(locked);
}

Name CoControllerQuillPlayer::GetIdleStateName() const
{
    // The compiler does not check this text against the nested class, so renaming DoNothing means
    // changing it here too; the same goes for Moving below.
    return Name::Intern("CoControllerQuillPlayer::DoNothing");
}

Name CoControllerQuillPlayer::GetRestartStateName() const
{
    return Name::Intern("CoControllerQuillPlayer::Moving");
}

void CoControllerQuillPlayer::OnMessageReceived(Message& message)
{
    CoControllerPlayer::OnMessageReceived(message);
    if (RTTIType::IsKindOf(message.GetType(), CostumeChangedMessage::StaticType()))
        CharacterHooks::UpdateTargetableEffects(static_cast<const CostumeChangedMessage&>(message).NewCostume);
}

void CoControllerQuillPlayer::SetInput(const PlayerInput& input)
{
    // The base class takes the input before the listeners hear of it, so a listener that asks the
    // controller finds the new input there.
    CoControllerPlayer::SetInput(input);
    for (u32 i = 0; i < m_listeners.Count(); ++i)
        m_listeners[i]->OnPlayerInput(input);
}

void CoControllerQuillPlayer::AddInputListener(PlayerInputListener* listener)
{
    // A listener is held once however often it is added, so it hears each input once and a single
    // removal is enough.
    if (listener != nullptr && m_listeners.Find(listener) < 0)
        m_listeners.Add(listener);
}

void CoControllerQuillPlayer::RemoveInputListener(PlayerInputListener* listener)
{
    m_listeners.Remove(listener);
}

void CoControllerQuillPlayer::DriveLocomotion(const PlayerInput& input)
{
    CoLocomotion* locomotion = CoLocomotion::Find(GetOwner());
    if (locomotion == nullptr)
        return;
    // A held player still gets a zero vector instead of an early return; otherwise the vector of
    // the last free input would stay in force and keep the body walking.
    const bool held = m_inputBlocked || !m_movementAllowed || IgnoresInput();
    const vec3 direction = held ? vec3() : GetMoveDirection(input);
    locomotion->SetMoveVector(direction);
    // The body faces where it goes.
    static constexpr s32 kFacePriority = 1;
    // Below a length of about 0.0032 the facing is left alone, so a released stick keeps the last
    // heading. A vector of length 0.003 squares to 0.000009 and is ignored; one of 0.004 squares
    // to 0.000016 and turns the body.
    if (direction.LengthSquared() > 0.00001f)
    {
        // The handle starts at -1 and is stored back after the call, so the next input passes on
        // the focus this one used.
        s32 handle = m_facingFocus;
        locomotion->SetFocus(handle, GetOwner(), CoLocomotion::kFocusChannelBody, kFacePriority, vec3());
        m_facingFocus = handle;
    }
}

// Walks every interaction in the world and keeps the nearest that accepts the player. Null also
// means that the scripts forbid interactions, or forbid the pail bash when one is asked for.
Entity* CoControllerQuillPlayer::FindCandidate(bool forBash)
{
    Entity* player = GetOwner();
    CoTransform* self = player != nullptr ? player->GetTransform() : nullptr;
    if (self == nullptr || player->GetWorld() == nullptr || !m_interactionsAllowed || (forBash && !m_pailBashAllowed))
        return nullptr;
    Array<Component*> interactions(MemoryTag::Temp1);
    player->GetWorld()->GetComponentsOfClass(CoInteraction::StaticType(), interactions);
    const vec3 position = self->GetWorldPosition();
    Entity* best = nullptr;
    float bestDistance = 0.0f;
    for (Component* component : interactions)
    {
        Entity* owner = component->GetOwner();
        CoTransform* place = owner != nullptr ? owner->GetTransform() : nullptr;
        if (place == nullptr || owner == player)
            continue;
        // Squared distance, here and in the call to IsAvailableTo: an interaction 3 units away is
        // given as 9.
        const float distance = vec3::DistanceSquared(position, place->GetWorldPosition());
        CoInteraction* interaction = static_cast<CoInteraction*>(component);
        // Availability is asked only of an interaction that would beat the best so far. With
        // squared distances 9, 4 and 6, all available, the third is never asked; if the 4 refuses,
        // the 6 is asked and wins over the 9. On a tie the earlier one stays.
        if ((best == nullptr || distance < bestDistance) && interaction->IsAvailableTo(player, distance, forBash))
        {
            best = owner;
            bestDistance = distance;
        }
    }
    return best;
}

void CoControllerQuillPlayer::Tick(float dt)
{
    if (m_hud != nullptr)
    {
        // The request is dropped each tick and the prompt set again at the end of the tick, so it
        // must be renewed for as long as a candidate is in reach.
        m_hud->ClearInteractionRequested();
        m_hud->Update(dt);
    }
    CoControllerPlayer::Tick(dt);
    Entity* player = GetOwner();
    // The costume chooser open on the local player's HUD is a costume change: the monsters keep
    // still until it closes.
    const QuillRules* rules = QuillRules::GetCurrentQuill();
    const QuillHUD* hud = rules != nullptr && const_cast<QuillRules*>(rules)->GetLocalPlayer() == player
                              ? QuillHUD::GetLocalPlayerHud()
                              : nullptr;
    const bool choosing = hud != nullptr && hud->showCostumeChooser != 0;
    // Acts only when the chooser opens or closes, not in each tick it stays open, so each opening
    // is paired with one closing.
    if (choosing != m_changingCostume)
    {
        m_changingCostume = choosing;
        if (choosing)
            QuillRules::MakeAllPassive(false);
        else
            QuillRules::EndAllPassive();
    }
    // FinishCostumePower leaves this flag when the release was refused; the test is repeated each
    // tick until it passes.
    if (m_powerReleasePending && CoInventory::AllowsCostumePowerRelease(player))
        EndCostumePower();
    if (Entity* chase = CameraManager::Get().GetCameraOfType(player, kCAMERA_Chase))
        if (CoCameraController* camera = chase->GetComponent<CoCameraController>())
            camera->ApplyPlayerInput(GetInput());
    // During an interaction the search is skipped and m_candidate keeps its last value. Outside
    // one it is written even when nothing was found, so an old candidate does not linger.
    if (!HasInteractor())
    {
        Entity* candidate = FindCandidate(false);
        EntityRef::FromObject(candidate, m_candidate);
        if (m_hud != nullptr && candidate != nullptr)
            m_hud->SetInteractionPrompt(candidate);
    }
}

void CoControllerQuillPlayer::SetInteractor(Entity* entity)
{
    CoControllerPlayer::SetInteractor(entity);
    // The base class decides whether the entity becomes the interactor; if it did not, the player
    // must not be locked into a state that has no partner.
    if (entity == nullptr || GetInteractor() != entity)
        return;
    // Needed besides the stop in Interacting::OnEnter, which does not run when the machine is
    // already in that state.
    if (CoLocomotion* locomotion = CoLocomotion::Find(GetOwner()))
        locomotion->StopMoving();
    EnterState(Interacting::StaticType(), true);
}

void CoControllerQuillPlayer::ClearInteractor(Entity* entity)
{
    CoControllerPlayer::ClearInteractor(entity);
    m_bashInteraction = false;
    // Lifts the lock set by SetInteractor. Leaving Interacting runs its OnExit, which ends the
    // monsters' passive spell.
    EnterState(Moving::StaticType(), false);
}

void CoControllerQuillPlayer::OnCameraAdded(Entity* camera, s32 slot)
{
    if (slot != kCAMERA_Chase || camera == nullptr)
        return;
    if (CoGameCameraController* game = camera->GetComponent<CoGameCameraController>())
    {
        // The level's settings, named by the rules, else this controller's own.
        const CameraSettings* settings = CameraManager::Get().GetDefaultCameraSettings();
        // A target chosen through SetCameraTarget before the camera existed is picked up here;
        // without one the camera follows the owner.
        Entity* target = m_cameraTarget.Get();
        m_cameraOverride = game->AddSettingsOverride(settings ? settings : &DefaultCameraSettings, kCP_Exploration,
                                                     target != nullptr ? target : GetOwner(), true);
        // Comes after the override, so the camera snaps to the view these settings give and not to
        // the one before them.
        game->SnapToIdeal();
    }
}

void CoControllerQuillPlayer::OnCameraRemoved(Entity* camera, s32 slot)
{
    // A negative handle means that no override is held, so there is nothing to take back.
    if (slot != kCAMERA_Chase || camera == nullptr || m_cameraOverride < 0)
        return;
    if (CoGameCameraController* game = camera->GetComponent<CoGameCameraController>())
        game->RemoveSettingsOverride(m_cameraOverride);
    m_cameraOverride = -1;
}

void CoControllerQuillPlayer::OnPlayerSpawned(Entity* player, s32 playerIndex)
{
    (void)playerIndex;
    // The manager makes the player's cameras and tells this controller of the chase camera (the
    // slot-0 override and snap); the rules destroy them at the next level load.
    if (Find(player) != nullptr)
        CameraManager::Get().AddPlayer(player, 1.0f, 1.0f);
}

// The order matters: the interaction ends while the player is still at the old place, the before
// hook runs ahead of the move, and the tiles are focused on the new place before the after hook
// runs. The companions follow last, so they have not moved yet when the after hook is called.
void CoControllerQuillPlayer::Teleport(const vec3& position, const quat& rotation, float fadeTime, bool fade)
{
    // The screen comes back from black over the fade time (the talk bubble comes with the HUD).
    if (fade)
    {
        // Written so that a time that is no number takes the shortest fade too.
        const float seconds = fadeTime > kShortestTeleportFade ? fadeTime : kShortestTeleportFade;
        if (AppRenderLayer* render = AppLayers::Get().render)
            render->StartFade(1.0f, 0.0f, -1.0f / seconds, seconds);
    }
    if (Entity* target = GetInteractor())
        if (CoInteraction* interaction = CoInteraction::Find(target))
            interaction->EndInteraction();
    if (s_teleportHooks.before != nullptr)
        s_teleportHooks.before(GetOwner(), position);
    if (CoTransform* transform = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr)
        transform->SetWorldTransform(position, rotation);
    // The tiles stream around the local player only.
    Level* level = Level::GetCurrent();
    LevelTileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    if (tiles != nullptr && GetOwner() != nullptr && GetOwner() == PhysicsWorld::FindFocusEntity())
        tiles->FocusAfterTeleport(position);
    if (s_teleportHooks.after != nullptr)
        s_teleportHooks.after(GetOwner(), position);
    if (CoLocomotion* locomotion = CoLocomotion::Find(GetOwner()))
        locomotion->StopMoving();
    // The party comes along.
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // Companions take exactly the player's position and rotation, with no spacing between them. An
    // index without an entity is passed over.
    for (u32 i = 0; rules != nullptr && i < rules->GetCompanionCount(); ++i)
    {
        Entity* companion = rules->FindCompanionEntity(s32(i));
        if (CoTransform* transform = companion != nullptr ? companion->GetTransform() : nullptr)
            transform->SetWorldTransform(position, rotation);
        if (CoLocomotion* locomotion = CoLocomotion::Find(companion))
            locomotion->StopMoving();
    }
}

// Everything is looked up before the node is made, so a null return leaves the blend stack
// untouched. Unlike the power's node, this one gets no listeners: the controller is not told when
// the swing ends.
BlendNode* CoControllerQuillPlayer::PlayPailSwing()
{
    CoLocomotionAnimation* locomotion =
        GetOwner() != nullptr ? GetOwner()->GetComponent<CoLocomotionAnimation>() : nullptr;
    CoSkeleton* skeleton = GetOwner() != nullptr ? GetOwner()->GetComponent<CoSkeleton>() : nullptr;
    const Stance* stance = locomotion != nullptr ? locomotion->GetCurrentStance() : nullptr;
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    if (stance == nullptr || stack == nullptr || stance->RangedAttackAnims.IsEmpty())
        return nullptr;
    AnimResource* clip = CoLocomotionAnimation::ResolveAnim(stance->RangedAttackAnims[0].second);
    if (clip == nullptr)
        return nullptr;
    static const Name s_swingRoot = Name::Intern("Spine1");
    BlendNode_Control* swing = new BlendNode_Control(clip, false, s_swingRoot, 0, false);
    stack->AddBlendNode(kAP_Overlay, swing, 0.1f, 0.1f, -1.0f);
    return swing;
}

void CoControllerQuillPlayer::SetCameraTarget(Entity* entity)
{
    // Stored even while there is no chase camera; OnCameraAdded reads it when one arrives.
    EntityRef::FromObject(entity != nullptr ? entity : GetOwner(), m_cameraTarget);
    if (Entity* chase = CameraManager::Get().GetCameraOfType(GetOwner(), kCAMERA_Chase))
        if (CoGameCameraController* game = chase->GetComponent<CoGameCameraController>())
            game->SetOverrideTarget(m_cameraOverride, m_cameraTarget.Get(), false);
}

// Every refusal comes before ActivateCostumePower. Once the activation has been sent the answer is
// true, even if the stance or the animation turns out to be missing, because the receivers have
// already reacted.
bool CoControllerQuillPlayer::TryActivateCostumePower()
{
    Entity* player = GetOwner();
    if (player == nullptr || m_costumePowerActive || !m_canActivateCostumePower || m_inputBlocked || HasInteractor())
        return false;
    CoInventory* inventory = CoInventory::Find(player);
    const Costume* costume = inventory != nullptr ? inventory->GetCurrentCostume() : nullptr;
    if (costume == nullptr || costume->bHasActivePower == 0)
        return false;
    // Sets m_costumePowerActive before it sends anything, so a receiver that leads back here
    // cannot start a second power.
    ActivateCostumePower(costume->CostumeAlias, costume->DistToSendActivateMsg);
    if (costume->ActivePower == kAPT_Lure)
        if (Entity* target = CharacterHooks::FindAbilityTarget(player, costume->CostumeAlias, kLureReach))
        {
            EntityRef::FromObject(target, m_lureTarget);
            CharacterHooks::TargetAbilityTarget(target);
        }
    CoLocomotionAnimation* legs = player->GetComponent<CoLocomotionAnimation>();
    if (Stance* stance = legs != nullptr ? Stance::Get(costume->CostumePowerStance) : nullptr)
    {
        legs->SetOverrideStance(stance, kPowerStanceBlend);
        // Remembers that the override stance is this power's own; EndCostumePower clears the
        // override only then.
        m_powerStance = true;
    }
    CoSkeleton* skeleton = player->GetComponent<CoSkeleton>();
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    AnimResource* clip = stack != nullptr ? CoLocomotionAnimation::ResolveAnim(costume->PowerAnim) : nullptr;
    // With no animation no node callback will ever come, so the power has to be finished here. It
    // ends at once or, if the release is refused, waits for Tick.
    if (clip == nullptr)
    {
        FinishCostumePower();
        return true;
    }
    static const Name s_root = Name::Intern("Root");
    const Name& joint = costume->PowerAnimOverlayJointName.IsEmpty() ? s_root : costume->PowerAnimOverlayJointName;
    BlendNode_Control* node = new BlendNode_Control(clip, false, joint, 0, false);
    node->deleteListener = this;
    node->completeListener = this;
    stack->AddBlendNode(kAP_Overlay, node, 0.1f, 0.1f, -1.0f);
    // The callbacks compare against this pointer, so a node counts as the power's only once it is
    // stored here.
    m_powerNode = node;
    return true;
}

void CoControllerQuillPlayer::FinishCostumePower()
{
    if (CoInventory::AllowsCostumePowerRelease(GetOwner()))
    {
        EndCostumePower();
        return;
    }
    // The power stays active with its stance and lure while the release is refused. The node is
    // forgotten all the same, since its part is over and a later callback from it must not finish
    // the power again.
    m_powerReleasePending = true;
    if (m_powerNode != nullptr)
    {
        m_powerNode->deleteListener = nullptr;
        m_powerNode->completeListener = nullptr;
        m_powerNode = nullptr;
    }
}

// Also works with no power running: the flags are simply cleared and the stance is left alone.
void CoControllerQuillPlayer::EndCostumePower()
{
    m_costumePowerActive = false;
    m_powerReleasePending = false;
    ReleaseLureTarget();
    if (m_powerNode != nullptr)
    {
        // Listeners are taken off before the pointer is dropped. The destructor detaches only the
        // node it still knows, so a forgotten node that kept them could call a deleted controller.
        m_powerNode->deleteListener = nullptr;
        m_powerNode->completeListener = nullptr;
        m_powerNode = nullptr;
    }
    if (!m_powerStance)
        return;
    m_powerStance = false;
    if (CoLocomotionAnimation* legs =
            GetOwner() != nullptr ? GetOwner()->GetComponent<CoLocomotionAnimation>() : nullptr)
        legs->SetOverrideStance(nullptr, kPowerStanceBlend);
}

void CoControllerQuillPlayer::ReleaseLureTarget()
{
    // Read before the release, which empties the reference; the hook needs the entity to give its
    // effect back.
    Entity* target = m_lureTarget.Get();
    m_lureTarget.Release();
    CharacterHooks::UntargetAbilityTarget(target);
}

bool CoControllerQuillPlayer::OnNodeDeleted(BlendNode* node)
{
    if (node == m_powerNode)
    {
        // Cleared before finishing, so that neither FinishCostumePower nor EndCostumePower writes
        // to a node that is being deleted.
        m_powerNode = nullptr;
        FinishCostumePower();
    }
    return true;
}

void CoControllerQuillPlayer::OnNodeComplete(BlendNode* node)
{
    // A node the power no longer holds is ignored, so an overlay that ends late cannot finish a
    // newer power.
    if (node == m_powerNode)
        FinishCostumePower();
}

void CoControllerQuillPlayer::ActivateCostumePower(const Name& costumeAlias, float distance)
{
    // Set before the checks: the power counts as active even when the player has no transform or
    // world and no one can be told.
    m_costumePowerActive = true;
    Entity* player = GetOwner();
    CoTransform* self = player != nullptr ? player->GetTransform() : nullptr;
    if (self == nullptr || player->GetWorld() == nullptr)
        return;
    // Transforms of every kind sit in several of the world's lists (physics bodies before plain
    // transforms), so each list is walked; an entity counts once, through its own transform.
    // The receivers are gathered first: a receiver may change the lists.
    SimWorld* world = player->GetWorld();
    const vec3 position = self->GetWorldPosition();
    Array<Entity*> receivers(MemoryTag::Temp1);
    for (u32 list = 0; list <= SimWorld::kKeyClassCount; ++list)
        for (Component* component : world->GetTickList(list))
        {
            Entity* other = component->GetOwner();
            // An entity is taken only when the component at hand is the very one its GetTransform
            // returns. This passes over other components in the lists and gives each entity one
            // entry.
            if (other == nullptr || other == player || other->GetTransform() != component)
                continue;
            // Plain distance here, not squared, and the edge counts: with a distance of 5, an
            // entity exactly 5 units away is told.
            if (vec3::Distance(position, other->GetTransform()->GetWorldPosition()) <= distance)
                receivers.Add(other);
        }
    CoTalkingBase* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (Entity* other : receivers)
    {
        CostumePowerActivatedMessage* message = new CostumePowerActivatedMessage();
        message->SetSender(player);
        message->Costume = costumeAlias;
        Message::Deliver(message, *other);
        CoTalkingBase* talking = other->GetComponent<CoTalkingBase>();
        // Measured again after delivery, since a receiver may move in answer to the message. These
        // values are only compared with each other, so squares will do.
        const float d = vec3::DistanceSquared(position, other->GetTransform()->GetWorldPosition());
        if (talking != nullptr && (nearest == nullptr || d < nearestDistance))
        {
            nearest = talking;
            nearestDistance = d;
        }
    }
    // The nearest talking character answers the power (unless it is busy talking already).
    if (nearest == nullptr || !nearest->CanInteract(player, 0.0f, false))
        return;
    static const Name s_bramwick = Name::Intern("Costume_Bramwick", Name::KeepText);
    // The costume's name and the set are chosen before SetInteractor, so they are in place when
    // the talk begins.
    nearest->CostumePowerName = costumeAlias;
    if (costumeAlias == s_bramwick)
        nearest->ChooseBramwickSet();
    nearest->SetInteractor(player);
}

// The order decides who gets a press: the battle first, then movement, then the costume power,
// then interactions. A press that starts the power starts no interaction in the same input.
void CoControllerQuillPlayer::Moving::OnInput(const PlayerInput& input)
{
    CoControllerQuillPlayer* controller = OwnerControllerOf(this);
    Entity* player = controller->GetOwner();
    if (BattleTakesInput(player, input))
        return;
    // Runs before the countdown test below, so that while input is ignored the player is still
    // sent a zero vector and stands.
    controller->DriveLocomotion(input);
    if (controller->IgnoresInput())
        return;
    if (input.Pressed[kCostumePowerButton] != 0 && controller->TryActivateCostumePower())
        return;
    // With both buttons pressed the bash wins, and the candidate is searched for as a bash.
    const bool bash = input.Pressed[kPailBashButton] != 0;
    if ((input.Pressed[kInteractButton] == 0 && !bash) || controller->m_inputBlocked)
        return;
    Entity* candidate = controller->FindCandidate(bash);
    if (candidate == nullptr)
        return;
    // Set before the interaction starts, so it can already tell a bash from a plain use. If the
    // interaction did not take the player, the flag is dropped again below.
    controller->m_bashInteraction = bash;
    CoInteraction::Find(candidate)->SetInteractor(player);
    if (!controller->HasInteractor())
        controller->m_bashInteraction = false;
}

void CoControllerQuillPlayer::Interacting::OnEnter()
{
    if (CoLocomotion* locomotion = CoLocomotion::Find(OwnerControllerOf(this)->GetOwner()))
        locomotion->StopMoving();
    // The monsters leave the interacting player be until the interaction ends.
    QuillRules::MakeAllPassive(true);
}

// Runs on every way out of the state, so the passive spell begun in OnEnter does not outlast the
// interaction.
void CoControllerQuillPlayer::Interacting::OnExit()
{
    QuillRules::EndAllPassive();
}

void CoControllerQuillPlayer::Interacting::OnInput(const PlayerInput& input)
{
    CoControllerQuillPlayer* controller = OwnerControllerOf(this);
    // The battle is asked first here too; input it takes reaches neither the partner nor the pause
    // screen.
    if (BattleTakesInput(controller->GetOwner(), input))
        return;
    // A partner destroyed mid-interaction ends it here instead of receiving input.
    if (!controller->HasInteractor() || controller->IgnoresInput())
        return;
    if (CoInteraction* interaction = CoInteraction::Find(controller->GetInteractor()))
        interaction->RouteInput(input);
    // Tested after the partner has had the input, so the start button both reaches the interaction
    // and opens the pause screen.
    if (input.Pressed[kStartButton] != 0 && controller->m_hud != nullptr)
        controller->m_hud->OpenPauseScreen();
}

void CoControllerQuillPlayer::DoNothing::OnEnter()
{
    // Stops the player once on entry. This state has no OnInput of its own, so it does not call
    // DriveLocomotion, and a move vector left over from Moving would otherwise remain.
    if (CoLocomotion* locomotion = CoLocomotion::Find(OwnerControllerOf(this)->GetOwner()))
        locomotion->StopMoving();
}
