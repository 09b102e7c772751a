/*
 * Runs a visit to a trick-or-treat door as a small state machine on top of CoInteraction. A
 * request that passes the costume check begins the interaction, which enters PlayCutscene or,
 * before trick-or-treating time, PreTrickOrTreat. PlayCutscene lines the party up and starts a
 * random cutscene, and the inherited ref stays set for as long as that cutscene runs.
 * OnCutsceneFinished clears ref, the state's tick takes the null as the end and calls EndVisit,
 * and m_done carries the report and the fade-in over to a later component tick. StartBattle stands
 * apart from this path and is called from outside.
 */
#include "game/world/CoTrickOrTreat.h"

#include "app/GameApp.h"
#include "audio/DialogSets.h"
#include "audio/PlayDialogSetAction.h"
#include "core/Random.h"
#include "cutscene/Cutscene.h"
#include "game/battle/Battle.h"
#include "game/battle/MonsterEncounterTable.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoOutfit.h"
#include "game/rules/QuillRules.h"
#include "game/world/WorldObjectStates.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/ContainerAttributes.h"
#include "render/PostProcess.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/RsBuiltinTypes.h"
#include "sim/AlignAction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

QUILL_RTTI_DEFINE(DoneTrickOrTreatMessage, Message, MemoryTag::Object, RTTICreate<DoneTrickOrTreatMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoTrickOrTreat, CoInteraction, MemoryTag::Object, RTTICreate<CoTrickOrTreat>,
                  &CoTrickOrTreat::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoTrickOrTreat::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTrickOrTreat::Idle, CoTrickOrTreat::BaseState, MemoryTag::Entity, RTTICreate<CoTrickOrTreat::Idle>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTrickOrTreat::PlayCutscene, CoTrickOrTreat::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTrickOrTreat::PlayCutscene>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTrickOrTreat::PreTrickOrTreat, CoTrickOrTreat::BaseState, MemoryTag::Entity,
                  RTTICreate<CoTrickOrTreat::PreTrickOrTreat>, nullptr, nullptr)

namespace
{
// ChangeTo is given these same strings, so a renamed state has to be changed here and at its
// ChangeTo calls.
const char* const kDoorStates[] = {"CoTrickOrTreat::Idle", "CoTrickOrTreat::PlayCutscene",
                                   "CoTrickOrTreat::PreTrickOrTreat"};

constexpr float kAlignTime = 0.2f;
// Negative because the fade level runs down from 1 to 0.
constexpr float kFadeInRate = -2.0f;
constexpr float kFadeInDelay = 0.1f;

// Party member i while the rules bound the party; null when absent.
template <class Visit>
void ForEachCompanion(Visit visit)
{
    // Without current rules no member is visited, so a caller sees the same as with an empty
    // party.
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    for (u32 i = 0; i < rules->GetCompanionCount(); ++i)
        if (Entity* member = rules->FindCompanionEntity(s32(i)))
            visit(member);
}

// The state an action can be queued on; null when the component, its state machine or a current
// state is missing, and callers then skip that character.
ComponentState* CurrentState(Component* component)
{
    StateMachine* machine = component != nullptr ? component->GetStateMachine() : nullptr;
    return machine != nullptr ? static_cast<ComponentState*>(machine->GetCurrentState()) : nullptr;
}
} // namespace

CoTrickOrTreat::CoTrickOrTreat()
{
    // The visit itself plays a cutscene, so being in one must not throw the interactor out of the
    // interaction.
    SetKickOutDuringCutscene(false);
    SetCameraFraming(true);
}

CoTrickOrTreat::~CoTrickOrTreat()
{
    // Covers a door destroyed while its cutscene still runs without having been detached.
    // OnDetached nulls ref, so the listener is not removed a second time here.
    if (ref != nullptr)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
}

