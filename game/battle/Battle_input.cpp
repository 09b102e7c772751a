// The player's input while a battle runs: the target cursors, the action menu of a party member's
// turn, the target modes, the treat-card chooser and the timing of hits and blocks.
#include "game/battle/Battle.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "audio/Audio.h"
#include "core/Log.h"
#include "core/Name.h"
#include "core/String.h"
#include "game/battle/BattleScript.h"
#include "game/battle/CoBattleActor.h"
#include "game/characters/ActionUITextPair.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoOutfit.h"
#include "game/rules/GameEnums.h"
#include "game/rules/QuillRules.h"
#include "input/Input.h"
#include "input/InputIds.h"
#include "input/PlayerInput.h"

#include <cmath>

namespace
{
constexpr s32 kInputNone = 0;
constexpr s32 kInputDefault = 1;
constexpr s32 kInputActionMenu = 2;
constexpr s32 kInputChooseMember = 3;
constexpr s32 kInputPartyAllowingFallen = 4;
constexpr s32 kInputChooseEnemy = 5;
constexpr s32 kInputDialogue = 6;
constexpr s32 kInputFirstHit = 8;
constexpr s32 kInputCombo = 9;
constexpr s32 kInputDefensiveCounter = 10;
constexpr s32 kInputCardChooser = 11;
constexpr s32 kMenuSpecial = 0;
constexpr s32 kMenuAttack = 1;
constexpr s32 kMenuItem = 2;
constexpr s32 kMenuRetreat = 3;

void PlayMenuSound(const char* cue)
{
    (void)Audio::PlaySound(SoundCue(Name::Intern(cue)), -1, false, nullptr);
}

// What the player pressed for, and what it did, as the log tells it.
void LogChoice(const Battle::Record& r)
{
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: battle menu: slot %d chooses \"%s\"", r.currentActor,
                      r.currentAction.CStr());
}

void LogFirstHit(s32 frame, const char* grade)
{
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: battle input: first hit pressed at frame %d: %s", frame, grade);
}

bool IsLivingTarget(const CoBattleActor* actor)
{
    return actor != nullptr && actor->IsAlive() && actor->IsTargettable();
}

// A stick component of any size read as -1..1, NaN as 0.
float ClampStick(float value)
{
    if (std::isnan(value))
        return 0.0f;
    return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
}

// The special of an actor: the action of its second text pair, empty without one.
const char* SpecialOf(const CoBattleActor* actor)
{
    const Array<ActionUITextPair>& pairs = actor->GetActionUITextPairs();
    return pairs.Count() >= 2 ? pairs[1].action.CStr() : "";
}

// A held control repeats on its first update, when its hold passes 0.5 s and then 4 times a second.
bool IsRepeatTick(float hold, float dt)
{
    return Input::ShouldRepeat(hold, dt, 0.5f, 4.0f);
}

// Tries up to three slots of one side (its first slot `base`: 0 the party, 3 the enemies) from
// `start` on, one slot higher (or lower) each time with wrap; the first slot `accepts` takes, or -1.
template <class Accept>
s32 ScanSide(s32 base, s32 start, bool higher, Accept accepts)
{
    s32 slot = start;
    for (int tries = 0; tries < 3; ++tries, slot = base + (slot - base + (higher ? 1 : 2)) % 3)
        if (accepts(slot))
            return slot;
    return -1;
}

// A cursor of a side one step on (down: the next higher slot) to a slot that `accepts` takes; it
// stays where it is when none of the other slots does.
template <class Accept>
s32 StepCursor(s32 base, s32 cursor, bool down, Accept accepts)
{
    const s32 from = cursor >= base && cursor < base + 3 ? cursor : base;
    const s32 found = ScanSide(base, base + (from - base + (down ? 1 : 2)) % 3, down, accepts);
    return found != -1 ? found : cursor;
}

s32 ActionButtonOf(s32 slot)
{
    return slot == 1 ? kBI_TeamMemberAction2 : (slot == 2 ? kBI_TeamMemberAction3 : kBI_TeamMemberAction1);
}

float SpecialMeterOf(s32 slot)
{
    const QuillRules* rules = QuillRules::GetCurrentQuill();
    return rules != nullptr && slot >= 0 && slot < 3 ? rules->GetSpecialMeter(slot) : 0.0f;
}

