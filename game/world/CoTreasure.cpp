/*
 * Runs a treasure chest through three states forced by name: Closed, Opening and Opened. An
 * accepted interaction leads to Opening, which plays the sound, clip, rumble and effect, may queue
 * a clip on the player, then gives the prize, records the chest as opened and ends the
 * interaction. The record is a quest accomplishment under the owner's name, and Tick forces a
 * recorded chest to Opened, so it gives no second prize. The end of an interaction only sets a
 * flag, and the next Tick announces it with a TreasureDoneMessage.
 */
#include "game/world/CoTreasure.h"

#include "audio/Audio.h"
#include "effects/CoEffect.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "game/world/WorldObjectStates.h"
#include "input/camera/CameraShake.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "sim/WaitForComponentAction.h"
#include "ui/localization/LineCodeManager.h"

QUILL_RTTI_DEFINE(TreasureDoneMessage, Message, MemoryTag::Object, RTTICreate<TreasureDoneMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTreasure, CoInteraction, MemoryTag::Object, RTTICreate<CoTreasure>, &CoTreasure::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(CoTreasure::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTreasure::Closed, CoTreasure::BaseState, MemoryTag::Entity, RTTICreate<CoTreasure::Closed>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoTreasure::Opening, CoTreasure::BaseState, MemoryTag::Entity, RTTICreate<CoTreasure::Opening>,
                  nullptr, nullptr)
QUILL_RTTI_DEFINE(CoTreasure::Opened, CoTreasure::BaseState, MemoryTag::Entity, RTTICreate<CoTreasure::Opened>, nullptr,
                  nullptr)

namespace
{
// ChangeTo picks a state by these exact strings, so a renamed state has to change here and in each
// ChangeTo call alike.
const char* const kTreasureStates[] = {"CoTreasure::Opened", "CoTreasure::Closed", "CoTreasure::Opening"};

// One function serves all chests; while it is null, ShowPrizeText shows nothing.
CoTreasure::DialogBarFunction s_dialogBar = nullptr;
} // namespace

CoTreasure::CoTreasure()
{
    SetHUDAnimationName(Name::Intern("Pickup"));
    SetAllowEnemy(true);
}

void CoTreasure::DeclareAttributes(AttributeArray& list)
{
#define TREASURE_AT(member) QUILL_MEMBER_POSITION(CoTreasure, member)
    using PhysicsAttributes::AddMember;
    AddMember<RsRef<InventoryItemResource>>(list, "Prize", TREASURE_AT(m_prize),
                                            "The prize you get for opening the chest.");
    AddMember<RsRef<AnimResource>>(list, "OpenedAnim", TREASURE_AT(m_openedAnim),
                                   "The anim to play after the chest has been opened (NOTE: NOT the Opening anim.");
    AddMember<RsRef<AnimResource>>(list, "ClosedAnim", TREASURE_AT(m_closedAnim),
                                   "The anim to play after the chest has been closed (NOTE: NOT a Closing anim.");
    AddMember<RsRef<AnimResource>>(list, "OpeningAnim", TREASURE_AT(m_openingAnim),
                                   "The anim to play for opening the chest.");
    AddMember<RsRef<Effect>>(list, "OpeningEffect", TREASURE_AT(m_openingEffect),
                             "The effect to play for opening the chest.");
    AddMember<RsRef<AnimResource>>(list, "PlayerGotItemAnim", TREASURE_AT(m_playerGotItemAnim),
                                   "The anim to play on the Player after opening the chest.");
    AddMember<RsRef<Effect>>(list, "PlayerGotItemEffect", TREASURE_AT(m_playerGotItemEffect),
                             "The effect to play on the Player after opening the chest.");
    AddMember<SoundCue>(list, "OpenSound2D", TREASURE_AT(m_openSound2D), "2D Sound to play when opening chest");
#undef TREASURE_AT
}

void CoTreasure::SetDialogBarFunction(DialogBarFunction function)
{
    s_dialogBar = function;
}

void CoTreasure::OnAttached()
{
    WorldObjectStates::Ensure(*this, kTreasureStates);
    // Starts closed even if the chest is already recorded as opened; Tick then corrects the state.
    ChangeTo("CoTreasure::Closed");
}

void CoTreasure::ChangeTo(const char* stateName)
{
    WorldObjectStates::Force(*this, Name::Intern(stateName));
}

bool CoTreasure::CurrentStateIs(const RTTIType* type) const
{
    return WorldObjectStates::IsIn(*this, type);
}

bool CoTreasure::IsClosed() const
{
    return CurrentStateIs(Closed::StaticType());
}

bool CoTreasure::IsOpening() const
{
    return CurrentStateIs(Opening::StaticType());
}

bool CoTreasure::IsOpened() const
{
    return CurrentStateIs(Opened::StaticType());
}

bool CoTreasure::IsRecordedOpened() const
{
    const QuillRules* rules = QuillRules::GetCurrentQuill();
    // The owner's name is the key, so two chests whose owners share a name share the record:
    // opening one sends the other to Opened in its next Tick, without a prize.
    return rules != nullptr && GetOwner() != nullptr && rules->HasQuestAccomplishment(GetOwner()->GetName());
}

void CoTreasure::RecordOpened()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules != nullptr && GetOwner() != nullptr && !rules->HasQuestAccomplishment(GetOwner()->GetName()))
        rules->AddQuestAccomplishment(GetOwner()->GetName());
}

