/*
 * Runs the fountain as a four-state machine driven by CoInteraction's callbacks. An interaction
 * begins either in SayStuff, when the party is at full health, or in MoveToFountain, which leads
 * to RefreshHealth; both paths finish in Idle. RefreshHealth restores health on entry and then
 * runs on timers, with its water effects held in m_water until the state is left. Companions are
 * told to do nothing while the healing path runs and must be released at its end, which
 * OnInteractionEnded does, or RefreshHealth itself when the interactor has vanished. The state
 * classes reach shared data through Fountain().
 */
#include "game/world/CoHealthFountain.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "app/script/LuaProtected.h"
#include "app/script/ScriptLibraries.h"
#include "audio/DialogSets.h"
#include "audio/PlayDialogSetAction.h"
#include "core/Quat.h"
#include "effects/CoEffect.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/rules/QuillRules.h"
#include "game/rules/QuillScriptCall.h"
#include "game/world/WorldObjectEffects.h"
#include "game/world/WorldObjectStates.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoHealthFountain, CoInteraction, MemoryTag::Object, RTTICreate<CoHealthFountain>,
                  &CoHealthFountain::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoHealthFountain::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoHealthFountain::Idle, CoHealthFountain::BaseState, MemoryTag::Entity,
                  RTTICreate<CoHealthFountain::Idle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoHealthFountain::MoveToFountain, CoHealthFountain::BaseState, MemoryTag::Entity,
                  RTTICreate<CoHealthFountain::MoveToFountain>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoHealthFountain::RefreshHealth, CoHealthFountain::BaseState, MemoryTag::Entity,
                  RTTICreate<CoHealthFountain::RefreshHealth>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoHealthFountain::SayStuff, CoHealthFountain::BaseState, MemoryTag::Entity,
                  RTTICreate<CoHealthFountain::SayStuff>, nullptr, nullptr)

namespace
{
// These strings are also what ChangeTo is called with, so a renamed state has to be changed here,
// in its RTTI definition and at each ChangeTo call.
const char* const kFountainStates[] = {"CoHealthFountain::Idle", "CoHealthFountain::MoveToFountain",
                                       "CoHealthFountain::RefreshHealth", "CoHealthFountain::SayStuff"};

// gQuill:OnHealthFountainHealed(), when gQuill is a table; errors are dropped.
void TellGameScriptHealed()
{
    (void)CallQuillMethod("OnHealthFountainHealed");
}

} // namespace

CoHealthFountain::CoHealthFountain()
{
    SetCameraFraming(true);
}

void CoHealthFountain::DeclareAttributes(AttributeArray& list)
{
#define FOUNTAIN_AT(member) QUILL_MEMBER_POSITION(CoHealthFountain, member)
    using PhysicsAttributes::AddMember;
    AddMember<float>(list, "HealAnimDelay", FOUNTAIN_AT(m_healAnimDelay));
    AddMember<float>(list, "InteractionTime", FOUNTAIN_AT(m_interactionTime));
    AddMember<RsRef<Effect>>(list, "HealEndEffect", FOUNTAIN_AT(m_healEndEffect));
    AddMember<RsRef<AnimResource>>(list, "HealAnim", FOUNTAIN_AT(m_healAnim));
    AddMember<RsRef<AnimResource>>(list, "WalkAnim", FOUNTAIN_AT(m_walkAnim));
    AddMember<Array<AlignSlotInfo>>(list, "AlignSlots", FOUNTAIN_AT(m_alignSlots));
    AddMember<RsRef<Effect>>(list, "WaterEffect1", FOUNTAIN_AT(m_waterEffects[0]));
    AddMember<RsRef<Effect>>(list, "WaterEffect2", FOUNTAIN_AT(m_waterEffects[1]));
    AddMember<RsRef<Effect>>(list, "WaterEffect3", FOUNTAIN_AT(m_waterEffects[2]));
    AddMember<Name>(list, "DrinkAnimationName", FOUNTAIN_AT(m_drinkAnimationName));
    AddMember<Name>(list, "ThirstyAnimationName", FOUNTAIN_AT(m_thirstyAnimationName));
    AddMember<RsRef<DialogSets>>(list, "DialogResource", FOUNTAIN_AT(m_dialogResource));
    AddMember<Name>(list, "FullHealthSetName", FOUNTAIN_AT(m_fullHealthSetName));
    AddMember<float>(list, "PlayerY", FOUNTAIN_AT(m_playerY));
    AddMember<bool>(list, "PlayerYMax", FOUNTAIN_AT(m_playerYMax));
#undef FOUNTAIN_AT
}

