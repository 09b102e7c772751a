/*
 * Sends a player who enters the volume to a named locator, with optional cutscenes, waypoint walks
 * and a camera move on the way. NotifyListeners stores the traveller and picks the first state, or
 * moves the player directly when none of these is configured. The working states start their part
 * in OnEnter and choose the next state in Think, until Idle is reached again. The cutscene route
 * teleports from PlayIntro, while the other routes go through MoveTraveller. HoldTraveller and
 * ReleaseTraveller bracket the phases in which the volume steers the player.
 */
#include "game/world/CoTeleportVolume.h"

#include "cutscene/Cutscene.h"
#include "cutscene/PlayCutsceneAction.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/rules/QuillRules.h"
#include "game/world/WorldObjectStates.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoGameCameraController.h"
#include "nav/CoNavigation.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/SleepAction.h"
#include "sim/StateMachine.h"

// BaseState is registered without a creator, so it serves only as the common base of the six
// states that follow.
QUILL_RTTI_DEFINE(CoTeleportVolume, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoTeleportVolume>,
                  &CoTeleportVolume::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoTeleportVolume::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTeleportVolume::Idle, CoTeleportVolume::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTeleportVolume::Idle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTeleportVolume::PlayIntro, CoTeleportVolume::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTeleportVolume::PlayIntro>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTeleportVolume::PlayOuttro, CoTeleportVolume::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTeleportVolume::PlayOuttro>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTeleportVolume::DoCamTransition, CoTeleportVolume::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTeleportVolume::DoCamTransition>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTeleportVolume::WaypointWalkEnter, CoTeleportVolume::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTeleportVolume::WaypointWalkEnter>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTeleportVolume::WaypointWalkExit, CoTeleportVolume::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTeleportVolume::WaypointWalkExit>, nullptr, nullptr)

namespace
{
// ChangeTo selects a state by one of these strings, which are spelled like the state types
// registered above, so a renamed state has to be changed here and at each ChangeTo call.
const char* const kTeleportStates[] = {"CoTeleportVolume::Idle",
                                       "CoTeleportVolume::PlayIntro",
                                       "CoTeleportVolume::PlayOuttro",
                                       "CoTeleportVolume::DoCamTransition",
                                       "CoTeleportVolume::WaypointWalkEnter",
                                       "CoTeleportVolume::WaypointWalkExit"};

// Without current rules the call is dropped, so callers need no check of their own.
void HideParty(bool hide)
{
    if (QuillRules* rules = QuillRules::GetCurrentQuill())
        rules->HideParty(hide);
}

// The controller and camera of the traveller's first camera slot, when that camera is a game camera.
CoGameCameraController* FirstGameCamera(Entity* traveller)
{
    PlayerCameraSet* cameras = traveller != nullptr ? CameraManager::Get().FindPlayerCameras(traveller) : nullptr;
    Entity* camera = cameras != nullptr ? cameras->cameras[0].Get() : nullptr;
    return camera != nullptr ? camera->GetComponent<CoGameCameraController>() : nullptr;
}
} // namespace

CoTeleportVolume::CoTeleportVolume() : CoPlayerTrigger(false)
{
}

void CoTeleportVolume::DeclareAttributes(AttributeArray& list)
{
#define TELEPORT_AT(member) QUILL_MEMBER_POSITION(CoTeleportVolume, member)
    using PhysicsAttributes::AddMember;
    AddMember<Name>(list, "LocatorName", TELEPORT_AT(m_locatorName),
                            "Players will be transported to this locator upon entering the trigger volume");
    AddMember<RsRef<Cutscene>>(list, "EnterCutscene", TELEPORT_AT(m_enterCutscene));
    AddMember<RsRef<Cutscene>>(list, "EmergeCutscene", TELEPORT_AT(m_emergeCutscene));
    AddMember<bool>(list, "DoCamTransition", TELEPORT_AT(m_doCamTransition));
    AddMember<float>(list, "CamTransitionDuration", TELEPORT_AT(m_camTransitionDuration));
    AddMember<Name>(list, "EntryWaypointLocNameBase", TELEPORT_AT(m_entryWaypointBase));
    AddMember<Name>(list, "ExitWaypointLocNameBase", TELEPORT_AT(m_exitWaypointBase));
#undef TELEPORT_AT
}

