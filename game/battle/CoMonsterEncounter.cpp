/*
 * Runs a monster in the explored world: it watches for the player, pounces or gets bashed, starts
 * the arena battle and deals with the result. Idle looks for the player and begins an interaction;
 * OnInteractionBegun then picks Pounce for the monster's own attack or Attacked for the player's
 * bash. Both share one delayed battle start and then listen on the player entity for the result
 * message. A win removes the monster, while a loss or a battle that can't start leads to Truce,
 * whose remaining time is kept in the component so that it outlives a state change.
 */
#include "game/battle/CoMonsterEncounter.h"

#include "app/script/ScriptFunctionTable.h"
#include "audio/Audio.h"
#include "audio/CoVoice.h"
#include "audio/DialogSets.h"
#include "core/Log.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/GameMessages.h"
#include "game/battle/Battle.h"
#include "game/battle/CoMonsterSpawner.h"
#include "game/battle/MonsterEncounterTable.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/rules/QuillRules.h"
#include "input/camera/CameraShake.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/AlignAction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"

#include <lua.hpp>

// The parent types given here carry meaning: IsPassive and IsPouncing test with IsKindOf, so
// PassiveNoMove and Truce count as passive, and Attacked counts as pouncing.
QUILL_RTTI_DEFINE(EncounterBattleStartedMessage, Message, MemoryTag::Object, RTTICreate<EncounterBattleStartedMessage>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoMonsterEncounter, CoInteraction, MemoryTag::Object, RTTICreate<CoMonsterEncounter>,
                  &CoMonsterEncounter::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoMonsterEncounter::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoMonsterEncounter::Idle, CoMonsterEncounter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoMonsterEncounter::Idle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoMonsterEncounter::Passive, CoMonsterEncounter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoMonsterEncounter::Passive>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoMonsterEncounter::PassiveNoMove, CoMonsterEncounter::Passive, MemoryTag::Entity,
                  RTTICreate<CoMonsterEncounter::PassiveNoMove>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoMonsterEncounter::Truce, CoMonsterEncounter::PassiveNoMove, MemoryTag::Entity,
                  RTTICreate<CoMonsterEncounter::Truce>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoMonsterEncounter::Pounce, CoMonsterEncounter::BaseState, MemoryTag::Entity,
                  RTTICreate<CoMonsterEncounter::Pounce>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoMonsterEncounter::Attacked, CoMonsterEncounter::Pounce, MemoryTag::Entity,
                  RTTICreate<CoMonsterEncounter::Attacked>, nullptr, nullptr)

namespace
{
// These must match the class names registered above, as OnAttached creates the states from them
// and ChangeTo looks the states up by the same text. A name that isn't found makes ChangeTo do
// nothing.
const char* const kEncounterStates[] = {"CoMonsterEncounter::Idle",          "CoMonsterEncounter::Passive",
                                        "CoMonsterEncounter::PassiveNoMove", "CoMonsterEncounter::Truce",
                                        "CoMonsterEncounter::Pounce",        "CoMonsterEncounter::Attacked"};

Entity* LocalPlayer()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    return rules != nullptr ? rules->GetLocalPlayer() : nullptr;
}

// The costume the entity wears, by its outfit.
bool WearsCostume(Entity* entity, const char* costume)
{
    // An entity without an outfit gives false for whatever costume is asked, so false doesn't
    // prove that it wears something else. Idle::Tick therefore tests for the outfit separately.
    const CoOutfit* outfit = CoOutfit::Find(entity);
    return outfit != nullptr && std::strcmp(outfit->GetCostumeAlias().Text(), costume) == 0;
}

bool CurrentStateIsKindOf(const CoMonsterEncounter* monster, const RTTIType* type)
{
    const StateMachine* machine = monster->GetStateMachine();
    const LW::State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    return current != nullptr && RTTIType::IsKindOf(current->GetType(), type);
}