// The rules keep which costumes' specials were used: the costume the actor's source entity wears.
void RecordSpecialUse(CoBattleActor* actor)
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    const CoOutfit* outfit = CoOutfit::Find(actor->GetSourceEntity());
    if (rules != nullptr && outfit != nullptr)
        rules->RecordCostumeSpecial(outfit->GetCostumeAlias());
}

// The steps of this update's directions: a value of -1..1 and whether it steps.
struct MenuSteps
{
    float horizontal = 0.0f;
    bool horizontalStep = false;
    float vertical = 0.0f;
    bool verticalStep = false;
};

// The action menu of a party member's turn (input mode 2).
void HandleMenuInput(Battle::Record& r, CoBattleActor* actor, const char* special, float meter, bool pressed,
                     const MenuSteps& steps)
{
    if (actor == nullptr)
        return;
    if (actor->GetAttack().TalkInsteadOfAttack)
    {
        r.menuChoice = -1;
        r.inputMode = kInputDefault;
        return;
    }
    if (r.menuChoice == -1)
        r.menuChoice = kMenuAttack;
    else if (r.menuChoice < 0 || r.menuChoice > 3)
    {
        // A choice outside the four items (a script's) chooses nothing: the cursor goes to the
        // first item shown.
        r.menuChoice = kMenuAttack;
        for (s32 item = 0; item < 4; ++item)
            if (r.menuItemsShown[item])
            {
                r.menuChoice = item;
                break;
            }
        return;
    }
    if (steps.horizontalStep)
    {
        s32 choice = r.menuChoice;
        for (int tries = 0; tries < 4; ++tries)
        {
            choice = steps.horizontal < 0.0f ? (choice + 3) % 4 : (choice + 1) % 4;
            if (r.menuItemsShown[choice])
                break;
        }
        r.menuChoice = choice;
        PlayMenuSound("UI/Battle/GUI_Combat_CursorMove");
    }

    const bool forced = r.forcedAction == 0 || r.forcedAction == 1 || r.forcedAction == 5;
    if (pressed || forced)
    {
        PlayMenuSound("UI/Battle/GUI_Combat_CursorSelect");
        const Array<ActionUITextPair>& pairs = actor->GetActionUITextPairs();
        if ((r.menuChoice == kMenuAttack && r.forcedAction == -1) || r.forcedAction == 0 || r.forcedAction == 1)
        {
            r.currentAction.Assign(pairs.IsEmpty() ? "attack" : pairs[0].action.CStr());
            r.currentTarget = r.enemyTargetCursor;
            r.inputMode = kInputFirstHit;
            r.firstImpactResult = -1;
            r.lastImpactResult = -1;
            r.menuChoice = -1;
            LogChoice(r);
        }
        else if (special[0] != '\0' && ((r.menuChoice == kMenuSpecial && meter == 1.0f) || r.forcedAction == 5))
        {
            r.currentAction.Assign(special);
            r.currentTarget = r.enemyTargetCursor;
            r.inputMode = kInputDefault;
            RecordSpecialUse(actor);
            LogChoice(r);
        }
        else if (r.menuChoice == kMenuItem)
        {
            r.inputMode = kInputCardChooser;
            r.currentAction.Assign("inmenu");
            r.cardChooserVisible = true;
            r.cardCursor = 0;
            LogChoice(r);
        }
        else if (r.menuChoice == kMenuRetreat && r.menuItemsShown[kMenuRetreat])
        {
            r.currentAction.Assign("retreat");
            r.currentTarget = r.enemyTargetCursor;
            r.inputMode = kInputDefault;
            LogChoice(r);
        }
    }

    if (steps.verticalStep)
    {
        const s32 before = r.enemyTargetCursor;
        // Down moves to the next higher slot, up to the next lower one.
        r.enemyTargetCursor =
            StepCursor(3, before, steps.vertical < 0.0f, [&r](s32 slot) { return IsLivingTarget(r.slots[slot]); });
        if (r.enemyTargetCursor != before)
            PlayMenuSound("UI/Battle/GUI_Combat_CursorMove");
    }
}

// A party member the party cursor may rest on: any member while fallen ones may be chosen.
bool IsPartyTarget(const Battle::Record& r, s32 slot)
{
    const CoBattleActor* actor = r.slots[slot];
    return actor != nullptr && (actor->IsAlive() || r.inputMode == kInputPartyAllowingFallen);
}

