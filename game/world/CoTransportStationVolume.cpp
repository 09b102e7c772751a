/*
 * Runs a vehicle line as one small state machine per station, kept in flags and a countdown that
 * Tick steps. A player entering, a script call or the TransportWaiting attribute brings the
 * vehicle here. Once the countdown has run out with the player inside, Tick listens for the
 * vehicle's interaction message, which leads to Depart, the mount cutscene, the departure clip and
 * Arrive on the next station. That station's own Tick plays the dismount cutscene and places the
 * children. The journey works on each station's own m_vehicle, so these references must resolve to
 * the same entity.
 */
#include "game/world/CoTransportStationVolume.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "app/GameApp.h"
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "cutscene/Cutscene.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/rules/QuillRules.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/TypedAttribute.h"
#include "render/PostProcess.h"
#include "sim/ActionBodyHooks.h"
#include "sim/CoInteraction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoTransportStationVolume, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoTransportStationVolume>,
                  &CoTransportStationVolume::DeclareAttributes, nullptr)

namespace
{
// The vehicle's animations play on the cinematic priority layer.
constexpr u32 kVehicleLayer = 21;
constexpr float kFadeOutRate = 2.0f;
constexpr float kFadeOutLead = 1.0f;

CoInteraction* InteractionOf(Entity* entity)
{
    return entity != nullptr ? CoInteraction::Find(entity) : nullptr;
}

// Any other argument count, nil, or an entity without this component makes the call do nothing;
// the script gets no return value in any case.
int ScriptMoveTransportToStation(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = nullptr;
    if (lua_type(state, 1) == LUA_TSTRING)
        entity = DynamicCast<Entity>(Lua::FindEntityByName(lua_tostring(state, 1)));
    else if (!lua_isnil(state, 1))
        entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false));
    if (CoTransportStationVolume* station =
            entity != nullptr ? entity->GetComponent<CoTransportStationVolume>() : nullptr)
        station->CallHere();
    return 0;
}
} // namespace

void CoTransportStationVolume::DeclareAttributes(AttributeArray& list)
{
#define STATION_AT(member) QUILL_MEMBER_POSITION(CoTransportStationVolume, member)
    using PhysicsAttributes::AddMember;
    AddMember<EntityRef>(list, "TransportEntity", STATION_AT(m_vehicle));
    AddMember<PrototypeRef>(list, "TransportVehicleProto", STATION_AT(m_vehicleProto));
    AddMember<RsRef<AnimResource>>(list, "ArriveAnim", STATION_AT(m_arriveAnim));
    AddMember<RsRef<AnimResource>>(list, "DepartAnim", STATION_AT(m_departAnim));
    AddMember<RsRef<Cutscene>>(list, "MountCutscene", STATION_AT(m_mountCutscene));
    AddMember<RsRef<Cutscene>>(list, "DismountCutscene", STATION_AT(m_dismountCutscene));
    AddMember<Name>(list, "ArriveAnimLocator", STATION_AT(m_arriveLocator));
    AddMember<Name>(list, "NextStationName", STATION_AT(m_nextStation));
    AddMember<float>(list, "DepartDuration", STATION_AT(m_departDuration));
    AddMember<float>(list, "ArriveDuration", STATION_AT(m_arriveDuration));
    // The index is the link to PlaceChildren: slot 0 is for the local player, 1 and 2 for
    // companions 0 and 1, so both orders have to match.
    AddMember<Name>(list, "Kid1ArrivalLocatorName", STATION_AT(m_kidLocators[0]));
    AddMember<Name>(list, "Kid2ArrivalLocatorName", STATION_AT(m_kidLocators[1]));
    AddMember<Name>(list, "Kid3ArrivalLocatorName", STATION_AT(m_kidLocators[2]));
    // Writing true runs SetTransportWaiting, which may create, move and animate the vehicle;
    // reading gives m_waiting.
    PhysicsAttributes::AddAccessor<bool, CoTransportStationVolume>(list, "TransportWaiting",
                                                                   &CoTransportStationVolume::GetTransportWaiting,
                                                                   &CoTransportStationVolume::SetTransportWaiting);
#undef STATION_AT
}