void CoTreasure::Tick(float dt)
{
    m_reuseTimer -= dt;
    if (m_done)
    {
        // Cleared before delivery, so an interaction that ends while the message is being handled
        // is kept for the next Tick and not lost.
        m_done = false;
        if (Entity* owner = GetOwner())
            Message::Deliver(new TreasureDoneMessage(owner), *owner);
    }
    if (!IsOpened() && IsRecordedOpened())
        ChangeTo("CoTreasure::Opened");
}

bool CoTreasure::CanInteract(Entity* candidate, float distanceSquared, bool flag)
{
    if (flag)
        return false;
    // IsClosed shuts out a second interaction during Opening and after it. The timer adds a pause
    // that counts from the last request, not from the end of that interaction.
    return CoInteraction::CanInteract(candidate, distanceSquared, false) && m_reuseTimer <= 0.0f && IsClosed();
}

void CoTreasure::OnInteractionRequested()
{
    m_reuseTimer = m_reuseDelay;
    BeginInteraction();
}

void CoTreasure::OnInteractionBegun()
{
    ChangeTo("CoTreasure::Opening");
}

void CoTreasure::OnInteractionEnded(bool flag)
{
    (void)flag;
    m_done = true;
}

const InventoryItemResource* CoTreasure::ResolvePrize() const
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!m_prize.IsValid() || rows == nullptr)
        return nullptr;
    return static_cast<const InventoryItemResource*>(rows->Request(
        m_prize.GetRow(), &Rs_BuiltinType(RsBuiltinType::InventoryItemResource), 1000, false, false, false));
}

void CoTreasure::PlayOnChest(const RsRef<AnimResource>& anim, s32 loops)
{
    // The clip is run as an action of the current state, so without a state machine or a current
    // state nothing plays.
    StateMachine* machine = GetStateMachine();
    if (!anim.IsValid() || machine == nullptr || machine->GetCurrentState() == nullptr)
        return;
    PlayAnimAction* play = new PlayAnimAction(anim, loops, kAnimLayer);
    play->SetBlendTimes(0.0f, 0.1f);
    play->SetEvaluateAtOnce(true);
    static_cast<ComponentState*>(machine->GetCurrentState())->AddAction(play);
}

EffectHandle CoTreasure::SpawnOn(const RsRef<Effect>& effect, Entity* entity)
{
    EffectManager* effects = EffectManager::Get();
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    // A spawn that cannot be made gives an empty handle, which Opening checks for before it stops
    // an effect.
    if (!effect.IsValid() || effects == nullptr || transform == nullptr)
        return EffectHandle();
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.position = transform->GetWorldPosition();
    spawn.rotation = transform->GetWorldRotation();
    spawn.scale = 1.0f;
    spawn.worldIndex = entity->GetWorld() != nullptr ? entity->GetWorld()->GetIndex() : 0;
    spawn.target = entity->GetHandle();
    return effects->SpawnEffect(spawn);
}

void CoTreasure::Closed::OnEnter()
{
    Chest()->PlayOnChest(Chest()->m_closedAnim, -1);
}

void CoTreasure::Opened::OnEnter()
{
    CoTreasure* chest = Chest();
    Entity* owner = chest->GetOwner();
    // The chest's closed glow goes for good.
    if (CoEffect* effect = owner != nullptr ? owner->GetComponent<CoEffect>() : nullptr)
        owner->DestroyComponent(effect);
    chest->PlayOnChest(chest->m_openedAnim, -1);
}

