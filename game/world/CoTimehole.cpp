/*
 * Takes the party through a time hole, as a state machine on an interaction component.
 * OnInteractionBegun picks the route: a walk to the slots and then a cutscene, a turn and a jump
 * in, or a jump out. The routes finish with EndInteraction, and OnInteractionEnded then releases
 * the companions and goes back to Idle. The jump states share m_jumpers, filled by CollectJumpers,
 * and put their work on each jumper's own action queue, so they poll AllJumpersDone; the slot walk
 * is an action of the state itself. Script functions bind actors, add walkers, disable travel or
 * force a jump out.
 */
#include "game/world/CoTimehole.h"

#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "app/script/ScriptLibraries.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "cutscene/Cutscene.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/rules/QuillRules.h"
#include "game/world/WorldObjectStates.h"
#include "game/world/WorldScriptArgs.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "render/CoRenderMesh.h"
#include "sim/ActionBodyHooks.h"
#include "sim/AlignAction.h"
#include "sim/CoActionQueue.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"
#include "sim/SleepAction.h"
#include "sim/StateMachine.h"

#include <lua.hpp>

#include <cmath>

// BaseState is defined without a create function, so only the concrete states can be made from
// their type. A new state needs its own definition here and an entry in kTimeholeStates.
QUILL_RTTI_DEFINE(AboutToJumpInTimeholeMessage, Message, MemoryTag::Object, RTTICreate<AboutToJumpInTimeholeMessage>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(TimeholeEnteredMessage, Message, MemoryTag::Object, RTTICreate<TimeholeEnteredMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(TimeholeExitedMessage, Message, MemoryTag::Object, RTTICreate<TimeholeExitedMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoTimehole, CoInteraction, MemoryTag::Object, RTTICreate<CoTimehole>, &CoTimehole::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(CoTimehole::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTimehole::Idle, CoTimehole::BaseState, MemoryTag::Entity, RTTICreate<CoTimehole::Idle>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoTimehole::AlignToSlots, CoTimehole::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTimehole::AlignToSlots>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTimehole::PlayCutscene, CoTimehole::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTimehole::PlayCutscene>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTimehole::TurnToTimehole, CoTimehole::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTimehole::TurnToTimehole>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTimehole::JumpInTimehole, CoTimehole::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTimehole::JumpInTimehole>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTimehole::JumpOutOfTimehole, CoTimehole::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTimehole::JumpOutOfTimehole>, nullptr, nullptr)

namespace
{
// These strings have to equal the names the state types report, because ChangeTo is given
// StaticType()->GetName(). BaseState is left out since it is never entered itself.
const char* const kTimeholeStates[] = {"CoTimehole::Idle",           "CoTimehole::AlignToSlots",
                                       "CoTimehole::PlayCutscene",   "CoTimehole::TurnToTimehole",
                                       "CoTimehole::JumpInTimehole", "CoTimehole::JumpOutOfTimehole"};

// The state the entity's action queue runs its actions in; null without a queue or state.
ComponentState* QueueState(Entity* entity)
{
    // Each step tolerates null, so callers can pass a jumper that has died or that has no queue
    // yet.
    CoActionQueue* queue = entity != nullptr ? entity->GetComponent<CoActionQueue>() : nullptr;
    StateMachine* machine = queue != nullptr ? queue->GetStateMachine() : nullptr;
    return machine != nullptr ? static_cast<ComponentState*>(machine->GetCurrentState()) : nullptr;
}

// Takes ownership of the action: it goes to the queue's state or is deleted here. Callers must
// therefore finish setting an action up before the call and not touch it afterwards.
void Queue(Entity* entity, Action* action)
{
    if (ComponentState* state = QueueState(entity))
        state->AddAction(action);
    else
        delete action;
}

// Unlike CoTimehole::Send, this sets no sender and delivers to any entity, which is what hiding
// and unhiding a jumper needs.
template <class M>
void SendBare(Entity* entity)
{
    Message::Deliver(new M(), *entity);
}

// Starts the animation on the entity's root skeleton at once, outside any action.
void StartAnim(Entity* entity, const RsRef<AnimResource>& anim, s32 layer, bool holdAtEnd)
{
    // A hole may be set up without some of its animations; the jumper then still moves, only
    // without that animation.
    if (!anim.IsValid())
        return;
    AnimPlayback playback;
    playback.animation = anim;
    playback.layer = layer;
    playback.blendIn = 0.1f;
    playback.blendOut = 0.1f;
    playback.holdAtEnd = holdAtEnd;
    (void)ActionBodyHooks::Get().PlayAnimation(entity, playback, nullptr);
}

// Level rotation whose forward axis points from `from` to `to`; the fallback when they stand on
// one vertical line.
quat FaceHorizontally(const vec3& from, const vec3& to, const quat& fallback)
{
    // Dropping the height difference keeps the jumper upright. From (0, 5, 0) to (3, 1, 4) the
    // difference is (3, 0, 4) with length 5, so forward becomes (0.6, 0, 0.8).
    vec3 forward(to.x - from.x, 0.0f, to.z - from.z);
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    // Guards the division below: with no horizontal distance there is no direction to face.
    if (length <= 0.0f)
        return fallback;
    forward = forward * (1.0f / length);
    const vec3 up(0.0f, 1.0f, 0.0f);
    // This is up cross forward. Both are unit length and at right angles, so side needs no
    // normalising: forward (0.6, 0, 0.8) gives (0.8, 0, -0.6).
    const vec3 side(up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                    up.x * forward.y - up.y * forward.x);
    mat4 basis = mat4::Identity();
    basis.SetRow(0, side, 0.0f);
    basis.SetRow(1, up, 0.0f);
    basis.SetRow(2, forward, 0.0f);
    return quat::FromMatrix(basis);
}

int ScriptBindEntityToCutsceneInteraction(lua_State* state)
{
    // The script functions here want an exact argument count; any other call does nothing and
    // raises no script error.
    if (lua_gettop(state) != 3)
        return 0;
    CoTimehole* hole = WorldScriptArgs::ComponentArg<CoTimehole>(state, 1);
    Entity* entity = WorldScriptArgs::EntityArg(state, 2);
    // The type is tested first because lua_tostring would also accept a number and turn it into a
    // string on the Lua stack.
    const char* actor = lua_type(state, 3) == LUA_TSTRING ? lua_tostring(state, 3) : nullptr;
    // All three must be valid before anything is bound, since BindEntity adds to two arrays that
    // are matched by index.
    if (hole != nullptr && entity != nullptr && actor != nullptr)
        hole->BindEntity(entity, Name::Intern(actor));
    return 0;
}

int ScriptAddWalkingEntityToCutsceneInteraction(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    CoTimehole* hole = WorldScriptArgs::ComponentArg<CoTimehole>(state, 1);
    Entity* entity = WorldScriptArgs::EntityArg(state, 2);
    if (hole != nullptr && entity != nullptr)
        hole->AddWalkingEntity(entity);
    return 0;
}

int ScriptDisableTimeHoleEnableInteraction(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    // By Lua's rules only nil and false count as false, so a script that passes 0 disables travel.
    const bool disabled = lua_toboolean(state, 2) != 0;
    if (CoTimehole* hole = WorldScriptArgs::ComponentArg<CoTimehole>(state, 1))
        hole->SetTravelDisabled(disabled);
    return 0;
}

int ScriptForceJumpOutOfTimehole(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (CoTimehole* hole = WorldScriptArgs::ComponentArg<CoTimehole>(state, 1))
        hole->ForceJumpOut();
    return 0;
}
} // namespace

CoTimehole::CoTimehole()
{
    SetKickOutDuringCutscene(false); // its own cutscene must not end the interaction
}

CoTimehole::~CoTimehole()
{
    // ref is set when PlayCutscene registers the hole as a listener and cleared when the cutscene
    // finishes. If it is still set here, the manager may hold a pointer to this object, which must
    // be withdrawn before the object goes.
    if (ref != nullptr)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
}

void CoTimehole::DeclareAttributes(AttributeArray& list)
{
// Only authored settings are declared below. Bound entities, actor names, walkers, jumpers and the
// travel, jump-out and party flags are run-time state, filled by scripts and by the states.
#define HOLE_AT(member) QUILL_MEMBER_POSITION(CoTimehole, member)
    using PhysicsAttributes::AddMember;
    AddMember<RsRef<AnimResource>>(list, "WalkAnim", HOLE_AT(m_walkAnim));
    AddMember<Array<AlignSlotInfo>>(list, "AlignSlots", HOLE_AT(m_alignSlots));
    AddMember<RsRef<Cutscene>>(list, "CutsceneToPlay", HOLE_AT(m_cutsceneToPlay));
    AddMember<RsRef<AnimResource>>(list, "JumpInAnim", HOLE_AT(m_jumpInAnim));
    AddMember<RsRef<AnimResource>>(list, "JumpOutAnim", HOLE_AT(m_jumpOutAnim));
    AddMember<RsRef<AnimResource>>(list, "JumpLandAnim", HOLE_AT(m_jumpLandAnim));
    AddMember<bool>(list, "SkipEnterSequence", HOLE_AT(m_skipEnterSequence));
    AddMember<float>(list, "TurnDuration", HOLE_AT(m_turnDuration));
    AddMember<float>(list, "PreJumpSleepDuration", HOLE_AT(m_preJumpSleepDuration));
    AddMember<float>(list, "PostJumpInSleepDuration", HOLE_AT(m_postJumpInSleepDuration));
    AddMember<Array<AlignSlotInfo>>(list, "JumpOutSlots", HOLE_AT(m_jumpOutSlots));
    AddMember<float>(list, "JumpOutDuration", HOLE_AT(m_jumpOutDuration));
    AddMember<float>(list, "PreJumpOutSleep", HOLE_AT(m_preJumpOutSleep));
    AddMember<float>(list, "PreJumpOutAlignSleep", HOLE_AT(m_preJumpOutAlignSleep));
    AddMember<bool>(list, "DisableAmbientMusicInCutscene", HOLE_AT(m_disableAmbientMusicInCutscene));
#undef HOLE_AT
}

void CoTimehole::RegisterScriptFunctions()
{
    // A second call would append the same functions to the library again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "BindEntityToCutsceneInteraction",
                         &ScriptBindEntityToCutsceneInteraction);
    AppendScriptFunction(ScriptLibrary::Game, "AddWalkingEntityToCutsceneInteraction",
                         &ScriptAddWalkingEntityToCutsceneInteraction);
    AppendScriptFunction(ScriptLibrary::Game, "DisableTimeHoleEnableInteraction",
                         &ScriptDisableTimeHoleEnableInteraction);
    AppendScriptFunction(ScriptLibrary::Game, "ForceJumpOutOfTimehole", &ScriptForceJumpOutOfTimehole);
}

void CoTimehole::OnAttached()
{
    // The machine must have its states before one can be forced. CanInteract refuses until Idle is
    // current, so this is also what opens the hole for use.
    WorldObjectStates::Ensure(*this, kTimeholeStates);
    ChangeTo(Idle::StaticType()->GetName());
}

void CoTimehole::ChangeTo(const Name& stateName)
{
    WorldObjectStates::Force(*this, stateName);
}

template <class M>
void CoTimehole::Send()
{
    Entity* owner = GetOwner();
    // Without an owner there is neither a sender nor a receiver, so the message is not even
    // created.
    if (owner == nullptr)
        return;
    M* message = new M();
    message->SetSender(owner);
    Message::Deliver(message, *owner);
}

bool CoTimehole::IsIdle() const
{
    const StateMachine* machine = GetStateMachine();
    const LW::State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    // No machine or no current state counts as not idle, which keeps a hole that is not yet set up
    // from taking an interaction.
    return current != nullptr && RTTIType::IsKindOf(current->GetType(), Idle::StaticType());
}

void CoTimehole::OnComponentAdded(Component* other)
{
    // Only the entity's own transform, whatever its class; a trigger volume beside it is no placement.
    if (other == nullptr || GetOwner() == nullptr || other != GetOwner()->GetTransform())
        return;
    // The comparison with the owner's transform above is what makes this cast valid.
    CoTransform* transform = static_cast<CoTransform*>(other);
    const vec3 position = transform->GetWorldPosition();
    const quat rotation = transform->GetWorldRotation();
    const float yaw = quat::ToEuler(rotation).y;
    for (AlignSlotInfo& slot : m_alignSlots)
    {
        if (!slot.IsRelative)
            continue;
        // The world position replaces the offset in the slot itself, so the states can use slots
        // without knowing about the hole's placement. The conversion must run once per slot, as a
        // second pass would add the placement again.
        slot.OffsetPos = position + quat::Rotate(rotation, slot.OffsetPos);
        slot.OffsetOri.y += yaw;
        // One turn is taken off when the sum passes 360: a slot at 270 on a hole turned by 180
        // gives 450 and ends at 90. A sum of exactly 360 stays as it is.
        if (slot.OffsetOri.y > 360.0f)
            slot.OffsetOri.y -= 360.0f;
    }
}

bool CoTimehole::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    // With neither a cutscene nor a jump animation there is nothing to play. A hole with travel
    // disabled is still let through, because its request only sends a message and starts no
    // sequence.
    if (!m_cutsceneToPlay.IsValid() && !m_jumpInAnim.IsValid() && !m_travelDisabled)
        return false;
    return CoInteraction::CanInteract(candidate, distanceSquared, forBash) && IsIdle();
}

void CoTimehole::OnInteractionRequested()
{
    // Sent before the interaction begins, and also when travel is disabled, so listeners hear of
    // every request.
    Send<AboutToJumpInTimeholeMessage>();
    // With travel disabled the interaction is never begun, so the interactor goes at once.
    if (!m_travelDisabled)
        BeginInteraction();
}

void CoTimehole::OnInteractionBegun()
{
    // Tested before the party is held and before any state change: the entry is reported and the
    // interaction ended while the hole is still in Idle.
    if (m_skipEnterSequence)
    {
        Send<TimeholeEnteredMessage>();
        EndInteraction();
        return;
    }
    SetPartyDoNothing(true);
    // A forced jump out takes precedence, so a hole that also has a cutscene does not play it on
    // the way out. The cutscene in turn comes before the jump animation.
    if (m_jumpOut)
        ChangeTo(JumpOutOfTimehole::StaticType()->GetName());
    else if (m_cutsceneToPlay.IsValid())
        ChangeTo(AlignToSlots::StaticType()->GetName());
    else
        ChangeTo(TurnToTimehole::StaticType()->GetName());
}

void CoTimehole::OnInteractionEnded(bool flag)
{
    (void)flag;
    // Runs for every ending, including those where the party was never held; m_partyHeld makes the
    // call do nothing then.
    SetPartyDoNothing(false);
    ChangeTo(Idle::StaticType()->GetName());
}

void CoTimehole::OnCutsceneFinished()
{
    // Cleared first, so that nothing run by the message or by the ending sees a cutscene that is
    // already over.
    ref = nullptr;
    Send<TimeholeEnteredMessage>();
    EndInteraction();
}

void CoTimehole::SetPartyDoNothing(bool doNothing)
{
    // Only a party this hole stopped is released, so that an entry without a sequence leaves the
    // controllers as they were.
    if (doNothing == m_partyHeld)
        return;
    m_partyHeld = doNothing;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    // Only companions are reached, not the player. A companion without a live entity or without an
    // AI controller is passed over.
    for (u32 i = 0; i < rules->GetCompanionCount(); ++i)
        if (Entity* member = rules->FindCompanionEntity(s32(i)))
            if (CoControllerAI* controller = member->GetComponent<CoControllerAI>())
                controller->SetDoNothing(doNothing);
}

void CoTimehole::BindEntity(Entity* entity, const Name& actorName)
{
    // AddDefault returns the index of the new element, which is then filled in place. The name
    // added next lands at the same index in m_actorNames, and PlayCutscene relies on that pairing.
    EntityRef::FromObject(entity, m_boundEntities[m_boundEntities.AddDefault()]);
    m_actorNames.Add(actorName);
}

void CoTimehole::AddWalkingEntity(Entity* entity)
{
    EntityRef::FromObject(entity, m_walkingEntities[m_walkingEntities.AddDefault()]);
}

void CoTimehole::CollectJumpers(bool addQueues)
{
    m_jumpers.Free();
    if (QuillRules* rules = QuillRules::GetCurrentQuill())
    {
        // The player is always index 0 and companion i is index i + 1. A companion that cannot be
        // found still takes up an entry, so the others keep their index, which later selects their
        // jump-out slot.
        EntityRef::FromObject(rules->GetPlayerEntity(0), m_jumpers[m_jumpers.AddDefault()]);
        for (u32 i = 0; i < rules->GetCompanionCount(); ++i)
            EntityRef::FromObject(rules->FindCompanionEntity(s32(i)), m_jumpers[m_jumpers.AddDefault()]);
    }
    for (EntityRef& held : m_jumpers)
    {
        Entity* jumper = held.Get();
        if (jumper == nullptr)
            continue;
        CoActionQueue* queue = jumper->GetComponent<CoActionQueue>();
        // An existing queue is kept when adding, so calling this again with addQueues does not
        // give a jumper a second one.
        if (addQueues && queue == nullptr)
            jumper->AddComponent(new CoActionQueue());
        else if (!addQueues && queue != nullptr)
            jumper->DestroyComponent(queue);
    }
}

bool CoTimehole::AllJumpersDone()
{
    for (EntityRef& held : m_jumpers)
    {
        const ComponentState* state = QueueState(held.Get());
        // Dead jumpers and jumpers without a queue count as done, and an empty list is done at
        // once. A lost party member therefore cannot stall the sequence.
        if (state != nullptr && state->HasActions())
            return false;
    }
    return true;
}

void CoTimehole::ForceJumpOut()
{
    // Has to be set before SetInteractor below, because OnInteractionBegun reads it to choose the
    // jump-out state.
    m_jumpOut = true;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* player = rules != nullptr ? rules->GetPlayerEntity(0) : nullptr;
    if (player == nullptr)
        return;
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player))
    {
        Entity* other = controller->GetInteractor();
        // An interaction with this hole itself is left alone; only one with another entity is
        // ended.
        if (other != nullptr && other != GetOwner())
            if (CoInteraction* interaction = CoInteraction::Find(other))
                interaction->EndInteraction();
    }
    SetInteractor(player);
}