// Gathers the monsters of world 0 into an array of its own and then visits them, so the visitor
// works on a fixed list while it switches states. Monsters of other worlds aren't touched.
template <class Visit>
void ForEachMonsterOfWorld0(Visit visit)
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (world == nullptr)
        return;
    Array<Component*> monsters(MemoryTag::Gameplay);
    world->GetComponentsOfClass(CoMonsterEncounter::StaticType(), monsters);
    for (Component* component : monsters)
        visit(static_cast<CoMonsterEncounter*>(component));
}

// Takes effect only when called without arguments; with any argument it does nothing and raises no
// error. It gives no values back to Lua.
int ScriptDisableAllEncounters(lua_State* state)
{
    if (lua_gettop(state) == 0)
        CoMonsterEncounter::SetEncountersDisabled(true);
    return 0;
}

// The current stance of the entity's animated locomotion, or null.
Stance* CurrentStanceOf(Entity* entity)
{
    CoLocomotionAnimation* legs = entity != nullptr ? entity->GetComponent<CoLocomotionAnimation>() : nullptr;
    return legs != nullptr ? legs->GetCurrentStance() : nullptr;
}

const char* EntityName(Entity* entity)
{
    return entity != nullptr ? entity->GetName().Text() : "";
}
} // namespace

CoMonsterEncounter::CoMonsterEncounter()
    : m_combatProtos(MemoryTag::Gameplay),
      m_pailHitSound(Name::Intern("Characters/Exploration/Bucket_Impact", Name::KeepText))
{
    SetHUDAnimationName(Name::Intern("PailBash", Name::KeepText));
    SetAllowEnemy(true);
    SetKickOutDuringCutscene(false);
    SetCameraFraming(true);
    SetPailBashTarget(true);
}

void CoMonsterEncounter::DeclareAttributes(AttributeArray& list)
{
#define ENCOUNTER_AT(member) QUILL_MEMBER_POSITION(CoMonsterEncounter, member)
    list.Add(new ReferenceAttribute<Array<PrototypeRef>>("CombatProtos", false, ENCOUNTER_AT(m_combatProtos)));
    list.Add(new ReferenceAttribute<RsRef<AnimResource>>("PounceAnim", false, ENCOUNTER_AT(m_pounceAnim)));
    list.Add(new ReferenceAttribute<float>("PounceDistance", false, ENCOUNTER_AT(m_pounceDistance)));
    list.Add(
        new ReferenceAttribute<RsRef<DialogSets>>("PounceLineResource", false, ENCOUNTER_AT(m_pounceLineResource)));
    list.Add(new ReferenceAttribute<Name>("PounceLineSetName", false, ENCOUNTER_AT(m_pounceLineSetName)));
    list.Add(new ReferenceAttribute<RsRef<MonsterEncounterTable>>("MonsterEncounterTable", false,
                                                                  ENCOUNTER_AT(m_encounterTable)));
#undef ENCOUNTER_AT
}

void CoMonsterEncounter::OnAttached()
{
    // The states are added before GoIdle, which could not find its target otherwise. A state the
    // machine already has is kept, so attaching again adds no duplicates, and a class that can't
    // be created is skipped.
    StateMachine* machine = GetOrCreateStateMachine();
    for (const char* name : kEncounterStates)
    {
        const Name className = Name::Intern(name);
        if (machine->FindState(className) == nullptr)
            if (LW::State* state = StateMachine::CreateState(className))
                machine->AddState(state);
    }
    GoIdle();
}

// Common path of the state changes below. It does nothing when the state is unknown, already
// current or the machine is locked, so callers can't take for granted that the change took place.
// Asking for the current state again runs neither its exit nor its entry.
void CoMonsterEncounter::ChangeTo(const char* stateName)
{
    StateMachine* machine = GetStateMachine();
    LW::State* target = machine != nullptr ? machine->FindState(Name::Intern(stateName)) : nullptr;
    if (target == nullptr || machine->GetCurrentState() == target || machine->IsLocked())
        return;
    // An earlier pending switch and the timed reevaluation are called off first, so that they
    // don't override the state chosen here.
    machine->SetSwitchPending(false);
    machine->SetTimedReevaluation(false);
    machine->ChangeState(target);
}