void CoTransportStationVolume::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "MoveTransportToStation", &ScriptMoveTransportToStation);
}

// The node, the vehicle and the cutscene manager may each have been given this station's address,
// so every link is cut before the object goes. A non-null ref means a cutscene started here has
// not reported its end.
CoTransportStationVolume::~CoTransportStationVolume()
{
    ForgetNode();
    StopListening();
    if (ref != nullptr)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
}

void CoTransportStationVolume::OnDetached()
{
    StopListening();
    CoPlayerTrigger::OnDetached();
}

Entity* CoTransportStationVolume::FindNamed(const Name& name) const
{
    const SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr && !name.IsEmpty() ? manager->GetEntityNamed(name) : nullptr;
}

CoTransportStationVolume* CoTransportStationVolume::FindNextStation() const
{
    Entity* next = FindNamed(m_nextStation);
    return next != nullptr ? next->GetComponent<CoTransportStationVolume>() : nullptr;
}

// Lets go of the node without deleting it. The listener has to be cleared before m_node is
// dropped, or the node would later report to a station that no longer tracks it. With m_hasNode
// false, the next entry calls the vehicle again.
void CoTransportStationVolume::ForgetNode()
{
    if (m_node != nullptr && m_node->deleteListener == this)
        m_node->deleteListener = nullptr;
    m_node = nullptr;
    m_hasNode = false;
}

bool CoTransportStationVolume::OnNodeDeleted(BlendNode* node)
{
    if (node == m_node)
        m_node = nullptr;
    return true;
}

void CoTransportStationVolume::StopListening()
{
    // Unregisters from the entity it registered with, not from m_vehicle, which SetVehicle can
    // change in between.
    if (Entity* vehicle = m_listenedTo.Get())
        vehicle->RemoveMessageListener(this);
    m_listenedTo.Release();
}

Entity* CoTransportStationVolume::EnsureVehicle()
{
    if (Entity* vehicle = m_vehicle.Get())
        return vehicle;
    Entity* owner = GetOwner();
    if (!m_vehicleProto || owner == nullptr)
        return nullptr;
    Entity* vehicle = Prototype::CreateEntity(owner->GetWorld(), m_vehicleProto.Get(), owner->GetDomain(), true, vec3(),
                                              quat(), 1.0f);
    EntityRef::FromObject(vehicle, m_vehicle);
    // Stays disabled until Tick puts the station into waiting, so a newly made vehicle cannot be
    // used while it is still arriving.
    if (CoInteraction* interaction = InteractionOf(vehicle))
        interaction->SetDisableInteraction(true);
    return vehicle;
}

void CoTransportStationVolume::PlaceVehicle()
{
    Entity* vehicle = m_vehicle.Get();
    Entity* locator = FindNamed(m_arriveLocator);
    CoTransform* place = locator != nullptr ? locator->GetTransform() : nullptr;
    CoTransform* transform = vehicle != nullptr ? vehicle->GetTransform() : nullptr;
    if (place == nullptr || transform == nullptr)
        return;
    transform->SetWorldTransform(place->GetWorldPosition(), place->GetWorldRotation());
    transform->SetWorldRotation(place->GetWorldRotation());
}