void CoTimehole::QueueJumpIn(Entity* jumper)
{
    CoTransform* hole = GetOwner()->GetTransform();
    if (hole == nullptr)
        return;
    // Starts at once, beside the queue, and holds its last pose so that the jumper does not fall
    // back to another one during the wait after landing.
    StartAnim(jumper, m_jumpInAnim, kJumpInLayer, true);
    Queue(jumper, new SleepAction(m_preJumpSleepDuration));
    RandomGenerator& random = GetGlobalRandomGenerator(0);
    // Each jumper gets its own landing point within one unit of the hole on x and z, so the party
    // does not end up in one spot.
    const float x = random.NextFloatRange(-1.0f, 1.0f);
    const float z = random.NextFloatRange(-1.0f, 1.0f);
    // The slide gets what remains of the animation after the sleep, so both end together: an
    // animation of 1.2 s and a sleep of 0.1 s leave 1.1 s. The animation has to be longer than the
    // sleep for this to be positive.
    const float time = ActionBodyHooks::Get().GetAnimationLength(m_jumpInAnim) - m_preJumpSleepDuration;
    Queue(jumper, new AlignAction(hole->GetWorldPosition() + vec3(x, 0.0f, z), jumper, time));
}

void CoTimehole::QueueJumpOut(Entity* jumper, u32 slot)
{
    CoTransform* hole = GetOwner()->GetTransform();
    CoTransform* transform = jumper->GetTransform();
    if (hole == nullptr || transform == nullptr)
        return;
    // kJumpOutLayer is index 7, which needs at least 8 layers. This must come before the animation
    // is started; a stack that is already larger is left as it is.
    if (CoSkeleton* skeleton = jumper->GetComponent<CoSkeleton>())
        if (BlendStack* stack = skeleton->GetRootBlendStack(); stack != nullptr && stack->GetLayerCount() <= 7)
            stack->ResizeLayers(8);
    StartAnim(jumper, m_jumpOutAnim, kJumpOutLayer, false);
    transform->SetWorldTransform(hole->GetWorldPosition(), hole->GetWorldRotation());
    // A jumper beyond the slots lands on the last one; with no slots it stays at the hole.
    if (!m_jumpOutSlots.IsEmpty())
    {
        // With 3 slots, jumpers 0, 1 and 2 get their own and jumper 4 is clamped to index 2. The
        // subtraction cannot wrap, as the array is known not to be empty here.
        const AlignSlotInfo& target = m_jumpOutSlots[slot < m_jumpOutSlots.Count() ? slot : m_jumpOutSlots.Count() - 1];
        const quat rotation = Euler::ToQuat(Euler(target.OffsetOri.x, target.OffsetOri.y, target.OffsetOri.z));
        // The jumper faces its slot's direction from the start, while the queued align action
        // carries it from the hole to the slot.
        transform->SetWorldRotation(rotation);
        if (m_preJumpOutAlignSleep > 0.0f)
            Queue(jumper, new SleepAction(m_preJumpOutAlignSleep));
        Queue(jumper, new AlignAction(rotation, target.OffsetPos, m_jumpOutDuration, jumper));
    }
    PlayAnimAction* land = new PlayAnimAction(m_jumpLandAnim, jumper, kLandLayer);
    // Set before queuing, because Queue deletes the action when the jumper has no queue to run it.
    // Being queued last puts the landing after the slide.
    land->SetBlendTimes(0.0f, 0.1f);
    Queue(jumper, land);
}