void CoTeleportVolume::OnAttached()
{
    // Drops occupants left from an earlier attachment.
    ClearContents();
    // Calls the volume's step directly, so whatever CoPlayerTrigger does on attaching is not run.
    CoTriggerVolume::OnAttached();
    // The states have to be in place before ChangeTo can enter Idle.
    WorldObjectStates::Ensure(*this, kTeleportStates);
    ChangeTo("CoTeleportVolume::Idle");
}

void CoTeleportVolume::ChangeTo(const char* stateName)
{
    WorldObjectStates::Force(*this, Name::Intern(stateName));
}

bool CoTeleportVolume::IsIn(const RTTIType* stateType) const
{
    return WorldObjectStates::IsIn(*this, stateType);
}

bool CoTeleportVolume::IsIdle() const
{
    return IsIn(Idle::StaticType());
}

// Looked up by name on each call, so a locator that appears or goes during the sequence is
// noticed. One without a transform counts as missing, which is why callers use its GetTransform()
// unchecked.
Entity* CoTeleportVolume::FindLocator() const
{
    const SimulationManager* manager = SimulationManager::Get();
    Entity* locator = manager != nullptr ? manager->GetEntityNamed(m_locatorName) : nullptr;
    return locator != nullptr && locator->GetTransform() != nullptr ? locator : nullptr;
}

void CoTeleportVolume::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    CoTriggerVolume::NotifyListeners(entered, left);
    // The listeners have been told by now. Without a locator there is nowhere to go, so no
    // traveller is taken.
    if (FindLocator() == nullptr)
        return;
    for (OverlapHit hit : entered)
    {
        Entity* entity = hit.entity.Get();
        CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(entity);
        CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
        // Passes over entities without a player controller, players attached to a parent and
        // players that already have an interactor. HoldTraveller sets the interactor, so a player
        // being walked or held is not taken a second time.
        if (controller == nullptr || transform == nullptr || transform->GetParent() != nullptr ||
            controller->HasInteractor())
            continue;
        m_traveller = hit.entity;
        // The first match wins, so a cutscene rules out the waypoint walks and the camera move. An
        // emerge cutscene alone also starts in PlayIntro: PlayCutscene ignores the invalid enter
        // cutscene there, and Think goes on to the teleport.
        if (m_enterCutscene.IsValid() || m_emergeCutscene.IsValid())
            ChangeTo("CoTeleportVolume::PlayIntro");
        else if (!m_entryWaypointBase.IsEmpty())
            ChangeTo("CoTeleportVolume::WaypointWalkEnter");
        else if (m_doCamTransition)
            ChangeTo("CoTeleportVolume::DoCamTransition");
        else
            MoveTraveller(true);
    }
}

void CoTeleportVolume::PlayCutscene(const RsRef<Cutscene>& cutscene)
{
    StateMachine* machine = GetStateMachine();
    Entity* traveller = m_traveller.Get();
    CoTransform* transform = traveller != nullptr ? traveller->GetTransform() : nullptr;
    // If a part is missing no action is queued, so the calling state has no cutscene to wait for.
    if (!cutscene.IsValid() || machine == nullptr || machine->GetCurrentState() == nullptr || transform == nullptr)
        return;
    const vec3 at = transform->GetWorldPosition();
    const quat facing = transform->GetWorldRotation();
    const Array<PlayCutsceneAction::Binding> noActors(MemoryTag::Gameplay);
    // The action goes to the machine's current state. The callers are OnEnter methods, so this
    // relies on the entered state already being the current one.
    static_cast<ComponentState*>(machine->GetCurrentState())
        ->AddAction(new PlayCutsceneAction(noActors, cutscene, at.x, at.y, at.z, facing.x, facing.y, facing.z,
                                           facing.w));
}

// Besides the fade itself, the fade flag decides whether the exit walk may start from here.
// DoCamTransition passes false because it calls from OnExit, when its Think has already chosen the
// next state. WaypointWalkEnter sets endsEntryWalk so that, without exit waypoints, the volume
// returns to Idle.
void CoTeleportVolume::MoveTraveller(bool fade, bool endsEntryWalk)
{
    Entity* traveller = m_traveller.Get();
    CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(traveller);
    Entity* locator = FindLocator();
    if (controller == nullptr || locator == nullptr)
        return;
    CoTransform* place = locator->GetTransform();
    controller->Teleport(place->GetWorldPosition(), place->GetWorldRotation(), fade ? kFadeTime : 0.0f, fade);
    if (fade && !m_exitWaypointBase.IsEmpty())
        ChangeTo("CoTeleportVolume::WaypointWalkExit");
    else if (endsEntryWalk)
        ChangeTo("CoTeleportVolume::Idle");
}