void CoTransportStationVolume::PlayVehicleAnim(const RsRef<AnimResource>& anim, float t)
{
    Entity* vehicle = m_vehicle.Get();
    CoSkeleton* skeleton = vehicle != nullptr ? vehicle->GetComponent<CoSkeleton>() : nullptr;
    // Leaving early keeps m_countdown as it was, so Arrive and Tick set it to 0 before calling; an
    // old value would stretch the wait.
    if (!anim.IsValid() || skeleton == nullptr)
        return;
    skeleton->SetRelativeRootMotion(true);
    skeleton->SyncEntityTransform(true);
    ForgetNode();
    BlendStack* stack = skeleton->GetRootBlendStack();
    AnimResource* clip = CoLocomotionAnimation::ResolveAnim(anim);
    if (stack == nullptr || clip == nullptr)
        return;
    // Layer 21 exists only when the count is at least 22.
    if (stack->GetLayerCount() > kVehicleLayer)
        stack->FadeOutLayer(kVehicleLayer, 0.0f);
    const AnimPlayback defaults;
    BlendNode_Control* node = new BlendNode_Control(clip, false, defaults.nodeName, defaults.rootMotionFlags, false);
    node->playRate = defaults.speed;
    node->holdAtEnd = 1;
    // The station only borrows the node: the stack may delete it, and this callback is how m_node
    // then gets cleared.
    node->deleteListener = this;
    m_node = node;
    m_hasNode = true;
    const float duration = node->GetDuration();
    // For a 5 s clip, t = -2 gives start 3 and countdown 2. For a 1.5 s clip the same t gives
    // -0.5, raised to 0, and the countdown is the whole 1.5.
    float start = t < 0.0f ? t + duration : t;
    if (start < 0.0f)
        start = 0.0f;
    node->time = start;
    node->previousTime = start;
    m_countdown = duration - start;
    stack->AddBlendNode(s32(kVehicleLayer), node, defaults.blendIn, defaults.blendOut, 1.0f);
    if (stack == skeleton->GetBlendStack())
    {
        skeleton->ScheduleEvaluation(nullptr, stack, 0.0f);
        skeleton->PostAnimationUpdate();
    }
}

// Leaves m_countdown alone as well as m_playerInside. A cutscene in progress is not stopped, and
// ref stays set until it finishes.
void CoTransportStationVolume::Reset()
{
    ForgetNode();
    StopListening();
    m_departing = false;
    m_arrived = false;
    m_dismountPending = false;
    m_departAnimPending = false;
    m_waiting = false;
}

// Each station remembers for itself that it holds the vehicle. If station A kept m_hasNode after B
// had called the vehicle, a player coming back to A would find no vehicle and trigger no call.
void CoTransportStationVolume::ResetOthers()
{
    Entity* owner = GetOwner();
    SimWorld* world = owner != nullptr ? owner->GetWorld() : nullptr;
    if (world == nullptr)
        return;
    Array<Component*> stations(MemoryTag::Temp1);
    world->GetComponentsOfClass(StaticType(), stations);
    for (Component* station : stations)
        if (station != this)
            static_cast<CoTransportStationVolume*>(station)->Reset();
}

void CoTransportStationVolume::CallHere()
{
    ResetOthers();
    if (EnsureVehicle() == nullptr)
        return; // no vehicle to call
    PlaceVehicle();
    PlayVehicleAnim(m_arriveAnim, 0.0f);
}

void CoTransportStationVolume::SetTransportWaiting(const bool& waiting)
{
    if (!waiting || m_waiting || m_arrived || m_departing)
        return;
    if (EnsureVehicle() == nullptr)
        return;
    PlaceVehicle();
    PlayVehicleAnim(m_arriveAnim, 0.0f);
    if (m_node != nullptr)
    {
        // Skips the arrival: the clip jumps to its end and the countdown to 0, so Tick can start
        // waiting as soon as the player is inside. m_waiting is not set here, so
        // GetTransportWaiting still returns false until then.
        m_node->SetPhase(1.0f);
        m_countdown = 0.0f;
    }
}

void CoTransportStationVolume::OnActiveChanged()
{
    ClearContents();
    if (CoInteraction* interaction = InteractionOf(m_vehicle.Get()))
        interaction->SetDisableInteraction(!(m_waiting && IsActive()));
}

void CoTransportStationVolume::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    CoTriggerVolume::NotifyListeners(entered, left);
    // Any entry counts the player in, also one into a station that holds the vehicle already
    // (the station it arrived at, or one left and entered again); only a station without it
    // calls the vehicle.
    if (!entered.IsEmpty())
    {
        m_playerInside = true;
        if (!m_hasNode)
            CallHere();
    }
    if (!left.IsEmpty())
        m_playerInside = false;
}