void CoTimehole::AlignToSlots::OnEnter()
{
    CoTimehole* hole = Hole();
    // The action belongs to this state rather than to the walkers' queues, so the state itself
    // waits for the whole group.
    HrAlignToPosAction* action = new HrAlignToPosAction(hole->m_alignSlots, hole->m_walkAnim);
    for (EntityRef& walker : hole->m_walkingEntities)
        if (Entity* entity = walker.Get())
            action->AddEntity(entity);
    AddAction(action);
}

void CoTimehole::AlignToSlots::Think(float dt)
{
    (void)dt;
    // Needs no check that the walkers have arrived: the think step comes only after the state's
    // own actions have ended.
    Hole()->ChangeTo(PlayCutscene::StaticType()->GetName());
}

void CoTimehole::PlayCutscene::OnEnter()
{
    CoTimehole* hole = Hole();
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* cutscene = manager != nullptr ? manager->CreateCutsceneRef(hole->m_cutsceneToPlay.GetWord(), true)
                                               : nullptr;
    if (cutscene == nullptr)
    {
        // Nothing would ever end the interaction: the party would stay held at the hole.
        hole->EndInteraction();
        return;
    }
    // The reference, the listener and the actors are all in place before the cutscene starts, so
    // that its end reaches OnCutsceneFinished and it does not start with unbound actors.
    hole->ref = cutscene;
    manager->AddListener(hole);
    if (Cutscene* instance = cutscene->instance)
    {
        // The shorter count bounds the loop, so neither array is read past its end. Entities that
        // have died since they were bound are skipped.
        const u32 pairs = hole->m_boundEntities.Count() < hole->m_actorNames.Count() ? hole->m_boundEntities.Count()
                                                                                     : hole->m_actorNames.Count();
        for (u32 i = 0; i < pairs; ++i)
            if (Entity* entity = hole->m_boundEntities[i].Get())
                instance->BindActor(entity, hole->m_actorNames[i]);
        instance->DisableAmbientMusic = hole->m_disableAmbientMusicInCutscene;
    }
    manager->StartCutsceneRef(cutscene);
}