// Cancel in the target modes: the turn goes back to its beginning, so that the script chooses again.
void CancelTargeting(Battle::Record& r)
{
    if (r.inputMode == kInputChooseEnemy)
        r.currentTarget = -1;
    r.cardCursor = -1;
    r.cardChooserVisible = false;
    r.state = Battle::kStateBeginTurn;
    r.requestedState = Battle::kStateChooseAction;
    r.inputMode = kInputDefault;
    r.currentAction.Assign("");
}

// The target modes 3 to 5.
void HandleTargetInput(Battle::Record& r, bool pressed, bool cancel, const MenuSteps& steps)
{
    const bool enemies = r.inputMode == kInputChooseEnemy;
    if (pressed)
    {
        if (!enemies)
        {
            r.currentTarget = r.partyTargetCursor;
            r.inputMode = kInputDefault;
        }
        else if (const CoBattleActor* enemy = Battle::GetActor(r.enemyTargetCursor);
                 enemy != nullptr && enemy->IsImmuneToTreatCards())
            PlayMenuSound("UI/Shop/GUI_ShopPurchaseFail");
        else
        {
            r.currentTarget = r.enemyTargetCursor;
            r.inputMode = kInputDefault;
        }
    }
    else if (cancel)
        CancelTargeting(r);
    else if (steps.verticalStep)
    {
        const bool down = steps.vertical < 0.0f;
        s32& cursor = enemies ? r.enemyTargetCursor : r.partyTargetCursor;
        const s32 before = cursor;
        // The enemy cursor steps over occupied slots here; the next update settles it on a target.
        cursor = enemies ? StepCursor(3, before, down, [&r](s32 slot) { return r.slots[slot] != nullptr; })
                         : StepCursor(0, before, down, [&r](s32 slot) { return IsPartyTarget(r, slot); });
        if (cursor != before)
            PlayMenuSound("UI/Battle/GUI_Combat_CursorMove");
    }
}

bool ComboAttacksEnabled()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    const CoControllerQuillPlayer* controller =
        rules != nullptr ? CoControllerQuillPlayer::Find(rules->GetLocalPlayer()) : nullptr;
    return controller != nullptr && controller->AreComboAttacksEnabled();
}

// Shows the reticle over a window of `span` frames ending on the impact frame, or hides it.
void ShowReticle(Battle::Record& r, bool shows, float progress, float nice, float amazing)
{
    if (!shows)
    {
        r.reticleProgress = -1.0f;
        return;
    }
    if (r.reticleProgress < 0.0f)
        PlayMenuSound("UI/Battle/GUI_Combat_TimingReticle");
    r.reticleProgress = progress;
    r.reticleNiceMark = nice;
    r.reticleAmazingMark = amazing;
}

// The first hit of a party attack (input mode 8): the press is graded by its distance from the
// attack's impact frame.
void HandleFirstHit(Battle::Record& r, CoBattleActor* actor, s32 t, bool pressed)
{
    if (actor == nullptr)
        return;
    const BattleActionData& attack = actor->GetAttack();
    const s32 impact = attack.ImpactEventFrame;
    const s32 amazing = attack.ImpactEventAmazingRange;
    const s32 nice = attack.ImpactEventNiceRange;
    const s32 distance = impact > t ? impact - t : t - impact;
    const s32 window = amazing > nice ? amazing : nice;
    if (r.lastImpactResult != -1)
    {
        r.reticleProgress = -1.0f;
        return;
    }
    r.reticleActor = r.currentActor;
    const bool shows = !r.noAmazing && !r.forceCombo && t >= 0 && impact - 30 < t && t <= impact;
    ShowReticle(r, shows, float(t - (impact - 30)) / 30.0f, float(30 - nice) / 30.0f, float(30 - amazing) / 30.0f);

    if (!((pressed && !r.actionStarted) || r.forceCombo))
        return;
    r.actionStarted = true;
    if (t - window >= impact)
    {
        if (!r.forceCombo)
        {
            LogFirstHit(t, "too late");
            PlayMenuSound("UI/Experience/GUI_CombatButtonFail");
        }
        return;
    }
    if (r.forceCombo)
    {
        if (distance <= amazing)
            r.firstImpactResult = 2;
    }
    else if (r.noAmazing)
    {
        r.firstImpactResult = -1;
        LogFirstHit(t, "no grade (no amazing)");
        PlayMenuSound("UI/Experience/GUI_CombatButtonFail");
    }
    else if (distance <= amazing)
    {
        r.firstImpactResult = 2;
        LogFirstHit(t, "Amazing");
    }
    else if (distance <= nice)
    {
        r.firstImpactResult = 1;
        LogFirstHit(t, "Nice");
    }
    else
    {
        r.firstImpactResult = 0;
        LogFirstHit(t, "Fail");
        (void)BattleScript::InternalCallback("onAttackFailed");
        PlayMenuSound("UI/Experience/GUI_CombatButtonFail");
    }
    if (r.firstImpactResult != 1 && r.firstImpactResult != 2)
        return;
    PlayMenuSound("UI/Battle/GUI_Combat_TimingReticle_Input");
    if (r.comboInterrupted || !ComboAttacksEnabled())
        return;
    (void)BattleScript::InternalCallback("internalActionTrigger");
    // The script's trigger may have ended the target; the slot is looked up again.
    const CoBattleActor* target = Battle::GetActor(r.currentTarget);
    if (target != nullptr && target->GetHitPoints() > 0)
    {
        r.currentAction.Assign("comboattack");
        r.actionStarted = false;
        (void)BattleScript::InternalCallback("internalActionBegin");
        r.inputMode = kInputCombo;
    }
}