void CoMonsterEncounter::GoIdle()
{
    ChangeTo("CoMonsterEncounter::Idle");
}
void CoMonsterEncounter::GoPassive()
{
    ChangeTo("CoMonsterEncounter::Passive");
}
void CoMonsterEncounter::GoPassiveNoMove()
{
    ChangeTo("CoMonsterEncounter::PassiveNoMove");
}
void CoMonsterEncounter::GoPounce()
{
    ChangeTo("CoMonsterEncounter::Pounce");
}
void CoMonsterEncounter::GoAttacked()
{
    ChangeTo("CoMonsterEncounter::Attacked");
}
void CoMonsterEncounter::GoTruce()
{
    ChangeTo("CoMonsterEncounter::Truce");
}

// Also true while the monster is in Attacked, which derives from Pounce.
bool CoMonsterEncounter::IsPouncing() const
{
    return CurrentStateIsKindOf(this, Pounce::StaticType());
}

// Covers Truce as well, through PassiveNoMove. EndAllPassive thus reaches monsters in a truce too,
// but their remaining time makes Idle::Tick send them back to it.
bool CoMonsterEncounter::IsPassive() const
{
    return CurrentStateIsKindOf(this, Passive::StaticType());
}

bool CoMonsterEncounter::IsIdle() const
{
    return CurrentStateIsKindOf(this, Idle::StaticType());
}

bool CoMonsterEncounter::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    // Anything but a bash is refused, so a player can't start an ordinary interaction with a
    // monster.
    if (!forBash || !CoInteraction::CanInteract(candidate, distanceSquared, forBash))
        return false;
    // A monster that is already pouncing, bashed, held passive or in a truce can't be bashed;
    // otherwise a second interaction could restart the battle sequence.
    if (IsPouncing() || IsPassive())
        return false;
    // The costume keeps the peace both ways: Idle::Tick doesn't notice a player wearing it, and
    // here that player can't bash. Candidates without a player controller aren't tested for it.
    return !(CoControllerQuillPlayer::Find(candidate) != nullptr && WearsCostume(candidate, "Costume_FlossRobot"));
}

void CoMonsterEncounter::OnInteractionBegun()
{
    // The flag tells who began the interaction. Idle::Tick sets it just before making the player
    // the interactor; an interaction begun without it is the player's bash. It is consumed here,
    // so a later bash isn't mistaken for a pounce.
    if (m_pouncePending)
    {
        m_pouncePending = false;
        GoPounce();
    }
    else
        GoAttacked();
}

void CoMonsterEncounter::SetWalking(bool walking)
{
    if (CoWaypointWalking* walker = GetOwner() != nullptr ? GetOwner()->GetComponent<CoWaypointWalking>() : nullptr)
        CoWaypointWalking::SetStopped(walker, !walking);
}

