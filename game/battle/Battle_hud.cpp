/*
 * Copies the battle's state into the variables of the HUD's Flash movie. UpdateHudMovie reads the
 * shared record and presentation, looks the actors up by slot and writes bars, menu, cards,
 * targets, buffs, screen positions and rewards under names that Variables interns once. Party
 * members fill the slots below kPartySlots and enemies those from there up to kSlotCount, and the
 * movie's arrays use the same slot numbers. The update also consumes state: popup numbers and
 * trigger stamps are handed over and then emptied, so a second call does not repeat them.
 */
#include "game/battle/Battle.h"

#include "core/LineCode.h"
#include "cutscene/CutsceneManager.h"
#include "game/battle/CoBattleActor.h"
#include "game/characters/CoInventory.h"
#include "game/hud/QuillHUD.h"
#include "game/rules/QuillRules.h"
#include "input/Input.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "ui/flash/DUIMovie.h"

#include <cstdio>

namespace
{
// These two values are the input modes that the battle's input handling calls the action menu (2)
// and choosing an enemy (5); a change there has to be made here too.
constexpr s32 kHudInputPlayerAction = 2;
constexpr s32 kHudInputTargetEnemy = 5;
// Canvas positions are given in this fixed 1280 by 720 space, whatever the size of the window.
constexpr float kCanvasWidth = 1280.0f;
constexpr float kCanvasHeight = 720.0f;

const char* TypeText(s32 type)
{
    static const char* const kNames[] = {"monster", "magic", "tech"};
    // The range test guards the array: type 1 gives "magic", while -1 or 3 gives "unknown".
    return type >= 0 && type <= 2 ? kNames[type] : "unknown";
}

// The canvas position of a world point through the local player's camera; (-1, -1) scaled when
// there is no point or no camera.
vec2 CanvasPosition(const vec3* point)
{
    vec3 device{0.0f, 0.0f, 0.0f};
    // These starting values survive when the projection does not succeed and become (-1280, -720),
    // which lies off the canvas.
    float sx = -1.0f;
    float sy = -1.0f;
    if (point != nullptr && QuillHUD::ProjectToDevice(*point, device))
    {
        // Device coordinates run from -1 to 1 with y upwards, the canvas from its top left with y
        // downwards, hence the flipped sign. Device (0.5, 0.5) becomes (0.75, 0.25) and so (960,
        // 180).
        sx = device.x * 0.5f + 0.5f;
        sy = 0.5f - device.y * 0.5f;
    }
    return vec2{sx * kCanvasWidth, sy * kCanvasHeight};
}

// The place of a slot's actor on the canvas, or the off-canvas (-1280, -720) when the slot has no
// actor, entity or transform.
vec2 SlotCanvasPosition(s32 slot)
{
    CoBattleActor* actor = Battle::GetActor(slot);
    Entity* entity = actor != nullptr ? actor->GetOwner() : nullptr;
    if (entity == nullptr || entity->GetTransform() == nullptr)
        return CanvasPosition(nullptr);
    vec3 point = entity->GetTransform()->GetWorldPosition();
    // The offset is in world units and is added before the projection, so its size on screen
    // changes with the camera's distance; its z is not used.
    point.x += actor->GetUITargetOffset().x;
    point.y += actor->GetUITargetOffset().y;
    return CanvasPosition(&point);
}

// The health bar's line code for a party member's source character.
const char* PartyNameCode(const Name& prototype)
{
    static const struct
    {
        const char* prototype;
        const char* code;
    } kNames[] = {{"DastroCompanion", "*CHAR002TEXT"}, {"Dastro", "*CHAR002TEXT"},
                  {"PindleCompanion", "*CHAR007TEXT"}, {"QuessaCompanion", "*CHAR048TEXT"},
                  {"DunmarCompanion", "*CHAR008TEXT"}};
    for (const auto& entry : kNames)
        if (prototype == Name::Intern(entry.prototype))
            return entry.code;
    // A prototype that is not in the table, the player's own included if it is not listed, gets
    // this code.
    return "*CHAR001TEXT";
}

const char* NameText(const Name& name)
{
    return name.IsEmpty() ? "" : name.Text();
}

// The names of the movie variables, interned once.
struct HudVariables
{
    Name dirty = Name::Intern("BattleDataDirty");
    Name visible = Name::Intern("HUDVisible");
    Name barVisible = Name::Intern("HealthBarVisible");
    Name barNames = Name::Intern("HealthBarNames");
    Name barPictures = Name::Intern("HealthBarPictures");
    Name barFractions = Name::Intern("HealthBarFractions");
    Name barHealth = Name::Intern("HealthBarHealth");
    Name barMaxHealth = Name::Intern("HealthBarMaxHealth");
    Name barLevels = Name::Intern("HealthBarLevels");
    Name pcButtons = Name::Intern("ShowPCButtons");
    Name menuVisible = Name::Intern("BattleMenuVisible");
    Name menuLabels[4] = {Name::Intern("BattleMenuLabel0"), Name::Intern("BattleMenuLabel1"),
                          Name::Intern("BattleMenuLabel2"), Name::Intern("BattleMenuLabel3")};
    Name canRunAway = Name::Intern("BattleCanRunAway");
    Name activeActor = Name::Intern("BattleActiveActor");
    Name strongType = Name::Intern("BattleActiveActorStrongType");
    Name weakType = Name::Intern("BattleActiveActorWeakType");
    Name spellText = Name::Intern("BattleSpellText");
    Name chooserVisible = Name::Intern("BattleTreatCardChooserVisible");
    Name cardSelection = Name::Intern("BattleTreatCardSelectionIdx");
    // Indexed by card, then by field in the order of kCardFields: alias, title, description,
    // cooldown, index. UpdateHudMovie writes the fields by these positions, so the two must change
    // together.
    Name cards[3][5];
    Name menuSelection = Name::Intern("BattleMenuSelection");
    Name niceTarget = Name::Intern("BattleTimingReticleNiceTarget");
    Name amazingTarget = Name::Intern("BattleTimingReticleAmazingTarget");
    Name reticlePercent = Name::Intern("BattleTimingReticlePercent1");
    Name shieldVisible = Name::Intern("BattleShieldVisible");
    Name shieldActor = Name::Intern("BattleShieldActorIdx");
    Name reticlePlayer = Name::Intern("BattleTimingReticlePlayerIdx");
    Name enemyTypes = Name::Intern("BattleEnemyTypes");
    Name selectedTarget = Name::Intern("BattleSelectedTarget");
    Name enemyIcons = Name::Intern("BattleShowEnemyIcons");
    Name selectedType = Name::Intern("BattleSelectedTargetType");
    Name popups = Name::Intern("BattlePopupNumbers");
    // One name per battle slot; the numbers in the names start at 1, so slot 0 writes
    // BattleEffectsActor1.
    Name effects[6];
    Name screenX = Name::Intern("BattleActorsScreenPosX");
    Name screenY = Name::Intern("BattleActorsScreenPosY");
    Name reticleX = Name::Intern("BattleTimingReticleScreenPosX");
    Name reticleY = Name::Intern("BattleTimingReticleScreenPosY");
    Name enemyInfoX = Name::Intern("BattleEnemyInfoScreenPosX");
    Name enemyInfoY = Name::Intern("BattleEnemyInfoScreenPosY");
    Name buttonX = Name::Intern("ButtonMapScreenXCenter");
    Name buttonY = Name::Intern("ButtonMapScreenYCenter");
    Name battleStamps = Name::Intern("BattleActorsBattleStamp");
    Name triggerStamps = Name::Intern("BattleActorsTriggerStamp");
    Name cutscenePlaying = Name::Intern("CutscenePlaying");
    Name showBorder = Name::Intern("BattleShowBorder");
    Name candyReward = Name::Intern("BattleCandyReward");
    Name xpReward = Name::Intern("BattleXPReward");
    Name treatCount = Name::Intern("BattleTreatNumRewards");
    Name treatRewards = Name::Intern("BattleTreatRewards");
    Name abilityCharge[3] = {Name::Intern("BattleAbilityChargeActor1"), Name::Intern("BattleAbilityChargeActor2"),
                             Name::Intern("BattleAbilityChargeActor3")};
    Name dialogText = Name::Intern("dialogBarText");
    Name dialogLocation = Name::Intern("dialogBarTextLocation");
    Name showVictory = Name::Intern("BattleShowVictory");
    Name showDefeat = Name::Intern("BattleShowDefeat");