// The treat-card chooser (input mode 11) over the card slots of the first player's inventory. A
// cursor off the slots (a script's, or a list emptied meanwhile) chooses nothing and starts again
// from the first slot.
void HandleCardInput(Battle::Record& r, bool pressed, bool cancel, const MenuSteps& steps)
{
    constexpr s32 kSlots = s32(CoInventory::kCardSlots);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    CoInventory* inventory = rules != nullptr ? CoInventory::Find(rules->GetPlayerEntity(0)) : nullptr;
    const bool onSlot = r.cardCursor >= 0 && r.cardCursor < kSlots;
    if (pressed)
    {
        if (!onSlot)
        {
            r.cardCursor = 0;
            return;
        }
        const Name alias = inventory != nullptr ? inventory->GetCardAliasAt(u32(r.cardCursor)) : Name();
        const InventoryItem* item = alias.IsEmpty() ? nullptr : inventory->FindItem(alias);
        if (item == nullptr || item->CoolDownTurnsLeft != 0)
            return;
        r.currentAction.Assign(alias.Text());
        r.currentTarget = r.enemyTargetCursor;
        r.cardChooserVisible = false;
        r.inputMode = kInputDefault;
    }
    else if (cancel)
    {
        r.inputMode = kInputActionMenu;
        r.cardChooserVisible = false;
        r.cardCursor = -1;
        r.currentAction.Assign("");
    }
    else if (steps.horizontalStep)
    {
        r.cardCursor =
            !onSlot ? 0 : (steps.horizontal < 0.0f ? (r.cardCursor + kSlots - 1) : (r.cardCursor + 1)) % kSlots;
        PlayMenuSound("UI/Battle/GUI_Combat_CursorMove");
    }
}

// The combo hits after a good first hit (input mode 9), graded over a 16-frame reticle.
void HandleCombo(Battle::Record& r, CoBattleActor* actor, s32 t, bool pressed)
{
    if (actor == nullptr)
        return;
    if (r.comboInterrupted)
    {
        r.reticleProgress = -1.0f;
        r.lastImpactResult = -1;
        r.inputMode = kInputDefault;
        (void)BattleScript::InternalCallback("interruptCombo");
        return;
    }
    const BattleActionData& combo = actor->GetComboAttack();
    const s32 impact = combo.ImpactEventFrame;
    const s32 amazing = combo.ImpactEventAmazingRange;
    const s32 nice = combo.ImpactEventNiceRange;
    const s32 distance = impact > t ? impact - t : t - impact;
    const s32 window = amazing > nice ? amazing : nice;
    if (t == 0)
        r.lastImpactResult = -1;
    else if (r.lastImpactResult != -1)
    {
        r.reticleProgress = -1.0f;
        return;
    }
    const bool shows = !r.forceCombo && impact - 16 < t && t <= impact;
    ShowReticle(r, shows, float(t - (impact - 16)) / 16.0f, float(16 - nice) / 16.0f, float(16 - amazing) / 16.0f);

    if (!((pressed && !r.actionStarted) || r.forceCombo))
        return;
    r.actionStarted = true;
    if (t - window >= impact)
        return;
    if (distance <= amazing || r.forceCombo)
        r.lastImpactResult = 2;
    else if (distance <= nice)
        r.lastImpactResult = 1;
    else
    {
        r.lastImpactResult = 0;
        (void)BattleScript::InternalCallback("onAttackFailed");
    }
    PlayMenuSound("UI/Battle/GUI_Combat_TimingReticle_Input");
    if (t >= impact - amazing)
        (void)BattleScript::InternalCallback("internalActionTrigger");
}

