/*
 * Cutscene commands that each act on one named actor: its physics, controller, simulation, gaze,
 * movement or sound. Start looks the actor up, and the commands with something to undo or follow
 * keep it in `m_actor`. Undoing happens in the destructor if the command was started, so a change
 * normally lasts until the timeline deletes its commands; those with CurrentShotOnly can undo it
 * at the end of a shot instead. Restore and Release empty `m_actor`, so the destructor finds
 * nothing left to undo after a shot end. Only the walk and the sound do work in Update.
 */
#include "cutscene/commands/CcActorBehaviour.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/CoCustomSimulation.h"
#include "anim/verlet/CoSimulation.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/ActorCommandSupport.h"
#include "cutscene/commands/CommandMeta.h"
#include "cutscene/CutsceneResource.h"
#include "input/control/CoController.h"
#include "reflection/SoundCue.h"
#include "sim/CoActionQueue.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/MovementAction.h"
#include "sim/NavigationRequests.h"
#include "sim/StateMachine.h"

void CcActorDisablePhysics::Start()
{
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    if (Entity* actor = helpers ? CutsceneHelpers::FindActor(ActorName) : nullptr)
        helpers->DisablePhysics(this, actor);
}

void CcActorDisableController::Start()
{
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    Entity* actor = helpers ? CutsceneHelpers::FindActor(ActorName) : nullptr;
    // With StayInInteractions set the command changes nothing: the interaction goes on and the
    // controller is left as it is.
    if (!actor || StayInInteractions)
        return;
    // The interaction is ended first, before this command disables the controller.
    helpers->EndPlayerInteraction(this, actor);
    helpers->DisableController(this, actor);
}

CcActorToggleSimulation::~CcActorToggleSimulation()
{
    Entity* actor = m_actor.Get();
    // Sets the opposite of what Start set. That is the earlier state, because Start fills
    // `m_actor` only when it really changes something; otherwise the reference is empty and the
    // simulation is left alone.
    if (CoSimulation* simulation = IsStarted() && actor ? actor->GetComponent<CoSimulation>() : nullptr)
        simulation->SetActive(!SimulationEnabled);
}

void CcActorToggleSimulation::Start()
{
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    CoSimulation* simulation = actor ? actor->GetComponent<CoSimulation>() : nullptr;
    // `!IsInactive()` is the present active state, compared with the wanted one. For a running
    // simulation and SimulationEnabled true this is true == true, so Start returns with `m_actor`
    // empty and the destructor will not switch the simulation off.
    if (!simulation || !simulation->IsInactive() == SimulationEnabled)
        return;
    EntityRef::FromObject(actor, m_actor);
    simulation->SetActive(SimulationEnabled);
}

CcActorSetSimulationWeight::~CcActorSetSimulationWeight()
{
    if (IsStarted())
        Restore();
}

// Writes the weight to every chain whose root is BaseJoint and tells whether there was one. Start
// passes `first` to learn the old weight; Restore passes null, since it only writes. BaseJoint
// must stay the same between the two calls, or Restore would reach other chains.
bool CcActorSetSimulationWeight::SetChainWeights(Entity* actor, float weight, float* first) const
{
    CoSimulation* simulation = actor ? actor->GetComponent<CoSimulation>() : nullptr;
    CoSkeleton* skeleton = actor ? actor->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
    if (!simulation || !pose || !pose->GetRig() || BaseJoint.IsEmpty())
        return false;
    const u8 base = pose->GetRig()->FindJoint(BaseJoint);
    // An unknown joint comes back as kNoJoint; stopping here keeps that marker from being compared
    // with the root joints of the chains.
    if (base == CoSimulation::kNoJoint)
        return false;
    bool matched = false;
    for (CoSimulation::Instance& chain : simulation->GetInstances())
    {
        if (chain.rootJoint != base)
            continue;
        // Must come before the write below, which replaces the value. With a chain at 0.3 and a
        // Weight of 1.0, `*first` becomes 0.3 and the chain 1.0; Restore later passes the 0.3 back
        // in. Only the first match is stored, and Restore gives that one value to all chains of
        // the joint.
        if (!matched && first)
            *first = chain.weight;
        chain.weight = weight;
        matched = true;
    }
    return matched;
}

void CcActorSetSimulationWeight::Start()
{
    // A skipped command leaves the weight alone and `m_actor` empty, which makes the later Restore
    // do nothing.
    if (IsSkipped())
        return;
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    // The actor is remembered only if a chain matched, because only then does `m_savedWeight` hold
    // a weight worth putting back.
    if (SetChainWeights(actor, Weight, &m_savedWeight))
        EntityRef::FromObject(actor, m_actor);
}