void CoHealthFountain::OnAttached()
{
    // The states have to exist before the first change can pick Idle.
    WorldObjectStates::Ensure(*this, kFountainStates);
    ChangeTo("CoHealthFountain::Idle");
}

void CoHealthFountain::ChangeTo(const char* stateName)
{
    WorldObjectStates::Force(*this, Name::Intern(stateName));
}

bool CoHealthFountain::IsIdle() const
{
    return WorldObjectStates::IsIn(*this, Idle::StaticType());
}

bool CoHealthFountain::IsMovingToFountain() const
{
    return WorldObjectStates::IsIn(*this, MoveToFountain::StaticType());
}

bool CoHealthFountain::IsRefreshing() const
{
    return WorldObjectStates::IsIn(*this, RefreshHealth::StaticType());
}

bool CoHealthFountain::IsSayingStuff() const
{
    return WorldObjectStates::IsIn(*this, SayStuff::StaticType());
}

void CoHealthFountain::OnComponentAdded(Component* other)
{
    if (other == nullptr || !RTTIType::IsKindOf(other->GetType(), CoTransform::StaticType()))
        return;
    // Every slot becomes a world placement, whatever its relative flag says.
    CoTransform* transform = static_cast<CoTransform*>(other);
    // Runs when the transform is added, since only then is the fountain's placement known. The
    // slots are overwritten in place, so the conversion must run just once for a set of slots.
    const vec3 position = transform->GetWorldPosition();
    const quat rotation = transform->GetWorldRotation();
    const float yaw = quat::ToEuler(rotation).y;
    for (AlignSlotInfo& slot : m_alignSlots)
    {
        // The offset is turned by the fountain's rotation before the position is added. For an
        // unrotated fountain at (10, 0, 5), an offset of (1, 0, 0) becomes (11, 0, 5).
        slot.OffsetPos = position + quat::Rotate(rotation, slot.OffsetPos);
        slot.OffsetOri.y += yaw;
        // One turn is taken off when the sum passes 360: a slot at 300 with a yaw of 90 gives 390
        // and is stored as 30. Exactly 360 and negative values stay as they are.
        if (slot.OffsetOri.y > 360.0f)
            slot.OffsetOri.y -= 360.0f;
    }
}

bool CoHealthFountain::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    if (!CoInteraction::CanInteract(candidate, distanceSquared, forBash))
        return false;
    const StateMachine* machine = GetStateMachine();
    const LW::State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    // Only an idle fountain accepts a user, so a second request cannot interrupt a walk, a healing
    // or a line of dialog.
    if (current == nullptr || !RTTIType::IsKindOf(current->GetType(), Idle::StaticType()))
        return false;
    CoTransform* from = candidate != nullptr ? candidate->GetTransform() : nullptr;
    CoTransform* own = GetOwner() != nullptr ? GetOwner()->GetTransform() : nullptr;
    // The height rule needs both transforms; when either is missing it is skipped and the
    // candidate is accepted.
    if (from == nullptr || own == nullptr)
        return true;
    // Positive when the fountain is higher than the candidate. With PlayerY at 1, a fountain at
    // height 5 and a candidate at 3.5, the rise is 1.5: refused if PlayerYMax makes the value an
    // upper limit, accepted if it is a lower limit.
    const float rise = own->GetWorldPosition().y - from->GetWorldPosition().y;
    return m_playerYMax ? rise <= m_playerY : rise >= m_playerY;
}

void CoHealthFountain::OnInteractionRequested()
{
    BeginInteraction();
}

void CoHealthFountain::OnInteractionBegun()
{
    // Decided before the companions are halted, so the dialog path leaves them free to act.
    if (IsPartyAtFullHealth())
    {
        ChangeTo("CoHealthFountain::SayStuff");
        return;
    }
    SetCompanionsDoNothing(true);
    ChangeTo("CoHealthFountain::MoveToFountain");
}

void CoHealthFountain::OnInteractionEnded(bool flag)
{
    (void)flag;
    // Also runs after the dialog path, where the companions were not halted, so releasing them
    // must be harmless. The save is requested before the state returns to Idle.
    SetCompanionsDoNothing(false);
    if (QuillRules* rules = QuillRules::GetCurrentQuill())
        (void)rules->AutoSave();
    ChangeTo("CoHealthFountain::Idle");
}