bool DefensiveCountersEnabled()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    const CoControllerQuillPlayer* controller =
        rules != nullptr ? CoControllerQuillPlayer::Find(rules->GetLocalPlayer()) : nullptr;
    return controller != nullptr && controller->AreDefensiveCountersEnabled();
}

void EndCharge(Battle::Record& r)
{
    r.chargeCounter = -1;
    r.counterChargeActor = -1;
}

// An enemy's attack (input mode 10): the targeted member blocks with a press on the impact, or
// charges a block by holding its button and releases it on the impact; a long charge counters.
void HandleDefence(Battle::Record& r, CoBattleActor* actor, s32 t, const PlayerInput& input)
{
    if (actor == nullptr || r.currentActor < 3 || actor->IsUnblockable())
        return;
    const BattleActionData& attack = actor->GetAttack();
    const s32 impact = attack.ImpactEventFrame;
    const s32 amazing = attack.ImpactEventAmazingRange;
    const s32 gameplay = attack.GameplayEventFrame;
    const s32 distance = impact > t ? impact - t : t - impact;
    const auto pressing = [&input](s32 member)
    {
        const s32 button = kBI_TeamMemberAction1 + member;
        return input.Pressed[button] != 0 || input.Down[button] != 0;
    };

    r.reticleActor = r.currentTarget;
    const bool shows = r.timingEffectsEnabled && t >= 0 && impact - 30 <= t && t <= impact;
    ShowReticle(r, shows, float(t - (impact - 30) + 2) / 30.0f, -1.0f, float(30 - amazing) / 30.0f);
    const bool beforeWindow = 0 < t && t < impact - 30;

    const s32 c = r.counterChargeActor;
    if (c < 0 || c > 2)
    {
        r.counterChargeActor = -1;
        const bool targetIsMember = r.currentTarget >= 0 && r.currentTarget <= 2;
        if (r.firstImpactResult == -1 && distance <= amazing && targetIsMember && pressing(r.currentTarget))
        {
            r.firstImpactResult = 3;
            (void)BattleScript::InternalCallback("onLastSecondBlock");
            r.reticleProgress = -1.0f;
            EndCharge(r);
            PlayMenuSound("UI/Battle/GUI_Block_Pass");
            return;
        }
        if (t >= 0 && t < gameplay)
        {
            r.chargeCounter = 0;
            for (const s32 member : {1, 0, 2})
                if (r.slots[member] != nullptr && pressing(member))
                {
                    r.counterChargeActor = member;
                    (void)BattleScript::InternalCallback("onChargeCounterStart");
                    break;
                }
        }
    }
    else
    {
        const CoBattleActor* charging = r.slots[c];
        if (charging == nullptr || !charging->IsBusy())
            (void)BattleScript::InternalCallback("keepBlocking");
        if (t >= gameplay - 1 && r.firstImpactResult == -1)
        {
            (void)BattleScript::InternalCallback("onStopBlockingNoAnim");
            EndCharge(r);
        }
        else if (t < gameplay && pressing(c))
        {
            if (++r.chargeCounter == 40)
                (void)BattleScript::InternalCallback("onChargeCounterFull");
        }
        else if (r.firstImpactResult != -1)
        {
        }
        else if (input.Released[kBI_TeamMemberAction1 + c] != 0)
        {
            ++r.chargeCounter;
            PlayMenuSound("UI/Battle/GUI_Combat_TimingReticle_Input");
            if (distance > amazing || r.currentTarget != c)
            {
                r.firstImpactResult = -1;
                (void)BattleScript::InternalCallback("onStopBlocking");
                EndCharge(r);
                PlayMenuSound("UI/Battle/GUI_Block_Fail");
            }
            else
            {
                const bool counter = r.chargeCounter >= 40 && DefensiveCountersEnabled();
                r.firstImpactResult = counter ? 4 : 3;
                (void)BattleScript::InternalCallback(counter ? "onCounter" : "onBlock");
                r.reticleProgress = -1.0f;
                EndCharge(r);
                PlayMenuSound("UI/Battle/GUI_Block_Pass");
            }
        }
        else
            r.counterChargeActor = -1;
    }

    if (!r.timingEffectsEnabled)
        return;
    for (s32 member = 0; member < 3; ++member)
        if (CoBattleActor* party = r.slots[member])
            party->SetHighlighted(r.firstImpactResult == -1 &&
                                  ((member == r.currentTarget && r.reticleProgress >= 0.0f) || beforeWindow));
}
} // namespace