void CcActorSetSimulationWeight::OnShotEnd()
{
    // Without the flag the weight stays through the following shots until the destructor restores
    // it.
    if (CurrentShotOnly)
        Restore();
}

void CcActorSetSimulationWeight::Restore()
{
    if (Entity* actor = m_actor.Get())
        (void)SetChainWeights(actor, m_savedWeight, nullptr);
    // Emptied so that the restore happens once. Otherwise the destructor would write the old
    // weight again after a shot end, over whatever had been set in the meantime.
    m_actor.Release();
}

CcActorSetSimulationData::~CcActorSetSimulationData()
{
    if (IsStarted())
        Restore();
}

void CcActorSetSimulationData::Start()
{
    if (IsSkipped())
        return;
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    EntityRef::FromObject(actor, m_actor);
    if (!actor || !SimData.IsValid())
        return;
    if (auto* simulation = actor->GetComponent<CoCustomSimulation>())
    {
        // The current data has to be read before the swap, as it is what Restore hands back.
        m_savedData = simulation->GetSimData();
        simulation->SetSimulationData(SimData);
    }
}

void CcActorSetSimulationData::OnShotEnd()
{
    // The same choice as for the weight: restore with the shot, or leave it to the destructor.
    if (CurrentShotOnly)
        Restore();
}

void CcActorSetSimulationData::Restore()
{
    Entity* actor = m_actor.Get();
    if (auto* simulation = actor ? actor->GetComponent<CoCustomSimulation>() : nullptr)
        simulation->SetSimulationData(m_savedData);
    // Keeps the destructor from swapping the data a second time after a shot end.
    m_actor.Release();
}

CcActorLookAt::~CcActorLookAt()
{
    if (IsStarted())
        Release();
}

void CcActorLookAt::Start()
{
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    if (!actor)
        return;
    // Stored even if the target or the locomotion component turns out to be missing. Release then
    // finds no focus to give up as long as `m_focus` is negative, and just empties the reference.
    EntityRef::FromObject(actor, m_actor);
    Entity* target = CutsceneHelpers::FindActor(LookAtActor);
    CoLocomotion* locomotion = actor->GetComponent<CoLocomotion>();
    // `m_focus` identifies the focus held on the locomotion component, and Release needs it to
    // give up that same one; a negative value means none is held.
    if (target && locomotion)
        locomotion->SetFocus(m_focus, target, kLookAtChannel, kPriority, Offset);
}

void CcActorLookAt::OnShotEnd()
{
    // A shot can end before this command's start time, so only a started command has a focus to
    // release.
    if (IsStarted() && CurrentShotOnly)
        Release();
}

void CcActorLookAt::Release()
{
    Entity* actor = m_actor.Get();
    if (!actor)
        return;
    if (CoLocomotion* locomotion = actor->GetComponent<CoLocomotion>(); locomotion && m_focus >= 0)
        locomotion->ReleaseFocus(m_focus);
    // Marks the focus as given up, so that its number is not released again.
    m_focus = -1;
    m_actor.Release();
}

// Starts a walk whose end Update detects. The actor is prepared first: put into its idle state if
// it has a controller agent, or given a navigation component if it has neither. Then scripted
// movement is switched on and the walk is queued. A missing actor or missing navigation sets
// `m_done` at once, so that the cutscene does not wait for a walk that cannot happen.
void CcActorTraverse::Start()
{
    m_done = false;
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    if (!actor)
    {
        m_done = true;
        return;
    }
    EntityRef::FromObject(actor, m_actor);
    // Overwrites the member, so from here on Position holds the world point that the walk is
    // given.
    Position = CutsceneHelpers::CutsceneToWorldPoint(Position);

    INavigationRequests& navigation = NavigationRequests::Get();
    if (CoControllerAgent* agent = actor->GetControllerAgent())
    {
        // An agent without an idle state name keeps the state it is in.
        if (const Name idle = agent->GetIdleStateName(); !idle.IsEmpty())
            AddCutsceneObject(new CutsceneResource::SetComponentState(actor, agent, idle));
    }
    else if (!navigation.HasNavigation(actor))
        AddCutsceneObject(new CutsceneResource::AddComponentToEntity(actor, navigation.GetNavigationClass()));
    // Asked again for both branches: an actor with an agent is never given the component above,
    // and adding one may not have led to navigation.
    if (!navigation.HasNavigation(actor))
    {
        m_done = true;
        return;
    }
    // Update switches this off again when it sees that the walk is over.
    navigation.SetScriptedMove(actor, true);
    // Queued only: the walk begins in the queue's next tick.
    (void)QueueActorAction(*this, actor, new PathToPointAction(Position, kArrivalTolerance, kInnerTolerance), false);
}