    HudVariables()
    {
        static const char* const kCardFields[] = {"BattleEquippedTreatCard", "BattleEquippedTreatCardTitle",
                                                  "BattleEquippedTreatCardDescription",
                                                  "BattleEquippedTreatCardCooldown", "BattleEquippedTreatCardIdx"};
        char text[64];
        for (u32 card = 0; card < 3; ++card)
            for (u32 field = 0; field < 5; ++field)
            {
                // Card 2 with field 1 gives "BattleEquippedTreatCardTitle2". The longest of these
                // names takes 36 bytes with its terminator, well within the buffer.
                std::snprintf(text, sizeof(text), "%s%u", kCardFields[field], card);
                cards[card][field] = Name::Intern(text);
            }
        for (u32 k = 0; k < 6; ++k)
        {
            std::snprintf(text, sizeof(text), "BattleEffectsActor%u", k + 1);
            effects[k] = Name::Intern(text);
        }
    }
};

const HudVariables& Variables()
{
    // Built on the first call, so the names are interned when the HUD first updates and not during
    // program start.
    static const HudVariables s_variables;
    return s_variables;
}

// The bar's numbers: a maximum of 0 (data may set one) shows a fraction of 0.
void SetHealthBar(DUIMovieInstance& movie, const HudVariables& v, s32 slot, const CoBattleActor& actor)
{
    const s32 maximum = actor.GetMaxHitPoints();
    // With 30 of 40 hit points the fraction is 0.75. The test for 0 keeps the division from
    // producing infinity or NaN.
    const float fraction = maximum != 0 ? float(actor.GetHitPoints()) / float(maximum) : 0.0f;
    movie.SetArrayElementNumber(v.barFractions, slot, fraction);
    movie.SetArrayElementNumber(v.barHealth, slot, float(actor.GetHitPoints()));
    movie.SetArrayElementNumber(v.barMaxHealth, slot, float(maximum));
}

// The second text of the actor's pair, an empty text when the actor has no such pair.
const char* PairText(const CoBattleActor& actor, u32 pair)
{
    // Pair 0 labels the attack and pair 1 the special, the same order in which the input code
    // picks their actions. The returned text belongs to the actor.
    const Array<ActionUITextPair>& pairs = actor.GetActionUITextPairs();
    return pairs.Count() > pair ? pairs[pair].label.CStr() : "";
}
} // namespace