bool Battle::HandleInput(Entity* player, const PlayerInput& input)
{
    (void)player; // the battle's party is the local player's
    Record& r = s_record;
    if (r.state == -1)
        return false;

    // Start opens the pause screen in any mode that takes input, unless a screen is open already
    // (the update then goes on) or the rules lock the screens (the press is spent).
    AppGameLayer* game = AppLayers::Get().game;
    if (r.inputMode != kInputNone && input.WasPressed(kBI_UI_Start) &&
        (game == nullptr || game->GetInterfaceState() == kInGameModalGUIState_Hidden))
    {
        if (game != nullptr && game->GetScreenLock() <= 0)
            game->OpenScreen(""); // the pause screen; it blocks the local player controller's input
        return true;
    }

    // The cursors settle on the first slot from where they are that holds a living, targettable
    // enemy, or a living party member (any member while fallen ones may be chosen).
    r.enemyTargetCursor = ScanSide(3, r.enemyTargetCursor >= 3 && r.enemyTargetCursor <= 5 ? r.enemyTargetCursor : 3,
                                   true, [](s32 slot) { return IsLivingTarget(s_record.slots[slot]); });
    r.partyTargetCursor = ScanSide(0, r.partyTargetCursor >= 0 && r.partyTargetCursor <= 2 ? r.partyTargetCursor : 0,
                                   true, [](s32 slot) { return IsPartyTarget(s_record, slot); });

    const s32 actionButton = ActionButtonOf(r.currentActor);
    const float dt = input.FrameTime;
    MenuSteps steps;
    steps.horizontal = ClampStick(input.State.Sticks[kSI_Move].x);
    steps.vertical = ClampStick(input.State.Sticks[kSI_Move].y);
    steps.horizontalStep = steps.horizontal != 0.0f && IsRepeatTick(input.StickHoldTimes[kSI_Move][0], dt);
    steps.verticalStep = steps.vertical != 0.0f && IsRepeatTick(input.StickHoldTimes[kSI_Move][1], dt);
    const auto toggled = [&](s32 button)
    { return input.WasPressed(button) || (input.Down[button] != 0 && IsRepeatTick(input.HoldTime[button], dt)); };
    if (toggled(kBI_ToggleUp))
        steps.vertical = 1.0f, steps.verticalStep = true;
    else if (toggled(kBI_ToggleDown))
        steps.vertical = -1.0f, steps.verticalStep = true;
    if (toggled(kBI_ToggleLeft))
        steps.horizontal = -1.0f, steps.horizontalStep = true;
    else if (toggled(kBI_ToggleRight))
        steps.horizontal = 1.0f, steps.horizontalStep = true;

    CoBattleActor* actor = GetActor(r.currentActor);
    const char* special = actor != nullptr ? SpecialOf(actor) : "";
    const float meter = SpecialMeterOf(r.currentActor);
    if (actor != nullptr)
    {
        r.menuItemsShown[kMenuAttack] = String(special) != String("special_candycorn");
        r.menuItemsShown[kMenuSpecial] = special[0] != '\0' && meter >= 1.0f;
    }
    if (r.forcedAction == 1)
        r.forceCombo = true;

    const bool pressed = input.WasPressed(actionButton);
    const s32 t = actor != nullptr ? actor->GetCurrentFrame() : 1;
    switch (r.inputMode)
    {
    case kInputActionMenu:
        HandleMenuInput(r, actor, special, meter, pressed, steps);
        break;
    case kInputChooseMember:
    case kInputPartyAllowingFallen:
    case kInputChooseEnemy:
        HandleTargetInput(r, pressed, input.WasPressed(kBI_Cancel), steps);
        break;
    case kInputDialogue:
        if (input.WasPressed(kBI_Accept) || input.WasPressed(kBI_Interact))
            r.inputMode = kInputDefault;
        break;
    case kInputFirstHit:
        HandleFirstHit(r, actor, t, pressed);
        break;
    case kInputCombo:
        HandleCombo(r, actor, t, pressed);
        break;
    case kInputDefensiveCounter:
        HandleDefence(r, actor, t, input);
        break;
    case kInputCardChooser:
        HandleCardInput(r, pressed, input.WasPressed(kBI_Cancel), steps);
        break;
    default:
        break;
    }
    return true;
}