void CcActorTraverse::Update(float dt)
{
    (void)dt;
    Entity* actor = m_actor.Get();
    if (!actor || actor->IsDestroyPending())
    {
        // Nothing is left to walk: waiting on would hold the cutscene until it is torn down.
        m_done = true;
        return;
    }
    // Once `m_done` is set the queue is taken as null, so later calls return at the state test
    // below and the navigation is stopped only once.
    CoActionQueue* queue = !m_done ? actor->GetComponent<CoActionQueue>() : nullptr;
    StateMachine* machine = queue ? queue->GetStateMachine() : nullptr;
    const auto* state = machine ? static_cast<const ComponentState*>(machine->GetCurrentState()) : nullptr;
    // The walk has ended when the state's action list is empty. Start puts the walk into that list
    // before the first Update, so a walk that has not begun yet is not mistaken for a finished
    // one. Other actions in the same state also keep the command waiting.
    if (!state || state->HasActions())
        return;
    INavigationRequests& navigation = NavigationRequests::Get();
    // The navigation is stopped and control handed back before the command reports that it is
    // done.
    navigation.Stop(actor);
    navigation.SetScriptedMove(actor, false);
    m_done = true;
}

CcActorPlaySound::~CcActorPlaySound()
{
    // With StopAtEnd off, a sound still playing outlives the command. A sound that has already
    // ended no longer resolves and needs no stop.
    if (IsStarted() && StopAtEnd)
        if (SoundInstance* sound = m_sound.Resolve())
            sound->Stop(false);
}

void CcActorPlaySound::Start()
{
    // Nothing is played for a skipped command; the sound handle stays empty and IsDone is true at
    // once.
    if (IsSkipped())
        return;
    Entity* actor = CutsceneHelpers::FindActor(ActorName);
    if (!actor)
        return;
    EntityRef::FromObject(actor, m_actor);
    // Gives the sound its starting place only; Update moves it along with the actor afterwards.
    // Without a transform no sound is started.
    if (CoTransform* transform = actor->GetTransform())
        m_sound = Audio::PlaySound3D(SoundCue(CueName), -1, transform->GetWorldPosition(), false, nullptr);
}

void CcActorPlaySound::Update(float dt)
{
    (void)dt;
    SoundInstance* sound = m_sound.Resolve();
    Entity* actor = m_actor.Get();
    // A skipped command no longer moves its sound, nor does one whose actor is gone.
    CoTransform* transform = actor && !IsSkipped() ? actor->GetTransform() : nullptr;
    if (sound && transform)
        sound->SetPosition(transform->GetWorldPosition());
}

// Lasts as long as the sound does. If Start played nothing, the handle does not resolve and the
// command is done immediately. Losing the actor or being skipped also ends it, although the sound
// may still be playing; stopping that is up to the destructor.
bool CcActorPlaySound::IsDone() { return !m_sound.Resolve() || !m_actor.Get() || IsSkipped(); }

// Expands to two arguments, the member's name as text and its position: `QUILL_ATTR(CcActorLookAt,
// Offset)` gives "Offset" and the position of Offset. The two cannot drift apart, but renaming a
// member also renames its attribute, and with it the name that data must use.
#define QUILL_ATTR(Class, m) #m, QUILL_MEMBER_POSITION(Class, m)

void CcActorDisablePhysics::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Disable Physics", "Disables physics for the selected actor.", "Actor");
    // The last string names the kind of value and, after the colon, its C++ type; some attributes
    // below add a value as a third part, as in "Boolean:bool:false". The type has to agree with
    // the template argument.
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorDisablePhysics, ActorName), "The name of the actor.",
                                  "ControllingActor:Name");
}

void CcActorDisableController::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Disable Controller", "Disables controller input for the selected actor.", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorDisableController, ActorName), "The name of the actor.",
                                  "ControllingActor:Name");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorDisableController, StayInInteractions),
                                  "Stay in any interactions the actor is in.", "Boolean:bool");
}