// Writes one full update to the movie. Without a movie it returns before anything is consumed, so
// popup numbers and stamps wait for a later call.
void Battle::UpdateHudMovie(DUIMovieInstance* movie)
{
    if (movie == nullptr)
        return;
    DUIMovieInstance& m = *movie;
    const HudVariables& v = Variables();
    Record& r = s_record;
    BattlePresentation& p = s_presentation;
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* localPlayer = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    CoInventory* inventory = localPlayer != nullptr ? CoInventory::Find(localPlayer) : nullptr;
    CutsceneManager* cutscenes = CutsceneManager::Get();
    const bool cutscene = cutscenes != nullptr && cutscenes->IsCutsceneActive();
    // The party shares one level, taken from the rules; without rules the bars show level 1.
    const s32 partyLevel = rules != nullptr ? rules->ComputeExperienceLevel() : 1;
    CoBattleActor* current = GetActor(r.currentActor);

    m.SetVariableBool(v.dirty, true);
    m.SetVariableBool(v.visible, r.state >= kStateStart && r.state <= kStateDefeat);
    for (s32 slot = 0; slot < kPartySlots; ++slot)
    {
        CoBattleActor* actor = r.slots[slot];
        // Party bars disappear once the state is past kStateNextActor, whereas the enemy bars
        // below depend just on an occupied slot and no cutscene. For an empty slot the visibility
        // is written and its other values keep what they last held.
        m.SetArrayElementBool(v.barVisible, slot, actor != nullptr && r.state <= kStateNextActor && !cutscene);
        if (actor == nullptr)
            continue;
        if (Entity* source = actor->GetSourceEntity())
        {
            m.SetArrayElementString(v.barNames, slot, PartyNameCode(source->GetPrototypeName()));
            m.SetArrayElementString(v.barPictures, slot, NameText(source->GetPrototypeName()));
        }
        SetHealthBar(m, v, slot, *actor);
        m.SetArrayElementNumber(v.barLevels, slot, float(partyLevel));
    }
    for (s32 slot = kPartySlots; slot < kSlotCount; ++slot)
    {
        CoBattleActor* actor = r.slots[slot];
        m.SetArrayElementBool(v.barVisible, slot, actor != nullptr && !cutscene);
        if (actor == nullptr)
            continue;
        m.SetArrayElementString(v.barNames, slot, actor->GetMonsterName().CStr());
        SetHealthBar(m, v, slot, *actor);
        m.SetArrayElementNumber(v.barLevels, slot, float(actor->GetMonsterLevel()));
    }
    m.SetVariableBool(v.pcButtons, !Input::Get().IsGamepadMode());
    // The menu is hidden for an actor that talks instead of attacking and while the card chooser
    // is open, even though the input mode may still be that of the menu.
    m.SetVariableBool(v.menuVisible, r.inputMode == kHudInputPlayerAction &&
                                         !(current != nullptr && current->GetAttack().TalkInsteadOfAttack) &&
                                         !r.cardChooserVisible);
    const bool* shown = r.menuItemsShown;
    // The item order is special, attack, item, retreat. A hidden item gets an empty label. Without
    // a current actor a generic word stands in; an actor without a second pair gets an empty
    // special, while one without pairs still shows "Attack".
    const char* special = shown[0] ? (current != nullptr ? PairText(*current, 1) : "Special") : "";
    const char* attack = "";
    if (shown[1])
        attack = current != nullptr && !current->GetActionUITextPairs().IsEmpty() ? PairText(*current, 0) : "Attack";
    m.SetVariableString(v.menuLabels[0], special);
    m.SetVariableString(v.menuLabels[1], attack);
    m.SetVariableString(v.menuLabels[2], shown[2] ? "*UTXT008TEXT" : "");
    m.SetVariableString(v.menuLabels[3], shown[3] ? "*UTXT007TEXT" : "");
    m.SetVariableBool(v.canRunAway, shown[3] && r.inputMode == kHudInputPlayerAction);
    m.SetVariableNumber(v.activeActor, float(r.currentActor));
    // Between actors the strong and weak types keep their last values.
    if (current != nullptr)
    {
        m.SetVariableString(v.strongType, TypeText(current->GetStrongAgainst()));
        m.SetVariableString(v.weakType, TypeText(current->GetWeakAgainst()));
    }
    m.SetVariableString(v.spellText, p.spellText.CStr());
    m.SetVariableBool(v.chooserVisible, r.cardChooserVisible);
    m.SetVariableNumber(v.cardSelection, float(r.cardCursor));
    for (u32 card = 0; card < CoInventory::kCardSlots; ++card)
    {
        const Name alias = inventory != nullptr ? inventory->GetCardAliasAt(card) : Name();
        // A non-empty alias implies an inventory, since the line above gives an empty name without
        // one; that makes this call valid.
        const InventoryItem* item = !alias.IsEmpty() ? inventory->FindItem(alias) : nullptr;
        const Name* fields = v.cards[card];
        m.SetVariableString(fields[0], item != nullptr ? NameText(alias) : "");
        m.SetVariableString(fields[1], item != nullptr ? LineCode::GetText(item->UIName) : "");
        m.SetVariableString(fields[2], item != nullptr ? LineCode::GetText(item->UIDesc) : "");
        m.SetVariableNumber(fields[3], item != nullptr ? float(item->CoolDownTurnsLeft) : 0.0f);
        // An index of -1 marks a card slot without an item; 0 would be a possible number of a real
        // one.
        m.SetVariableNumber(fields[4], item != nullptr ? float(item->IDNumber) : -1.0f);
    }
    m.SetVariableNumber(v.menuSelection, float(r.menuChoice));
    // The marks and the progress are fractions of the reticle's time window. In the first hit's
    // window of 30 frames, a nice range of 6 puts the nice mark at (30 - 6) / 30 = 0.8. A progress
    // of -1 means that the reticle is hidden.
    m.SetVariableNumber(v.niceTarget, r.reticleNiceMark);
    m.SetVariableNumber(v.amazingTarget, r.reticleAmazingMark);
    m.SetVariableNumber(v.reticlePercent, r.reticleProgress);
    for (s32 slot = 0; slot < kPartySlots; ++slot)
    {
        CoBattleActor* actor = r.slots[slot];
        // The shield follows the highlight that the defence input sets on members; a fallen member
        // shows none even if still highlighted.
        m.SetArrayElementBool(v.shieldVisible, slot, actor != nullptr && actor->IsHighlighted() && actor->IsAlive());
        m.SetArrayElementNumber(v.shieldActor, slot, float(slot));
    }
    m.SetVariableNumber(v.reticlePlayer, float(r.reticleActor));
    for (s32 slot = kPartySlots; slot < kSlotCount; ++slot)
        if (r.slots[slot] != nullptr)
            m.SetArrayElementString(v.enemyTypes, slot, TypeText(r.slots[slot]->GetActorType()));
    // On an enemy's turn the marker is switched off with -1, and the icon flag and selected type
    // below are not written.
    if (r.currentActor >= kPartySlots)
        m.SetVariableNumber(v.selectedTarget, -1.0f);
    else
    {
        const s32 selected = ChooseMarkerSlot(true);
        m.SetVariableNumber(v.selectedTarget, float(selected));
        // True between kStateBeginTurn and kStateNextActor, when the turn is just beginning or the
        // input mode is 2 to 5. Outside this the icon flag keeps its last value; within it, icons
        // appear in mode 5 alone and need an enemy under the cursor.
        const bool targeting = (r.state == kStateBeginTurn || (r.inputMode >= kHudInputPlayerAction &&
                                                               r.inputMode <= kHudInputTargetEnemy)) &&
                               r.state >= kStateBeginTurn && r.state <= kStateNextActor;
        if (targeting)
            m.SetVariableBool(v.enemyIcons,
                              r.inputMode == kHudInputTargetEnemy && GetActor(r.enemyTargetCursor) != nullptr);
        if (CoBattleActor* target = GetActor(selected))
            m.SetVariableString(v.selectedType, TypeText(target->GetActorType()));
    }
    for (u32 i = 0; i < p.popupNumbers.Count(); ++i)
        m.SetArrayElementNumber(v.popups, s32(i), float(p.popupNumbers[i]));
    // Emptied after the hand-over, so that a number pops up once and not on each update.
    p.popupNumbers.Resize(0);
    for (s32 slot = 0; slot < kSlotCount; ++slot)
    {
        // Written as false first, so a slot without buffs ends with false in place of a list.
        m.SetVariableBool(v.effects[slot], false);
        const Array<BattleBuffEntry>& list = p.buffs[slot];
        for (u32 j = 0; j < list.Count(); ++j)
        {
            // Each buff takes three neighbouring elements: icon, text and turns. Buff 2 fills
            // elements 6, 7 and 8.
            m.SetArrayElementString(v.effects[slot], s32(3 * j), NameText(list[j].icon));
            m.SetArrayElementString(v.effects[slot], s32(3 * j + 1), NameText(list[j].text));
            m.SetArrayElementNumber(v.effects[slot], s32(3 * j + 2), float(list[j].turns));
        }
    }
    for (s32 slot = 0; slot < kSlotCount; ++slot)
    {
        const vec2 at = SlotCanvasPosition(slot);
        m.SetArrayElementNumber(v.screenX, slot, at.x);
        m.SetArrayElementNumber(v.screenY, slot, at.y);
    }
    // The reticle follows the target of the chosen action, the enemy info the cursor, which can
    // rest on a different slot.
    const vec2 reticle = SlotCanvasPosition(r.currentTarget);
    m.SetVariableNumber(v.reticleX, reticle.x);
    m.SetVariableNumber(v.reticleY, reticle.y);
    const vec2 enemyInfo = SlotCanvasPosition(r.enemyTargetCursor);
    m.SetVariableNumber(v.enemyInfoX, enemyInfo.x);
    m.SetVariableNumber(v.enemyInfoY, enemyInfo.y);
    vec3 device;
    // Unlike the slot positions, the button position is not moved off the canvas when there is no
    // current actor or the projection fails; it stays where it was.
    if (current != nullptr && QuillHUD::ProjectToDevice(GetActorHeadPosition(current), device))
    {
        m.SetVariableNumber(v.buttonX, (device.x * 0.5f + 0.5f) * kCanvasWidth);
        m.SetVariableNumber(v.buttonY, (0.5f - device.y * 0.5f) * kCanvasHeight);
    }
    if (inventory != nullptr)
    {
        for (s32 slot = 0; slot < kPartySlots; ++slot)
        {
            Entity* source = r.slots[slot] != nullptr ? r.slots[slot]->GetSourceEntity() : nullptr;
            if (source != nullptr)
                m.SetArrayElementString(v.battleStamps, slot,
                                        NameText(inventory->GetEquippedBattleItem(source->GetPrototypeName())));
        }
        // The trigger stamps are handed over and emptied inside the inventory check, so without an
        // inventory they stay in the record.
        for (u32 i = 0; i < r.battleStamps.Count(); ++i)
            m.SetArrayElementNumber(v.triggerStamps, s32(i), float(r.battleStamps[i]));
        r.battleStamps.Resize(0);
    }
    if (cutscenes != nullptr)
    {
        m.SetVariableBool(v.cutscenePlaying, cutscene);
        m.SetVariableBool(v.showBorder, !cutscene || p.uiBorder);
        // Outside a cutscene the border flag returns to true, so a cutscene starts with the border
        // unless it is cleared after that. The variable is written before the flag changes.
        if (!cutscene)
            p.uiBorder = true;
    }
    else
        m.SetVariableBool(v.cutscenePlaying, false);
    m.SetVariableNumber(v.candyReward, float(r.candyReward));
    m.SetVariableNumber(v.xpReward, float(r.experienceReward));
    // The count tells the movie how many names are valid; elements left from a longer earlier list
    // are not cleared here.
    m.SetVariableNumber(v.treatCount, float(r.rewardItemNames.Count()));
    for (u32 i = 0; i < r.rewardItemNames.Count(); ++i)
        m.SetArrayElementString(v.treatRewards, s32(i), NameText(r.rewardItemNames[i]));
    // Member 0 writes BattleAbilityChargeActor1. The menu offers the special once this meter has
    // reached 1; without rules it reads 0.
    for (s32 member = 0; member < kPartySlots; ++member)
        m.SetVariableNumber(v.abilityCharge[member], rules != nullptr ? rules->GetSpecialMeter(member) : 0.0f);
    m.SetVariableString(v.dialogText, p.tutorialText.CStr());
    m.SetVariableString(v.dialogLocation, p.tutorialOnTop ? "top" : "bottom");
    // The victory and defeat screens wait until timeInState has passed 0.25 and are hidden while
    // the battle is paused.
    m.SetVariableBool(v.showVictory, r.state == kStateVictory && !r.paused && r.timeInState > 0.25);
    m.SetVariableBool(v.showDefeat, r.state == kStateDefeat && !r.paused && r.timeInState > 0.25);
}