bool CoMonsterEncounter::Notices(Entity* player)
{
    CoTransform* mine = GetTransform(this);
    CoTransform* theirs = player != nullptr ? player->GetTransform() : nullptr;
    if (mine == nullptr || theirs == nullptr)
        return false;
    const vec3 p = theirs->GetWorldPosition();
    const vec3 m = mine->GetWorldPosition();
    // Height has its own limit and stays out of the distance test below. The negated comparison
    // also turns away a NaN, and a difference of exactly the limit.
    if (!(std::fabs(p.y - m.y) < kNoticeHeight))
        return false;
    const float dx = p.x - m.x;
    const float dz = p.z - m.z;
    // Compares squares, which needs no root. With a pounce distance of 5, an offset of (3, 3.9)
    // gives 24.21 < 25 and passes, while (3, 4) gives 25 and doesn't.
    if (!(dx * dx + dz * dz < m_pounceDistance * m_pounceDistance))
        return false;
    // Below 90 degrees between the monster's facing (its rotation applied to +z) and the way to
    // the player.
    const vec3 forward = quat::Rotate(mine->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
    // Just the sign of the dot product matters, so the way needs no normalizing. A player exactly
    // to the side gives 0 and isn't noticed.
    const vec3 toPlayer = p - m;
    return forward.x * toPlayer.x + forward.y * toPlayer.y + forward.z * toPlayer.z > 0.0f;
}

// Starts the battle from the encounter table when one is set, else from the monster's own
// prototypes. False means that the table gave no battle and that OnNoBattle has already moved the
// monster toward its truce, so the caller must not wait for a result. freeHit is true when the
// player bashed first.
bool CoMonsterEncounter::StartEncounterBattle(bool freeHit)
{
    // A battle takes up to three enemies. Slots that aren't filled stay null, and prototypes
    // beyond the third are ignored.
    RTTIPrototype* enemies[3] = {};
    if (m_encounterTable.IsValid())
    {
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::MonsterEncounterTable);
        const auto* table =
            rows != nullptr
                ? static_cast<const MonsterEncounterTable*>(rows->AcquireBlocking(m_encounterTable.GetRow(), type))
                : nullptr;
        const MonsterEncounterEntry* entry = table != nullptr ? table->PickEntry() : nullptr;
        Array<PrototypeRef> prototypes(MemoryTag::Gameplay);
        const bool resolved = entry != nullptr && entry->ResolvePrototypes(prototypes);
        if (resolved)
        {
            for (u32 i = 0; i < 3 && i < prototypes.Count(); ++i)
                enemies[i] = prototypes[i].Get();
            // The entry belongs to the table row, so the battle has to be started before the row
            // is released below.
            Battle::Start(entry->RewardAlias, enemies[0], enemies[1], enemies[2], freeHit);
        }
        // Balances AcquireBlocking on both the resolved and the failed path; neither table nor
        // entry may be used after it.
        if (rows != nullptr)
            rows->Release(m_encounterTable.GetRow(), type);
        if (!resolved)
        {
            // The name hook is optional and may itself return null, in which case the log shows a
            // question mark.
            const char* (*tableName)(u32) = RsHandle::GetHooks().getName;
            const char* name = tableName != nullptr ? tableName(m_encounterTable.GetWord()) : nullptr;
            Log::Get().Printf(kLogGame, kLogWarning, "monster %s: encounter table \"%s\" gives no battle",
                              EntityName(GetOwner()), name != nullptr ? name : "?");
            OnNoBattle();
        }
        return resolved;
    }
    for (u32 i = 0; i < 3 && i < m_combatProtos.Count(); ++i)
        enemies[i] = m_combatProtos[i].Get();
    // Without a table there is no reward alias to pass, so the battle gets an empty name.
    Battle::Start(Name(), enemies[0], enemies[1], enemies[2], freeHit);
    return true;
}

void CoMonsterEncounter::OnBattleResult(bool won)
{
    Entity* owner = GetOwner();
    if (!won)
    {
        // Set before the change, because Truce counts this time down and Idle::Tick resumes the
        // truce from it if the monster gets back to Idle early.
        m_truceTime = kTruceSeconds;
        GoTruce();
        return;
    }
    // A spawned monster's spawner makes the next one; a placed monster stays gone in this save.
    Entity* spawnerEntity = m_spawner.Get();
    // The spawner is held by reference and can be gone by now. The monster is then treated like a
    // placed one and its removal is recorded with the rules.
    if (CoMonsterSpawner* spawner =
            spawnerEntity != nullptr ? spawnerEntity->GetComponent<CoMonsterSpawner>() : nullptr)
        spawner->OnMonsterDefeated();
    else if (QuillRules* rules = QuillRules::GetCurrentQuill())
        rules->RecordDestroyedPlacement(owner);
    // An owner already on its way out isn't destroyed a second time.
    if (owner != nullptr && !owner->IsDestroyPending())
    {
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: monster %s defeated and removed", owner->GetName().Text());
        owner->Destroy();
    }
}