void CoTimehole::TurnToTimehole::OnEnter()
{
    CoTimehole* hole = Hole();
    // Queues must exist before the turns are queued; without them Queue would delete every action
    // and the turn would be over at once. JumpInTimehole goes on using the same list and queues.
    hole->CollectJumpers(true);
    CoTransform* own = hole->GetOwner()->GetTransform();
    // With no turns queued the next tick finds all jumpers done and moves on, so the sequence does
    // not hang.
    if (own == nullptr)
        return;
    const vec3 target = own->GetWorldPosition();
    for (EntityRef& ref : hole->m_jumpers)
    {
        Entity* jumper = ref.Get();
        CoTransform* transform = jumper != nullptr ? jumper->GetTransform() : nullptr;
        if (transform == nullptr)
            continue;
        const quat facing = FaceHorizontally(transform->GetWorldPosition(), target, transform->GetWorldRotation());
        Queue(jumper, new AlignAction(facing, jumper, hole->m_turnDuration));
    }
}

void CoTimehole::TurnToTimehole::Tick(float dt)
{
    (void)dt;
    // The turns run on the jumpers' queues, not on this state, so their end has to be polled for
    // every tick.
    CoTimehole* hole = Hole();
    if (hole->AllJumpersDone())
        hole->ChangeTo(JumpInTimehole::StaticType()->GetName());
}