void CoTrickOrTreat::DeclareAttributes(AttributeArray& list)
{
// The strings are the names the settings are declared under and stay as they are when a member is
// renamed. m_standPoint is not declared, so it keeps the value from the header.
#define DOOR_AT(member) QUILL_MEMBER_POSITION(CoTrickOrTreat, member)
    using PhysicsAttributes::AddMember;
    AddMember<Array<RsRef<Cutscene>>>(list, "TrickOrTreatCutscenes", DOOR_AT(m_cutscenes));
    AddMember<bool>(list, "bPerformOutfitCheck", DOOR_AT(m_outfitCheck));
    AddMember<Name>(list, "DoorActorName", DOOR_AT(m_doorActorName));
    AddMember<RsRef<MonsterEncounterTable>>(list, "MonsterEncounterTable", DOOR_AT(m_encounterTable));
    AddMember<bool>(list, "PreTrickOrTreat", DOOR_AT(m_preTrickOrTreat),
                    "Is interactiong before it's time to trick or treat?");
    AddMember<RsRef<DialogSets>>(list, "PreTrickOrTreatDialogSet", DOOR_AT(m_preDialogSet),
                                 "DialogSets resource for pre trick-or-treat dialog");
    AddMember<Name>(list, "PreTrickOrTreatSetName", DOOR_AT(m_preSetName), "The pre trick-or-treat set");
    AddMember<Name>(list, "HideNonActorsOfType", DOOR_AT(m_hideNonActorsOfType));
#undef DOOR_AT
}

bool CoTrickOrTreat::StartBattleAt(Entity* door)
{
    // A null entity and an entity without this component both give false, as does a battle that
    // could not start.
    CoTrickOrTreat* component = door != nullptr ? door->GetComponent<CoTrickOrTreat>() : nullptr;
    return component != nullptr && component->StartBattle();
}

void CoTrickOrTreat::OnAttached()
{
    // The states have to be on the machine before it can be forced into Idle.
    WorldObjectStates::Ensure(*this, kDoorStates);
    ChangeTo("CoTrickOrTreat::Idle");
}

void CoTrickOrTreat::OnDetached()
{
    // ref is non-null only between StartCutscene and the end of the visit, so it also tells
    // whether the door is registered as a listener.
    if (ref != nullptr)
    {
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
        ref = nullptr;
    }
    CoInteraction::OnDetached();
}

void CoTrickOrTreat::ChangeTo(const char* stateName)
{
    WorldObjectStates::Force(*this, Name::Intern(stateName));
}

bool CoTrickOrTreat::IsIn(const RTTIType* stateType) const
{
    return WorldObjectStates::IsIn(*this, stateType);
}

void CoTrickOrTreat::Tick(float dt)
{
    (void)dt;
    if (!m_done)
        return;
    // Cleared before the message goes out, so a handler that leads back into Tick does not report
    // the same visit twice.
    m_done = false;
    if (Entity* owner = GetOwner())
    {
        DoneTrickOrTreatMessage* message = new DoneTrickOrTreatMessage();
        message->SetSender(owner);
        Message::Deliver(message, *owner);
    }
    // From black back to the picture, 0.5 s after the hold.
    if (PostProcess* post = PostProcess::Get())
    {
        post->SetFadeout(false);
        post->StartFade(1.0f, 0.0f, kFadeInRate, kFadeInDelay);
    }
}

bool CoTrickOrTreat::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    // A door is only ever used by a plain interaction, which is why the base class is asked with
    // false below.
    if (forBash)
        return false;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // The accomplishment is looked up by entity name, so doors that share a name are done
    // together. Without rules nothing counts as done and the base class decides.
    if (rules != nullptr && GetOwner() != nullptr && rules->HasQuestAccomplishment(GetOwner()->GetName()))
        return false;
    return CoInteraction::CanInteract(candidate, distanceSquared, false);
}