void CoTransportStationVolume::OnMessageReceived(Message& message)
{
    if (message.GetType() != InteractionMessage::StaticType())
        return;
    Entity* vehicle = m_vehicle.Get();
    // With no next station the message is dropped and the vehicle goes on waiting, so no journey
    // starts without a destination.
    if (vehicle == nullptr || message.GetSender() != vehicle || FindNextStation() == nullptr)
        return;
    // Held for the whole journey: the matching EndInteraction is in Tick, at the next station
    // after the children are placed, or at this one if the next is gone.
    if (CoInteraction* interaction = InteractionOf(vehicle))
        interaction->BeginInteraction();
    Depart();
}

void CoTransportStationVolume::Depart()
{
    if (m_waiting)
    {
        // Once unregistered, a second message during the mount cutscene cannot start another
        // departure.
        StopListening();
        if (CoInteraction* interaction = InteractionOf(m_vehicle.Get()))
            interaction->SetDisableInteraction(true);
        m_waiting = false;
    }
    m_departing = true;
    // Holds back the departure clip until a Tick finds ref null, which is the next one if no
    // cutscene was started.
    m_departAnimPending = true;
    PlayStationCutscene(m_mountCutscene);
}

void CoTransportStationVolume::PlayStationCutscene(const RsRef<Cutscene>& cutscene)
{
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* made = manager != nullptr && cutscene.IsValid() ? manager->CreateCutsceneRef(cutscene.GetWord(), true)
                                                                 : nullptr;
    // Having no cutscene counts as one that has just finished, so the journey goes on instead of
    // waiting for a notice that would not come.
    if (made == nullptr)
    {
        OnCutsceneFinished();
        return;
    }
    if (Cutscene* instance = made->instance)
    {
        QuillRules* rules = QuillRules::GetCurrentQuill();
        // With exactly one companion $Heroes3 stays unbound; $Heroes2 is bound in any case, to
        // null if there are no rules.
        if (rules != nullptr && rules->GetCompanionCount() != 1)
            instance->BindActor(rules->FindCompanionEntity(1), Name::Intern("$Heroes3"));
        instance->BindActor(rules != nullptr ? rules->FindCompanionEntity(0) : nullptr, Name::Intern("$Heroes2"));
        instance->BindActor(m_vehicle.Get(), Name::Intern("$Transport"));
        instance->Unskippable = true;
        instance->skipped = false;
        instance->DisableAmbientMusic = false;
        instance->silencePlayers = false;
        instance->nonActorTypes.Free();
        instance->CutsceneMode = true;
    }
    // Set before the start, so that a cutscene ending within StartCutsceneRef could still have ref
    // cleared by OnCutsceneFinished; set afterwards, it would stay and Tick would keep waiting on
    // it.
    ref = made;
    manager->AddListener(this);
    manager->StartCutsceneRef(made);
}

void CoTransportStationVolume::OnCutsceneFinished()
{
    ref = nullptr;
    m_dismountPending = false;
}

void CoTransportStationVolume::Arrive()
{
    ForgetNode();
    StopListening();
    m_arrived = true;
    m_dismountPending = true;
    m_departing = false;
    m_departAnimPending = false;
    m_waiting = false;
    PlaceVehicle();
    m_countdown = 0.0f;
    // The negative time plays only the last part of the clip: with the default 2.0 and a 5 s clip,
    // from 3 s to the end.
    PlayVehicleAnim(m_arriveAnim, -m_arriveDuration);
    if (PostProcess* post = PostProcess::Get())
    {
        post->SetFadeout(false);
        post->RaiseFadeHold(m_arriveDuration);
    }
}