void CoTimehole::JumpInTimehole::OnEnter()
{
    // Reset on entry, so that a later jump does not start with the time and landing of the
    // previous one.
    m_time = 0.0f;
    m_landed = false;
    CoTimehole* hole = Hole();
    for (EntityRef& ref : hole->m_jumpers)
        if (Entity* jumper = ref.Get())
            hole->QueueJumpIn(jumper);
}

void CoTimehole::JumpInTimehole::Tick(float dt)
{
    CoTimehole* hole = Hole();
    if (!m_landed)
    {
        m_landed = hole->AllJumpersDone();
        // The tick that finds the landing adds no time. With the default wait of 1 s and ticks of
        // 0.25 s the interaction ends four ticks later.
        return;
    }
    m_time += dt;
    if (m_time >= hole->m_postJumpInSleepDuration)
        hole->EndInteraction();
}

void CoTimehole::JumpInTimehole::OnExit()
{
    CoTimehole* hole = Hole();
    // The queues are only needed for the jump. Removal and the entered message sit in the exit
    // step, so they happen however the state is left.
    hole->CollectJumpers(false);
    hole->Send<TimeholeEnteredMessage>();
}

void CoTimehole::JumpOutOfTimehole::OnEnter()
{
    m_time = 0.0f;
    m_out = false;
    CoTimehole* hole = Hole();
    // Collected afresh, as this route does not pass through TurnToTimehole.
    hole->CollectJumpers(true);
    CoTransform* own = hole->GetOwner()->GetTransform();
    for (EntityRef& ref : hole->m_jumpers)
    {
        Entity* jumper = ref.Get();
        if (jumper == nullptr)
            continue;
        // The party waits hidden at the hole, so it is already in place when it is shown again.
        if (CoTransform* transform = jumper->GetTransform(); transform != nullptr && own != nullptr)
            transform->SetWorldTransform(own->GetWorldPosition(), own->GetWorldRotation());
        SendBare<HideMessage>(jumper);
    }
}