bool CoTrickOrTreat::PassesOutfitCheck(Entity* interactor)
{
    // Only an entity with the player controller can pass, whatever it wears.
    if (CoControllerQuillPlayer::Find(interactor) == nullptr)
        return false;
    const CoOutfit* outfit = CoOutfit::Find(interactor);
    if (outfit == nullptr || outfit->GetCostumeAlias().IsEmpty())
        return false;
    // The visitor cannot stop the walk early, so the flag starts true and one bare member turns it
    // false for good. With two companions, one in costume and one with an empty alias, the result
    // is false; with no companions the interactor's costume is enough.
    bool dressed = true;
    ForEachCompanion([&dressed](Entity* member) {
        const CoOutfit* costume = CoOutfit::Find(member);
        if (costume == nullptr || costume->GetCostumeAlias().IsEmpty())
            dressed = false;
    });
    return dressed;
}

void CoTrickOrTreat::OnInteractionRequested()
{
    // A failed check leaves the interaction unbegun, so no state changes and the door can be tried
    // again.
    if (m_outfitCheck && !PassesOutfitCheck(GetInteractor()))
        return;
    BeginInteraction();
}

void CoTrickOrTreat::OnInteractionBegun()
{
    ChangeTo(m_preTrickOrTreat ? "CoTrickOrTreat::PreTrickOrTreat" : "CoTrickOrTreat::PlayCutscene");
}

void CoTrickOrTreat::OnCutsceneFinished()
{
    GameApp::KillCurrentFrameOfApp();
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RemoveListener(this);
    // ref must be null before the machine updates, since PlayCutscene::Tick recognises the end by
    // it.
    ref = nullptr;
    // Runs before the machine update on purpose of order: it can only send a report that was
    // already pending. When the update below reaches EndVisit, m_done is set after this call and
    // waits for the next tick.
    Tick(0.0f);
    if (StateMachine* machine = GetStateMachine())
        machine->Update(0.0f);
}

void CoTrickOrTreat::LineUp()
{
    CoTransform* door = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr;
    if (door == nullptr)
        return;
    // Half a turn from the door's own heading makes the visitors look at it: a door with a yaw of
    // 30 degrees gives 210. Pitch and roll are taken over unchanged.
    Euler angles = quat::ToEuler(door->GetWorldRotation());
    angles.y += 180.0f;
    const quat facing = Euler::ToQuat(angles);
    // The stand point is in the door's frame, so it is rotated before it is added. An unrotated
    // door at (10, 0, 5) puts the player at (10.729, 0, 5.511).
    const vec3 stand = door->GetWorldPosition() + quat::Rotate(door->GetWorldRotation(), m_standPoint);
    Entity* interactor = GetInteractor();
    if (ComponentState* state = CurrentState(CoControllerQuillPlayer::Find(interactor)))
        state->AddAction(new AlignAction(facing, stand, kAlignTime, interactor));
    // Companions turn to the same facing but keep the position they have now; only the interactor
    // is moved to the stand point.
    ForEachCompanion([&facing](Entity* member) {
        CoTransform* transform = member->GetTransform();
        if (ComponentState* state = transform != nullptr ? CurrentState(member->GetComponent<CoControllerAI>()) : nullptr)
            state->AddAction(new AlignAction(facing, transform->GetWorldPosition(), kAlignTime, member));
    });
}