void CoMonsterEncounter::OnNoBattle()
{
    // Without this the player would stay held in the interaction and the monster in its pounce.
    if (IsInteracting())
        EndInteraction();
    m_truceTime = kTruceSeconds;
    GoTruce();
}

void CoMonsterEncounter::MakeAllPassive(bool interaction)
{
    ForEachMonsterOfWorld0(
        [interaction](CoMonsterEncounter* monster)
        {
            // Limited to idle monsters, so a pounce, a bash or a truce under way runs on
            // undisturbed. PassiveNoMove stops the walking on entry, which Passive isn't made to
            // do here.
            if (monster->IsIdle())
            {
                if (interaction)
                    monster->GoPassive();
                else
                    monster->GoPassiveNoMove();
            }
        });
}

void CoMonsterEncounter::EndAllPassive()
{
    ForEachMonsterOfWorld0(
        [](CoMonsterEncounter* monster)
        {
            if (monster->IsPassive())
                monster->GoIdle();
        });
}

void CoMonsterEncounter::RegisterScriptFunctions()
{
    // Guards against appending the same function to the script library twice when registration is
    // called again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Debug, "DisableAllEncounters", &ScriptDisableAllEncounters);
}

void CoMonsterEncounter::Idle::OnEnter()
{
    // Pounce and Attacked stop the walker and don't start it again on exit, so the return to Idle
    // has to do it.
    Monster()->SetWalking(true);
}

// The tests run from the monster's own state to the player's, and the position test comes last.
// The first one that fails ends the tick, and all are made again on the next.
void CoMonsterEncounter::Idle::Tick(float dt)
{
    CoMonsterEncounter* monster = Monster();
    // A truce cut short by another state still has time left, so it is taken up again before the
    // monster may look for the player.
    if (monster->m_truceTime > 0.0f)
    {
        monster->GoTruce();
        StateMachine* machine = monster->GetStateMachine();
        // Ticks the truce with this frame's dt so that the frame isn't lost. The type is checked
        // because ChangeTo may have refused the switch, and ticking the current state would then
        // call Idle::Tick again without end.
        if (machine != nullptr && machine->GetCurrentState() != nullptr &&
            machine->GetCurrentState()->GetType() == Truce::StaticType())
            machine->GetCurrentState()->Tick(dt);
        return;
    }
    Entity* player = LocalPlayer();
    if (player == nullptr)
        return;
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player))
    {
        // A player without an outfit is never noticed.
        if (CoOutfit::Find(player) == nullptr)
            return;
        if (WearsCostume(player, "Costume_FlossRobot"))
            return;
        // Unlike the costume above, this one hides the player only while its power is active.
        if (WearsCostume(player, "Costume_Ghost") && controller->IsCostumePowerActive())
            return;
    }
    const CutsceneManager* cutscenes = CutsceneManager::Get();
    if ((cutscenes != nullptr && cutscenes->IsCutsceneActive()) || s_encountersDisabled)
        return;
    // A player who is already busy with another interaction isn't pulled out of it.
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player))
        if (controller->GetInteractor() != nullptr)
            return;
    if (!monster->Notices(player))
        return;
    // The flag must be set before SetInteractor, since OnInteractionBegun reads it to choose the
    // pounce; in the other order the monster would act as if it had been bashed.
    monster->m_pouncePending = true;
    monster->SetInteractor(player);
}

void CoMonsterEncounter::PassiveNoMove::OnEnter()
{
    Monster()->SetWalking(false);
}

void CoMonsterEncounter::PassiveNoMove::OnExit()
{
    // Truce inherits this entry and exit, so the monster stands still through a truce and walks
    // again after it.
    Monster()->SetWalking(true);
}