void CoTimehole::JumpOutOfTimehole::Tick(float dt)
{
    CoTimehole* hole = Hole();
    if (m_out)
    {
        if (hole->AllJumpersDone())
        {
            // Reported before the interaction ends, while the hole is still in this state and
            // IsJumpingOut is still true.
            hole->Send<TimeholeExitedMessage>();
            hole->EndInteraction();
        }
        return;
    }
    m_time += dt;
    // A wait of zero or less lets the party out on the first tick; the default holds it back for 5
    // s.
    if (hole->m_preJumpOutSleep > 0.0f && m_time < hole->m_preJumpOutSleep)
        return;
    for (u32 i = 0; i < hole->m_jumpers.Count(); ++i)
        if (Entity* jumper = hole->m_jumpers[i].Get())
        {
            // i is the jumper's place in m_jumpers, so the player takes slot 0 and the companions
            // the slots after it.
            SendBare<UnhideMessage>(jumper);
            hole->QueueJumpOut(jumper, i);
        }
    m_out = true;
}

void CoTimehole::JumpOutOfTimehole::OnExit()
{
    CoTimehole* hole = Hole();
    hole->CollectJumpers(false);
    // Cleared so that the next interaction leads into the hole again.
    hole->m_jumpOut = false;
    // Covers leaving the state before the wait is over, when the party is still hidden. After a
    // full jump out the jumpers simply get the message a second time.
    for (EntityRef& ref : hole->m_jumpers)
        if (Entity* jumper = ref.Get())
            SendBare<UnhideMessage>(jumper);
}