void CoTreasure::Opening::OnEnter()
{
    CoTreasure* chest = Chest();
    // These fields are set again on each entry, so an earlier opening leaves no shown text or old
    // effect handle behind.
    m_countdown = kTextDelay;
    m_waitedForPlayer = false;
    m_textShown = false;
    m_effect = EffectHandle();
    if (!chest->m_openSound2D.GetName().IsEmpty())
        (void)Audio::PlaySound(chest->m_openSound2D, -1, false, nullptr);
    if (chest->m_openingAnim.IsValid())
    {
        chest->PlayOnChest(chest->m_openingAnim, 1);
        RumbleData rumble;
        rumble.Duration = 0.2f;
        rumble.LowFrequencyStrength = 0.2f;
        rumble.HighFrequencyStrength = 0.2f;
        rumble.Priority = 0.5f;
        if (Entity* interactor = chest->GetInteractor())
            RumbleData::Play(interactor, rumble);
    }
    RsRef<Effect> effect = chest->m_openingEffect;
    // The prize's own effect takes precedence; the chest's m_openingEffect is used if the prize
    // does not resolve or has none.
    if (const InventoryItemResource* prize = chest->ResolvePrize(); prize != nullptr && prize->TreasureEffect.IsValid())
        effect = prize->TreasureEffect;
    m_effect = chest->SpawnOn(effect, chest->GetOwner());
}

void CoTreasure::Opening::Tick(float dt)
{
    m_countdown -= dt;
    // With a delay of 1.0 and ticks of 0.4, for instance, the countdown goes 0.6, 0.2, -0.2 and
    // the text comes on the third tick. Later ticks call again, and m_textShown turns them away.
    if (m_countdown < 0.0f)
        ShowPrizeText();
}

void CoTreasure::Opening::Think(float dt)
{
    (void)dt;
    CoTreasure* chest = Chest();
    Entity* interactor = chest->GetInteractor();
    // Takes two passes if a got-item clip is set: the first queues it on the player, adds a wait
    // on the player's controller and returns; the second finds m_waitedForPlayer set and gives the
    // prize. Without the clip, the first pass gives it directly.
    if (!m_waitedForPlayer && chest->m_playerGotItemAnim.IsValid())
    {
        if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(interactor))
        {
            StateMachine* machine = controller->GetStateMachine();
            if (machine != nullptr && machine->GetCurrentState() != nullptr)
                static_cast<ComponentState*>(machine->GetCurrentState())
                    ->AddAction(new PlayAnimAction(chest->m_playerGotItemAnim, 1, kAnimLayer));
        }
        if (interactor != nullptr)
            AddAction(new WaitForComponentAction(interactor, CoControllerQuillPlayer::StaticType()->GetName()));
        if (chest->m_playerGotItemEffect.IsValid())
        {
            // m_effect holds a single handle, so the chest's effect is stopped before the player's
            // effect overwrites it; afterwards nothing here could reach it.
            if (EffectManager* effects = EffectManager::Get(); effects != nullptr && !m_effect.IsEmpty())
                effects->StopEffect(m_effect, true);
            m_effect = chest->SpawnOn(chest->m_playerGotItemEffect, interactor);
        }
        m_waitedForPlayer = true;
        return;
    }
    GivePrizeAndOpen();
}

void CoTreasure::Opening::GivePrizeAndOpen()
{
    CoTreasure* chest = Chest();
    Entity* interactor = chest->GetInteractor();
    // The result is dropped: the chest is recorded and opened whether or not an item was added,
    // also when there is no interactor.
    if (chest->m_prize.IsValid() && interactor != nullptr)
        (void)AddInventoryItem(CoInventory::Find(interactor), chest->ResolvePrize(), 1, true);
    chest->RecordOpened();
    // Comes before EndInteraction, because leaving Opening runs ShowPrizeText, which still asks
    // the chest for its interactor.
    chest->ChangeTo("CoTreasure::Opened");
    chest->EndInteraction();
}

void CoTreasure::Opening::OnExit()
{
    // Covers a short opening: if the state is left 0.6 s into a delay of 1.0, the text still
    // appears. If it was shown already, the call does nothing.
    ShowPrizeText();
}

void CoTreasure::Opening::ShowPrizeText()
{
    if (m_textShown)
        return;
    // Set before the checks below, so a text that cannot be shown now is not tried again on later
    // ticks.
    m_textShown = true;
    CoTreasure* chest = Chest();
    Entity* interactor = chest->GetInteractor();
    const InventoryItemResource* prize = chest->ResolvePrize();
    const LineCodeManager* lines = LineCodeManager::Get();
    // Only an interactor with a player controller gets the text. The cast to u32 lets one
    // comparison cover both ends of the range: a code of -1 would become 4294967295 and fail it.
    if (prize == nullptr || interactor == nullptr || CoControllerQuillPlayer::Find(interactor) == nullptr ||
        lines == nullptr || lines->GetLineCount() == 0 ||
        u32(prize->StatusBarLineCode.GetCode()) >= lines->GetLineCount() || s_dialogBar == nullptr)
        return;
    s_dialogBar(interactor, LineCodeManager::GetText(prize->StatusBarLineCode), kTextSeconds);
}