void CoTransportStationVolume::PlaceChildren()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    Entity* children[3] = {rules->GetLocalPlayer(), rules->FindCompanionEntity(0), rules->FindCompanionEntity(1)};
    for (u32 i = 0; i < 3; ++i)
    {
        Entity* locator = FindNamed(m_kidLocators[i]);
        CoTransform* place = locator != nullptr ? locator->GetTransform() : nullptr;
        CoTransform* transform = children[i] != nullptr ? children[i]->GetTransform() : nullptr;
        // A missing locator or child skips just that one; the others are still moved.
        if (place != nullptr && transform != nullptr)
            transform->SetWorldTransform(place->GetWorldPosition(), place->GetWorldRotation());
    }
}

void CoTransportStationVolume::Tick(float dt)
{
    CoTransform::Tick(dt);
    Entity* owner = GetOwner();
    SimWorld* world = owner != nullptr ? owner->GetWorld() : nullptr;
    if (IsActive() && world != nullptr && world->GetTickCounter() > 1)
        UpdateContents();
    // The last step usually overshoots, as in 0.01 - 0.03 = -0.02, so the tests below compare
    // against 0 by sign and not for equality.
    if (m_countdown > 0.0f)
        m_countdown -= dt;
    if (m_departing)
    {
        if (m_departAnimPending)
        {
            if (ref != nullptr)
                return;
            m_countdown = 0.0f;
            PlayVehicleAnim(m_departAnim, 0.0f);
            // The shorter time wins: a 5 s clip with a duration of 2.0 gives 2.0, a 0.6 s clip
            // gives 0.6. With no node, m_departDuration alone sets the time. The lead below is
            // then 1.0 for 2.0, while 0.6 would give -0.4 and is raised to 0.
            m_countdown = m_node != nullptr && m_countdown < m_departDuration ? m_countdown : m_departDuration;
            if (PostProcess* post = PostProcess::Get())
            {
                const float lead = m_countdown - kFadeOutLead;
                post->StartFadeOut(lead > 0.0f ? lead : 0.0f, kFadeOutRate);
            }
            m_departAnimPending = false;
            return;
        }
        if (m_countdown > 0.0f)
            return;
        CoTransportStationVolume* next = FindNextStation();
        // A next station that is gone leaves the vehicle where it stands, its journey over.
        if (next != nullptr && next != this)
            next->Arrive();
        else
        {
            if (CoInteraction* interaction = InteractionOf(m_vehicle.Get()))
                interaction->EndInteraction();
            if (PostProcess* post = PostProcess::Get())
                post->SetFadeout(false);
        }
        // Clears m_hasNode here, so a player who enters this station again calls the vehicle back.
        Reset();
        return;
    }
    if (m_arrived)
    {
        // While the cutscene plays, m_dismountPending stays set and the non-null ref keeps it from
        // being started twice. If none could be started, both are already clear and the children
        // are placed in this same Tick.
        if (m_dismountPending && ref == nullptr && m_countdown <= 0.0f)
        {
            PlayStationCutscene(m_dismountCutscene);
            GameApp::KillCurrentFrameOfApp();
        }
        if (m_dismountPending || ref != nullptr)
            return;
        GameApp::KillCurrentFrameOfApp();
        PlaceChildren();
        if (CoInteraction* interaction = InteractionOf(m_vehicle.Get()))
            interaction->EndInteraction();
        m_arrived = false;
        return;
    }
    Entity* vehicle = m_vehicle.Get();
    CoInteraction* interaction = InteractionOf(vehicle);
    // Testing m_waiting keeps the listener from being added again on each tick. A non-null
    // interaction also proves that vehicle is not null below.
    if (!m_playerInside || m_waiting || m_countdown > 0.0f || interaction == nullptr)
        return;
    // An inactive station still goes into waiting, with the vehicle's interaction disabled;
    // OnActiveChanged can enable it later because m_waiting is set.
    if (!interaction->IsInteractionForceDisabled())
        interaction->SetDisableInteraction(!IsActive());
    vehicle->AddMessageListener(this);
    EntityRef::FromObject(vehicle, m_listenedTo);
    m_waiting = true;
}