// Can be called for each phase anew: components the traveller already has are reused, not added
// twice.
void CoTeleportVolume::HoldTraveller()
{
    Entity* traveller = m_traveller.Get();
    if (traveller == nullptr)
        return;
    CoNavigation* navigation = traveller->GetComponent<CoNavigation>();
    if (navigation == nullptr)
    {
        navigation = new CoNavigation();
        traveller->AddComponent(navigation);
    }
    navigation->IgnorePath = true;
    navigation->IgnorePathObstructions = true;
    CoWaypointWalking* walker = traveller->GetComponent<CoWaypointWalking>();
    if (walker == nullptr)
    {
        walker = new CoWaypointWalking();
        traveller->AddComponent(walker);
    }
    // The walk has to come to a stop, since IsWalkDone waits for IsStopped.
    walker->LoopWaypts = false;
    // An interactor that is already set stays. The one set here makes NotifyListeners pass the
    // player over until ReleaseTraveller clears it.
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(traveller))
        if (!controller->HasInteractor())
            controller->SetInteractor(GetOwner());
}

// Called from the OnExit of both walks and of the camera move, so the player is let go whichever
// state follows; a following phase holds it again.
void CoTeleportVolume::ReleaseTraveller()
{
    Entity* traveller = m_traveller.Get();
    if (traveller == nullptr)
        return;
    if (CoWaypointWalking* walker = traveller->GetComponent<CoWaypointWalking>())
        traveller->DestroyComponent(walker);
    if (CoNavigation* navigation = traveller->GetComponent<CoNavigation>())
        traveller->DestroyComponent(navigation);
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(traveller))
        controller->ClearInteractor(nullptr);
}

// The walking states keep the answer in m_found and hand it to IsWalkDone. With an empty name or
// no traveller the answer is false and HoldTraveller is not called.
bool CoTeleportVolume::StartWalk(const Name& baseName)
{
    Entity* traveller = m_traveller.Get();
    if (baseName.IsEmpty() || traveller == nullptr)
        return false;
    HoldTraveller();
    return CoWaypointWalking::AddWaypointsByBaseName(traveller->GetComponent<CoWaypointWalking>(), baseName.Text());
}

bool CoTeleportVolume::IsWalkDone(bool found)
{
    Entity* traveller = m_traveller.Get();
    const CoWaypointWalking* walker = traveller != nullptr ? traveller->GetComponent<CoWaypointWalking>() : nullptr;
    // Without waypoints there is no walk to wait for: a base name that matches none gives found =
    // false, and the walk counts as done at the first check even if the walker does not report a
    // stop.
    return walker != nullptr && (walker->IsStopped() || !found);
}

void CoTeleportVolume::PlayIntro::OnEnter()
{
    CoTeleportVolume* volume = Volume();
    Entity* traveller = volume->m_traveller.Get();
    CoTransform* transform = traveller != nullptr ? traveller->GetTransform() : nullptr;
    if (transform != nullptr)
    {
        // Only the y angle comes from the volume: a traveller with y 0.5 at a volume with y 1.5
        // ends with 1.5 and keeps its own x and z. This precedes PlayCutscene, which reads the
        // traveller's rotation to place the cutscene.
        Euler angles = quat::ToEuler(transform->GetWorldRotation());
        angles.y = quat::ToEuler(volume->GetWorldRotation()).y;
        transform->SetWorldRotation(Euler::ToQuat(angles));
    }
    volume->PlayCutscene(volume->m_enterCutscene);
}

void CoTeleportVolume::PlayIntro::Think(float dt)
{
    (void)dt;
    // Relies on Think being held back until the cutscene action queued in OnEnter has finished;
    // otherwise the player would be moved in the middle of it.
    CoTeleportVolume* volume = Volume();
    Entity* locator = volume->FindLocator();
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(volume->m_traveller.Get());
        controller != nullptr && locator != nullptr)
        controller->Teleport(locator->GetTransform()->GetWorldPosition(), locator->GetTransform()->GetWorldRotation(),
                             kFadeTime, true);
    // Reached even when the controller or the locator is gone, so the volume does not stay in
    // PlayIntro.
    volume->ChangeTo(volume->m_emergeCutscene.IsValid() ? "CoTeleportVolume::PlayOuttro" : "CoTeleportVolume::Idle");
}

void CoTeleportVolume::PlayOuttro::OnEnter()
{
    // The cutscene is placed at the traveller's transform as read now, after PlayIntro has asked
    // for the teleport.
    Volume()->PlayCutscene(Volume()->m_emergeCutscene);
}