bool CoHealthFountain::IsPartyAtFullHealth() const
{
    const QuillRules* rules = QuillRules::GetCurrentQuill();
    // Without rules there is nobody to heal, so the party counts as full and an interaction takes
    // the dialog path.
    if (rules == nullptr)
        return true;
    // Member 0 is the player and companions follow from 1, hence the inclusive bound: two
    // companions mean members 0, 1 and 2. A single member below maximum is enough to answer false.
    for (s32 member = 0; member <= s32(rules->GetCompanionCount()); ++member)
        if (rules->GetMemberMaxHealth(member) > rules->GetMemberHealth(member))
            return false;
    return true;
}

void CoHealthFountain::SetCompanionsDoNothing(bool doNothing)
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    // Companions are counted from 0 here, one less than their member index in the health calls.
    // Those without an entity or an AI controller are passed over.
    for (u32 i = 0; i < rules->GetCompanionCount(); ++i)
    {
        Entity* companion = rules->FindCompanionEntity(s32(i));
        if (CoControllerAI* controller = companion != nullptr ? companion->GetComponent<CoControllerAI>() : nullptr)
            controller->SetDoNothing(doNothing);
    }
}

void CoHealthFountain::PlayHealAnim(Entity* member)
{
    CoSkeleton* skeleton = member->GetComponent<CoSkeleton>();
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    // Each lookup depends on the one before, so a member without a skeleton, blend stack or
    // resolvable clip is healed without an animation.
    AnimResource* clip = stack != nullptr ? CoLocomotionAnimation::ResolveAnim(m_healAnim) : nullptr;
    // The new node is handed to the stack; nothing here deletes it.
    if (clip != nullptr)
        stack->AddBlendNode(kHealLayer, new BlendNode_Control(clip, false, Name(), 0, false), 0.1f, 0.1f, -1.0f);
}

// Does the visible part of healing one member; the health itself is set in RefreshHealth::OnEnter.
// Index 0 is the player's water effect, 1 and 2 those of the companions. The member must not be
// null and the fountain must have an owner, as both are used unchecked.
void CoHealthFountain::Refresh(Entity* member, u32 waterIndex)
{
    CoTransform* transform = member->GetTransform();
    (void)WorldObjectEffects::SpawnAt(m_healEndEffect, member, transform, transform);
    PlayHealAnim(member);
    // The handle is kept so that StopWater can end the effect. The heal effect above is not
    // tracked and is left to run its course.
    m_water[waterIndex] =
        WorldObjectEffects::SpawnAt(m_waterEffects[waterIndex], GetOwner(), GetOwner()->GetTransform());
    // Clears a stance set override if the member has one, then has the set chosen again so that
    // the change takes hold.
    if (CoLocomotionCharacter* legs = member->GetComponent<CoLocomotionCharacter>();
        legs != nullptr && legs->GetStanceSetOverride().IsValid())
    {
        legs->SetStanceSetOverride(RsRef<Stance>());
        legs->ReselectStanceSet(0.1f);
    }
}

void CoHealthFountain::SetOwnEffectActive(bool active)
{
    // The flag a hide clears and an unhide sets: the effect plays (again) while it is set, and an
    // instance that is playing when it is cleared finishes on its own.
    if (CoEffect* effect = GetOwner() != nullptr ? GetOwner()->GetComponent<CoEffect>() : nullptr)
        effect->SetEnabled(active);
}

void CoHealthFountain::StopWater()
{
    EffectManager* effects = EffectManager::Get();
    for (EffectHandle& water : m_water)
    {
        if (effects != nullptr && !water.IsEmpty())
            effects->StopEffect(water, false);
        // Cleared even without a manager, so an old handle is not carried into the next use.
        water = EffectHandle();
    }
}

void CoHealthFountain::Idle::Tick(float dt)
{
    (void)dt;
    // Checked every tick, so the displayed animation follows health changes made anywhere while
    // the fountain is idle.
    CoHealthFountain* fountain = Fountain();
    fountain->SetHUDAnimationName(fountain->IsPartyAtFullHealth() ? fountain->m_drinkAnimationName
                                                                  : fountain->m_thirstyAnimationName);
}