void CcActorToggleSimulation::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Toggle Simulation", "Enable or disable simulation joints for this actor", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorToggleSimulation, ActorName), "The name of the actor.",
                                  "ControllingActor:Name");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorToggleSimulation, SimulationEnabled),
                                  "If true, enables all simulation joints on the actor; if false, disables all "
                                  "simulation joints.",
                                  "Boolean:bool:false");
}

void CcActorSetSimulationWeight::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Simulation Weight", "Set blending weight for a simulation-controlled joint chain", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetSimulationWeight, ActorName), "The name of the actor.",
                                  "ControllingActor:Name");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetSimulationWeight, BaseJoint),
                                  "Simulation base joint (example: 'Head' to target hair sim)", "String:Name");
    DeclareCommandAttribute<float>(list, QUILL_ATTR(CcActorSetSimulationWeight, Weight),
                                   "The desired blend weight for the simulation", "Numeric:float:1.0f");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorSetSimulationWeight, CurrentShotOnly),
                                  "If true, restores original weight at end-of-shot instead of end-of-cutscene",
                                  "Boolean:bool:false");
}

void CcActorSetSimulationData::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Simulation Data", "Set blending weight for a simulation-controlled joint chain", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorSetSimulationData, ActorName), "The name of the actor.",
                                  "ControllingActor:Name");
    DeclareCommandAttribute<RsRef<SimulationData>>(list, QUILL_ATTR(CcActorSetSimulationData, SimData),
                                                   "Simulation setup data to swap",
                                                   "Filename:RsRef<SimulationData>");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorSetSimulationData, CurrentShotOnly),
                                  "If true, restores original setup at end-of-shot instead of end-of-cutscene",
                                  "Boolean:bool:false");
}

void CcActorLookAt::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Look At", "Make Actor Look At Another Actor", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorLookAt, ActorName), "The name of the actor",
                                  "ControllingActor:Name");
    // The target has the kind "Actor", unlike the "ControllingActor" of the actor that is turned;
    // this command only reads where to look from it.
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorLookAt, LookAtActor), "The name of the actor to look at",
                                  "Actor:Name");
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcActorLookAt, Offset), "Offset from their root to focus on.",
                                  "Vector3:vec3");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorLookAt, CurrentShotOnly),
                                  "If true, look at is disabled at the end of the shot.", "Boolean:bool:false");
}

void CcActorTraverse::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Actor Traverse",
                "Causes the actor to walk to a position. This uses the game's pathfinding systems.", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorTraverse, ActorName),
                                  "The name of the actor that is moving.", "ControllingActor:Name");
    // Start converts this value with CutsceneToWorldPoint before it is used as the goal of the
    // walk.
    DeclareCommandAttribute<vec3>(list, QUILL_ATTR(CcActorTraverse, Position),
                                  "The position in the world that the actor will move to.", "Vector3:vec3");
}

void CcActorPlaySound::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Actor Play Sound", "Causes the actor to make a sound.", "Actor");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorPlaySound, ActorName),
                                  "The name of the actor that is making the sound.", "ControllingActor:Name");
    DeclareCommandAttribute<Name>(list, QUILL_ATTR(CcActorPlaySound, CueName), "The name of the sound cue to be played.",
                                  "SoundCue:Name");
    DeclareCommandAttribute<bool>(list, QUILL_ATTR(CcActorPlaySound, StopAtEnd),
                                  "Stop this sound if the cutscene is skipped or over.", "Boolean:bool");
}

#undef QUILL_ATTR

// Each command is registered with its base class, a creating function and its attribute list. A
// new command needs an entry of its own here, with its own DeclareAttributes, for its members to
// be known by name.
QUILL_RTTI_DEFINE(CcActorDisablePhysics, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorDisablePhysics>,
                  &CcActorDisablePhysics::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorDisableController, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorDisableController>,
                  &CcActorDisableController::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorToggleSimulation, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorToggleSimulation>,
                  &CcActorToggleSimulation::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorSetSimulationWeight, CutsceneCommand, MemoryTag::Object,
                  RTTICreate<CcActorSetSimulationWeight>, &CcActorSetSimulationWeight::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorSetSimulationData, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorSetSimulationData>,
                  &CcActorSetSimulationData::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorLookAt, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorLookAt>,
                  &CcActorLookAt::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorTraverse, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorTraverse>,
                  &CcActorTraverse::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcActorPlaySound, CutsceneCommand, MemoryTag::Object, RTTICreate<CcActorPlaySound>,
                  &CcActorPlaySound::DeclareAttributes, nullptr)