void CoTeleportVolume::PlayOuttro::Think(float dt)
{
    (void)dt;
    // As in PlayIntro, this must not run before the queued cutscene action is over.
    Volume()->ChangeTo("CoTeleportVolume::Idle");
}

void CoTeleportVolume::WaypointWalkEnter::OnEnter()
{
    m_found = Volume()->StartWalk(Volume()->m_entryWaypointBase);
}

void CoTeleportVolume::WaypointWalkEnter::Think(float dt)
{
    (void)dt;
    CoTeleportVolume* volume = Volume();
    if (!volume->IsWalkDone(m_found))
        return;
    // With a camera move the player is not teleported here, as DoCamTransition does that when it
    // is left. Otherwise MoveTraveller both moves the player and picks the exit walk or Idle.
    if (volume->m_doCamTransition)
        volume->ChangeTo("CoTeleportVolume::DoCamTransition");
    else
        volume->MoveTraveller(true, true);
}

void CoTeleportVolume::WaypointWalkEnter::OnExit()
{
    // Also lets go when DoCamTransition follows, which holds the traveller again in its own
    // OnEnter.
    Volume()->ReleaseTraveller();
}

void CoTeleportVolume::WaypointWalkExit::OnEnter()
{
    // Both ways into this state, MoveTraveller and DoCamTransition, ask for the teleport first, so
    // the exit waypoints are walked from the locator's side.
    m_found = Volume()->StartWalk(Volume()->m_exitWaypointBase);
}

void CoTeleportVolume::WaypointWalkExit::Think(float dt)
{
    (void)dt;
    if (Volume()->IsWalkDone(m_found))
        Volume()->ChangeTo("CoTeleportVolume::Idle");
}

void CoTeleportVolume::WaypointWalkExit::OnExit()
{
    Volume()->ReleaseTraveller();
}

void CoTeleportVolume::DoCamTransition::OnEnter()
{
    CoTeleportVolume* volume = Volume();
    Entity* traveller = volume->m_traveller.Get();
    Entity* locator = volume->FindLocator();
    Entity* owner = volume->GetOwner();
    // The camera goes ahead of the player: it is aimed at a temporary entity at the locator while
    // the player is held. Without a game camera, locator or owner no sleep is queued, so there is
    // no transition time to wait for.
    if (FirstGameCamera(traveller) != nullptr && locator != nullptr && owner != nullptr)
    {
        Entity* target = Entity::Create(owner->GetName(), owner->GetWorld(), owner->GetDomain());
        CoTransform* transform = new CoTransform();
        target->AddComponent(transform);
        transform->SetWorldPosition(locator->GetTransform()->GetWorldPosition());
        if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(traveller))
            controller->SetCameraTarget(target);
        // Kept so that OnExit can find the temporary entity and destroy it.
        EntityRef::FromObject(target, m_cameraTarget);
        AddAction(new SleepAction(volume->m_camTransitionDuration));
    }
    // Done whether or not a camera target was made, because OnExit shows the party and releases
    // the traveller without asking.
    HideParty(true);
    volume->HoldTraveller();
}

void CoTeleportVolume::DoCamTransition::Think(float dt)
{
    (void)dt;
    CoTeleportVolume* volume = Volume();
    // Only names the next state. The teleport is left to OnExit, so it also happens if the state
    // is left in another way.
    volume->ChangeTo(volume->m_exitWaypointBase.IsEmpty() ? "CoTeleportVolume::Idle"
                                                          : "CoTeleportVolume::WaypointWalkExit");
}

void CoTeleportVolume::DoCamTransition::OnExit()
{
    CoTeleportVolume* volume = Volume();
    // The player moves first and without a fade, so that the camera finds it at the locator once
    // the target is reset. Passing false also keeps MoveTraveller from starting a second state
    // change inside this one.
    volume->MoveTraveller(false);
    HideParty(false);
    if (Entity* target = m_cameraTarget.Get())
    {
        Entity* traveller = volume->m_traveller.Get();
        // The controller gives up the target before the entity is destroyed, so it is not left
        // following an entity that is going away.
        if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(traveller);
            controller != nullptr && FirstGameCamera(traveller) != nullptr)
            controller->SetCameraTarget(nullptr);
        target->Destroy();
    }
    m_cameraTarget.Release();
    // WaypointWalkExit may come next and holds the traveller again through StartWalk, so each
    // state pairs its own hold and release.
    volume->ReleaseTraveller();
}