void CoMonsterEncounter::Truce::Tick(float dt)
{
    CoMonsterEncounter* monster = Monster();
    // The time ends at exactly 0 and not below. With 0.02 s left and a dt of 0.033 s the else
    // branch clears it before GoIdle, as Idle::Tick would send the monster straight back for any
    // time above 0.
    if (dt < monster->m_truceTime)
        monster->m_truceTime -= dt;
    else
    {
        monster->m_truceTime = 0.0f;
        monster->GoIdle();
    }
}

// Resets what one run of the sequence uses. The state object stays in the machine and is entered
// again for later encounters, so a leftover m_battleStarted would keep the next battle from
// starting.
void CoMonsterEncounter::Pounce::Begin(bool pounced)
{
    m_player.Release();
    m_battleTimer = kBattleDelay;
    m_battleStarted = false;
    m_pounced = pounced;
    Monster()->SetWalking(false);
}

void CoMonsterEncounter::Pounce::OnEnter()
{
    Begin(true);
    // The turn toward the player: the monster faces along the horizontal way to it.
    CoMonsterEncounter* monster = Monster();
    Entity* interactor = monster->GetInteractor();
    CoTransform* mine = GetTransform(monster);
    if (interactor != nullptr && interactor->GetTransform() != nullptr && mine != nullptr)
    {
        vec3 way = interactor->GetTransform()->GetWorldPosition() - mine->GetWorldPosition();
        const float length = std::sqrt(way.x * way.x + way.y * way.y + way.z * way.z);
        // Monster and player at practically the same point give no direction; a fixed one stands
        // in, so nothing is divided by zero.
        way = length < 0.00001f ? vec3(0.0f, 0.0f, -1.0f) : way * (1.0f / length);
        AddAction(new AlignAction(quat::FromDirection(way, vec3(0.0f, 1.0f, 0.0f)), monster->GetOwner(), kTurnTime));
    }
    if (monster->m_pounceAnim.IsValid())
        AddAction(new PlayAnimAction(monster->m_pounceAnim, monster->GetOwner(), kMonsterAnimLayer));
    // The line needs both its resource and its set name, and a monster without a voice pounces
    // silently.
    if (monster->m_pounceLineResource.IsValid() && !monster->m_pounceLineSetName.IsEmpty())
        if (CoVoice* voice = CoVoice::Find(monster->GetOwner()))
            (void)voice->PlayDialogSet(monster->m_pounceLineResource, monster->m_pounceLineSetName);
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: monster %s pounces", EntityName(monster->GetOwner()));
}

// Waits out the delay and starts the battle once. The timer goes on falling afterwards, so
// m_battleStarted is what prevents a second start while the state waits for the result.
void CoMonsterEncounter::Pounce::Tick(float dt)
{
    m_battleTimer -= dt;
    if (!(m_battleTimer < 0.0f) || m_battleStarted)
        return;
    m_battleStarted = true;
    CoMonsterEncounter* monster = Monster();
    Entity* owner = monster->GetOwner();
    if (owner != nullptr)
    {
        // Tells the monster's own entity, with itself as the sender, that its battle is about to
        // start. This happens before the start is tried, so the message also goes out when the
        // table then gives no battle.
        EncounterBattleStartedMessage* message = new EncounterBattleStartedMessage();
        message->SetSender(owner);
        Message::Deliver(message, *owner);
    }
    if (CoVoice* voice = CoVoice::Find(owner))
        voice->StopSpeaking(true);
    // A bash, with m_pounced false, gives the player the free hit; a pounce doesn't. After a
    // failure the state may already have been left, and a listener added then would miss the
    // removal in OnExit.
    if (!monster->StartEncounterBattle(!m_pounced))
        return; // the truce took over; no result will come
    if (Entity* player = LocalPlayer())
    {
        // Remembers which entity was registered with, so that OnExit removes the listener from
        // that one even if the local player has changed by then.
        EntityRef::FromObject(player, m_player);
        player->AddMessageListener(this);
    }
}

void CoMonsterEncounter::Pounce::OnMessageReceived(Message& message)
{
    if (!RTTIType::IsKindOf(message.GetType(), BattleResultMessage::StaticType()))
        return;
    // Handling the result can leave this state or destroy the monster, so nothing of the state is
    // used after this call.
    Monster()->OnBattleResult(static_cast<BattleResultMessage&>(message).Won);
}