void CoHealthFountain::MoveToFountain::OnEnter()
{
    CoHealthFountain* fountain = Fountain();
    // The slots were turned into world placements by OnComponentAdded, so the action gets them
    // ready for use.
    AddAction(new HrAlignToPosAction(fountain->m_alignSlots, fountain->m_walkAnim));
}

void CoHealthFountain::MoveToFountain::Think(float dt)
{
    (void)dt;
    // Moves on without checking how the alignment turned out.
    Fountain()->ChangeTo("CoHealthFountain::RefreshHealth");
}

void CoHealthFountain::RefreshHealth::OnEnter()
{
    CoHealthFountain* fountain = Fountain();
    // All timers and flags are set again on entry, since they hold the values of the previous use.
    // With a HealAnimDelay of 0.5 the companions' second animations are due at 0.5 and 1.0
    // seconds.
    m_endTimer = fountain->m_interactionTime;
    m_firstCompanionTimer = fountain->m_healAnimDelay;
    m_secondCompanionTimer = 2.0f * fountain->m_healAnimDelay;
    m_firstCompanionHealed = false;
    m_secondCompanionHealed = false;
    fountain->SetOwnEffectActive(true);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr)
        return;
    if (Entity* player = rules->GetPlayerEntity(0))
    {
        fountain->Refresh(player, 0);
        TellGameScriptHealed();
    }
    // Two companions at most are handled, matching the three water effects; a missing one leaves
    // its water handle unset.
    for (u32 i = 0; i < 2; ++i)
    {
        if (Entity* companion = rules->FindCompanionEntity(s32(i)))
            fountain->Refresh(companion, i + 1);
    }
    // Maps member indices to companion indices: member 1 is companion 0 and member 2 is companion
    // 1. Health is filled on entry, so ending the state early does not lose it.
    for (s32 member = 0; member < 3; ++member)
        if (member == 0 || rules->FindCompanionEntity(member - 1) != nullptr)
            rules->SetMemberHealth(member, float(s32(rules->GetMemberMaxHealth(member))));
}

void CoHealthFountain::RefreshHealth::Tick(float dt)
{
    CoHealthFountain* fountain = Fountain();
    m_endTimer -= dt;
    m_firstCompanionTimer -= dt;
    m_secondCompanionTimer -= dt;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // Plays the heal animation once more for a companion when its delay has run out; the first one
    // came from Refresh in OnEnter. The flag is set only if the companion was found, so a missing
    // one is looked for again each tick until the state ends.
    const auto healAgain = [&](float timer, bool& healed, s32 index)
    {
        if (timer > 0.0f || healed || rules == nullptr)
            return;
        if (Entity* companion = rules->FindCompanionEntity(index))
        {
            fountain->PlayHealAnim(companion);
            healed = true;
        }
    };
    healAgain(m_firstCompanionTimer, m_firstCompanionHealed, 0);
    healAgain(m_secondCompanionTimer, m_secondCompanionHealed, 1);
    // Tested after the companions' timers, so an animation due in the final tick still plays. One
    // due later than InteractionTime is dropped.
    if (m_endTimer > 0.0f)
        return;
    if (fountain->GetInteractor() != nullptr)
    {
        // OnInteractionEnded releases the companions and returns to Idle, which is why the steps
        // below are only for the case without an interactor.
        fountain->EndInteraction();
        return;
    }
    // The drinker is gone, so no interaction can end: the fountain is made usable again.
    fountain->SetCompanionsDoNothing(false);
    fountain->ChangeTo("CoHealthFountain::Idle");
}

void CoHealthFountain::RefreshHealth::OnExit()
{
    // Placed in the exit so that the fountain's effect and the water stop whichever way the state
    // is left.
    Fountain()->SetOwnEffectActive(false);
    Fountain()->StopWater();
}

void CoHealthFountain::SayStuff::OnEnter()
{
    CoHealthFountain* fountain = Fountain();
    AddAction(new PlayDialogSetAction(fountain->GetOwner(), fountain->m_dialogResource, fountain->m_fullHealthSetName));
}

void CoHealthFountain::SayStuff::Think(float dt)
{
    (void)dt;
    // The pointer is fetched first, so nothing of this state is needed once ChangeTo has left it.
    CoHealthFountain* fountain = Fountain();
    fountain->ChangeTo("CoHealthFountain::Idle");
    // Comes after the change, so the fountain is already idle when the interaction ends;
    // OnInteractionEnded then asks for Idle again.
    fountain->EndInteraction();
}