bool CoTrickOrTreat::StartCutscene()
{
    CutsceneManager* manager = CutsceneManager::Get();
    Entity* owner = GetOwner();
    CoTransform* door = owner != nullptr ? owner->GetTransform() : nullptr;
    // No cutscenes, or a picked one that names nothing: nothing to play (and no division by
    // an empty list).
    if (manager == nullptr || door == nullptr || m_cutscenes.IsEmpty())
        return false;
    // The remainder keeps the index inside the list: a draw of 7 with 3 cutscenes picks index 1.
    // The list must not be empty here, which the check above ensures.
    const u32 index = GetGlobalRandomGenerator(0).NextUInt32() % m_cutscenes.Count();
    const RsRef<Cutscene>& picked = m_cutscenes[index];
    CutsceneRef* cutscene = picked.IsValid() ? manager->CreateCutsceneRef(picked.GetWord(), true) : nullptr;
    if (cutscene == nullptr)
        return false;
    // From here a non-null ref means that the visit's cutscene is running.
    ref = cutscene;
    // Origin, actors and hidden types are set before StartCutsceneRef, so the cutscene starts at
    // the door with its cast in place.
    if (Cutscene* instance = cutscene->instance)
    {
        instance->SetOriginRotation(quat::ToEuler(door->GetWorldRotation()));
        instance->SetOriginPosition(door->GetWorldPosition());
        if (!m_hideNonActorsOfType.IsEmpty())
            instance->nonActorTypes.Add(m_hideNonActorsOfType);
        // The door either plays a named role or, without one, has its prototype name added to the
        // non-actor types beside the configured type.
        if (m_doorActorName.IsEmpty())
            instance->nonActorTypes.Add(owner->GetPrototypeName());
        else
            instance->BindActor(owner, m_doorActorName);
        instance->CutsceneMode = true;
    }
    manager->StartCutsceneRef(cutscene);
    manager->AddListener(this);
    return true;
}

bool CoTrickOrTreat::StartBattle()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // Every failure on the way to Battle::Start returns false with no battle begun: no table set,
    // no resource manager, no table delivered, no entry picked or prototypes that do not resolve.
    if (!m_encounterTable.IsValid() || rows == nullptr)
        return false;
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::MonsterEncounterTable);
    const auto* table = static_cast<const MonsterEncounterTable*>(
        rows->Request(m_encounterTable.GetRow(), type, 1000, false, false, false));
    const MonsterEncounterEntry* entry = table != nullptr ? table->PickEntry() : nullptr;
    Array<PrototypeRef> prototypes(MemoryTag::Gameplay);
    if (entry == nullptr || !entry->ResolvePrototypes(prototypes))
        return false;
    // Battle::Start takes three enemies. Two prototypes leave the last slot null, and of five only
    // the first three are used.
    RTTIPrototype* enemies[3] = {};
    for (u32 i = 0; i < 3 && i < prototypes.Count(); ++i)
        enemies[i] = prototypes[i].Get();
    Battle::Start(entry->RewardAlias, enemies[0], enemies[1], enemies[2], false);
    return true;
}

void CoTrickOrTreat::PlayCutscene::OnEnter()
{
    // Reset on each entry, so a second visit starts its own cutscene.
    m_started = false;
    Door()->LineUp();
}

void CoTrickOrTreat::PlayCutscene::Think(float dt)
{
    (void)dt;
    if (m_started)
        return;
    // Set before the start is tried, so the cutscene is attempted once per entry. Tick also needs
    // it, because ref is null before the start as well as after the end.
    m_started = true;
    // A door with nothing to play ends the visit as if its cutscene had ended at once.
    if (!Door()->StartCutscene())
        Door()->EndVisit();
}

void CoTrickOrTreat::PlayCutscene::Tick(float dt)
{
    (void)dt;
    if (m_started && Door()->ref == nullptr)
        Door()->EndVisit();
}

void CoTrickOrTreat::EndVisit()
{
    // Reached from Think when nothing could be played and from Tick when the cutscene is over.
    // PreTrickOrTreat does not come through here, so its dialogue brings neither the message nor
    // the fade.
    ref = nullptr;
    EndInteraction();
    m_done = true;
    ChangeTo("CoTrickOrTreat::Idle");
}

void CoTrickOrTreat::PreTrickOrTreat::OnEnter()
{
    CoTrickOrTreat* door = Door();
    // The dialogue plays on the door's entity, and the action belongs to this state, whose Think
    // then closes the visit.
    AddAction(new PlayDialogSetAction(door->GetOwner(), door->m_preDialogSet, door->m_preSetName));
}

void CoTrickOrTreat::PreTrickOrTreat::Think(float dt)
{
    (void)dt;
    Door()->EndInteraction();
    Door()->ChangeTo("CoTrickOrTreat::Idle");
}