void CoMonsterEncounter::Pounce::OnExit()
{
    // The reference is empty when the battle never started or the player entity is gone; there is
    // nothing to unregister then.
    if (Entity* player = m_player.Get())
        player->RemoveMessageListener(this);
    m_player.Release();
    CoMonsterEncounter* monster = Monster();
    // OnNoBattle may have ended the interaction already, hence the test. On the other ways out
    // this is what frees the player.
    if (monster->IsInteracting())
        monster->EndInteraction();
}

void CoMonsterEncounter::Attacked::OnEnter()
{
    // Calls Begin directly and not Pounce::OnEnter, so a bashed monster neither turns to the
    // player nor plays its pounce animation and line.
    Begin(false);
    CoMonsterEncounter* monster = Monster();
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* owner = monster->GetOwner();
    // A monster adds to the bash count once by its name: bashing the same one again after a truce
    // leaves the count alone, and so does another monster of the same name.
    if (rules != nullptr && owner != nullptr && rules->GetBashedMonsterNames().Find(owner->GetName()) < 0)
    {
        rules->SetMonsterBashCount(rules->GetMonsterBashCount() + 1, true);
        rules->GetBashedMonsterNames().Add(owner->GetName());
    }
    m_hitTimer = kHitReactionDelay;
    m_hitReactionShown = false;
    // The player swings the pail: its stance's attack on the controller's current state.
    Entity* player = monster->GetInteractor();
    if (Stance* stance = CurrentStanceOf(player))
    {
        const AnimRef swing = stance->GetAttackAnim();
        CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
        StateMachine* machine = controller != nullptr ? controller->GetStateMachine() : nullptr;
        // The swing is added to the player's state, not to this one, because it animates the
        // player. The cast is needed as actions can be added to a ComponentState but the machine
        // hands out the plain state type; if it fails, the swing is left out.
        auto* state = machine != nullptr ? dynamic_cast<ComponentState*>(machine->GetCurrentState()) : nullptr;
        if (swing.IsValid() && state != nullptr)
            state->AddAction(new PlayAnimAction(swing, player, kPlayerSwingLayer));
    }
    if (CoVoice* voice = CoVoice::Find(owner))
        (void)voice->PlayDialogType(Name::Intern("DT_PailBash", Name::KeepText));
    if (CoTransform* transform = GetTransform(monster))
        (void)Audio::PlaySound3D(monster->m_pailHitSound, -1, transform->GetWorldPosition(), false, nullptr);
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: monster %s bashed", EntityName(owner));
}

void CoMonsterEncounter::Attacked::Tick(float dt)
{
    // The flinch and the rumble wait for this delay, counted from the start of the swing, and
    // m_hitReactionShown keeps them to one time.
    m_hitTimer -= dt;
    if (!m_hitReactionShown && m_hitTimer < 0.0f)
    {
        m_hitReactionShown = true;
        CoMonsterEncounter* monster = Monster();
        if (Stance* stance = CurrentStanceOf(monster->GetOwner()))
            if (stance->FlinchAnims[kDIRECTION_Forward].IsValid())
                AddAction(new PlayAnimAction(stance->FlinchAnims[kDIRECTION_Forward], monster->GetOwner(),
                                             kMonsterAnimLayer));
        RumbleData rumble;
        rumble.Duration = 0.2f;
        rumble.LowFrequencyStrength = 0.8f;
        rumble.HighFrequencyStrength = 0.2f;
        rumble.Priority = 0.5f;
        // The rumble goes to the interactor, the one who swung the pail, and not to the monster.
        RumbleData::Play(monster->GetInteractor(), rumble);
    }
    // The shared countdown comes last, because it can start the battle or leave this state; a hit
    // reaction due in the same tick has then already been shown.
    Pounce::Tick(dt);
}
